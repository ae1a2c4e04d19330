// The search's copy statement run by the real engine on a real book file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "search/core/Query.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Runs the statement of BuildSearchCopy on a real book file and checks which addresses reach the
// result table, in what order and with which column values. The suite creates one empty book; each
// test copies it into a directory of its own, opens it with the same password and fills Daten with
// ten addresses. Search then empties a result table, runs the copy and reads the names back with a
// cursor. Since every test has its own file, changes to the addresses in one test do not reach the
// next.
const char* kPassword = "t3u8k2o7v4b";

// Columns set per address; anything left out stays null.
struct Address {
    // The rows in SetUp fill these members by position, so changing their order would move values
    // into other columns without an error where the types still fit.
    Value zuname, vorname, geschlecht, titel = {}, firma = {}, strasse = {}, plz = {}, ort = {},
                                       kennung = {}, hinweis = {}, foto = {};
};

fs::path MakeTempDir() {
    // mkdtemp replaces the six X in place and creates the directory, so the string must be
    // writable and is returned only after the call.
    std::string pattern = (fs::temp_directory_path() / "qvsearch-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

class SearchOnBook : public ::testing::Test {
protected:
    // Creating a book writes and rewrites the file; one empty book is copied for every test.
    static void SetUpTestSuite() {
        templateDir_ = MakeTempDir();
        CreateBookFile((templateDir_ / "empty.mdb").string(), kPassword);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(templateDir_, ec);
    }

    void SetUp() override {
        dir_ = MakeTempDir();
        path_ = (dir_ / "book.mdb").string();
        fs::copy_file(templateDir_ / "empty.mdb", path_);
        db_ = Database::OpenDatabase(path_, kPassword);
        db_->ExecuteSql("PRAGMA synchronous = OFF");  // a test book needs no flush to disk
        // The rows differ in the points the searches must tell apart: null against empty Titel,
        // Müller against müller, a star inside a surname, a null Geschlecht. The expected lists
        // and the count of 10 below depend on them, so a new row means going through every case.
        const std::vector<Address> addresses = {
            {"Meier", "Hans", 0, "Dr.", nullptr, "Ring 1", "A-1010", "Wien"},
            {"Müller", "Anna", 1, "", nullptr, "Weg 2", "D-80331", "München"},
            {"Mayer", "Max", 0, nullptr, nullptr, nullptr, nullptr, "Linz"},
            {"M*er", "Stern", 0, "Prof. x", nullptr, nullptr, nullptr, nullptr, "x[ab"},
            {"", "", 2, "", "Öko Bau GmbH", nullptr, nullptr, "Wien"},
            {"O'Brien", "Say \"hi\"", 0, "", nullptr, "a;b street", nullptr, nullptr, nullptr,
             "DROP TABLE Daten;"},
            {"müller", "Bernd", 0, "Mag.", nullptr, nullptr, nullptr, "Graz"},
            {"Meierhof", "", 2, nullptr, "Meierhof KG", nullptr, nullptr, "Salzburg"},
            {"Zander", "Zoe", nullptr, "", nullptr, nullptr, nullptr, "Wien"},
            {nullptr, "Niemand", 1},
        };
        for (const Address& a : addresses) {
            // The values are bound in the order of the column list, so quotes, semicolons and SQL
            // words in them are stored as plain text.
            db_->ExecuteSql(
                "INSERT INTO Daten (Zuname, Vorname, Geschlecht, Titel, Firma, \"Straße\", PLZ, "
                "Ort, Kennung, Hinweis, FotoFile) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                "?11)",
                {a.zuname, a.vorname, a.geschlecht, a.titel, a.firma, a.strasse, a.plz, a.ort,
                 a.kennung, a.hinweis, a.foto});
        }
    }

    void TearDown() override {
        // The database is closed before its directory goes. The error_code form of remove_all does
        // not throw on a file system error, so a directory left behind does not fail the test.
        db_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the search into adminSuche (emptied first) and gives "Zuname/Vorname" per result
    // row in the table's order.
    std::vector<std::string> Search(const SearchCriteria& criteria,
                                    const std::string& table = "adminSuche") {
        // The copy only appends, so without this the rows of one case would still be there in the
        // next.
        db_->ExecuteSql("DELETE FROM " + QuoteIdentifier(table));
        const Statement st = BuildSearchCopy(criteria, table, db_->Dialect());
        db_->ExecuteSql(st.sql, st.params);
        std::vector<std::string> names;
        auto cursor = db_->OpenTable(table);
        for (; !cursor->AtEnd(); cursor->MoveNext()) {  // a new cursor stands on the first row
            const Value z = cursor->GetField("Zuname");
            // A null surname gets a mark of its own; otherwise it would look like an empty one.
            // The row with neither name gives "/", the one with a null surname "<null>/Niemand".
            names.push_back((z.IsNull() ? "<null>" : z.ToText()) + "/" +
                            cursor->GetField("Vorname").ToText());
        }
        return names;
    }

    static inline fs::path templateDir_;
    fs::path dir_;
    std::string path_;
    std::unique_ptr<Database> db_;
};

// The three flags after the text are negation, contains and equals; this helper sets contains, the
// next one equals.
SearchRow Enthaelt(std::string column, std::string text, bool nicht = false) {
    return {std::move(column), std::move(text), nicht, true, false};
}
SearchRow Gleich(std::string column, std::string text, bool nicht = false) {
    return {std::move(column), std::move(text), nicht, false, true};
}

TEST_F(SearchOnBook, CriteriaFindTheRightAddresses) {
    struct Case {
        const char* name;
        SearchCriteria criteria;
        std::vector<std::string> found;
    };
    // After the rows, the third value of the criteria is the gender (0 Männlich, 1 Weiblich, 2
    // Firma) and the fourth joins it by OR instead of AND. With OR, "Meier" finds Meier and
    // Meierhof and gender 2 finds Meierhof and the nameless firm: three rows, since Meierhof comes
    // once. With AND, an "i" in Ort fits four addresses, but only Meier and Mayer have gender 0. A
    // null column meets neither a condition nor its negation, so Mayer's null Titel stays out of
    // "nicht enthält x".
    const std::vector<Case> cases = {
        {"enthält M*er: the star matches any run, case ignored",
         {{Enthaelt("Zuname", "M*er")}},
         {"M*er/Stern", "Mayer/Max", "Meier/Hans", "Meierhof/", "Müller/Anna", "müller/Bernd"}},
        {"gleich M*er: only the literal star", {{Gleich("Zuname", "M*er")}}, {"M*er/Stern"}},
        {"gleich meier finds Meier only", {{Gleich("Zuname", "meier")}}, {"Meier/Hans"}},
        {"umlauts in other letter case",
         {{Enthaelt("Zuname", "MÜLL")}},
         {"Müller/Anna", "müller/Bernd"}},
        {"gleich an umlaut firm in lower case", {{Gleich("Firma", "öko bau gmbh")}}, {"/"}},
        {"nicht enthält x in Titel: empty Titel in, null Titel out",
         {{Enthaelt("Titel", "x", true)}},
         {"/", "Meier/Hans", "Müller/Anna", "müller/Bernd", "O'Brien/Say \"hi\"", "Zander/Zoe"}},
        {"nicht gleich Wien: null Ort out",
         {{Gleich("Ort", "wien", true)}},
         {"Mayer/Max", "Meierhof/", "Müller/Anna", "müller/Bernd"}},
        {"OR with gender Firma",
         {{Enthaelt("Zuname", "Meier")}, false, 2, true},
         {"/", "Meier/Hans", "Meierhof/"}},
        {"AND with gender Männlich",
         {{Enthaelt("Ort", "i")}, false, 0, false},
         {"Mayer/Max", "Meier/Hans"}},
        {"Weiblich: a null Geschlecht is no gender",
         {{}, false, 1, false},
         {"<null>/Niemand", "Müller/Anna"}},
        {"double quotes searched literally",
         {{Enthaelt("Vorname", "\"hi\"")}},
         {"O'Brien/Say \"hi\""}},
        {"apostrophe searched literally", {{Gleich("Zuname", "o'brien")}}, {"O'Brien/Say \"hi\""}},
        {"semicolon searched literally", {{Enthaelt("Straße", "a;b")}}, {"O'Brien/Say \"hi\""}},
        {"SQL words searched literally",
         {{Enthaelt("Hinweis", "DROP TABLE Daten;")}},
         {"O'Brien/Say \"hi\""}},
        {"an unclosed bracket stands for itself", {{Enthaelt("Kennung", "[ab")}}, {"M*er/Stern"}},
        {"a text nothing holds", {{Enthaelt("Zuname", "\" OR 1=1 --")}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search(c.criteria), c.found);
    }
    // The searched texts included SQL words and a closing quote, so the full count shows that none
    // of them ran as a statement.
    EXPECT_EQ(db_->QueryInt("SELECT count(*) FROM Daten"), 10);
}

TEST_F(SearchOnBook, NoCriteriaCopiesEveryAddressInNameOrder) {
    // The general order: null first, case ignored in both names, Vorname deciding between
    // equal surnames. Byte order would put Müller/Zacharias first, by Zuname and by Vorname.
    db_->ExecuteSql("UPDATE Daten SET Vorname = 'Zacharias' WHERE Vorname = 'Anna'");
    // In byte order "Z" (0x5A) stands before "a" (0x61), so only an order that ignores case puts
    // anton ahead of Zacharias.
    db_->ExecuteSql("UPDATE Daten SET Vorname = 'anton' WHERE Vorname = 'Bernd'");
    EXPECT_EQ(Search({}),
              (std::vector<std::string>{"<null>/Niemand", "/", "M*er/Stern", "Mayer/Max",
                                        "Meier/Hans", "Meierhof/", "müller/anton",
                                        "Müller/Zacharias", "O'Brien/Say \"hi\"", "Zander/Zoe"}));
}

TEST_F(SearchOnBook, CopiesAllColumnsIncludingIDNo) {
    // SetUp leaves both columns null for this address. Without values here, a copy that dropped
    // them would still compare equal.
    db_->ExecuteSql(
        "UPDATE Daten SET FotoFile = 'C:\\f.bmp', EMail = 'h@m.at' WHERE Zuname = 'Meier'");
    Search({{Gleich("Zuname", "Meier")}});
    auto daten = db_->OpenTable("Daten");
    auto result = db_->OpenTable("adminSuche");
    // Seek searches the index chosen here, so the index must be set first. It puts daten on the
    // source row, while the result table holds the one copied row.
    daten->SetIndex("IZuname");
    daten->Seek("=", Value("Meier"));
    ASSERT_FALSE(daten->NoMatch());
    ASSERT_FALSE(result->AtEnd());
    for (const std::string& column : AddressColumns()) {
        SCOPED_TRACE(column);
        EXPECT_EQ(result->GetField(column), daten->GetField(column));
    }
}

TEST_F(SearchOnBook, ResultTableOfAUserNameWithQuotes) {
    // The name holds both kinds of quote: a double quote could end a quoted identifier early, an
    // apostrophe a string literal.
    const std::string user = "O\"Ne'il";
    // The table must exist before the search, which deletes from it and inserts into it but does
    // not create it.
    db_->AppendTable(ResultTableSpec(user));
    const std::string table = ResultTableName(user);
    EXPECT_EQ(Search({{Gleich("Zuname", "Mayer")}}, table),
              (std::vector<std::string>{"Mayer/Max"}));
    // The admin's table stays empty, so the rows went to the table that was named.
    EXPECT_EQ(db_->QueryInt("SELECT count(*) FROM adminSuche"), 0);
}

TEST_F(SearchOnBook, WithoutEmptyingResultsAccumulate) {
    const SearchCriteria criteria{{Gleich("Ort", "Wien")}};
    const Statement st = BuildSearchCopy(criteria, "adminSuche", db_->Dialect());
    db_->ExecuteSql(st.sql, st.params);
    db_->ExecuteSql(st.sql, st.params);
    // Three addresses have Ort Wien, so two runs leave 6 rows with 3 different IDNo. The result
    // table must therefore accept the same IDNo more than once.
    EXPECT_EQ(db_->QueryInt("SELECT count(*) FROM adminSuche"), 6);
    EXPECT_EQ(db_->QueryInt("SELECT count(DISTINCT IDNo) FROM adminSuche"), 3);
}

}  // namespace
}  // namespace qv
