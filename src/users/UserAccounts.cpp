// "&Neuer Benutzer" and "Benutzer &löschen": accounts are created and deleted together with
// their result tables.
#include <QLineEdit>
#include <QMainWindow>
#include <memory>

#include "books/frmNewUser.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "users/UserRights.h"
#include "users/Users.h"
#include "users/frmDelUser.h"

namespace {

// These titles put a blank between the prefix and the number's own leading blank.

bool AcceptEmptyPassword() {
    // True for an explicit Yes; No is passed as the preset answer, and any other result sends the
    // caller back to its input loop.
    return ShowMessage(QStringLiteral("Sie haben kein Paßwort eingegeben, als Folge kann jeder "
                                      "Benutzer, der sich mit diesem Namen anmeldet dessen Rechte "
                                      "mißbrauchen (z.B. neues Paßwort definieren). ") +
                           "\r\n" + QStringLiteral("Wollen Sie wirklich das Paßwort weglassen"),
                       QStringLiteral("Achtung"), MsgButtons::YesNo, MsgIcon::Question,
                       MsgAnswer::No) == MsgAnswer::Yes;
}

// Stores the new account with level 3. A record begun and not stored is dropped.
bool StoreNewUser(const QString& name, const std::string& storedPassword) {
    qv::TableCursor& usersSet = *App().UsersSet;
    // Declared before the first step so that its destructor covers each way out: if a step after
    // AddNew is cancelled, the pending record is discarded, and after a successful Update nothing
    // is pending. The && chain stops at the first step that returns false, so Update runs only
    // with all three fields set.
    users::EditGuard guard(usersSet);
    return RunStep(kErrorTitle, [&] { usersSet.MoveFirst(); }) &&
           RunStep(kErrorTitle, [&] { usersSet.AddNew(); }) &&
           RunStep(kErrorTitle, [&] { usersSet.SetField("Name", S(name)); }) &&
           RunStep(kErrorTitle, [&] { usersSet.SetField("Password", storedPassword); }) &&
           RunStep(kErrorTitle, [&] { usersSet.SetField("Level", users::kGast); }) &&
           RunStep(kErrorTitle, [&] { usersSet.Update(); });
}

}  // namespace

// Repeats the same dialog object until the input passes all checks, so a rejected entry brings the
// window back instead of a new one. Nothing is written before the loop ends.
void NewUser() {
    if (!users::BookReady()) return;
    if (App().UserLevel >= users::kGast) {
        users::RefuseGuest(QStringLiteral("neue Benutzer anzulegen"));
        return;
    }

    auto dialog = std::make_unique<frmNewUser>(MainForm());
    dialog->setWindowTitle(QStringLiteral("Neuer Benutzer"));
    QString name;
    QString password;
    for (;;) {
        // Preset to cancel before each run: a window closed without setting a result must not be
        // taken for the 1 left by the previous round.
        App().DialogResult = 2;
        dialog->exec();
        if (App().DialogResult != 1) return;
        name = dialog->txtUName->text();
        // An empty name ends the command without a message, like a cancel.
        if (name.isEmpty()) return;
        password = dialog->txtUPassword->text();
        const QString verify = dialog->txtUVerify->text();

        bool exists = false;
        // False means the user gave up after an engine error, which ends the command; whether the
        // name is taken comes back in exists.
        if (!users::SeekUser(name, exists)) return;
        if (exists) {
            users::InputError(QStringLiteral("Benutzer: ") + name +
                              QStringLiteral(" existiert bereits!"));
            continue;
        }
        if (verify != password) {
            users::InputError(QStringLiteral("Paßwort-Bestätigung ist falsch!"));
            continue;
        }
        // Tested before the question below, so on a server nobody is asked to confirm an empty
        // password that would be refused anyway.
        if (password.isEmpty() && users::ServerKeepsUsers()) {
            users::InputError(users::kServerNeedsPassword);
            continue;
        }
        if (!password.isEmpty() || AcceptEmptyPassword()) break;
    }

    // The server makes the account, its sign-in and its result table in one step.
    if (users::ServerKeepsUsers()) {
        // This path passes the password as typed, while the local path below passes its hash.
        RunStep(kErrorTitle, [&] { App().BookDb->AddUser(S(name), S(password)); });
        return;
    }
    // The result table follows only once the account record is stored, so a cancelled store leaves
    // no table without a user.
    if (!StoreNewUser(name, qv::HashPassword(S(password)))) return;
    dialog.reset();
    CreateResultTable(name);
}

