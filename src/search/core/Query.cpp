#include "search/core/Query.h"

#include <stdexcept>

#include "storage/BookSchema.h"
#include "storage/file/Pattern.h"

namespace qv {

namespace {

bool TakesPart(const SearchRow& row) { return !row.text.empty() && (row.enthaelt || row.gleich); }

}  // namespace

Statement BuildSearchCopy(const SearchCriteria& criteria, const std::string& resultTable,
                          const SqlDialect& dialect) {
    if (resultTable.empty()) {
        throw std::invalid_argument("search copy: empty result table name");
    }
    for (const SearchRow& row : criteria.rows) {
        // Only the columns the search window offers may appear in a condition.
        if (!IsSearchable(row.column)) {
            throw std::invalid_argument("search copy: column cannot be searched: " + row.column);
        }
    }
    if (!criteria.ignoreGender && (criteria.gender < 0 || criteria.gender > 2)) {
        throw std::invalid_argument("search copy: gender must be 0, 1 or 2");
    }

    Statement st;
    // Each condition is parenthesised, so one operator joins them whatever they hold. A null
    // column makes the condition NULL, and NOT NULL stays NULL: such a row satisfies neither
    // the condition nor its negation (qv_match also gives NULL for a null value).
    std::vector<std::string> conditions;
    for (const SearchRow& row : criteria.rows) {
        if (!TakesPart(row)) continue;
        const std::string column = QuoteIdentifier(row.column);
        const std::string param = "?" + std::to_string(st.params.size() + 1);
        std::string cond;
        if (row.enthaelt) {
            cond = std::string(kPatternFunction) + "(" + column + ", " + param + ")";
            st.params.emplace_back("*" + row.text + "*");
        } else {
            cond = column + " = " + param + " COLLATE " + kCollation;
            st.params.emplace_back(row.text);
        }
        conditions.push_back(row.nicht ? "NOT (" + cond + ")" : "(" + cond + ")");
    }
    if (!criteria.ignoreGender) {
        conditions.push_back("(" + QuoteIdentifier(ColumnName(kColGeschlecht)) + " = ?" +
                             std::to_string(st.params.size() + 1) + ")");
        st.params.emplace_back(criteria.gender);
    }

    std::string columns;
    for (const std::string& name : AddressColumns()) {
        if (!columns.empty()) columns += ", ";
        columns += QuoteIdentifier(name);
    }

    st.sql = "INSERT INTO " + QuoteIdentifier(resultTable) + " (" + columns + ") SELECT " +
             columns + " FROM " + QuoteIdentifier(kTableDaten);
    if (!conditions.empty()) {
        st.sql += " WHERE ";
        const char* op = criteria.useOr ? " OR " : " AND ";
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (i > 0) st.sql += op;
            st.sql += conditions[i];
        }
    }
    // IDNo last only makes equal names come out in a fixed order. The hits are sorted after
    // one scan of the table, instead of walking the whole surname index and reading every
    // address at a random place.
    const std::string general = std::string(" COLLATE ") + kCollation;
    st.sql += dialect.SortedScan({QuoteIdentifier(ColumnName(kColZuname)) + general,
                                  QuoteIdentifier(ColumnName(kColVorname)) + general,
                                  QuoteIdentifier(ColumnName(kColIDNo))});
    return st;
}

}  // namespace qv
