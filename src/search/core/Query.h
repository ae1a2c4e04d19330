// Builds the search's copy statement from the criteria of the search window.
#pragma once

#include <string>
#include <vector>

#include "storage/Database.h"

namespace qv {

struct SearchRow {
    std::string column;  // a column of Daten, e.g. "Zuname", "Straße"
    std::string text;    // as typed, not trimmed
    bool nicht = false;
    bool enthaelt = false;
    bool gleich = false;
};

struct SearchCriteria {
    std::vector<SearchRow> rows;
    bool ignoreGender = true;  // chkNG ticked
    int gender = 0;            // 0 Männlich, 1 Weiblich, 2 Firma
    bool useOr = false;        // chkOder
};

struct Statement {
    std::string sql;
    std::vector<Value> params;
};

// INSERT INTO "<resultTable>" SELECT <20 columns> FROM Daten WHERE ... ORDER BY Zuname, Vorname
// (general collation) in the engine's dialect; typed texts are bound parameters, the table name
// a quoted identifier.
Statement BuildSearchCopy(const SearchCriteria& criteria, const std::string& resultTable,
                          const SqlDialect& dialect);

}  // namespace qv
