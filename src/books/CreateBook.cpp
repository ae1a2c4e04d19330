// Creating a new address book: the command, the file with its tables and the administrator.
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include "books/BookSteps.h"
#include "books/Books.h"
#include "books/frmNewUser.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"

namespace {

// The password the administrator confirms in frmNewUser; empty only when he accepts none.
QString AskAdminPassword(frmNewUser& dialog) {
    // Goes round until both fields agree and the password is either non-empty or its absence
    // confirmed with Yes. Two empty fields pass the comparison and so reach the question. The
    // fields alone decide, however the dialog was left.
    for (;;) {
        dialog.txtUPassword->clear();
        dialog.txtUVerify->clear();
        App().DialogResult = 0;
        dialog.exec();
        const QString password = dialog.txtUPassword->text();
        if (password != dialog.txtUVerify->text()) {
            ShowMessage(QStringLiteral("Paßwort-Bestätigung ist falsch!"),
                        QStringLiteral("Eingabefehler"), MsgButtons::Ok, MsgIcon::Critical);
            continue;
        }
        if (!password.isEmpty()) return password;
        const QString question = QStringLiteral(
            "Sie haben kein Paßwort eingegeben, als Folge kann jeder Benutzer Ihre Daten "
            "manipulieren (Ändern, Paßwort definieren oder Daten löschen)\n"
            "Wollen Sie wirklich das Admin-Paßwort weglassen");
        // No is the default answer, and anything but Yes leads back to the dialog with both fields
        // cleared.
        if (ShowMessage(question, QStringLiteral("Achtung"), MsgButtons::YesNo, MsgIcon::Question,
                        MsgAnswer::No) == MsgAnswer::Yes) {
            return QString();
        }
    }
}

}  // namespace

void ChooseAndCreateBook() {
    if (!books::CloseOpenBookFirst(QStringLiteral(
            "Sie haben bereits eine Adreßbuch-Datei geöffnet, soll diese geschlossen werden, "
            "damit Sie eine neue Adreßbuch-Datei erstellen und öffnen können?"))) {
        return;
    }
    std::optional<QString> chosen;
    try {
        chosen = TheDesktop().FileDialog(
            books::BookFileRequest(true, QStringLiteral("Neue Adreßbuch-Datei erstellen")));
    } catch (...) {
        return;
    }
    if (!chosen || chosen->trimmed().isEmpty()) return;
    QString path = *chosen;
    // A name typed without extension gets the default one, whichever dialog was used.
    if (QFileInfo(path).suffix().isEmpty() && !path.endsWith(QLatin1Char('.'))) {
        // "Kunden" becomes "Kunden.MDB", while "Kunden.alt" and "Kunden." stay as typed.
        path += QStringLiteral(".MDB");
    }
    QFileInfo existing(path);
    // exists() follows links, so a link whose target is gone is found only by isSymLink(). A
    // directory, or a file that cannot be removed, ends the command before CreateBook runs.
    if (existing.exists() || existing.isSymLink()) {
        if (existing.isDir() || !QFile::remove(path)) return;
    }
    CreateBook(path);
}

void CreateBook(const QString& path) {
    AppState& app = App();
    const QString waitMessage = QStringLiteral("Neue Adreßbuch-Datei wird erstellt ....");
    const auto hide = [] { HideWait(); };
    const auto show = [&] { ShowWait(waitMessage); };
    // RunStep gets both hooks so that the wait window can be taken down and put back around a
    // message. A false result ends CreateBook at that stage.
    const auto step = [&](const std::function<void()>& work) {
        return RunStep(kIoErrorTitle, work, StepHooks{hide, show});
    };

    ShowWait(waitMessage);
    std::unique_ptr<qv::Database> db;
    const std::string file = S(path);
    if (!step([&] {
            db = qv::Database::CreateDatabase(file, qv::DatabaseLocale,
                                              qv::FileSharing::FolderGroup);
        }))
        return;
    if (!step([&] { db->AppendTable(qv::DatenSpec()); })) return;
    if (!step([&] { db->AppendTable(qv::UsersSpec()); })) return;
    if (!step([&] { db->AppendTable(qv::ResultTableSpec("admin")); })) return;
    if (!step([&] { db->SetDatabasePassword("", Settings().BookDbPassword); })) return;
    // The new file is closed and its object released before OpenBook checks and opens the same
    // path.
    if (!step([&] { db->CloseDatabase(); })) return;
    db.reset();
    HideWait();

    // Passing true makes SignInToBook enter admin at level 0 without looking at Users. That table
    // is still empty, and an ordinary opening refuses a book without users. OpenBook returns
    // nothing, so BookOpen tells whether it worked.
    OpenBook(path, true);
    if (!app.BookOpen) return;

    frmNewUser dialog(MainForm());
    dialog.setWindowTitle(QStringLiteral("Ihr Anmeldename ist: admin"));
    dialog.txtUName->setText(QStringLiteral("admin"));
    // The name is fixed because SignInToBook looks for the row "admin" whenever the book is opened
    // again.
    dialog.txtUName->setEnabled(false);
    dialog.cmdAbbrechen->setEnabled(false);
    const std::string stored = qv::HashPassword(S(AskAdminPassword(dialog)));

    qv::TableCursor* users = app.UsersSet.get();
    // Drops a half-filled row after a failed step, so that no edit stays pending on the shared
    // users cursor.
    const auto cancel = [&] {
        try {
            if (users->EditPending()) users->CancelUpdate();
        } catch (...) {
        }
    };
    const auto write = [&](const std::function<void()>& work) {
        return RunStep(kIoErrorTitle, work);
    };
    if (!write([&] { users->AddNew(); })) return;
    // The chain stops at the first step that fails, so Update never stores a row with a field
    // missing.
    if (!write([&] { users->SetField("Name", qv::Value("admin")); }) ||
        !write([&] { users->SetField("Password", qv::Value(stored)); }) ||
        !write([&] { users->SetField("Level", qv::Value(0)); }) ||
        !write([&] { users->Update(); })) {
        cancel();
        return;
    }
    // Replaces the empty password that SignInToBook entered for a new book, and only once the row
    // is stored.
    app.UserPassword = Q(stored);
    write([&] { users->MoveFirst(); });
}
