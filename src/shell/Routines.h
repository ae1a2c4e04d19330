// The program's routines that more than one part of the program calls, by area.
#pragma once

#include <QString>

class QWidget;
class QMainWindow;
class QLineEdit;
class QLabel;
class QCheckBox;
class QPushButton;

// ---- shell: start-up, state, main window, help and links ----
void Main();        // the start routine, up to the shown main window
void ShowSplash();  // start window, modal, closes after 10 s or "S t a r t"
void ShowWait(const QString& message);
void HideWait();
void UpdateCaption();
void CloseBook();
void ExitProgram();  // does not return in the program; tests can intercept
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
T* Ctl(QWidget* window, const char* name);

// ---- system database and configuration ----
void InitSystemDb();
void CreateSystemDb(const QString& path);
void ReadSystemDb(const QString& path, bool askStartPassword);
void ConfigureProgram(const QString& path);

// ---- address books: create, open, sign in ----
void ChooseAndCreateBook();
void CreateBook(const QString& path);
void ChooseAndOpenBook();
bool CheckFileFormat(const QString& path);
void OpenBook(const QString& path, bool isNewBook);

// ---- records: navigation, display, entry, photos, printing ----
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

// ---- users and rights ----
void NewUser();
bool CreateResultTable(const QString& name);
void DeleteUser();
void ChangeOwnPassword();
void ChangeRights();
void ListUsers();

// ---- search, results, files ----
void StartSearch();  // opens frmSuchen in its initial state
void RunSearch();
void ManageResults();
void UpdateResultCommandState();
void ShowRecordS();
void GotoRecordS(int code);
void DeleteFromResults(int scope);
void WriteMailMergeFile();
void ExportBook();
void ExportResults();
void ImportBook();

#include <QWidget>
template <typename T>
T* Ctl(QWidget* window, const char* name) {
    if (!window) return nullptr;
    if (window->objectName() == QLatin1String(name)) return qobject_cast<T*>(window);
    return window->findChild<T*>(QLatin1String(name));
}
