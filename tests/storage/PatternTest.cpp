// The "enthält" pattern: one table of cases, and the SQL function on a connection.
#include <gtest/gtest.h>

#include "StorageTestSupport.h"
#include "storage/Database.h"
#include "storage/file/Pattern.h"

namespace qv {
namespace {

// Fixes the meaning of the search pattern, first by calling MatchesPattern on pairs of text and
// pattern, then through the SQL function qv_match in queries on a database file. The first test
// covers wildcards, bracket lists, letter case, umlauts and ß. The second adds what only SQL
// brings in: bound parameters, NULL, and the function being there on a newly opened connection.
TEST(Pattern, MatchesLikeTheSearchExpects) {
    // Inside brackets a wildcard stands for itself, so a[*]b takes a*b but not axb, and an empty
    // pair matches no character at all, so a[]b takes ab. The LIKE signs % and _ have no special
    // meaning here.
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"Meier", "M*er", true},
        {"Müller", "M*er", true},
        {"Müller", "m*ER", true},
        {"Mai", "M*er", false},
        {"Meier", "*ei*", true},
        {"Meier", "*xy*", false},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"Maier", "Ma?er", true},
        {"Mayr", "Ma?er", false},
        {"Müller", "M?ller", true},  // an umlaut is one character
        {"12345", "#####", true},
        {"1234a", "#####", false},
        {"D-80331", "D-#*", true},
        {"Berlin", "[a-c]*", true},
        {"berlin", "[A-C]*", true},
        {"Dresden", "[a-c]*", false},
        {"Köln", "[!x]öln", true},
        {"xöln", "[!x]öln", false},
        {"Xöln", "[!x]öln", false},
        {"a-b", "a[-]b", true},
        {"a*b", "a[*]b", true},
        {"axb", "a[*]b", false},
        {"a?b", "a[?]b", true},
        {"a#b", "a[#]b", true},
        {"[Test", "[Test", true},  // an unclosed bracket stands for itself
        {"x[y", "*[y", true},
        {"ab", "a[]b", true},
        {"ÖSTERREICH", "österreich", true},
        {"österreich", "ÖSTERREICH", true},
        {"Ärger", "ä*", true},
        {"Straße", "STRASSE", true},
        {"STRASSE", "straße", true},
        {"Straße", "*ß*", true},
        {"Fuß", "Fu[ß]", true},
        {"Müller", "M[ü]ller", true},
        {"MÜLLER", "m[ü]ller", true},
        {"Muller", "M[ü]ller", false},
        {"O'Brien; Ltd", "O'Brien; Ltd", true},
        {"\"Quote\"", "\"*\"", true},
        {"100%", "100%", true},
        {"a_b", "a_b", true},
        {"axb", "a_b", false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(MatchesPattern(k.text, k.pattern), k.match)
            << '"' << k.text << "\" ~ \"" << k.pattern << '"';
    }
}

TEST(Pattern, IsAnSqlFunctionOnEveryConnection) {
    test::TempDir dir;
    const std::string path = dir.File("p.db");
    {
        // SQLite keeps such functions per connection, not in the file. Closing this one first
        // makes the queries below depend on what OpenDatabase sets up.
        auto db = Database::CreateDatabase(path);
        db->ExecuteSql("CREATE TABLE t (x TEXT)");
    }
    auto db = Database::OpenDatabase(path, "");
    for (const char* v : {"Meier", "Müller", "Mai", "MÜLLER"})
        db->ExecuteSql("INSERT INTO t VALUES (?1)", {Value(v)});
    db->ExecuteSql("INSERT INTO t VALUES (NULL)");
    // Of the five rows Meier, Müller and MÜLLER match and Mai does not. The NULL row is missing
    // from both counts, because NOT NULL is NULL again.
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM t WHERE qv_match(x, ?1)", {Value("m*er")}), 3);
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM t WHERE NOT qv_match(x, ?1)", {Value("m*er")}),
              1);  // NULL is neither
    EXPECT_EQ(db->QueryInt("SELECT qv_match(NULL, 'x') IS NULL"), 1);
    EXPECT_EQ(db->QueryInt("SELECT qv_match('x', NULL) IS NULL"), 1);
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM t WHERE qv_match(x, ?1)", {Value("*ü*")}), 2);
}

}  // namespace
}  // namespace qv
