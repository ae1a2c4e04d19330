// The import and export pipelines on real book files, with a host that answers like a user
// would and records what the user was shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "exchange/AtomicFile.h"
#include "exchange/Pipelines.h"
#include "exchange/ReadTransaction.h"
#include "storage/BookSchema.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "pipeline-test";

// Answers every failed step with the queued choices (true: Retry), Cancel when none is left.
class ScriptedHost : public ExchangeHost {
public:
    bool Step(StepFn step) override {
        for (;;) {
            try {
                step();
                return true;
            } catch (const ImportLineError& e) {
                failures.push_back(e.description);
            } catch (const FileError& e) {
                failures.push_back(e.Description());
            } catch (const EngineError& e) {
                failures.push_back(e.Description());
            }
            if (retries.empty() || !retries.front()) return false;
            retries.pop_front();
        }
    }
    FileStep WriteStep(StepFn step) override {
        try {
            step();
            return FileStep::Done;
        } catch (const FileError& e) {
            failures.push_back(e.Description());
        }
        if (retries.empty() || !retries.front()) return FileStep::Cancelled;
        retries.pop_front();
        return FileStep::StartOver;
    }
    void Refuse(Refusal kind, int number, const std::string& text) override {
        refusals.push_back({kind, number, text, db && db->InTransaction()});
    }
    void Progress(double done) override {
        EXPECT_GE(done, 0.0);
        EXPECT_LE(done, 1.0);
    }
    DuplicateAnswer AskDuplicates(std::int64_t count,
                                  const std::vector<std::string>& names) override {
        asked.push_back({count, names});
        return answer;
    }

    struct Shown {
        Refusal kind;
        int number;
        std::string text;
        bool bookHeld;  // the import's transaction was still open while the user read it
    };
    Database* db = nullptr;
    std::deque<bool> retries;
    std::vector<std::string> failures;
    std::vector<Shown> refusals;
    std::vector<std::pair<std::int64_t, std::vector<std::string>>> asked;
    DuplicateAnswer answer = DuplicateAnswer::Skip;
};

class PipelinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qv-pipelines-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string book = (dir_ / "book.mdb").string();
        CreateBookFile(book, kPassword);
        db_ = Database::OpenDatabase(book, kPassword);
        daten_ = db_->OpenTable(kTableDaten);
        daten_->SetIndex(kIndexZuname);
    }
    void TearDown() override {
        daten_.reset();
        db_.reset();
        fs::remove_all(dir_);
    }
    // A new, empty book for the next case of a table.
    void Reset() {
        TearDown();
        SetUp();
    }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void Add(const std::string& zuname, const std::string& vorname, const std::string& ort) {
        daten_->AddNew();
        daten_->SetField("Zuname", Value(zuname));
        daten_->SetField("Vorname", Value(vorname));
        daten_->SetField("Ort", Value(ort));
        daten_->SetField("Geschlecht", Value(0));
        daten_->Update();
    }
    std::int64_t Count() { return daten_->RecordCount(); }
    std::vector<std::string> Surnames() {
        std::vector<std::string> names;
        for (daten_->MoveFirst(); !daten_->AtEnd(); daten_->MoveNext())
            names.push_back(daten_->GetField("Zuname").ToText());
        return names;
    }

    fs::path dir_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<TableCursor> daten_;
};

std::string Card(const std::string& zuname, const std::string& extra = {}) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + zuname + ";Eva;;;\r\nFN:Eva " + zuname + "\r\n" +
           extra + "ADR:;;;Graz;;;\r\nEND:VCARD\r\n";
}

// The first photo of this card is a one-pixel GIF.
const std::string kPhoto =
    "PHOTO;ENCODING=b;TYPE=GIF:R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\r\n";

