// The cursor guarantees: key order with NULL and equal keys, moves at both ends, Seek,
// bookmarks, Delete then move, the edit buffer, counts that follow every change; each on both
// engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "EngineFixture.h"
#include "StorageTestSupport.h"
#include "storage/Database.h"

namespace qv {
namespace {

using test::Engine;
using test::ExpectEngineError;

// Gives each test a fresh table T with a self-numbering ID and an index over Name that allows
// equal keys. The tests expect ids to start at 1 in the order of insertion, and many expected
// values below are such ids.
class CursorTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        QV_REQUIRE_ENGINE(box);
        db = box.Create();
        TableSpec t;
        t.name = "T";
        // After the type come size, autoIncrement and allowZeroLength. Name accepts an empty text
        // and Note does not, which the tests on refused values depend on.
        t.fields = {{"ID", FieldType::Int32, 0, true, true},
                    {"Name", FieldType::Text, 20, false, true},
                    {"Note", FieldType::Text, 10, false, false},
                    {"Level", FieldType::UInt8, 0, false, true}};
        // The two flags are unique and primary. Name has neither, so rows with equal names can be
        // stored and their order can be tested.
        t.indexes = {{"PrimaryKey", "ID", true, true}, {"IName", "Name", false, false}};
        db->AppendTable(t);
    }

    // Adds rows with these names (nullptr: NULL) through a cursor; ids are 1, 2, ...
    void AddNames(std::initializer_list<const char*> names) {
        // A nullptr name is simply not set, and a field not set in a new row is stored as NULL.
        auto c = db->OpenTable("T");
        for (const char* n : names) {
            c->AddNew();
            if (n != nullptr) c->SetField("Name", Value(n));
            c->Update();
        }
    }

    // Collects the ids in the order of the current index and leaves the cursor past the last
    // record. MoveFirst fails on an empty table, so at least one row is needed.
    static std::vector<std::int64_t> WalkForward(TableCursor& c) {
        std::vector<std::int64_t> ids;
        for (c.MoveFirst(); !c.AtEnd(); c.MoveNext()) ids.push_back(c.GetField("ID").ToInt());
        return ids;
    }

    // The mirror image of WalkForward: it starts at the last record and leaves the cursor before
    // the first. It needs a row as well.
    static std::vector<std::int64_t> WalkBackward(TableCursor& c) {
        std::vector<std::int64_t> ids;
        for (c.MoveLast(); !c.AtStart(); c.MovePrevious()) ids.push_back(c.GetField("ID").ToInt());
        return ids;
    }

    // Stands before db so that it is destroyed after it; the database must be closed before the
    // box behind it goes.
    test::EngineBox box{GetParam()};
    std::unique_ptr<Database> db;
};

INSTANTIATE_TEST_SUITE_P(Engines, CursorTest, ::testing::Values(Engine::File, Engine::Server),
                         test::EngineName);

// With no rows the cursor is at both ends at once. Each move raises an error instead of quietly
// staying, so callers have to ask AtEnd before they move.
TEST_P(CursorTest, EmptyTableHasNoCurrentRecordAndMovesFail) {
    auto c = db->OpenTable("T");
    EXPECT_TRUE(c->AtEnd());
    EXPECT_TRUE(c->AtStart());
    EXPECT_FALSE(c->HasCurrent());
    EXPECT_EQ(c->RecordCount(), 0);
    ExpectEngineError([&] { c->MoveFirst(); }, kErrNoCurrentRecord);
    ExpectEngineError([&] { c->MoveLast(); }, kErrNoCurrentRecord);
    ExpectEngineError([&] { c->MoveNext(); }, kErrNoCurrentRecord);
    ExpectEngineError([&] { c->MovePrevious(); }, kErrNoCurrentRecord);
    ExpectEngineError([&] { c->GetField("Name"); }, kErrNoCurrentRecord);
    ExpectEngineError([&] { c->Delete(); }, kErrNoCurrentRecord);
    ExpectEngineError([&] { c->GetBookmark(); }, kErrNoCurrentRecord);
    // Choosing an index is allowed without rows and does not raise the error that a move would.
    c->SetIndex("IName");
    EXPECT_TRUE(c->AtEnd());
    ExpectEngineError([&] { c->MoveFirst(); }, kErrNoCurrentRecord);
}

