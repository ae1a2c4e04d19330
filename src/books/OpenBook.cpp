// Opening an address book: the command, the format check and the sign-in.
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <optional>

#include "books/BookSteps.h"
#include "books/Books.h"
#include "books/frmAnmelden.h"
#include "records/Records.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "storage/BookOpening.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"

namespace {

// A failed or refused opening: nothing of the book stays open.
void Refuse() {
    CloseBookHandles();
    App().BookOpen = false;
    UpdateCommandState();
}

bool Step(const std::function<void()>& work) { return RunStep(kInputErrorTitle, work); }

void SignInAs(const std::string& name, const std::string& storedPassword, int level) {
    AppState& app = App();
    app.UserName = Q(name);
    app.UserPassword = Q(storedPassword);
    app.UserLevel = static_cast<std::int16_t>(level);
    if (app.BookDb) app.BookDb->SetBookUser(name);
}

struct StoredUser {
    std::string name;
    std::string password;
    int level = 3;
};

// The row of Users named name, read through the users cursor; nullopt when there is none.
std::optional<StoredUser> FindUser(const std::string& name) {
    qv::TableCursor* users = App().UsersSet.get();
    users->MoveFirst();
    users->Seek("=", qv::Value(name));
    if (users->NoMatch()) return std::nullopt;
    return StoredUser{users->GetField("Name").ToText(), users->GetField("Password").ToText(),
                      static_cast<int>(users->GetField("Level").ToInt(3))};
}

// The box after a refused sign-in; whether to try again.
bool RetrySignIn(const QString& typed, bool found) {
    const QString who = found ? QStringLiteral("Benutzer: ") : QStringLiteral("Benutzer ");
    const MsgAnswer answer =
        ShowMessage(who + typed +
                        QStringLiteral(" ist dieser Adreßbuch-Datei nicht bekannt oder falsches "
                                       "Paßwort"),
                    QStringLiteral("Eingabefehler"), MsgButtons::RetryCancel, MsgIcon::Information,
                    MsgAnswer::Retry);
    return answer == MsgAnswer::Retry;
}

// Shows the sign-in dialog with an empty password; whether it was left with "O K".
bool AskCredentials(frmAnmelden& dialog) {
    dialog.txtUPassword->clear();
    App().DialogResult = 0;
    dialog.exec();
    return App().DialogResult == 1;
}

enum class SignIn { Accepted, Refused, Failed };

// The sign-in dialog with at most three attempts. Failed: an engine failure was cancelled.
SignIn AskSignIn() {
    qv::TableCursor* users = App().UsersSet.get();
    frmAnmelden dialog(MainForm());
    dialog.setWindowTitle(QStringLiteral("Anmeldung"));
    for (int attempt = 1;; ++attempt) {
        if (!AskCredentials(dialog)) return SignIn::Refused;

        const QString typed = dialog.txtUName->text();
        std::optional<StoredUser> user;
        if (!Step([&] { user = FindUser(S(typed)); })) return SignIn::Failed;
        const bool found = user.has_value();
        std::string stored = found ? user->password : std::string();
        const std::string typedPassword = S(dialog.txtUPassword->text());
        if (found && qv::PasswordMatches(typedPassword, stored)) {
            // A plain value or one of fewer rounds becomes the current form; should that fail,
            // the old one keeps working.
            if (qv::NeedsRehash(stored)) {
                try {
                    const std::string upgraded = qv::HashPassword(typedPassword);
                    users->Edit();
                    users->SetField("Password", upgraded);
                    users->Update();
                    stored = upgraded;
                } catch (const std::exception&) {
                    try {
                        users->CancelUpdate();
                    } catch (const std::exception&) {
                    }
                }
            }
            SignInAs(user->name, stored, user->level);
            return SignIn::Accepted;
        }
        if (!RetrySignIn(typed, found) || attempt >= 3) return SignIn::Refused;
    }
}

}  // namespace

