// Two connections on one book, on a file and on a server: a write made only when the record is
// still as it was read, fresh values for a second look, and the busy book.
#include <chrono>
#include <functional>
#include <thread>

#include "EngineFixture.h"
#include "StorageTestSupport.h"
#include "storage/BookSchema.h"

namespace qv {
namespace {

using test::Engine;
using test::EngineBox;

class SharedBookTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        QV_REQUIRE_ENGINE(EngineBox(GetParam()));
        Fresh();
    }
    void TearDown() override { Close(); }

    bool Server() const { return GetParam() == Engine::Server; }

    void Close() {
        cursor_.reset();
        mine_.reset();
        other_.reset();
        box_.reset();
    }

    // A new book of two addresses, Adam (IDNo 1) and Berg, both in Wien; the cursor on Adam.
    void Fresh() {
        Close();
        box_ = std::make_unique<EngineBox>(GetParam());
        {
            auto db = box_->CreateBook();
            auto data = db->OpenTable("Daten");
            for (const char* name : {"Adam", "Berg"}) {
                data->AddNew();
                data->SetField("Zuname", name);
                data->SetField("Ort", "Wien");
                data->SetField("TelefonPrivat", "111");
                data->Update();
            }
        }
        mine_ = box_->OpenBook();
        other_ = box_->OpenBook();
        cursor_ = mine_->OpenTable("Daten");
        cursor_->SetIndex("IZuname");  // on Adam
    }

    // The other user's transaction holds the lock a write of Adam waits for: on a file
    // BEGIN IMMEDIATE takes the book's write lock; a server locks rows, so he touches Adam.
    void OtherHoldsLock(const std::string& statement = {}) {
        other_->BeginTransaction();
        if (!statement.empty()) {
            other_->ExecuteSql(statement);
        } else if (Server()) {
            other_->ExecuteSql("UPDATE Daten SET Ort = Ort WHERE IDNo = 1");
        }
    }

    // The other user's change of one column of Adam (IDNo 1); empty column: he deletes it.
    void OtherChanges(const std::string& column, const std::string& text) {
        auto c = other_->OpenTable("Daten");
        c->SetIndex("PrimaryKey");
        c->Seek("=", Value(1));
        ASSERT_FALSE(c->NoMatch());
        if (column.empty()) {
            c->Delete();
            return;
        }
        c->Edit();
        c->SetField(column, text);
        c->Update();
    }

    Value Stored(const std::string& column) {
        auto c = other_->OpenTable("Daten");
        c->SetIndex("PrimaryKey");
        c->Seek("=", Value(1));
        return c->NoMatch() ? Value() : c->GetField(column);
    }

    std::unique_ptr<EngineBox> box_;
    std::unique_ptr<Database> mine_, other_;
    std::unique_ptr<TableCursor> cursor_;
};

struct CheckedCase {
    const char* name;
    const char* otherColumn;  // what the other user changed meanwhile ("" deletes, null: nothing)
    const char* otherText;
    CheckedWrite expected;
};

const CheckedCase kCheckedCases[] = {
    {"nobody else", nullptr, "", CheckedWrite::Done},
    {"other field", "TelefonPrivat", "222", CheckedWrite::Changed},
    {"same field", "Ort", "Graz", CheckedWrite::Changed},
    {"letter case only", "Ort", "WIEN", CheckedWrite::Changed},
    {"deleted", "", "", CheckedWrite::Gone},
};

