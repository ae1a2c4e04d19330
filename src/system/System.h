// SYSTEM.ADM and the program's configuration.
#pragma once

#include <QString>

void InitSystemDb();
void CreateSystemDb(const QString& path);
void ReadSystemDb(const QString& path, bool askStartPassword);
void ConfigureProgram(const QString& path);
