// Address books: creating, opening with sign-in, closing.
#pragma once

#include <QString>

void ChooseAndCreateBook();
void CreateBook(const QString& path);
void ChooseAndOpenBook();
bool CheckFileFormat(const QString& path);
void OpenBook(const QString& path, bool isNewBook);
void CloseBook();  // "S&chließen"