// vCard and CSV: a failure anywhere, read or store, leaves the book as it was, also an empty
// one, and takes away the photos stored for the addresses of the file.
TEST_F(PipelinesTest, ACheckedImportThatFailsAnywhereStoresNothing) {
    const struct {
        const char* name;
        bool filled;
        std::string file;
        int photoFailsAt;  // the photo of this address cannot be stored; 0: none fails
        Refusal refusal;   // when refused; else the user cancels the failed step
        bool refused;
    } cases[] = {
        {"a card without END, empty book", false, Card("Eins") + "BEGIN:VCARD\r\nN:Zwei;;;;\r\n", 0,
         Refusal::Format, true},
        {"a card without END, book with addresses", true,
         Card("Eins") + "BEGIN:VCARD\r\nN:Zwei;;;;\r\n", 0, Refusal::Format, true},
        {"a card without END after one with a photo, empty book", false,
         Card("Eins", kPhoto) + "BEGIN:VCARD\r\nN:Zwei;;;;\r\n", 0, Refusal::Format, true},
        {"the second photo cannot be stored", false,
         Card("Eins", kPhoto) + Card("Zwei", kPhoto) + Card("Drei"), 2, Refusal::Format, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        if (c.filled) Add("Alt", "Anna", "Wien");
        const std::int64_t before = Count();
        ScriptedHost host;
        host.db = db_.get();
        std::vector<std::string> photos, removed;
        ImportOptions options;
        options.savePhoto = [&](const ImportedContact& contact) {
            if (static_cast<int>(contact.number) == c.photoFailsAt)
                throw FileError(ENOSPC, "Auf dem Datenträger ist kein Platz mehr frei.");
            photos.push_back("./Fotos/" + std::to_string(contact.number) + ".gif");
            return photos.back();
        };
        options.removePhoto = [&](const std::string& photo) { removed.push_back(photo); };
        VCardImport format;
        const ImportOutcome outcome =
            RunImport(*db_, *daten_, Write("in.vcf", c.file), format, host, options);
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(outcome.stored, 0);
        EXPECT_EQ(Count(), before);
        EXPECT_FALSE(db_->InTransaction());
        EXPECT_FALSE(daten_->EditPending());
        EXPECT_EQ(host.refusals.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(host.refusals[0].kind, c.refusal);
            EXPECT_FALSE(host.refusals[0].bookHeld);
        }
        EXPECT_EQ(removed, photos);  // every photo stored is taken away again
    }
}

// The address text file stores line by line: what was stored before a failure stays.
TEST_F(PipelinesTest, TheAddressTextFileKeepsWhatWasStoredBeforeAFailure) {
    ScriptedHost host;
    host.retries = {true};  // Retry meets the same line again, then Cancel
    TextFileImport format;
    const ImportOutcome outcome = RunImport(
        *db_, *daten_, Write("in.txt", "\"Eins\";\"A\"\r\n\"Zwei\";\"B\"\r\n\r\n\"Drei\"\r\n"),
        format, host, {});
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Surnames(), (std::vector<std::string>{"Eins", "Zwei"}));
    ASSERT_EQ(host.failures.size(), 2u);
    EXPECT_EQ(host.failures[0], host.failures[1]);
    EXPECT_NE(host.failures[0].find("Leere Zeile"), std::string::npos) << host.failures[0];
    EXPECT_TRUE(host.refusals.empty());
    EXPECT_FALSE(db_->InTransaction());
}

