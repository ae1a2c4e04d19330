// The search's copy statement as text: its shape, its parameters and what it refuses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "search/core/Query.h"
#include "storage/file/SqliteEngine.h"

namespace qv {
namespace {

// One list serves both as the target columns and as the SELECT list, so each value lands in the
// column of the same name. It is spelled out here: a column added, dropped or moved in the built
// statement makes the comparisons through Expected fail.
const std::string kColumns =
    "\"IDNo\", \"Vorname\", \"Zuname\", \"Geschlecht\", \"Titel\", \"Firma\", \"Abteilung\", "
    "\"Position\", \"Straße\", \"PLZ\", \"Ort\", \"Land\", \"TelefonPrivat\", \"TelefonDienst\", "
    "\"Fax\", \"EMail\", \"URL\", \"Kennung\", \"Hinweis\", \"FotoFile\"";
// The leading blank separates this from whatever stands before it. IDNo comes last to break ties
// between equal names. In SQLite a unary plus leaves the value as it is but keeps an index on the
// column from serving that term.
const std::string kOrder =
    " ORDER BY +\"Zuname\" COLLATE GENERAL, +\"Vorname\" COLLATE GENERAL, +\"IDNo\"";

// The table name must arrive already quoted, and the condition without the word WHERE. An empty
// condition drops the keyword too: Expected("\"adminSuche\"", "") goes straight from FROM "Daten"
// to ORDER BY.
std::string Expected(const std::string& table, const std::string& where) {
    return "INSERT INTO " + table + " (" + kColumns + ") SELECT " + kColumns + " FROM \"Daten\"" +
           (where.empty() ? "" : " WHERE " + where) + kOrder;
}

// The three flags are positional: nicht, enthält, gleich. This one sets enthält; with the last two
// both false a row takes no part in the search.
SearchRow Enthaelt(std::string column, std::string text, bool nicht = false) {
    return {std::move(column), std::move(text), nicht, true, false};
}
SearchRow Gleich(std::string column, std::string text, bool nicht = false) {
    return {std::move(column), std::move(text), nicht, false, true};
}

// One search and the statement expected for it. An empty where means that the statement must have
// no WHERE at all.
struct ShapeCase {
    const char* name;
    SearchCriteria criteria;
    std::string where;
    // In placeholder order: the first entry belongs to ?1, the second to ?2.
    std::vector<Value> params;
};

TEST(BuildSearchCopy, ShapesAndParameters) {
    // After the rows, the criteria hold whether gender is ignored, the gender, and whether OR
    // instead of AND joins the conditions. Cases that give rows alone rely on the defaults: gender
    // ignored, joined by AND. Gender takes the number after the last row, so two rows and gender 2
    // give ?1, ?2 and ?3.
    const std::vector<ShapeCase> cases = {
        {"no rows, gender ignored: every address", {}, "", {}},
        {"enthält wraps the text in stars",
         {{Enthaelt("Zuname", "M*er")}},
         "(qv_match(\"Zuname\", ?1))",
         {"*M*er*"}},
        {"gleich compares in the general collation",
         {{Gleich("Zuname", "meier")}},
         "(\"Zuname\" = ?1 COLLATE GENERAL)",
         {"meier"}},
        {"nicht negates enthält",
         {{Enthaelt("Titel", "x", true)}},
         "NOT (qv_match(\"Titel\", ?1))",
         {"*x*"}},
        {"nicht negates gleich",
         {{Gleich("Ort", "Wien", true)}},
         "NOT (\"Ort\" = ?1 COLLATE GENERAL)",
         {"Wien"}},
        {"gender alone", {{}, false, 2, false}, "(\"Geschlecht\" = ?1)", {2}},
        {"AND joins rows and gender",
         {{Gleich("Ort", "Wien"), Enthaelt("Straße", "gasse")}, false, 2, false},
         "(\"Ort\" = ?1 COLLATE GENERAL) AND (qv_match(\"Straße\", ?2)) AND (\"Geschlecht\" = ?3)",
         {"Wien", "*gasse*", 2}},
        {"OR joins rows and gender",
         {{Enthaelt("Zuname", "Meier")}, false, 2, true},
         "(qv_match(\"Zuname\", ?1)) OR (\"Geschlecht\" = ?2)",
         {"*Meier*", 2}},
        {"rows that take no part are left out and numbering stays dense",
         {{Enthaelt("Zuname", ""), SearchRow{"Vorname", "Hans", false, false, false},
           SearchRow{"Titel", "Dr.", true, false, false}, Gleich("Kennung", "K1")}},
         "(\"Kennung\" = ?1 COLLATE GENERAL)",
         {"K1"}},
        {"only non-taking rows: no condition at all",
         {{SearchRow{"Ort", "Wien", false, false, false}, Gleich("PLZ", "", true)}},
         "",
         {}},
        {"a text of blanks takes part untrimmed",
         {{Enthaelt("Hinweis", "  "), Gleich("Land", " A ")}},
         "(qv_match(\"Hinweis\", ?1)) AND (\"Land\" = ?2 COLLATE GENERAL)",
         {"*  *", " A "}},
        {"every searchable column",
         {{Gleich("Zuname", "a"), Gleich("Vorname", "b"), Gleich("Titel", "c"),
           Gleich("Firma", "d"), Gleich("Straße", "e"), Gleich("PLZ", "f"), Gleich("Ort", "g"),
           Gleich("Land", "h"), Gleich("Kennung", "i"), Gleich("Hinweis", "j")},
          true,
          0,
          true},
         "(\"Zuname\" = ?1 COLLATE GENERAL) OR (\"Vorname\" = ?2 COLLATE GENERAL) OR "
         "(\"Titel\" = ?3 COLLATE GENERAL) OR (\"Firma\" = ?4 COLLATE GENERAL) OR "
         "(\"Straße\" = ?5 COLLATE GENERAL) OR (\"PLZ\" = ?6 COLLATE GENERAL) OR "
         "(\"Ort\" = ?7 COLLATE GENERAL) OR (\"Land\" = ?8 COLLATE GENERAL) OR "
         "(\"Kennung\" = ?9 COLLATE GENERAL) OR (\"Hinweis\" = ?10 COLLATE GENERAL)",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Statement st = BuildSearchCopy(c.criteria, "adminSuche", kFileSqlDialect);
        // The whole text is compared, so a changed blank or bracket fails as well as a changed
        // condition.
        EXPECT_EQ(st.sql, Expected("\"adminSuche\"", c.where));
        EXPECT_EQ(st.params, c.params);
    }
}

// The SQL must be the same for each text, because the text travels as a parameter. O'Brien gives
// "*O'Brien*" for ?1 and "O'Brien" for ?2, with its apostrophe neither doubled nor escaped.
TEST(BuildSearchCopy, TypedTextsNeverReachTheStatement) {
    const std::vector<std::string> texts = {
        "O'Brien",      "say \"hi\"", "a;b",       "x'); DROP TABLE Daten; --",
        "\" OR 1=1 --", "?1",         "Müller ß €"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        SearchCriteria criteria{{Enthaelt("Zuname", text), Gleich("Ort", text, true)}};
        const Statement st = BuildSearchCopy(criteria, "adminSuche", kFileSqlDialect);
        EXPECT_EQ(st.sql,
                  Expected("\"adminSuche\"",
                           "(qv_match(\"Zuname\", ?1)) AND NOT (\"Ort\" = ?2 COLLATE GENERAL)"));
        EXPECT_EQ(st.params, (std::vector<Value>{"*" + text + "*", text}));
    }
}

TEST(BuildSearchCopy, ResultTableNameIsQuoted) {
    // A table name cannot be a parameter, so it is written into the SQL as a quoted identifier:
    // the double quote inside it is doubled, the apostrophe stays single.
    const Statement st = BuildSearchCopy({}, "O\"Neil's Suche", kFileSqlDialect);
    EXPECT_EQ(st.sql, Expected("\"O\"\"Neil's Suche\"", ""));
}

TEST(BuildSearchCopy, RefusesWhatTheSearchWindowCannotAsk) {
    // Being a column of Daten is not enough: IDNo, EMail and FotoFile are refused, and so is
    // Geschlecht, which is asked through the gender field. Names must match in letter case, hence
    // "zuname".
    const std::vector<std::string> badColumns = {
        "IDNo", "EMail", "FotoFile", "Geschlecht", "zuname", "", "Zuname\" = 1 OR \"x", "Daten"};
    for (const std::string& column : badColumns) {
        SCOPED_TRACE(column);
        // Refused even when the row would take no part: a wrong column is the caller's fault.
        EXPECT_THROW(BuildSearchCopy({{Gleich(column, "x")}}, "adminSuche", kFileSqlDialect),
                     std::invalid_argument);
        EXPECT_THROW(BuildSearchCopy({{SearchRow{column, "", false, false, false}}}, "adminSuche",
                                     kFileSqlDialect),
                     std::invalid_argument);
    }
    for (int gender : {-1, 3, 255}) {
        SCOPED_TRACE(gender);
        EXPECT_THROW(BuildSearchCopy({{}, false, gender, false}, "adminSuche", kFileSqlDialect),
                     std::invalid_argument);
        // The number is checked just when gender takes part; with the ignore flag set, the same
        // -1, 3 and 255 pass.
        EXPECT_NO_THROW(BuildSearchCopy({{}, true, gender, false}, "adminSuche", kFileSqlDialect));
    }
    EXPECT_THROW(BuildSearchCopy({}, "", kFileSqlDialect), std::invalid_argument);
}

}  // namespace
}  // namespace qv
