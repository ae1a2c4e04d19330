// Records: navigation, display, entry, photos, printing.
#pragma once

#include <QString>

class QLabel;
class QCheckBox;
class QPushButton;

enum NavCode { NavFirst = 101, NavPrevious = 102, NavNext = 103, NavLast = 104 };
void NavigateCommand(int code);  // the four navigation commands of the main window
void GotoRecord(int code);
void ShowRecord();
QString ResolvePhotoPath(const QString& stored);
void ShowPhotoPreview(const QString& path, QLabel* image, QCheckBox* check, QPushButton* button);
void CreateRecordWindows();   // frmEdit, frmAdd, frmFoto, hidden (start-up step 7)
void DestroyRecordWindows();  // frmFoto, frmEdit, frmAdd (ExitProgram)
void NewEntryCommand();       // "Neue Adresse &eingeben"
void ChangeEntryCommand();    // "Gezeigte Adresse &ändern"
void DeleteEntryCommand();    // "Gezeigte Adresse &löschen"
void ChoosePhoto();
void ShowPhoto();
void ShowPhotoS();
void PrintRecord();
void ChoosePrinter();
