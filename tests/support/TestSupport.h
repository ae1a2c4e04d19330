// Test support for window tests: a scripted desktop, a driver for our modal dialogs and
// book fixtures built by the real engine. Implemented in tests/support/*.cpp.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/Desktop.h"
#include "storage/Database.h"
#include "storage/server/ServerBook.h"
#include "support/Controls.h"

// Answers message boxes and file dialogs from queues and records every call.
// A message box without a queued answer gets its default button; a queued answer the box
// cannot give (Yes for an OK box) stays queued for a later box. A program that keeps showing
// boxes (Retry for ever) fails the test instead of hanging it: past kMessageLimit boxes the
// test is marked failed and every box is cancelled where it can be.
class ScriptedDesktop : public Desktop {
public:
    void QueueAnswer(MsgAnswer answer) { answers.push_back(answer); }
    void QueueFile(std::optional<QString> path) { files.push_back(std::move(path)); }

    MsgAnswer Message(const MessageRequest& request) override;
    std::optional<QString> FileDialog(const FileDialogRequest& request) override;
    void PrinterSetup() override { ++printerSetups; }
    std::unique_ptr<PrintJob> StartPrint() override;
    void OpenLink(const QString& address) override { links << address; }
    void OpenHelp(const QString& helpFile) override { helps << helpFile; }
    void Beep() override { ++beeps; }

    // Runs while a box is shown, before it is answered (another process may act then).
    std::function<void(const MessageRequest&)> onMessage;
    std::deque<MsgAnswer> answers;
    std::deque<std::optional<QString>> files;
    std::deque<int> fileTypes;  // the file type chosen in dialogs that report one
    std::vector<MessageRequest> messages;
    std::vector<FileDialogRequest> fileDialogs;
    QStringList links;
    QStringList helps;
    int beeps = 0;
    int printerSetups = 0;
    // Print jobs: each job's lines and pictures are recorded; with pdfPath set they also go
    // through the real Qt print path into that PDF file.
    std::vector<QStringList> printedLines;
    std::vector<std::vector<QImage>> printedPictures;
    int printJobsEnded = 0;
    QString pdfPath;
    bool noPrinter = false;

    static constexpr std::size_t kMessageLimit = 1000;
};

// The scripted desktop installed by the current TestEnv.
ScriptedDesktop& Scripted();
// Exit codes handed to EndProcess (ExitProgram, a refused start) since the TestEnv began;
// the TestEnv's exit hook records them instead of ending the test process.
std::vector<int>& ExitCodes();

// One test's world: a temporary program directory, a fresh AppState, a scripted desktop.
// Destroying it closes the book, destroys windows the test made and restores the state.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    QString Dir() const { return dir_.path(); }
    QString Path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Drives our own modal dialogs: each queued step runs on the next modal dialog that opens
// (QApplication::activeModalWidget), in order. Steps left over at the end fail the test.
void OnNextModal(std::function<void(QWidget* dialog)> step);
int PendingModalSteps();
void SetText(QWidget* dialog, const char* name, const QString& text);
void Click(QWidget* dialog, const char* name);

// Book fixtures made by the real engine with the program's schema and BookDbPassword.
struct FixtureUser {
    std::string name;
    std::string
        password;  // stored as given (plain: an "earlier file"); use qv::HashPassword to hash
    int level = 3;
    bool withResultTable = true;
};
using FixtureAddress = std::map<std::string, qv::Value>;  // column -> value; others null
// Writes a book; users default to {admin, "", 0}. A path ending in .QVS makes a server book
// in a new schema of the test server (QV_PG_STATE) and its link file; DropServerBooks (run
// when a TestEnv ends) removes those schemas.
void MakeBook(const QString& path, const std::vector<FixtureAddress>& addresses = {},
              const std::vector<FixtureUser>& users = {{"admin", "", 0, true}});
// Copies an open book into a new schema of the test server and writes its link file at path
// (ending in .QVS). The schema goes like MakeBook's, or with keep set when the test drops it
// (DropServerBook), so that it can outlive one TestEnv.
qv::ServerLink CopyToServerBook(const QString& path, qv::Database& from, bool keep = false);
void DropServerBook(const qv::ServerLink& link);
// Whether a test server runs (QV_PG_STATE names it).
bool TestServerRuns();
// The test server's connection with a new schema name; none when no test server runs.
std::optional<qv::ServerLink> TestServerLink();
void DropServerBooks();
// Runs a test class's cases on book files, then again on server books (when a test server
// runs): BookFile names a book of the current round, OnServerBook tells which it is.
int RunOnBothEngines(int argc, char** argv, const std::function<std::unique_ptr<QObject>()>& make);
QString BookFile(const QString& base);
bool OnServerBook();
#define QV_MAIN_BOTH_ENGINES(Class)                                                    \
    int main(int argc, char** argv) {                                                  \
        return RunOnBothEngines(argc, argv, [] { return std::make_unique<Class>(); }); \
    }
// Loads a book into the application state through the program's own opening steps, with the
// stored user of that name signed in as a successful sign-in leaves it. False when a step
// failed (its message went to the scripted desktop).
bool LoadBook(const QString& path, const QString& user = "admin");
// Opens a book file directly (BookDbPassword) for checks.
std::unique_ptr<qv::Database> OpenFixture(const QString& path);