void ChooseAndOpenBook() {
    if (!books::CloseOpenBookFirst(QStringLiteral(
            "Sie haben bereits eine Adreßbuch-Datei geöffnet, soll diese geschlossen werden, "
            "damit Sie eine neue Adreßbuch-Datei öffnen können?"))) {
        return;
    }
    std::optional<QString> chosen;
    try {
        chosen = TheDesktop().FileDialog(
            books::BookFileRequest(false, QStringLiteral("Vorhandene Adreßbuch-Datei öffnen")));
    } catch (...) {
        return;
    }
    if (!chosen || chosen->trimmed().isEmpty()) return;
    OpenBook(*chosen, false);
}

std::optional<qv::CheckedBook> CheckAndHoldFile(const QString& path) {
    if (App().BookOpen) {
        ShowMessage(QStringLiteral("Andere Adreßdateien können nicht getestet  werden, weil Sie "
                                   "eine Adreßbuchdatei geöffnet haben. Schließen Sie diese bitte "
                                   "und versuchen Sie es erneut!"),
                    QStringLiteral("Sie haben eine Adreßbuchdatei geöffnet"), MsgButtons::Ok,
                    MsgIcon::Critical);
        return std::nullopt;
    }
    const qv::OpenSettings settings = CheckedOpenSettings();
    for (;;) {
        StepFailure failure;
        bool retryable = false;
        try {
            return qv::CheckedBook::Check(S(path), settings);
        } catch (const qv::NotABookFile& e) {
            ShowMessage(Q(e.Description()), QStringLiteral("Format-Fehler"), MsgButtons::Ok,
                        MsgIcon::Critical);
            return std::nullopt;
        } catch (const qv::EngineError& e) {
            failure = {e.Number(), Q(e.Description())};
            retryable = e.Retryable();
        } catch (...) {
            failure = CurrentFailure();
        }
        // A server that was not reached may be tried again; a file stays what it is.
        if (retryable) {
            if (AskRetry(kFormatErrorTitle, failure)) continue;
            return std::nullopt;
        }
        ShowMessage(failure.description, ErrorTitle(kFormatErrorTitle, failure.number),
                    MsgButtons::Ok, MsgIcon::Critical);
        return std::nullopt;
    }
}

qv::OpenSettings CheckedOpenSettings() {
    return {Settings().BookDbPassword, Settings().SystemDbPassword, books::CheckerProgram()};
}

bool CheckFileFormat(const QString& path) { return CheckAndHoldFile(path).has_value(); }

