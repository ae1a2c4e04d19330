// The search and result windows of the open book: where they live and the commands that
// only they start.
#pragma once

#include <QString>

class QWidget;
class QMainWindow;

// The search window frmSuchen while it exists, else nullptr.
QWidget* SearchForm();
// Hides and destroys the search window (nothing happens when there is none).
void DestroySearchForm();

// The result window frmSErg while it exists, else nullptr.
QMainWindow* ResultForm();
// Hides and destroys the result window and shows the main window ("&Zurüch zum
// Hauptformular"); the result cursor and counters stay as they are.
void ReturnFromResults();
// The four navigation commands of the result window (NavCode 101 to 104).
void NavigateResults(int code);