// False when no book is open or the step was cancelled. The table name is derived from the user
// name by ResultTableSpec, so it needs the same spelling as the account record.
bool CreateResultTable(const QString& name) {
    AppState& app = App();
    if (!app.BookDb || !app.BookDb->IsOpen()) return false;
    if (QMainWindow* main = MainForm()) main->unsetCursor();
    return RunStep(kIoErrorTitle, [&] { app.BookDb->AppendTable(qv::ResultTableSpec(S(name))); });
}

void DeleteUser() {
    if (!users::BookReady()) return;
    AppState& app = App();
    if (app.UserLevel >= users::kGast) {
        users::RefuseGuest(QStringLiteral("Benutzer zu löschen"));
        return;
    }

    qv::TableCursor& usersSet = *app.UsersSet;
    auto dialog = std::make_unique<frmDelUser>(MainForm());
    dialog->setWindowTitle(QStringLiteral("Benutzer löschen"));
    QString storedName;
    for (;;) {
        app.DialogResult = 2;
        dialog->exec();
        if (app.DialogResult != 1) return;
        const QString name = dialog->txtUName->text();
        if (name.isEmpty()) return;

        bool found = false;
        if (!users::SeekUser(name, found)) return;
        if (!found) {
            users::InputError(QStringLiteral("Benutzer: ") + name +
                              QStringLiteral(" existiert nicht!"));
            continue;
        }
        // SeekUser left the cursor on the user's record, and both values are read from there in
        // one step. The stored name is copied now because it is still needed for the table after
        // the record is deleted.
        std::optional<int> level;
        if (!RunStep(kErrorTitle, [&] {
                storedName = Q(usersSet.GetField("Name").ToText());
                level = users::ReadLevel(usersSet);
            })) {
            return;
        }
        // Compares effective levels, so "admin" counts as administrator and is refused to callers
        // of any level, while a user with a null or unknown level can be deleted by a caller above
        // guest.
        if (!users::MayActOn(app.UserLevel, users::EffectiveLevel(storedName, level))) {
            ShowMessage(QStringLiteral("Sie sind nicht berechtigt, den Benutzer: ") + name +
                            QStringLiteral(" zu löschen!"),
                        kDeleteErrorTitle, MsgButtons::Ok, MsgIcon::Critical);
            continue;
        }
        if (ShowMessage(QStringLiteral("Wollen Sie wirklich den Benutzer (") + name +
                            QStringLiteral(") löschen?"),
                        QStringLiteral("Löschen: ") + name, MsgButtons::YesNo, MsgIcon::Question,
                        MsgAnswer::No) == MsgAnswer::Yes) {
            break;
        }
    }
    dialog.reset();

    if (users::ServerKeepsUsers()) {
        RunStep(kErrorTitle, [&] { app.BookDb->RemoveUser(S(storedName)); });
        return;
    }
    // Deletes the cursor's current record, the one found by the last SeekUser, so nothing in
    // between may move the cursor. If this step is cancelled, the result table stays with its
    // user.
    if (!RunStep(kErrorTitle, [&] { usersSet.Delete(); })) return;
    // The table was made under the name as stored; SQL folds only ASCII letters in names, so a
    // name typed in other case ("ärger" for "Ärger") would miss it. The identifier is quoted:
    // whatever the name holds, this drops that one table.
    const std::string table = qv::ResultTableName(S(storedName));
    RunStep(kErrorTitle,
            [&] { app.BookDb->ExecuteSql("DROP TABLE IF EXISTS " + qv::QuoteIdentifier(table)); });
}
