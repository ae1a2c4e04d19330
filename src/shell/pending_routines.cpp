// Routines whose area has not landed yet. Each area removes its own lines from here.
#include "shell/Routines.h"

// system
void InitSystemDb() {}
void CreateSystemDb(const QString&) {}
void ReadSystemDb(const QString&, bool) {}
void ConfigureProgram(const QString&) {}
// books
void ChooseAndCreateBook() {}
void CreateBook(const QString&) {}
void ChooseAndOpenBook() {}
bool CheckFileFormat(const QString&) { return false; }
void OpenBook(const QString&, bool) {}
// records
void NavigateCommand(int) {}
void GotoRecord(int) {}
void ShowRecord() {}
QString ResolvePhotoPath(const QString& stored) { return stored; }
void ShowPhotoPreview(const QString&, QLabel*, QCheckBox*, QPushButton*) {}
void CreateRecordWindows() {}
void DestroyRecordWindows() {}
void NewEntryCommand() {}
void ChangeEntryCommand() {}
void DeleteEntryCommand() {}
void ChoosePhoto() {}
void ShowPhoto() {}
void ShowPhotoS() {}
void PrintRecord() {}
void ChoosePrinter() {}
// users
void NewUser() {}
bool CreateResultTable(const QString&) { return false; }
void DeleteUser() {}
void ChangeOwnPassword() {}
void ChangeRights() {}
void ListUsers() {}
