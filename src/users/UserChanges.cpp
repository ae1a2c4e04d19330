// "Eigenes &Paßwort ändern" and "&Rechte ändern".
#include <QLineEdit>
#include <QMainWindow>
#include <memory>

#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/Passwords.h"
#include "users/UserRights.h"
#include "users/Users.h"
#include "users/frmDelUser.h"
#include "users/frmPasswortAendern.h"
#include "users/frmRechte.h"

namespace {

// The user name picks the wording of the warning and nothing else; both versions need an explicit
// Yes to go on.
bool AcceptEmptyOwnPassword() {
    QString text = QStringLiteral("Sie haben kein Paßwort eingegeben, als Folge ");
    if (App().UserName == QLatin1String("admin")) {
        text += QStringLiteral("kann jeder Benutzer Ihre Daten manipulieren ") +
                QStringLiteral("(Ändern, Paßwort definieren oder Daten löschen)") + "\r\n" +
                QStringLiteral("Wollen Sie wirklich das Admin-Paßwort weglassen");
    } else {
        text += QStringLiteral("kann jeder Benutzer, der sich mit Ihrem Namen anmeldet ") +
                QStringLiteral("Ihre Rechte mißbrauchen (z.B. neues Paßwort definieren). ") +
                "\r\n" + QStringLiteral("Wollen Sie wirklich Ihr Paßwort weglassen");
    }
    return ShowMessage(text, QStringLiteral("Achtung"), MsgButtons::YesNo, MsgIcon::Question,
                       MsgAnswer::No) == MsgAnswer::Yes;
}

// A null level is mapped to kUnknownLevel just to reach the default branch. That branch passes on
// the original optional, so LevelName can still tell null ("keine Stufe") from a stored number
// such as 7.
QString CaptionEnding(std::optional<int> level) {
    switch (level.value_or(users::kUnknownLevel)) {
        case users::kSuperbenutzer:
            return QStringLiteral(" (Super Benutzer)");
        case users::kNormalbenutzer:
            return QStringLiteral(" (Normaler Benutzer)");
        case users::kGast:
            return QStringLiteral(" (Gast)");
        default:
            // A level no command writes: named as in the user list, nothing preselected.
            return " (" + users::LevelName(level) + ")";
    }
}

}  // namespace

