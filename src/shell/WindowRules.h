// What the program's windows share beyond their own controls: how a screen reader sees the
// windows, keys that must never turn into text, and the keys of option buttons.
#pragma once

#include <vector>

class QObject;
class QRadioButton;
class QWidget;

// Installed once, by the first window built.
void InstallWindowRules();

// Option buttons as the users know them: Tab reaches only the selected option of the group,
// and an arrow key moves to the next option and selects it. The keys live as long as owner.
void InstallOptionKeys(std::vector<QRadioButton*> options, QObject* owner);

// Widens a label, check box or option button whose caption is wider than its designed place
// (larger text, a wider face), as far as the room it has: up to x = roomRight in its parent for
// a left-aligned caption, down to x = 0 for a right-aligned label.
void WidenToCaption(QWidget* control, int roomRight);
