// Menu shortcuts before the focused control: a text field must not swallow Ctrl+X, Ctrl+E or
// Shift+Del when a menu item of its window uses that key.
#pragma once

class QWidget;

// From now on every enabled menu shortcut of window fires from whichever of its controls has
// the focus, editable or read-only. Keys that no enabled menu item uses still reach the
// control (Ctrl+C, Ctrl+A, arrows, Home, End).
// In the window's open menus an access letter counts only enabled items.
void GiveMenuKeysPriority(QWidget* window);