namespace books {

bool OpenBookTables(const QString& path, qv::CheckedBook& checked) {
    std::unique_ptr<qv::Database> db;
    if (!Step([&] { db = checked.Open(qv::OpenAs::Book); })) return false;
    return OpenBookTables(path, std::move(db));
}

bool OpenBookTables(const QString& path, std::unique_ptr<qv::Database> opened) {
    AppState& app = App();
    CloseBookHandles();
    app.BookDb = std::move(opened);
    if (!Step([&] { app.AddressSet = app.BookDb->OpenTable("Daten"); })) return false;
    if (!Step([&] { app.UsersSet = app.BookDb->OpenTable("Users"); })) return false;
    app.BookPath = path;
    if (!Step([&] { app.AddressSet->SetIndex(qv::kIndexZuname); })) return false;
    if (!Step([&] { app.UsersSet->SetIndex(qv::kIndexUserName); })) return false;
    std::int64_t count = 0;
    if (!Step([&] { count = app.AddressSet->RecordCount(); })) return false;
    app.AddressCount = static_cast<std::int32_t>(count);
    app.AddressPos = app.AddressCount != 0 ? 1 : 0;
    return true;
}

bool SignInToBook(bool isNewBook) {
    if (isNewBook) {
        SignInAs("admin", "", 0);
        return true;
    }
    qv::TableCursor* users = App().UsersSet.get();
    std::int64_t userCount = 0;
    if (!Step([&] { userCount = users->RecordCount(); })) return false;
    if (userCount == 0) {
        ShowMessage(QStringLiteral("Diese Adreßbuch-Datei kann nicht geöffnet werden, weil "
                                   "keine Benutzer definiert sind!"),
                    QStringLiteral("Adreßbuch Format-Fehler"), MsgButtons::Ok, MsgIcon::Critical);
        return false;
    }
    std::optional<StoredUser> admin;
    if (!Step([&] { admin = FindUser("admin"); })) return false;
    if (!admin) return false;
    // An admin without a password lets everyone in as admin, without asking.
    if (admin->password.empty()) {
        SignInAs("admin", "", 0);
        return true;
    }
    return AskSignIn() == SignIn::Accepted;
}

bool SignInToServer(const QString& path, qv::CheckedBook& checked) {
    frmAnmelden dialog(MainForm());
    dialog.setWindowTitle(QStringLiteral("Anmeldung"));
    for (int attempt = 1;; ++attempt) {
        if (!AskCredentials(dialog)) return false;
        const QString typed = dialog.txtUName->text();
        const std::string password = S(dialog.txtUPassword->text());
        std::unique_ptr<qv::Database> db;
        bool refused = false;
        // A server that is not reached keeps its own message; the server's refusal of name or
        // password reads as on a book file. The server does not say which of the two was
        // wrong, so the box is the one of a wrong password.
        if (!Step([&] {
                refused = false;
                try {
                    db = checked.SignIn(S(typed), password);
                } catch (const qv::EngineError& e) {
                    if (e.Number() != qv::kErrServerLogin) throw;
                    refused = true;
                }
            }))
            return false;
        if (!refused) {
            if (!OpenBookTables(path, std::move(db))) return false;
            std::optional<StoredUser> user;
            if (!Step([&] { user = FindUser(S(typed)); })) return false;
            if (user) {
                // Only a hash of the typed password stays in memory, for the old-password
                // check of "Paßwort ändern"; the book keeps none.
                SignInAs(user->name, qv::HashPassword(password), user->level);
                return true;
            }
            CloseBookHandles();  // a server role without a row in Users: no user of this book
        }
        if (!RetrySignIn(typed, true) || attempt >= 3) return false;
    }
}

bool SignInStoredUser(const QString& name) {
    std::optional<StoredUser> user;
    if (!Step([&] { user = FindUser(S(name)); })) return false;
    if (!user) return false;
    SignInAs(user->name, user->password, user->level);
    return true;
}

bool OpenUserResults() {
    AppState& app = App();
    const std::string resultTable = qv::ResultTableName(S(app.UserName));
    if (!Step([&] { app.ResultSet = app.BookDb->OpenTable(resultTable); })) return false;
    std::int64_t results = 0;
    if (!Step([&] { results = app.ResultSet->RecordCount(); })) return false;
    app.ResultCount = static_cast<std::int32_t>(results);
    if (app.ResultCount == 0) {
        app.ResultPos = 0;
        return true;
    }
    if (!Step([&] { app.ResultSet->MoveFirst(); })) return false;
    app.ResultPos = 1;
    return true;
}

void ShowOpenedBook(const QString& path) {
    AppState& app = App();
    // Directory of the book with its separator ("/" here), the base of photo paths with ".".
    // Set before the first address is shown, so that its photo resolves against this book.
    const QString title = QFileInfo(path).fileName();
    QString dir = path.left(path.size() - title.size());
    if (dir.isEmpty()) dir = QFileInfo(path).absolutePath() + QLatin1Char('/');
    app.LastDir = dir;

    ShowRecord();
    LockMainFields(true);
    app.BookOpen = true;
    UpdateCommandState();
    app.BookTitle = title;
    UpdateCaption();
}

}  // namespace books

void OpenBook(const QString& path, bool isNewBook) {
    std::optional<qv::CheckedBook> checked = CheckAndHoldFile(path);
    if (!checked) return;
    if (checked->NeedsSignIn()) {
        if (!books::SignInToServer(path, *checked)) return Refuse();
    } else {
        if (!books::OpenBookTables(path, *checked)) return Refuse();
        if (!books::SignInToBook(isNewBook)) return Refuse();
    }
    if (!books::OpenUserResults()) return Refuse();
    books::ShowOpenedBook(path);
}
