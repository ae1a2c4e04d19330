// User accounts and rights of the open book.
#pragma once

#include <QString>

void NewUser();
bool CreateResultTable(const QString& name);
void DeleteUser();
void ChangeOwnPassword();
void ChangeRights();
void ListUsers();