// What is no ordinary file is refused at once, before anything is read from it; the address
// text file's import names it as an I/O error with Retry, as its other faults.
TEST_F(PipelinesTest, WhatIsNoOrdinaryFileIsRefusedAtOnce) {
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(dir_ / "ordner");
    const struct {
        std::string path;
        int number;
        const char* text;
    } cases[] = {
        {fifo, EINVAL, "ist eine Pipe (FIFO)"},
        {"/dev/zero", EINVAL, "ist ein Gerät"},
        {(dir_ / "ordner").string(), EISDIR, "ist ein Ordner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VCardImport vcard;
        CsvImport csv;
        for (ImportFormat* format :
             {static_cast<ImportFormat*>(&vcard), static_cast<ImportFormat*>(&csv)}) {
            ScriptedHost host;
            const ImportOutcome outcome = RunImport(*db_, *daten_, c.path, *format, host, {});
            EXPECT_FALSE(outcome.done);
            ASSERT_EQ(host.refusals.size(), 1u);
            EXPECT_EQ(host.refusals[0].kind, Refusal::Input);
            EXPECT_EQ(host.refusals[0].number, c.number);
            EXPECT_NE(host.refusals[0].text.find(c.text), std::string::npos)
                << host.refusals[0].text;
            EXPECT_TRUE(host.failures.empty());
        }
        ScriptedHost host;
        TextFileImport text;
        EXPECT_FALSE(RunImport(*db_, *daten_, c.path, text, host, {}).done);
        EXPECT_TRUE(host.refusals.empty());
        ASSERT_EQ(host.failures.size(), 1u);
        EXPECT_NE(host.failures[0].find(c.text), std::string::npos) << host.failures[0];
        EXPECT_EQ(Count(), 0);
    }
}

// The duplicates question names the first five, and each answer does what it says.
TEST_F(PipelinesTest, DuplicatesAreAskedAboutWithTheirNames) {
    for (const auto& [answer, stored, skipped, done] :
         {std::tuple{DuplicateAnswer::Skip, 1, 6, true},
          std::tuple{DuplicateAnswer::Add, 7, 0, true},
          std::tuple{DuplicateAnswer::Cancel, 0, 0, false}}) {
        Reset();
        for (const char* name : {"Alt1", "Alt2", "Alt3", "Alt4", "Alt5", "Alt6"})
            Add(name, "Eva", "Graz");
        std::string file = Card("Neu");
        for (const char* name : {"ALT1", "Alt2", "Alt3", "Alt4", "Alt5", "Alt6"})
            file += Card(name);
        ScriptedHost host;
        host.answer = answer;
        VCardImport format;
        const ImportOutcome outcome =
            RunImport(*db_, *daten_, Write("in.vcf", file), format, host, {});
        ASSERT_EQ(host.asked.size(), 1u);
        EXPECT_EQ(host.asked[0].first, 6);
        EXPECT_EQ(
            host.asked[0].second,
            (std::vector<std::string>{"ALT1, Eva (Graz)", "Alt2, Eva (Graz)", "Alt3, Eva (Graz)",
                                      "Alt4, Eva (Graz)", "Alt5, Eva (Graz)"}));
        EXPECT_EQ(outcome.done, done);
        EXPECT_EQ(outcome.stored, stored);
        EXPECT_EQ(outcome.skipped, skipped);
        EXPECT_EQ(Count(), 6 + stored);
    }
}

// A write that fails starts the file over when the user asks so: the file is whole, with
// its header once, and no temporary file stays.
TEST_F(PipelinesTest, AnExportStartedOverAfterAFullDiskIsWhole) {
    for (const char* name : {"Eins", "Zwei", "Drei"}) Add(name, "Eva", "Graz");
    int writes = 0;
    // The first write reaches the disk when the file is completed: that one fails.
    SetWriteFaultHook([&](std::size_t, std::size_t) { return ++writes == 1 ? ENOSPC : 0; });
    ScriptedHost host;
    host.retries = {true};
    TextLinesExport format(&MailMergeLine, kColLand, true);
    const std::string path = (dir_ / "serien.txt").string();
    const auto written = RunExport(*db_, *daten_, Count(), path, format, host);
    SetWriteFaultHook({});
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, 3);
    EXPECT_EQ(host.failures.size(), 1u);
    std::stringstream all;
    all << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string text = all.str();
    EXPECT_EQ(text.find("\"Anrede\""), 0u);
    EXPECT_EQ(text.find("\"Anrede\"", 1), std::string::npos);
    EXPECT_NE(text.find("\"Eva\";\"Drei\""), std::string::npos);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // the book and the export
}

}  // namespace
}  // namespace qv