TEST_P(CursorTest, WalksKeyOrderWithNullKeysFirstAndEqualKeysByInsertion) {
    //         1          2        3         4         5         6        7
    AddNames({"Mullerz", nullptr, "Müller", "MÜLLER", "Muller", nullptr, "Abt"});
    auto c = db->OpenTable("T");
    EXPECT_EQ(WalkForward(*c), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    c->SetIndex("iname");  // index names ignore letter case
    // Setting the index moves the cursor to the first record of the new order, here the older of
    // the two NULL names.
    EXPECT_EQ(c->GetField("ID").ToInt(), 2);
    // Traced by name: NULL (2, 6), Abt (7), Muller (5), Müller and MÜLLER as equal keys (3, 4),
    // Mullerz (1).
    const std::vector<std::int64_t> order{2, 6, 7, 5, 3, 4, 1};
    EXPECT_EQ(WalkForward(*c), order);
    // Equal keys are reversed as well when walking back, so 4 comes before 3 and 6 before 2.
    EXPECT_EQ(WalkBackward(*c), (std::vector<std::int64_t>(order.rbegin(), order.rend())));

    // Past the last record: AtEnd, no current record, a further MoveNext fails and
    // MovePrevious comes back to the last one.
    c->MoveLast();
    c->MoveNext();
    EXPECT_TRUE(c->AtEnd());
    // Only one end is reported here, which tells this state from an empty table, where both are
    // true.
    EXPECT_FALSE(c->AtStart());
    ExpectEngineError([&] { c->GetField("ID"); }, kErrNoCurrentRecord);
    ExpectEngineError([&] { c->MoveNext(); }, kErrNoCurrentRecord);
    c->MovePrevious();
    EXPECT_EQ(c->GetField("ID").ToInt(), 1);
    // Before the first record likewise.
    c->MoveFirst();
    c->MovePrevious();
    EXPECT_TRUE(c->AtStart());
    ExpectEngineError([&] { c->MovePrevious(); }, kErrNoCurrentRecord);
    c->MoveNext();
    EXPECT_EQ(c->GetField("ID").ToInt(), 2);
}

TEST_P(CursorTest, SeekFindsFirstEqualKeyUnderTheCollation) {
    AddNames({"Mullerz", nullptr, "Müller", "MÜLLER", "Muller", nullptr, "Abt"});
    auto c = db->OpenTable("T");
    // Seek needs an index chosen by name, even though the cursor already walks in the order of ids
    // without one.
    ExpectEngineError([&] { c->Seek("=", Value("Abt")); }, kErrUnknownIndex);
    ExpectEngineError([&] { c->SetIndex("NoSuchIndex"); }, kErrUnknownIndex);
    c->SetIndex("IName");
    struct Case {
        Value key;
        // Of equal keys the first is found: "MÜLLER" gives 3, although 4 has that very spelling. A
        // NULL key finds the first NULL name, while the empty text matches none. "Mull" shows that
        // the start of a name is not enough.
        std::int64_t id;  // 0: no match
    } cases[] = {{Value("MÜLLER"), 3}, {Value("müller"), 3}, {Value("MULLER"), 5},
                 {Value("abt"), 7},    {Value(), 2},         {Value("Mueller"), 0},
                 {Value("Mull"), 0},   {Value(""), 0}};
    for (const auto& k : cases) {
        // No case expects id 1, so parking there shows whether a failed seek left the cursor where
        // it was.
        c->MoveLast();  // id 1
        c->Seek("=", k.key);
        EXPECT_EQ(c->NoMatch(), k.id == 0) << k.key.ToText();
        EXPECT_EQ(c->GetField("ID").ToInt(), k.id == 0 ? 1 : k.id) << k.key.ToText();
    }
    // After a seek the walk goes on in key order from the record found.
    c->Seek("=", Value("müller"));
    c->MoveNext();
    EXPECT_EQ(c->GetField("ID").ToInt(), 4);
    c->Seek(">=", Value("MÜLLER"));
    EXPECT_EQ(c->GetField("ID").ToInt(), 3);
    // Skips every key equal to the one given, so both 3 and 4 are passed over and "Mullerz" is
    // next.
    c->Seek(">", Value("müller"));
    EXPECT_EQ(c->GetField("ID").ToInt(), 1);
    // Looks downwards and takes the nearest smaller key, "Muller", not the first record of the
    // index.
    c->Seek("<", Value("müller"));
    EXPECT_EQ(c->GetField("ID").ToInt(), 5);

    // The primary key orders by the record number and seeks on it.
    c->SetIndex("PRIMARYKEY");
    EXPECT_EQ(c->GetField("ID").ToInt(), 1);
    c->Seek("=", Value(6));
    EXPECT_FALSE(c->NoMatch());
    // Row 6 was added without a name. A default Value stands for NULL and compares equal to it.
    EXPECT_EQ(c->GetField("Name"), Value());
    c->MoveNext();
    EXPECT_EQ(c->GetField("ID").ToInt(), 7);
    c->Seek("=", Value(99));
    EXPECT_TRUE(c->NoMatch());
    // A failed seek on the primary key keeps the place too, here the row reached by MoveNext.
    EXPECT_EQ(c->GetField("ID").ToInt(), 7);
}

TEST_P(CursorTest, IndexNamesSurviveReopeningTheFile) {
    AddNames({"b", "a"});
    db->CloseDatabase();
    db = box.Reopen();
    auto c = db->OpenTable("t");
    // Opened as "t", the cursor still reports the name as it was given when the table was made.
    EXPECT_EQ(c->TableName(), "T");
    c->SetIndex("PrimaryKey");
    // By number "b" comes first and by name "a", so the two checks prove that each index name
    // still leads to its own field after reopening.
    EXPECT_EQ(c->GetField("Name").ToText(), "b");
    c->SetIndex("IName");
    EXPECT_EQ(c->GetField("Name").ToText(), "a");
}

// The names c, a, b have the ids 1, 2, 3, so the second record in name order is "b". The bookmark
// goes back to that record under the index in use, and the walk continues from there.
TEST_P(CursorTest, BookmarkReturnsToTheRecord) {
    AddNames({"c", "a", "b"});
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    c->MoveNext();
    const std::int64_t mark = c->GetBookmark();
    EXPECT_EQ(c->GetField("Name").ToText(), "b");
    c->MoveLast();
    c->SetBookmark(mark);
    EXPECT_EQ(c->GetField("Name").ToText(), "b");
    c->MoveNext();
    EXPECT_EQ(c->GetField("Name").ToText(), "c");
    db->ExecuteSql("DELETE FROM T WHERE Name = 'b'");
    ExpectEngineError([&] { c->SetBookmark(mark); }, kErrNoCurrentRecord);
    // A bookmark of a deleted record raises an error, and the cursor stays on the record it had.
    EXPECT_EQ(c->GetField("Name").ToText(), "c");
}

// The rows are a(1), b(2), b(3), c(4), d(5). A deleted record leaves a gap that the cursor
// remembers by its key and number, so the next move goes to the neighbour on that side and skips
// none.
TEST_P(CursorTest, DeleteLeavesNoCurrentRecordAndMovesContinueFromItsPlace) {
    AddNames({"a", "b", "b", "c", "d"});
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    c->MoveNext();  // a, b(2)
    c->Delete();
    EXPECT_FALSE(c->HasCurrent());
    ExpectEngineError([&] { c->GetField("Name"); }, kErrNoCurrentRecord);
    // A second Delete must fail; otherwise it could take the neighbour that moved up.
    ExpectEngineError([&] { c->Delete(); }, kErrNoCurrentRecord);
    EXPECT_EQ(c->RecordCount(), 4);
    c->MoveNext();
    EXPECT_EQ(c->GetField("ID").ToInt(), 3);  // the other "b"
    c->Delete();
    // Both rows named "b" are gone, so going back from the gap leads straight to "a".
    c->MovePrevious();
    EXPECT_EQ(c->GetField("Name").ToText(), "a");
    c->MoveLast();
    c->Delete();
    // Moving on from the deleted last record is no error. It leads to the end, and MovePrevious
    // then finds "c", the last one left.
    c->MoveNext();
    EXPECT_TRUE(c->AtEnd());
    c->MovePrevious();
    EXPECT_EQ(c->GetField("Name").ToText(), "c");
    EXPECT_EQ(WalkForward(*c), (std::vector<std::int64_t>{1, 4}));
}

// Two cursors and plain SQL work on the same database. Neither count nor fields may come from an
// older look at the table, whoever made the change.
TEST_P(CursorTest, CountsAndRowsFollowChangesByOtherCursorsAndSql) {
    AddNames({"a", "b"});
    auto one = db->OpenTable("T");
    auto two = db->OpenTable("T");
    two->SetIndex("IName");
    EXPECT_EQ(two->GetField("Name").ToText(), "a");
    db->ExecuteSql("INSERT INTO T (Name) VALUES (?1)", {Value("c")});
    EXPECT_EQ(one->RecordCount(), 3);
    EXPECT_EQ(two->RecordCount(), 3);
    db->ExecuteSql("UPDATE T SET Name = ?1 WHERE ID = 1", {Value("aa")});
    // The key of the record under this cursor was changed by SQL. The cursor keeps to the record
    // by its number and reads the new name.
    EXPECT_EQ(two->GetField("Name").ToText(), "aa");
    one->Delete();  // id 1, the record two is on
    EXPECT_EQ(two->RecordCount(), 2);
    ExpectEngineError([&] { two->GetField("Name"); }, kErrNoCurrentRecord);
    // The record was deleted through the other cursor, yet this one still knows its place and
    // moves on to "b".
    two->MoveNext();
    EXPECT_EQ(two->GetField("Name").ToText(), "b");
    db->ExecuteSql("DELETE FROM T");
    EXPECT_EQ(one->RecordCount(), 0);
}

// A new row does not become the current one. To get to it, the caller passes LastInsertedId to
// SetBookmark, since a bookmark is the record's number.
TEST_P(CursorTest, AddNewKeepsTheCursorWhereItWasAndUnsetFieldsReadNull) {
    AddNames({"m"});
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    c->AddNew();
    EXPECT_TRUE(c->EditPending());
    c->SetField("Name", Value("a"));
    c->Update();
    EXPECT_FALSE(c->EditPending());
    EXPECT_EQ(c->GetField("Name").ToText(), "m");
    EXPECT_EQ(db->LastInsertedId(), 2);
    c->SetBookmark(db->LastInsertedId());
    EXPECT_EQ(c->GetField("Name").ToText(), "a");
    EXPECT_TRUE(c->GetField("Note").IsNull());
    EXPECT_TRUE(c->GetField("Level").IsNull());
    // The new row "a" was sorted in before "m", so the walk goes on from its place in the index.
    c->MoveNext();
    EXPECT_EQ(c->GetField("Name").ToText(), "m");
    // AddNew at the end stays at the end.
    c->MoveNext();
    c->AddNew();
    c->Update();
    // The row just added has no name and therefore stands at the front of the index, while the
    // cursor keeps its place at the end.
    EXPECT_TRUE(c->AtEnd());
    EXPECT_EQ(c->RecordCount(), 3);
    // The number is never reused, even after the last record was deleted.
    c->SetBookmark(3);
    c->Delete();
    c->AddNew();
    c->Update();
    EXPECT_EQ(db->LastInsertedId(), 4);
}

// Renaming "a" to "z" moves the record from the front of the index to its end. The cursor goes
// with it: the order is now b, c, z, so nothing follows and "c" stands before it.
TEST_P(CursorTest, EditKeepsTheRowWhenItsKeyMovesIt) {
    AddNames({"a", "b", "c"});
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    c->Edit();
    c->SetField("Name", Value("z"));
    c->SetField("Level", Value(7));
    c->Update();
    EXPECT_EQ(c->GetField("ID").ToInt(), 1);
    EXPECT_EQ(c->GetField("Name").ToText(), "z");
    EXPECT_EQ(c->GetField("Level").ToInt(), 7);
    c->MoveNext();
    EXPECT_TRUE(c->AtEnd());
    c->MovePrevious();
    c->MovePrevious();
    EXPECT_EQ(c->GetField("Name").ToText(), "c");
}

// Each round sets a different choice of fields, and those left out must be stored as NULL. The
// fourth round sets only Level and must not take over the name "c" from the third.
TEST_P(CursorTest, WritesWithChangingFieldsStoreEachTimeWhatWasSet) {
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    struct Write {
        const char* name;  // nullptr: not set
        int level;         // -1: not set
    } writes[] = {{"a", -1}, {"b", 1}, {"c", 2}, {nullptr, 3}, {"e", -1}};
    for (const auto& w : writes) {
        c->AddNew();
        if (w.name) c->SetField("Name", Value(w.name));
        if (w.level >= 0) c->SetField("Level", Value(w.level));
        c->Update();
        // Update leaves the cursor where it was before AddNew, so the new row has to be fetched by
        // its number.
        c->SetBookmark(db->LastInsertedId());
        EXPECT_EQ(c->GetField("Name"), w.name ? Value(w.name) : Value());
        EXPECT_EQ(c->GetField("Level"), w.level >= 0 ? Value(w.level) : Value());
        c->Edit();
        c->SetField("Note", Value("geändert"));
        c->Update();
        EXPECT_EQ(c->GetField("Note").ToText(), "geändert");
        // The edit set only Note, so the name must be left as it was, including a name that is
        // NULL.
        EXPECT_EQ(c->GetField("Name"), w.name ? Value(w.name) : Value());
        if (w.level == 2) c->SetIndex("PrimaryKey");  // new queries, same writes
    }
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T WHERE Note = 'geändert'"), 5);
}

TEST_P(CursorTest, CancelUpdateDropsTheBufferAndUpdateNeedsAnEditMode) {
    AddNames({"a"});
    auto c = db->OpenTable("T");
    c->Edit();
    c->SetField("Name", Value("x"));
    c->CancelUpdate();
    EXPECT_EQ(c->GetField("Name").ToText(), "a");
    // Cancelling ends the edit mode, so Update and SetField have nothing to work on until Edit or
    // AddNew starts again.
    ExpectEngineError([&] { c->Update(); }, kErrNoEditMode);
    ExpectEngineError([&] { c->SetField("Name", Value("y")); }, kErrNoEditMode);
    c->AddNew();
    c->SetField("Name", Value("y"));
    c->CancelUpdate();
    // The cancelled new row was never stored; only the row from the start remains.
    EXPECT_EQ(c->RecordCount(), 1);
}

// All attempts share one new row. A refused value raises its error at SetField, before anything is
// written, and leaves the row open, so the good values can still be set and stored at the end.
TEST_P(CursorTest, SetFieldRefusesWhatTheFieldCannotHold) {
    auto c = db->OpenTable("T");
    c->AddNew();
    // Characters count, not bytes: 20 umlauts are 40 bytes and fit.
    std::string umlauts;
    for (int i = 0; i < 20; ++i) umlauts += "ä";
    c->SetField("Name", Value(umlauts));
    // One character above the limit of 20. The message has to name the field so that the user
    // knows which entry to shorten.
    std::string text = ExpectEngineError([&] { c->SetField("Name", Value(std::string(21, 'x'))); },
                                         kErrTextTooLong);
    EXPECT_NE(text.find("\"Name\""), std::string::npos) << text;
    text = ExpectEngineError([&] { c->SetField("Note", Value("")); }, kErrZeroLength);
    EXPECT_NE(text.find("\"Note\""), std::string::npos) << text;
    c->SetField("Name", Value(""));  // allowed there
    // The engine hands out this number itself, so it cannot be set even in a new row.
    ExpectEngineError([&] { c->SetField("ID", Value(5)); }, kErrFieldReadOnly);
    ExpectEngineError([&] { c->SetField("Nope", Value(5)); }, kErrUnknownField);
    // An unsigned byte ends at 255. This is a number out of range, while "zwei" on the next line
    // is no number at all and gets a different error.
    ExpectEngineError([&] { c->SetField("Level", Value(256)); }, kErrOutOfRange);
    ExpectEngineError([&] { c->SetField("Level", Value("zwei")); }, kErrMismatch);
    c->SetField("level", Value("2"));  // field names ignore letter case; digits are a number
    c->Update();
    // The cursor was opened on an empty table and AddNew did not move it, so it has to go to the
    // row first. The name read there is empty because the later SetField replaced the umlauts.
    c->MoveFirst();
    EXPECT_EQ(c->GetField("Level"), Value(2));
    EXPECT_EQ(c->GetField("Name"), Value(""));
}

// SQL goes past the checks in SetField, so the table needs rules of its own. They report
// kErrOutOfRange where SetField would say kErrTextTooLong or kErrZeroLength. The first text has 21
// digits, one too many.
TEST_P(CursorTest, TheTableItselfRefusesTooLongAndEmptyTexts) {
    struct Case {
        const char* sql;
        const char* field;  // nullptr: the server names no field for a text in a number
        int number;
    } cases[] = {
        {"INSERT INTO T (Name) VALUES ('123456789012345678901')", "Name", kErrOutOfRange},
        {"INSERT INTO T (Note) VALUES ('')", "Note", kErrOutOfRange},
        {"INSERT INTO T (Level) VALUES (300)", "Level", kErrOutOfRange},
        {"INSERT INTO T (Level) VALUES ('abc')", GetParam() == Engine::File ? "Level" : nullptr,
         GetParam() == Engine::File ? kErrOutOfRange : kErrMismatch},
    };
    for (const auto& k : cases) {
        std::string text = ExpectEngineError([&] { db->ExecuteSql(k.sql); }, k.number);
        // The field is looked for with its quotes, so the same word elsewhere in the message does
        // not count.
        if (k.field) {
            EXPECT_NE(text.find(std::string("\"") + k.field + "\""), std::string::npos) << text;
        }
    }
    // Each refused statement left no row behind.
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), 0);
}

