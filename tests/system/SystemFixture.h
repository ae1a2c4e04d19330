// SYSTEM.ADM fixtures for the system tests: written and read with the real engine.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/AppState.h"
#include "storage/Database.h"
#include "system/SystemDb.h"

using Items = std::vector<std::pair<std::string, qv::Value>>;

// Writes a system database with the given rows (password: the SystemDbPassword setting).
inline void WriteSystemDb(const QString& path, const Items& items,
                          const std::string& password = Settings().SystemDbPassword) {
    auto db = qv::Database::CreateDatabase(S(path));
    db->AppendTable(sysdb::ItemsSpec());
    // An empty password skips this call, so the file is created without one. ReadSystemItems opens
    // with the SystemDbPassword setting, so it suits files written with the default argument.
    if (!password.empty()) db->SetDatabasePassword("", password);
    {
        auto rows = db->OpenTable("Items");
        for (const auto& [name, value] : items) {
            rows->AddNew();
            rows->SetField("ItemName", name);
            rows->SetField("ItemValue", value);
            rows->Update();
        }
    }
    db->CloseDatabase();
}

// Keyed by ItemName, so row order is lost and a later duplicate replaces an earlier one. Looking
// up an absent name with [] adds an empty entry, so check size or count first.
inline std::map<std::string, qv::Value> ReadSystemItems(const QString& path) {
    std::map<std::string, qv::Value> result;
    auto db = qv::Database::OpenDatabase(S(path), Settings().SystemDbPassword);
    auto rows = db->OpenTable("Items");
    for (rows->MoveFirst(); !rows->AtEnd(); rows->MoveNext())
        result[rows->GetField("ItemName").ToText()] = rows->GetField("ItemValue");
    return result;
}

// The passwords go in exactly as passed: callers hand over a hash or plain text, and nothing is
// hashed here.
inline Items DefaultItems(const std::string& start = "", const std::string& config = "",
                          const std::string& internet = "No") {
    return {{"InternetCon", internet},
            {"StartPassword", start},
            {"ConfigPassword", config},
            {"InstalledAt", "01.01.24"}};
}
