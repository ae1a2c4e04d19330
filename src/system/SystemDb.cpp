// SYSTEM.ADM: finding or creating it at start, reading the Internet setting, the start password.
#include "system/SystemDb.h"

#include <QFileInfo>
#include <QLineEdit>
#include <filesystem>

#include "books/Books.h"
#include "exchange/TextFormats.h"
#include "shell/ProcessExit.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "system/System.h"
#include "system/frmPWD.h"

namespace sysdb {

qv::TableSpec ItemsSpec() { return qv::SystemItemsSpec(); }

// The cursor must already have its index set. A missed Seek leaves no record to read, so that case
// returns before GetField.
std::string ReadItem(qv::TableCursor& items, const char* name, const std::string& fallback) {
    items.Seek("=", std::string(name));
    if (items.NoMatch()) return fallback;
    const qv::Value value = items.GetField("ItemValue");
    return value.IsNull() ? fallback : value.ToText();
}

bool AskPassword(const QString& caption, const std::string& stored, const QString& wrongMessage,
                 std::string* accepted) {
    frmPWD dialog;
    dialog.setWindowTitle(caption);
    // Counts wrong entries. The first and second failure with Retry make failed 1 and 2 and ask
    // again; the third makes it 3 and returns false, after its message was shown. Cancel in the
    // message ends at once without counting.
    for (int failed = 0;;) {
        dialog.Password()->clear();
        App().DialogResult = 0;
        dialog.exec();
        if (App().DialogResult != 1) return false;
        if (qv::PasswordMatches(S(dialog.Password()->text()), stored)) {
            // Hands out the typed text, not the stored form, because ReadSystemDb needs it to make
            // a new hash. It stays untouched when the result is false.
            if (accepted) *accepted = S(dialog.Password()->text());
            return true;
        }
        const MsgAnswer answer =
            ShowMessage(wrongMessage, QStringLiteral("Eingabefehler"), MsgButtons::RetryCancel,
                        MsgIcon::Information, MsgAnswer::Retry);
        if (answer != MsgAnswer::Retry || ++failed >= 3) return false;
    }
}

// The cursor goes first because it belongs to the database. Each close is guarded on its own, so a
// failing table close does not keep the database open. Empty handles are fine, which lets callers
// use this after any failed step.
void CloseQuietly(std::unique_ptr<qv::TableCursor>& items, std::unique_ptr<qv::Database>& db) {
    IgnoringFailure([&] {
        if (items) items->CloseTable();
    });
    items.reset();
    IgnoringFailure([&] {
        if (db) db->CloseDatabase();
    });
    db.reset();
}

}  // namespace sysdb

using namespace sysdb;

void InitSystemDb() {
    const QString path = SystemDbFile();
    bool exists = false;
    for (;;) {
        std::error_code error;
        // A missing file is not an error here: exists is false and error stays clear. An error
        // means the state is unknown, so the user is asked to retry instead of a new file being
        // created.
        exists = std::filesystem::exists(std::filesystem::path(S(path)), error);
        if (!error) break;
        const StepFailure failure{error.value(), Q(qv::FileErrorText(error.value()))};
        if (!AskRetry(kIoErrorTitle, failure)) {
            EndProcess(1);
            return;
        }
    }
    if (exists) {
        ReadSystemDb(path, true);
        return;
    }
    CreateSystemDb(path);
    // CreateSystemDb returns no result, so a process end requested on the way has to be checked
    // here.
    if (ProcessEnded()) return;
    // Never ask the start password on the start that created the file.
    ReadSystemDb(path, false);
}

void CreateSystemDb(const QString& path) {
    const QString& prefix = kSysIoErrorTitle;
    ShowWait(QStringLiteral("System-Datenbank wird erstellt ...."));
    std::unique_ptr<qv::Database> db;
    // Cancel leaves with the wait window shown; the format check then decides what follows.
    if (!RunStep(prefix, [&] { db = qv::Database::CreateDatabase(S(path)); })) return;
    if (!RunStep(prefix, [&] { db->AppendTable(ItemsSpec()); })) return;
    if (!RunStep(prefix, [&] { db->SetDatabasePassword("", Settings().SystemDbPassword); })) return;
    if (!RunStep(prefix, [&] { db->CloseDatabase(); })) return;
    // The handle is released before ConfigureProgram, which opens the same file itself.
    db.reset();
    HideWait();
    ConfigureProgram(path);
}

void ReadSystemDb(const QString& path, bool askStartPassword) {
    std::optional<qv::CheckedBook> checked = CheckAndHoldFile(path);
    if (!checked) {  // it has told the user why
        EndProcess(1);
        return;
    }
    const QString& prefix = kStartErrorTitle;
    std::unique_ptr<qv::Database> db;
    std::unique_ptr<qv::TableCursor> items;
    // Starts as true when no password is to be asked, so a failed step then merely closes the
    // file. Otherwise it stays false until the password is accepted, and any earlier failure ends
    // the program through leave().
    bool admitted = !askStartPassword;
    // A start password that could not be verified counts as refused.
    auto leave = [&] {
        CloseQuietly(items, db);
        if (!admitted) EndProcess(1);
    };
    if (!RunStep(prefix, [&] { db = checked->Open(qv::OpenAs::SystemFile); })) return leave();
    if (!RunStep(prefix, [&] { items = db->OpenTable("Items"); })) return leave();
    if (!RunStep(prefix, [&] { items->SetIndex(qv::kIndexItems); })) return leave();
    std::string internet;
    if (!RunStep(prefix, [&] { internet = ReadItem(*items, kInternetCon, "No"); })) return leave();
    App().InternetOn = internet == "Yes";
    std::string startPassword;
    if (!RunStep(prefix, [&] { startPassword = ReadItem(*items, kStartPassword, ""); }))
        return leave();
    if (askStartPassword) {
        std::string typed;
        // An empty stored password admits the user without a dialog, and typed then stays empty.
        admitted = startPassword.empty() ||
                   AskPassword(QStringLiteral("Starten mit Quorvane"), startPassword,
                               QStringLiteral("Ihr Start-Paßwort ist falsch!"), &typed);
        // An accepted start password in an older form is stored anew in the current one.
        if (admitted && qv::NeedsRehash(startPassword)) {
            try {
                items->Seek("=", std::string(kStartPassword));
                if (!items->NoMatch()) {
                    items->Edit();
                    items->SetField("ItemValue", qv::HashPassword(typed));
                    items->Update();
                }
            } catch (const std::exception&) {
                try {
                    items->CancelUpdate();
                } catch (const std::exception&) {
                }
            }
        }
    }
    // Also the way out for a refused password: admitted is false then, and the process ends after
    // the file is closed.
    leave();
}
