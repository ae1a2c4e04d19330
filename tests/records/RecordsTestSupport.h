// Opens a fixture book into AppState (as a successful sign-in of admin leaves it)
// and reads rows back for checks.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <map>
#include <string>
#include <vector>

#include "shell/AppState.h"
#include "storage/Database.h"
#include "support/TestSupport.h"

// The book opened as a successful sign-in of admin leaves it.
inline void OpenTestBook(const QString& path) { QVERIFY(LoadBook(path)); }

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
inline QString CurrentZuname() { return Q(App().AddressSet->GetField("Zuname").ToText()); }

// An address with only a surname.
inline FixtureAddress Named(const char* zuname) {
    return FixtureAddress{{"Zuname", qv::Value(zuname)}};
}