// Cursor and database may be released in either order. A cursor that outlives its database is
// closed but can still be asked and destroyed; using it raises kErrClosed.
TEST_P(CursorTest, ClosingTheDatabaseClosesItsCursorsInAnyOrder) {
    AddNames({"a"});
    auto one = db->OpenTable("T");
    auto two = db->OpenTable("T");
    two.reset();  // a cursor before its database
    db->CloseDatabase();
    EXPECT_FALSE(one->IsOpen());
    ExpectEngineError([&] { one->MoveFirst(); }, kErrClosed);
    ExpectEngineError([&] { db->OpenTable("T"); }, kErrClosed);
    db.reset();
    one.reset();  // a cursor after its database
    auto again = box.Reopen();
    auto three = again->OpenTable("T");
    again.reset();  // destroying the database closes the cursor
    EXPECT_FALSE(three->IsOpen());
}

TEST_P(CursorTest, ExecuteSqlBindsValuesAndTakesOneStatementOnly) {
    const std::string tricky = "O'Brien\"; DROP TABLE T; --";
    // Cut to the 20 characters the field takes, the text still has both kinds of quotes and a
    // semicolon. As a bound value it is stored as it stands and not run as SQL.
    db->ExecuteSql("INSERT INTO T (Name) VALUES (?1)", {Value(tricky.substr(0, 20))});
    auto c = db->OpenTable("T");
    EXPECT_EQ(c->GetField("Name").ToText(), tricky.substr(0, 20));
    // Refused before the first statement takes effect: the count of 1 below shows that the row is
    // still there.
    ExpectEngineError([&] { db->ExecuteSql("DELETE FROM T; DROP TABLE T"); }, kErrMisuse);
    // A closing semicolon and a comment do not count as a second statement. No row has the number
    // 99, and deleting nothing is no error.
    db->ExecuteSql("DELETE FROM T WHERE ID = ?1;  -- one statement\n", {Value(99)});
    EXPECT_EQ(c->RecordCount(), 1);
    // Both engines have to report an unknown table under the number 1 and give its name in the
    // text.
    std::string text = ExpectEngineError([&] { db->ExecuteSql("DELETE FROM Gibtsnicht"); }, 1);
    EXPECT_NE(text.find("Gibtsnicht"), std::string::npos) << text;
    ExpectEngineError([&] { db->OpenTable("Gibtsnicht"); }, 1);
    EXPECT_TRUE(db->HasTable("t"));
    EXPECT_FALSE(db->HasTable("Gibtsnicht"));
}

