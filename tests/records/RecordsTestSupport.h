// Opens a fixture book straight into AppState (as a successful sign-in of admin leaves it)
// and reads rows back for checks.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <map>
#include <string>
#include <vector>

#include "shell/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

inline void OpenTestBook(const QString& path) {
    AppState& app = App();
    app.BookDb = OpenFixture(path);
    app.AddressSet = app.BookDb->OpenTable("Daten");
    app.AddressSet->SetIndex("IZuname");
    app.UsersSet = app.BookDb->OpenTable("Users");
    app.UsersSet->SetIndex("IName");
    app.ResultSet = app.BookDb->OpenTable("adminSuche");
    app.AddressCount = static_cast<std::int32_t>(app.AddressSet->RecordCount());
    app.AddressPos = app.AddressCount > 0 ? 1 : 0;
    app.ResultCount = static_cast<std::int32_t>(app.ResultSet->RecordCount());
    app.ResultPos = app.ResultCount > 0 ? 1 : 0;
    app.BookOpen = true;
    app.BookPath = path;
    app.BookTitle = QFileInfo(path).fileName();
    app.LastDir = QFileInfo(path).absolutePath() + QDir::separator();
    app.UserName = "admin";
    app.UserLevel = 0;
}

using Row = std::map<std::string, qv::Value>;

// Every row of a table of the open book in record-number order, read by a cursor of its own.
inline std::vector<Row> AllRows(const std::string& table = "Daten") {
    std::vector<Row> rows;
    auto cursor = App().BookDb->OpenTable(table);
    if (cursor->RecordCount() == 0) return rows;
    for (cursor->MoveFirst(); !cursor->AtEnd(); cursor->MoveNext()) {
        Row row;
        for (const std::string& column : cursor->Columns()) row[column] = cursor->GetField(column);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The Zuname of the current record of the address cursor ("" when null).
inline QString CurrentZuname() {
    return Q(App().AddressSet->GetField("Zuname").ToText());
}

// An address with only a surname.
inline FixtureAddress Named(const char* zuname) {
    return FixtureAddress{{"Zuname", qv::Value(zuname)}};
}
