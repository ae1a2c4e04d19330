// Helpers shared by creating and opening a book: engine steps with the Retry/Cancel box,
// and closing the open book before another is opened or created.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "storage/BookOpening.h"
#include "storage/Database.h"

namespace books {

// Asks whether the open book may be closed (question text differs by command) and closes
// it. False when the user keeps the book open.
bool CloseOpenBookFirst(const QString& question);

// Path of the file checker program: beside the executable, else the one of the build tree.
std::string CheckerProgram();

// The steps of opening a book, in their order. Each engine step follows the error rule; false
// means the user cancelled or the book was refused, and the caller closes what was opened.
// Opens the book's tables into the application state from the checked file.
bool OpenBookTables(const QString& path, qv::CheckedBook& checked);
// The same from a database already open (tests load their fixtures this way).
bool OpenBookTables(const QString& path, std::unique_ptr<qv::Database> opened);
// The sign-in: admin on a new book or an admin without password, else the sign-in dialog.
bool SignInToBook(bool isNewBook);
// The sign-in to a server book whose users sign in to the server: the sign-in dialog, each
// attempt a connection with the typed name and password; then the book's tables.
bool SignInToServer(const QString& path, qv::CheckedBook& checked);
// Signs in the stored user of that name without asking (tests load books this way).
bool SignInStoredUser(const QString& name);
// Opens the signed-in user's result table and stands on its first row.
bool OpenUserResults();
// Shows the first address, locks the fields and names the book in the caption.
void ShowOpenedBook(const QString& path);

// The file dialog request of dlgMain for address-book files.
FileDialogRequest BookFileRequest(bool save, const QString& title);

}  // namespace books
