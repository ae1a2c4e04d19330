// The base services every feature uses: the main window and its state, the start and wait
// windows, the caption, help and links. Nothing here calls into a feature.
#pragma once

#include <QString>
#include <QWidget>

class QMainWindow;
class QLineEdit;
class QPushButton;
struct AddressBlock;

void ShowSplash();  // start window, modal, closes after 10 s or "S t a r t"
void ShowWait(const QString& message);
void HideWait();
void UpdateCaption();
void UpdateCommandState();
void ClearMainFields();
void LockMainFields(bool readOnly);
// A link field with text is shortened to make room for its button, which then shows.
void UpdateLinkButton(QLineEdit* field, QPushButton* button, int fullWidth, int shortWidth);
void OpenLink(const QString& address);
void ShowHelp();                         // "&Hilfethemen", T12, F1
void ShowAbout();                        // "&Info"
QMainWindow* MainForm();                 // frmMain, created on first use
const AddressBlock& MainAddressBlock();  // its address block, frmMain created on first use