// The change through the cursor and the one through SQL belong to the same transaction. After the
// rollback the cursor is still on its record and must read the old name again, not the one it
// wrote.
TEST_P(CursorTest, RollbackUndoesAndCursorsRereadTheirRow) {
    AddNames({"a"});
    auto c = db->OpenTable("T");
    db->BeginTransaction();
    EXPECT_TRUE(db->InTransaction());
    c->Edit();
    c->SetField("Name", Value("b"));
    c->Update();
    db->ExecuteSql("INSERT INTO T (Name) VALUES ('x')");
    EXPECT_EQ(c->GetField("Name").ToText(), "b");
    db->RollbackTransaction();
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(c->GetField("Name").ToText(), "a");
    EXPECT_EQ(c->RecordCount(), 1);
}

// A walk reads rows ahead (the server engine, in batches): across the edges of those batches,
// in both directions and back and forth, the order is the index's, NULL keys first and equal
// keys under the collation ("bx" = "bX") by insertion.
TEST_P(CursorTest, WalksAcrossReadAheadEdgesInBothDirections) {
    struct Row {
        bool null;
        std::string key;
        std::int64_t id;
    };
    std::vector<Row> rows;
    {
        auto c = db->OpenTable("T");
        // Puts the 150 rows into one transaction, which is committed before the walk begins.
        db->BeginTransaction();
        for (int i = 1; i <= 150; ++i) {
            c->AddNew();
            // The letter repeats every 5 rows and the case of "x" changes with each row: row 1 is
            // "bx" and row 6 "bX", equal keys for the index. Every 17th row stays without a name,
            // which makes 8 NULL keys.
            std::string name(1, static_cast<char>('a' + i % 5));
            name += i % 2 ? "x" : "X";
            if (i % 17 != 0) c->SetField("Name", Value(name));
            c->Update();
            // The expected order is worked out here by comparing bytes, so the names are put into
            // small letters first to match an index that ignores case.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            rows.push_back({i % 17 == 0, name, db->LastInsertedId()});
        }
        db->CommitTransaction();
    }
    // Rebuilds the order of the index: NULL keys first, then by name, and by number where the keys
    // are equal.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.null != b.null) return a.null;
        return a.null ? a.id < b.id : a.key != b.key ? a.key < b.key : a.id < b.id;
    });
    std::vector<std::int64_t> expected;
    for (const Row& r : rows) expected.push_back(r.id);
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    EXPECT_EQ(WalkForward(*c), expected);
    std::vector<std::int64_t> backward(expected.rbegin(), expected.rend());
    EXPECT_EQ(WalkBackward(*c), backward);

    // Forward past the first batch, back over its edge, on, and back beyond the start.
    c->MoveFirst();
    int place = 0;
    // The steps lead to the places 70, 60, 80, 0, 64, 129, 0 and -1. With 150 rows the walk never
    // runs off the end, and just the last step goes before the first record.
    for (int step : {70, -10, 20, -80, 64, 65, -129, -1}) {
        for (int i = 0; i < std::abs(step); ++i) {
            if (step > 0) {
                c->MoveNext();
                ++place;
            } else {
                c->MovePrevious();
                --place;
            }
        }
        // Place -1 is the position before the first record. One MoveNext leads back to the first,
        // so the comparison below has a row to read.
        if (place < 0) {
            EXPECT_TRUE(c->AtStart());
            c->MoveNext();
            place = 0;
        }
        ASSERT_FALSE(c->AtEnd()) << step;
        EXPECT_EQ(c->GetField("ID").ToInt(), expected[static_cast<size_t>(place)]) << step;
    }
}

