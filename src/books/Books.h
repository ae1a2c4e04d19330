// Address books: creating, opening with sign-in, closing.
#pragma once

#include <QString>
#include <optional>

#include "storage/BookOpening.h"

void ChooseAndCreateBook();
void CreateBook(const QString& path);
void ChooseAndOpenBook();
bool CheckFileFormat(const QString& path);
// What opening a checked file needs from the settings: the database passwords and the checker.
qv::OpenSettings CheckedOpenSettings();
// CheckFileFormat that hands the checked file over still open, so that the caller opens the
// very file that was checked.
std::optional<qv::CheckedBook> CheckAndHoldFile(const QString& path);
void OpenBook(const QString& path, bool isNewBook);
void CloseBook();  // "S&chließen"
