// Records: navigation, display, entry, photos, printing.
#pragma once

#include <QString>

class QLabel;
class QCheckBox;
class QColor;
class QPushButton;
class QWidget;
struct AddressBlock;
class AddressFieldSet;
namespace qv {
class TableCursor;
}

enum NavCode { NavFirst = 101, NavPrevious = 102, NavNext = 103, NavLast = 104 };
void NavigateCommand(int code);  // the four navigation commands of the main window
void GotoRecord(int code);
void ShowRecord();
// The address display shared by the main and the result window: fills the window's address
// fields, gender and photo preview from the cursor's current record (empty without one),
// ignoring what cannot be read; and the place line lblInfo.
void ShowAddress(const AddressBlock& block, qv::TableCursor* cursor);
void ShowPlace(const AddressBlock& block, const QString& text, const QColor& color);
// Moves the cursor by a navigation code; a failed move leaves it where the engine put it.
void MoveCursor(qv::TableCursor& cursor, int code);
QString ResolvePhotoPath(const QString& stored);
void ShowPhotoPreview(const QString& path, QLabel* image, QCheckBox* check, QPushButton* button);
void CreateRecordWindows();   // frmEdit, frmAdd, frmFoto, hidden (start-up step 7)
void DestroyRecordWindows();  // frmFoto, frmEdit, frmAdd (ExitProgram)
void NewEntryCommand();       // "Neue Adresse &eingeben"
void ChangeEntryCommand();    // "Gezeigte Adresse &ändern"
void DeleteEntryCommand();    // "Gezeigte Adresse &löschen"
void ChoosePhoto();
void ShowPhoto();
void ShowPhotoS(const AddressFieldSet& names);  // captioned with the result window's names
void PrintRecord();
void ChoosePrinter();