// Rows read ahead never hide a change: another user's stored change shows once the walk
// pauses (a new look, as for the fields of a row), its own database's writes show at once.
TEST_P(CursorTest, AWalkSeesOtherUsersChangesAfterAPauseAndItsOwnAtOnce) {
    AddNames({"a", "b", "c", "d", "e", "f"});
    // A second connection to the same data plays the other user.
    auto other = box.Reopen();
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    const auto pause = [] {
        // Waits a little longer than kLookGapMs, so that the next move counts as a new look and
        // does not use rows read before.
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookGapMs + 30));
    };
    c->MoveNext();
    EXPECT_EQ(c->GetField("ID").ToInt(), 2);
    other->ExecuteSql("INSERT INTO T (Name) VALUES ('bb')");  // id 7, right after "b"
    other->ExecuteSql("UPDATE T SET Note = 'neu' WHERE ID = 3");
    other->ExecuteSql("DELETE FROM T WHERE ID = 4");
    pause();
    // With the other user's changes the order after "b" is bb(7), c(3), e(5), f(6). The next moves
    // must show the new row, the changed note and the missing "d".
    c->MoveNext();
    EXPECT_EQ(c->GetField("Name").ToText(), "bb");
    c->MoveNext();
    EXPECT_EQ(c->GetField("ID").ToInt(), 3);
    EXPECT_EQ(c->GetField("Note").ToText(), "neu");
    c->MoveNext();
    EXPECT_EQ(c->GetField("ID").ToInt(), 5);  // 4 is gone

    db->ExecuteSql("DELETE FROM T WHERE ID = 6");
    // No pause this time: the last record was deleted on this database, so the move from "e" must
    // find the end at once.
    c->MoveNext();
    EXPECT_TRUE(c->AtEnd());

    // Backwards alike.
    c->MovePrevious();
    EXPECT_EQ(c->GetField("ID").ToInt(), 5);
    c->MovePrevious();
    // From "e" straight to "c", as "d" is gone in this direction too.
    EXPECT_EQ(c->GetField("ID").ToInt(), 3);
    other->ExecuteSql("DELETE FROM T WHERE ID = 7");
    other->ExecuteSql("UPDATE T SET Name = 'ab' WHERE ID = 2");
    pause();
    // "bb" has been deleted and "b" is now called "ab", so the record before "c" is number 2 under
    // its new name.
    c->MovePrevious();
    EXPECT_EQ(c->GetField("ID").ToInt(), 2);
    EXPECT_EQ(c->GetField("Name").ToText(), "ab");
    db->ExecuteSql("INSERT INTO T (Name) VALUES ('aa')");  // id 8, between "a" and "ab"
    // Again without a pause, since the row "aa" was added on this database. It must turn up
    // between "ab" and "a".
    c->MovePrevious();
    EXPECT_EQ(c->GetField("Name").ToText(), "aa");
    c->MovePrevious();
    EXPECT_EQ(c->GetField("ID").ToInt(), 1);
}

