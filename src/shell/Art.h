// The compiled-in pictures (toolbar, start and wait windows, window icon) under ":/art/".
#pragma once

// Registers the pictures; they live in a static library, where nothing else keeps them.
void InitArt();
