// The fonts the windows are designed with. "Times New Roman" and "MS Sans Serif" are mapped
// to their metric twins (Liberation) where the originals are not installed.
#pragma once

#include <QFont>

// Registers the substitutes once; called before the first window is built.
void InstallFontSubstitutions();
QFont SerifFont(double points, bool bold = false);  // Times New Roman
QFont SansFont(double points, bool bold = false);   // MS Sans Serif