// Rows added inside a transaction count at once on the same database, reach other users only
// with the commit and go with a rollback; a unique key still refuses at the row's own Update.
TEST_P(CursorTest, RowsAddedInATransactionCountAtOnceAndGoWithARollback) {
    auto other = box.Reopen();
    auto c = db->OpenTable("T");
    // Adds named rows through the cursor and returns their numbers, reading each right after its
    // own Update.
    const auto add = [&](int rows) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < rows; ++i) {
            c->AddNew();
            c->SetField("Name", Value("n" + std::to_string(i)));
            c->Update();
            ids.push_back(db->LastInsertedId());
        }
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        // Sorted alone would allow equal neighbours. Together the two checks demand that each
        // number is greater than the one before; gaps are allowed.
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        return ids;
    };
    db->BeginTransaction();
    const auto rolledBack = add(1100);
    EXPECT_EQ(c->RecordCount(), 1100);
    // The last new row must be found by its number and be readable before the commit, not just be
    // counted.
    c->SetBookmark(rolledBack[1099]);
    EXPECT_EQ(c->GetField("Name").ToText(), "n1099");
    // The other user sees nothing of the open transaction.
    EXPECT_EQ(other->QueryInt("SELECT count(*) FROM T"), 0);
    db->RollbackTransaction();
    EXPECT_EQ(c->RecordCount(), 0);

    db->BeginTransaction();
    // Past two blocks of ids taken ahead and one piece of streamed rows.
    const auto kept = add(6000);
    // Texts reach the server as they were set, whatever characters they hold.
    const std::string odd = "a\\b\tc\r\nd'\"\\N";
    c->AddNew();
    c->SetField("Name", Value(odd));
    c->Update();
    const std::int64_t oddId = db->LastInsertedId();
    db->CommitTransaction();
    // The 6000 rows and the one with the odd name; none of the 1100 rolled back may turn up.
    EXPECT_EQ(other->QueryInt("SELECT count(*) FROM T"), 6001);
    // Ties a number to its row: the last number handed out in the loop must belong to the last
    // name, n5999.
    EXPECT_EQ(other->QueryInt("SELECT count(*) FROM T WHERE ID = ?1 AND Name = 'n5999'",
                              {Value(kept.back())}),
              1);
    auto seen = other->OpenTable("T");
    seen->SetBookmark(oddId);
    // Read over the other connection, so the text comes from what was stored and not from this
    // cursor's own buffer.
    EXPECT_EQ(seen->GetField("Name").ToText(), odd);

    TableSpec u;
    u.name = "U";
    u.fields = {{"ID", FieldType::Int32, 0, true, true},
                {"Name", FieldType::Text, 20, false, true}};
    // Here the name index is unique, unlike the one of T, so that a duplicate can be provoked
    // inside a transaction.
    u.indexes = {{"UPrimaryKey", "ID", true, true}, {"UName", "Name", true, false}};
    db->AppendTable(u);
    auto users = db->OpenTable("U");
    db->BeginTransaction();
    users->AddNew();
    users->SetField("Name", Value("Jö"));
    users->Update();
    users->AddNew();
    users->SetField("Name", Value("JÖ"));
    // "Jö" and "JÖ" are equal under the index. The error has to come from this Update, while the
    // caller still knows which row is wrong, and not from a later commit.
    ExpectEngineError([&] { users->Update(); }, 2067);
    db->RollbackTransaction();
}

}  // namespace
}  // namespace qv