TEST_P(SharedBookTest, UpdateIfUnchangedStoresOnlyOverTheVersionRead) {
    for (const CheckedCase& c : kCheckedCases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::vector<Value> asRead = cursor_->RowAsRead();
        if (c.otherColumn) OtherChanges(c.otherColumn, c.otherText);
        cursor_->Edit();
        cursor_->SetField("Ort", "Linz");
        EXPECT_EQ(cursor_->UpdateIfUnchanged(asRead), c.expected);
        EXPECT_FALSE(cursor_->EditPending());
        switch (c.expected) {
            case CheckedWrite::Done:
                EXPECT_EQ(Stored("Ort"), Value("Linz"));
                EXPECT_EQ(cursor_->GetField("Ort"), Value("Linz"));
                break;
            case CheckedWrite::Changed:
                // Nothing written; the cursor now holds the other user's version.
                EXPECT_EQ(Stored(c.otherColumn), Value(c.otherText));
                EXPECT_EQ(
                    cursor_->RowAsRead()[static_cast<size_t>(cursor_->ColumnIndex(c.otherColumn))],
                    Value(c.otherText));
                if (std::string(c.otherColumn) != "Ort") {
                    EXPECT_EQ(Stored("Ort"), Value("Wien"));
                }
                break;
            case CheckedWrite::Gone:
                EXPECT_TRUE(Stored("Ort").IsNull());
                EXPECT_FALSE(cursor_->HasCurrent());
                EXPECT_EQ(mine_->QueryInt("SELECT count(*) FROM Daten"), 1);
                break;
        }
    }
}

TEST_P(SharedBookTest, UpdateOverTheNewerVersionKeepsTheOtherUsersChange) {
    std::vector<Value> asRead = cursor_->RowAsRead();
    OtherChanges("TelefonPrivat", "222");
    cursor_->Edit();
    cursor_->SetField("Ort", "Linz");
    ASSERT_EQ(cursor_->UpdateIfUnchanged(asRead), CheckedWrite::Changed);
    // Told of the change, the user stores only his own field over the newer version.
    asRead = cursor_->RowAsRead();
    cursor_->Edit();
    cursor_->SetField("Ort", "Linz");
    ASSERT_EQ(cursor_->UpdateIfUnchanged(asRead), CheckedWrite::Done);
    EXPECT_EQ(Stored("Ort"), Value("Linz"));
    EXPECT_EQ(Stored("TelefonPrivat"), Value("222"));
}

TEST_P(SharedBookTest, DeleteIfUnchangedDeletesOnlyTheVersionRead) {
    for (const CheckedCase& c : kCheckedCases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::vector<Value> asRead = cursor_->RowAsRead();
        if (c.otherColumn) OtherChanges(c.otherColumn, c.otherText);
        EXPECT_EQ(cursor_->DeleteIfUnchanged(asRead), c.expected);
        const std::int64_t left = mine_->QueryInt("SELECT count(*) FROM Daten");
        EXPECT_EQ(left, c.expected == CheckedWrite::Changed ? 2 : 1);
        if (c.expected == CheckedWrite::Changed) {
            EXPECT_EQ(Stored(c.otherColumn), Value(c.otherText));
        } else {
            EXPECT_FALSE(cursor_->HasCurrent());
        }
    }
}

TEST_P(SharedBookTest, ASecondLookReadsWhatTheOtherUserStored) {
    // The first look after a move comes from the row the move read.
    EXPECT_EQ(cursor_->GetField("Ort"), Value("Wien"));
    OtherChanges("Ort", "Graz");
    // Looking again (the change window, printing) shows the stored value.
    EXPECT_EQ(cursor_->GetField("Ort"), Value("Graz"));
    EXPECT_EQ(cursor_->GetField("Zuname"), Value("Adam"));
    // A look after a pause reads afresh, also for a column not looked at before.
    OtherChanges("Vorname", "Eva");
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookGapMs + 50));
    EXPECT_EQ(cursor_->GetField("Vorname"), Value("Eva"));
    // A move reads afresh as well.
    OtherChanges("TelefonPrivat", "333");
    cursor_->MoveNext();
    cursor_->MovePrevious();
    EXPECT_EQ(cursor_->GetField("TelefonPrivat"), Value("333"));
    // Deleted meanwhile: the second look finds no record.
    OtherChanges("", "");
    test::ExpectEngineError([&] { cursor_->GetField("TelefonPrivat"); }, kErrNoCurrentRecord);
}

