// The address-book format: fields as listed, the general order of surnames, user names that
// the engine itself keeps short, non-empty and unique, result tables in insertion order.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "StorageTestSupport.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"
#include "storage/Passwords.h"
#include "storage/server/ServerBook.h"

namespace qv {
namespace {

using test::ExpectEngineError;

// Both engines report a duplicate key under this number.
constexpr int kDuplicate = 2067;

// One list of expected fields serves the address table and the result tables. Position counts as
// well as name, type and size, because rows are later copied with SELECT *, which pairs columns by
// their place.
TEST(BookSchema, DatenFieldsInOrderWithTypesSizesAndIndexes) {
    struct F {
        const char* name;
        FieldType type;
        int size;
    } expected[] = {
        {"IDNo", FieldType::Int32, 0},          {"Vorname", FieldType::Text, 50},
        {"Zuname", FieldType::Text, 50},        {"Geschlecht", FieldType::UInt8, 0},
        {"Titel", FieldType::Text, 50},         {"Firma", FieldType::Text, 50},
        {"Abteilung", FieldType::Text, 50},     {"Position", FieldType::Text, 50},
        {"Straße", FieldType::Text, 50},        {"PLZ", FieldType::Text, 20},
        {"Ort", FieldType::Text, 40},           {"Land", FieldType::Text, 30},
        {"TelefonPrivat", FieldType::Text, 30}, {"TelefonDienst", FieldType::Text, 30},
        {"Fax", FieldType::Text, 30},           {"EMail", FieldType::Text, 34},
        {"URL", FieldType::Text, 50},           {"Kennung", FieldType::Text, 50},
        {"Hinweis", FieldType::Text, 255},      {"FotoFile", FieldType::Text, 100},
    };
    for (const TableSpec& spec : {DatenSpec(), ResultTableSpec("admin")}) {
        // The loop below indexes the fields up to 19, so a wrong count has to stop the test here.
        ASSERT_EQ(spec.fields.size(), 20u);
        for (size_t i = 0; i < 20; ++i) {
            const FieldSpec& f = spec.fields[i];
            EXPECT_EQ(f.name, expected[i].name);
            EXPECT_EQ(f.type, expected[i].type) << f.name;
            EXPECT_EQ(f.size, expected[i].size) << f.name;
            EXPECT_TRUE(f.allowZeroLength) << f.name;
            // Only IDNo in Daten numbers itself. In a result table the same field takes the number
            // of the copied address.
            EXPECT_EQ(f.autoIncrement, i == 0 && spec.name == "Daten") << f.name;
            EXPECT_EQ(AddressColumns()[i], expected[i].name);
        }
    }
    const TableSpec daten = DatenSpec();
    ASSERT_EQ(daten.indexes.size(), 2u);
    EXPECT_EQ(daten.indexes[0].name, "PrimaryKey");
    EXPECT_EQ(daten.indexes[0].field, "IDNo");
    EXPECT_TRUE(daten.indexes[0].unique && daten.indexes[0].primary);
    EXPECT_EQ(daten.indexes[1].name, "IZuname");
    EXPECT_EQ(daten.indexes[1].field, "Zuname");
    // Several people may share a surname, so this index gives an order and must not refuse equal
    // keys.
    EXPECT_FALSE(daten.indexes[1].unique || daten.indexes[1].primary);
    EXPECT_TRUE(ResultTableSpec("admin").indexes.empty());
    EXPECT_EQ(ResultTableSpec("admin").name, "adminSuche");
    EXPECT_EQ(ResultTableName("Jürgen"), "JürgenSuche");
    // The file check tells result tables by this form: "Suche" alone is none.
    for (const auto& [table, result] :
         std::initializer_list<std::pair<const char*, bool>>{{"adminSuche", true},
                                                             {"JürgenSuche", true},
                                                             {"Suche", false},
                                                             {"Daten", false},
                                                             {"adminsuche", false},
                                                             {"SucheX", false}})
        EXPECT_EQ(IsResultTableName(table), result) << table;

    // The limits checked here are put to use by the user name test below: 14 characters at most,
    // no empty name, and a unique index over the names.
    const TableSpec users = UsersSpec();
    ASSERT_EQ(users.fields.size(), 4u);
    EXPECT_EQ(users.fields[0].name, "UserID");
    EXPECT_TRUE(users.fields[0].autoIncrement);
    EXPECT_EQ(users.fields[1].name, "Name");
    EXPECT_EQ(users.fields[1].size, 14);
    EXPECT_FALSE(users.fields[1].allowZeroLength);
    EXPECT_EQ(users.fields[2].name, "Password");
    EXPECT_EQ(users.fields[2].size, 50);
    EXPECT_EQ(users.fields[3].name, "Level");
    EXPECT_EQ(users.fields[3].type, FieldType::UInt8);
    ASSERT_EQ(users.indexes.size(), 2u);
    EXPECT_EQ(users.indexes[0].name, "PK2");
    EXPECT_TRUE(users.indexes[0].primary);
    EXPECT_EQ(users.indexes[1].name, "IName");
    EXPECT_TRUE(users.indexes[1].unique && !users.indexes[1].primary);
}

// A new book on either engine: a book file, or the schema of a server book.
class BookTest : public ::testing::TestWithParam<test::Engine> {
protected:
    // Both branches end with an open, empty book in db. The file is created first and then opened
    // with the same password. For the server the handle from Create is dropped at once, and
    // CreateServerBook works through the link, so Create has to come before it.
    void SetUp() override {
        QV_REQUIRE_ENGINE(box);
        if (GetParam() == test::Engine::File) {
            CreateBookFile(box.Dir().File("Buch.mdb"), "pw");
            db = Database::OpenDatabase(box.Dir().File("Buch.mdb"), "pw");
        } else {
            box.Create().reset();
            db = CreateServerBook(box.Link());
        }
    }
    // Declared before db on purpose or not, the order matters: members are destroyed in reverse,
    // so the book closes before the box that holds its file or server goes.
    test::EngineBox box{GetParam()};
    std::unique_ptr<Database> db;
};

// Runs every TEST_P of this fixture once per engine, with the same expectations for both.
INSTANTIATE_TEST_SUITE_P(Engines, BookTest,
                         ::testing::Values(test::Engine::File, test::Engine::Server),
                         test::EngineName);

// Accents weigh less than a further letter but more than letter case: "Muller" comes before
// "Müller", and both before "Mullerz". "Müller" and "MÜLLER" are equal and keep the order of
// insertion. "STRAUSS" was added after "Strauß" yet comes first, so there the collation decides
// and not the insertion.
TEST_P(BookTest, SurnamesComeInTheGeneralCaseInsensitiveOrder) {
    for (const char* name : {"Zimmer", "Müller", "Özdemir", "Muller", "Mullerz", "MÜLLER", "Ärger",
                             "abel", "Oz", "Strauß", "Strausberg", "STRAUSS"}) {
        db->ExecuteSql("INSERT INTO Daten (Zuname) VALUES (?1)", {Value(name)});
    }
    auto c = db->OpenTable("Daten");
    // Selecting the index also puts the cursor on its first record, which is why the loop starts
    // without MoveFirst.
    c->SetIndex("IZuname");
    std::vector<std::string> order;
    for (; !c->AtEnd(); c->MoveNext()) order.push_back(c->GetField("Zuname").ToText());
    EXPECT_EQ(order, (std::vector<std::string>{"abel", "Ärger", "Muller", "Müller", "MÜLLER",
                                               "Mullerz", "Oz", "Özdemir", "Strausberg", "STRAUSS",
                                               "Strauß", "Zimmer"}));
    // The same order is what "gleich" compares with: case-insensitive, accents counting.
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'müller'"), 2);
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'strasse'"), 0);
    // "ß" and "ss" are told apart like the accents.
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'strauss'"), 1);
    // Letter case is ignored around the "ß", so this finds "Strauß" but not "STRAUSS".
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'STRAUß'"), 1);
}

// The rules are tried on two ways into the table: through the cursor, where SetField already
// refuses, and through plain SQL, where only the table itself can refuse.
TEST_P(BookTest, UserNamesAreShortNonEmptyAndUniqueWithoutRegardToCase) {
    auto users = db->OpenTable("Users");
    users->SetIndex("IName");
    users->AddNew();
    users->SetField("Name", Value("admin"));
    users->SetField("Password", Value(HashPassword("geheim")));
    users->SetField("Level", Value(0));
    users->Update();
    users->AddNew();
    users->SetField("Name", Value("Jürgen"));
    users->Update();

    users->AddNew();
    // The name has 15 characters, one more than the field takes. The refusal leaves the edit open:
    // the next SetField reports the empty text and not a missing edit mode.
    ExpectEngineError([&] { users->SetField("Name", Value("Fünfzehn-Zeiche")); }, kErrTextTooLong);
    ExpectEngineError([&] { users->SetField("Name", Value("")); }, kErrZeroLength);
    users->CancelUpdate();

    // The same bad names sent by SQL give other numbers than SetField does, since here the
    // engine's own rules on the table speak. The words must appear in the message the user gets to
    // read.
    struct Case {
        const char* name;
        int number;
        const char* words;
    } cases[] = {
        {"Fünfzehn-Zeiche", kErrOutOfRange, "zu lang"},
        {"", kErrOutOfRange, "leer"},
        {"ADMIN", kDuplicate, "Benutzernamen gibt es bereits"},
        {"JÜRGEN", kDuplicate, "Benutzernamen gibt es bereits"},
    };
    for (const auto& k : cases) {
        std::string d = ExpectEngineError(
            [&] { db->ExecuteSql("INSERT INTO Users (Name) VALUES (?1)", {Value(k.name)}); },
            k.number);
        EXPECT_NE(d.find(k.words), std::string::npos) << k.name << ": " << d;
        // After each failed statement the cursor must still accept an edit. Cancelling it keeps
        // "x" out of the table, so the count further down stays at three.
        users->AddNew();
        users->SetField("Name", Value("x"));
        users->CancelUpdate();
    }
    // Through the cursor the duplicate fails at Update and the buffer stays for a retry.
    users->AddNew();
    users->SetField("Name", Value("Admin"));
    // "Admin" equals the stored "admin" under the index. SetField cannot know that, as it looks at
    // the field alone.
    ExpectEngineError([&] { users->Update(); }, kDuplicate);
    EXPECT_TRUE(users->EditPending());
    users->SetField("Name", Value("Jurgen"));  // other letters: allowed
    users->Update();
    EXPECT_EQ(users->RecordCount(), 3);
    users->Seek("=", Value("ADMIN"));
    ASSERT_FALSE(users->NoMatch());
    // The stored text is a hash, so the password is checked with PasswordMatches and not by
    // comparing strings.
    EXPECT_TRUE(PasswordMatches("geheim", users->GetField("Password").ToText()));
    // In name order Jürgen follows Jurgen; by PK2 the accounts come in the order made.
    users->MoveNext();
    EXPECT_EQ(users->GetField("Name").ToText(), "Jurgen");
    users->MoveNext();
    EXPECT_EQ(users->GetField("Name").ToText(), "Jürgen");
    // Changing the index starts again at the first record, so no MoveFirst is needed before the
    // loop.
    users->SetIndex("PK2");
    std::vector<std::string> made;
    for (; !users->AtEnd(); users->MoveNext()) made.push_back(users->GetField("Name").ToText());
    EXPECT_EQ(made, (std::vector<std::string>{"admin", "Jürgen", "Jurgen"}));
}

// The addresses b, c, a, d get the numbers 1 to 4. The copy leaves out "a" and sorts downwards, so
// the result table receives d, c, b and has to return them that way without any index.
TEST_P(BookTest, ResultTableRowsComeBackInInsertionOrder) {
    for (const char* name : {"b", "c", "a", "d"})
        db->ExecuteSql("INSERT INTO Daten (Zuname, Geschlecht) VALUES (?1, 0)", {Value(name)});
    db->ExecuteSql(
        "INSERT INTO adminSuche SELECT * FROM Daten WHERE Zuname <> 'a' ORDER BY Zuname DESC");
    // Opening ignores letter case in the table name, although IsResultTableName turns this
    // spelling down.
    auto r = db->OpenTable("adminsuche");
    std::vector<std::string> got;
    for (; !r->AtEnd(); r->MoveNext()) got.push_back(r->GetField("Zuname").ToText());
    EXPECT_EQ(got, (std::vector<std::string>{"d", "c", "b"}));
    // IDNo there is a plain number copied from Daten.
    r->MoveFirst();
    // The first row is "d", the fourth address added. A number given anew by the result table
    // would be 1.
    EXPECT_EQ(r->GetField("IDNo").ToInt(), 4);
    r->Edit();
    // Writing the same number back shows that the field accepts values here, as it does not number
    // itself.
    r->SetField("IDNo", Value(4));
    r->Update();
    // A second user's table is built by the same spec and dropped again.
    db->AppendTable(ResultTableSpec("Jürgen"));
    // Letter case is ignored for "ü" and "Ü" too, not just for plain letters.
    EXPECT_TRUE(db->HasTable("JÜRGENsuche"));
    // A table name cannot be bound as a parameter. It contains the user's name, so it has to be
    // quoted before it goes into the statement.
    db->ExecuteSql("DROP TABLE " + QuoteIdentifier(ResultTableName("Jürgen")));
    EXPECT_FALSE(db->HasTable("JürgenSuche"));
}

}  // namespace
}  // namespace qv
