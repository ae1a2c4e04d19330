// Helpers shared by the system database routines and the configuration dialog.
#pragma once

#include <QString>
#include <string>

#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Steps.h"
#include "storage/Database.h"

namespace sysdb {

// The table Items of SYSTEM.ADM.
qv::TableSpec ItemsSpec();

// Item names and their stored values.
inline constexpr const char* kInternetCon = "InternetCon";
inline constexpr const char* kStartPassword = "StartPassword";
inline constexpr const char* kConfigPassword = "ConfigPassword";
inline constexpr const char* kInstalledAt = "InstalledAt";

// The value of an item found through IndexItems; a missing item or a null value gives the
// default.
std::string ReadItem(qv::TableCursor& items, const char* name, const std::string& fallback);

// Asks a password with frmPWD, at most three attempts; true when the typed text matches the
// stored form. Abbrechen, Cancel in the "falsch" box, or the third wrong attempt give false.
bool AskPassword(const QString& caption, const std::string& stored, const QString& wrongMessage,
                 std::string* accepted = nullptr);

// Closes the cursor and the database, ignoring failures; both handles are empty afterwards.
void CloseQuietly(std::unique_ptr<qv::TableCursor>& items, std::unique_ptr<qv::Database>& db);

}  // namespace sysdb