TEST_P(SharedBookTest, ASecondLookWhileTheBookIsLockedShowsWhatWasReadWithoutWaitingPerColumn) {
    EXPECT_EQ(cursor_->GetField("Ort"), Value("Wien"));
    if (Server()) {
        OtherHoldsLock("UPDATE Daten SET Ort = 'Graz' WHERE IDNo = 1");  // not stored yet
    } else {
        other_->ExecuteSql("BEGIN EXCLUSIVE");  // nobody can read now
    }
    EXPECT_EQ(cursor_->GetField("Ort"), Value("Wien"));  // after one wait: the row read last
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& column : cursor_->Columns())
        if (column != "Ort") cursor_->GetField(column);  // the rest of this look
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBusyWaitMs));
    other_->CommitTransaction();
}

TEST_P(SharedBookTest, AWriteWaitsForTheOtherUsersLockAndThenReportsTheBusyBook) {
    OtherHoldsLock();
    cursor_->Edit();
    cursor_->SetField("Ort", "Linz");
    const auto start = std::chrono::steady_clock::now();
    const std::string text = test::ExpectEngineError([&] { cursor_->Update(); }, SQLITE_BUSY);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(text.find("gesperrt"), std::string::npos) << text;
    EXPECT_GE(waited, std::chrono::milliseconds(kBusyWaitMs - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(3 * kBusyWaitMs));
    // The edit buffer stays: once the other user is done, the same store succeeds.
    other_->CommitTransaction();
    cursor_->Update();
    EXPECT_EQ(Stored("Ort"), Value("Linz"));
}

// A checked write that has to wait for the other user's lock judges the version he stores.
TEST_P(SharedBookTest, ACheckedWriteWaitingForTheOtherUserJudgesWhatHeStored) {
    struct Case {
        const char* name;
        const char* theirs;  // the other user's statement inside his transaction
        bool remove;         // mine: a checked delete, else a checked change of Ort
        CheckedWrite expected;
        std::int64_t left;  // addresses afterwards
    } cases[] = {
        {"change, he changed it", "UPDATE Daten SET Ort = 'Graz' WHERE IDNo = 1", false,
         CheckedWrite::Changed, 2},
        {"change, he deleted it", "DELETE FROM Daten WHERE IDNo = 1", false, CheckedWrite::Gone, 1},
        {"change, he changed another", "UPDATE Daten SET Ort = 'Graz' WHERE IDNo = 2", false,
         CheckedWrite::Done, 2},
        {"delete, he changed it", "UPDATE Daten SET TelefonPrivat = '9' WHERE IDNo = 1", true,
         CheckedWrite::Changed, 2},
        {"delete, he deleted it", "DELETE FROM Daten WHERE IDNo = 1", true, CheckedWrite::Gone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::vector<Value> asRead = cursor_->RowAsRead();
        OtherHoldsLock(c.theirs);
        std::thread theirs([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            other_->CommitTransaction();
        });
        CheckedWrite got;
        try {
            if (c.remove) {
                got = cursor_->DeleteIfUnchanged(asRead);
            } else {
                cursor_->Edit();
                cursor_->SetField("Ort", "Linz");
                got = cursor_->UpdateIfUnchanged(asRead);
            }
        } catch (const EngineError& e) {
            theirs.join();
            FAIL() << e.Number() << " " << e.Description();
        }
        theirs.join();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(mine_->QueryInt("SELECT count(*) FROM Daten"), c.left);
        if (c.expected == CheckedWrite::Done) {
            EXPECT_EQ(Stored("Ort"), Value("Linz"));
        }
        if (c.expected == CheckedWrite::Changed) {  // the cursor holds his version
            const std::vector<Value> now = cursor_->RowAsRead();
            for (const char* column : {"Ort", "TelefonPrivat"})
                EXPECT_EQ(now[static_cast<size_t>(cursor_->ColumnIndex(column))], Stored(column))
                    << column;
            EXPECT_NE(Stored("Ort"), Value("Linz"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, SharedBookTest,
                         ::testing::Values(Engine::File, Engine::Server), test::EngineName);

}  // namespace
}  // namespace qv