// Has no level check, so guests may change their password too. The old password is checked against
// the hash held in UserPassword, not against the table, so the users cursor is not needed until
// the input is complete.
void ChangeOwnPassword() {
    if (!users::BookReady()) return;
    AppState& app = App();
    qv::TableCursor& usersSet = *app.UsersSet;

    auto dialog = std::make_unique<frmPasswortAendern>(MainForm());
    QString newPassword;
    for (;;) {
        // Cancel is the preset result, so closing the window without an answer ends the command
        // and leaves the password as it was.
        app.DialogResult = 2;
        dialog->exec();
        if (app.DialogResult != 1) return;
        const QString old = dialog->txtUOPassword->text();
        newPassword = dialog->txtUNPassword->text();
        const QString verify = dialog->txtUVerify->text();
        // Checked before the new password is looked at, so a wrong old password is the first thing
        // reported.
        if (!qv::PasswordMatches(S(old), S(app.UserPassword))) {
            users::InputError(QStringLiteral("Ihr altes Paßwort ist falsch!"));
            continue;
        }
        if (verify != newPassword) {
            users::InputError(QStringLiteral("Paßwort-Bestätigung ist falsch!"));
            continue;
        }
        // On a server an empty password is refused outright, which is why this precedes the
        // confirmation question.
        if (newPassword.isEmpty() && users::ServerKeepsUsers()) {
            users::InputError(users::kServerNeedsPassword);
            continue;
        }
        if (!newPassword.isEmpty() || AcceptEmptyOwnPassword()) break;
    }

    if (users::ServerKeepsUsers()) {
        // The server keeps the password; only a hash of it stays here for the next change.
        if (RunStep(kErrorTitle, [&] { app.BookDb->SetOwnPassword(S(newPassword)); }))
            app.UserPassword = Q(qv::HashPassword(S(newPassword)));
        return;
    }

    // Edit works on the current record, so the cursor is put on the signed-in user first. A failed
    // seek and a user who no longer exists are separate cases: the first ends quietly, the second
    // gets a message.
    bool found = false;
    if (!users::SeekUser(app.UserName, found)) return;
    if (!found) {
        ShowMessage(
            QStringLiteral("Benutzer: ") + app.UserName + QStringLiteral(" existiert nicht!"),
            QStringLiteral("Daten-Fehler"), MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    // Hashed once, so the record and UserPassword receive the identical string and the next check
    // of the old password agrees with the table.
    const std::string stored = qv::HashPassword(S(newPassword));
    users::EditGuard guard(usersSet);
    if (RunStep(kErrorTitle, [&] { usersSet.Edit(); }) &&
        RunStep(kErrorTitle, [&] { usersSet.SetField("Password", stored); }) &&
        RunStep(kErrorTitle, [&] { usersSet.Update(); })) {
        // Only a stored password becomes the signed-in user's.
        app.UserPassword = Q(stored);
    }
}

// Works in two windows: the first finds a user the caller may act on, the second offers the
// levels. The caller's level is copied once, so the permission check, the offered choice and the
// granted level rest on the same number.
void ChangeRights() {
    if (!users::BookReady()) return;
    AppState& app = App();
    const int callerLevel = app.UserLevel;
    if (callerLevel >= users::kGast) {
        users::RefuseGuest(QStringLiteral("Rechte zu ändern"));
        return;
    }

    qv::TableCursor& usersSet = *app.UsersSet;
    auto nameDialog = std::make_unique<frmDelUser>(MainForm());
    nameDialog->setWindowTitle(QStringLiteral("Benutzerrechte ändern"));
    QString name;
    QString target;  // the name as stored
    std::optional<int> level;
    std::int64_t bookmark = 0;
    for (;;) {
        app.DialogResult = 2;
        nameDialog->exec();
        if (app.DialogResult != 1) return;
        name = nameDialog->txtUName->text();
        if (name.isEmpty()) return;

        bool found = false;
        if (!users::SeekUser(name, found)) return;
        if (!found) {
            users::InputError(QStringLiteral("Benutzer: ") + name +
                              QStringLiteral(" existiert nicht!"));
            continue;
        }
        QString storedName;
        // Name, level and bookmark belong to the record SeekUser just found and are read in one
        // step. The bookmark is kept because the second window opens before the record is written.
        if (!RunStep(kErrorTitle, [&] {
                storedName = Q(usersSet.GetField("Name").ToText());
                level = users::ReadLevel(usersSet);
                bookmark = usersSet.GetBookmark();
            })) {
            return;
        }
        // The typed name goes into messages and the window title; the stored spelling identifies
        // the account to the server.
        target = storedName;
        // A null or unknown level counts as 256, above guest, so such a user passes this check and
        // can be given a proper level.
        if (!users::MayActOn(callerLevel, users::EffectiveLevel(storedName, level))) {
            ShowMessage(QStringLiteral("Sie haben die gleichen oder weniger Rechte als ") +
                            QStringLiteral("Benutzer: ") + name +
                            QStringLiteral(", deshalb können Sie seine ") +
                            QStringLiteral("Rechte nicht ändern!"),
                        QStringLiteral("Rechte-Änderung ist nicht erlaubt"), MsgButtons::Ok,
                        MsgIcon::Critical);
            continue;
        }
        break;
    }
    nameDialog.reset();

    auto rights = std::make_unique<frmRechte>(MainForm());
    rights->setWindowTitle(QStringLiteral("Benutzer: ") + name + CaptionEnding(level));
    rights->Offer(callerLevel, level);
    // Needed again: the first window left 1 here, and without the reset closing the rights window
    // unanswered would count as OK.
    app.DialogResult = 2;
    rights->exec();
    if (app.DialogResult != 1) return;
    // Read before the reset below destroys the window.
    const int chosen = rights->SelectedLevel();
    rights.reset();
    // 0 stands for no selection and leaves the level unchanged.
    if (chosen == 0) return;
    // Applied whatever the window offered: a caller with level 1 who chooses 1 grants 2, and a
    // choice of 3 stays 3.
    const int newLevel = users::GrantedLevel(callerLevel, chosen);

    if (users::ServerKeepsUsers()) {
        RunStep(kErrorTitle, [&] { app.BookDb->SetUserLevel(S(target), newLevel); });
        return;
    }
    // Back to the user found above, whatever moved the cursor while the window was up.
    if (!RunStep(kErrorTitle, [&] { usersSet.SetBookmark(bookmark); })) return;
    // Placed before Edit, so if SetField or Update is cancelled the open edit is dropped on
    // return.
    users::EditGuard guard(usersSet);
    if (!RunStep(kErrorTitle, [&] { usersSet.Edit(); })) return;
    if (!RunStep(kErrorTitle, [&] { usersSet.SetField("Level", newLevel); })) return;
    RunStep(kErrorTitle, [&] { usersSet.Update(); });
}
