// The program's help viewer: shows the HTML help file in a window of its own.
#pragma once

#include <QString>

class QWidget;

// Opens (or raises) the viewer on the help file. While a modal dialog is open the viewer
// belongs to that dialog, so that it can be read and closed.
void ShowHelpViewer(const QString& helpFile);
// The viewer window, nullptr when none is open.
QWidget* HelpViewerWindow();
