// The base services every feature uses: the main window and its state, the start and wait
// windows, the caption, help and links. Nothing here calls into a feature.
#pragma once

#include <QString>
#include <QWidget>

class QMainWindow;
class QLineEdit;

void ShowSplash();  // start window, modal, closes after 10 s or "S t a r t"
void ShowWait(const QString& message);
void HideWait();
void UpdateCaption();
void UpdateCommandState();
void ClearMainFields();
void LockMainFields(bool readOnly);
void UpdateLinkButton(QWidget* window, QLineEdit* field);
void OpenLink(const QString& address);
void ShowHelp();          // "&Hilfethemen", T12, F1
void ShowAbout();         // "&Info"
QMainWindow* MainForm();  // frmMain, created on first use

// Finds a control of a window by its object name (the names the windows are built with).
template <typename T>
T* Ctl(QWidget* window, const char* name) {
    if (!window) return nullptr;
    if (window->objectName() == QLatin1String(name)) return qobject_cast<T*>(window);
    return window->findChild<T*>(QLatin1String(name));
}
