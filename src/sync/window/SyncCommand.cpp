/*
 * Runs one CardDAV sync of the open book, from finding the account to the closing message. A
 * stored link and password are used when present; otherwise a dialog loop collects them, and a new
 * link goes into the book before its password is stored. SyncBook does the actual work and calls
 * back through hooks for progress and conflict answers while the main window is disabled. A
 * failure is kept as a closure and shown once the main window is enabled and its record display
 * refreshed.
 */
#include "sync/window/SyncCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <functional>
#include <optional>

#include "carddav/PasswordStore.h"
#include "carddav/SyncEngine.h"
#include "records/Records.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "storage/BookSchema.h"
#include "sync/window/SyncWindows.h"

using namespace qv::carddav;

namespace {

const QString kTitle = QStringLiteral("CardDAV-Abgleich");

void Tell(const QString& text, MsgIcon icon = MsgIcon::Critical) {
    ShowMessage(text, kTitle, MsgButtons::Ok, icon);
}

struct Account {
    BookLink link;
    QString password;
};

// Asks for address, user and password until the server names an address book; none when the
// user cancels. With a link given only its password is asked.
std::optional<Account> AskAccount(const std::optional<BookLink>& known) {
    // Built once outside the loop, so what the user typed is still there for correction after an
    // error.
    frmCardDav dialog(MainForm());
    if (known) {
        dialog.txtUrl->setText(known->url.toString());
        dialog.txtBenutzer->setText(known->user);
        dialog.txtUrl->setReadOnly(true);
        dialog.txtBenutzer->setReadOnly(true);
    }
    for (;;) {
        // Preset to the cancel value: a dialog that ends without setting DialogResult counts as
        // cancelled.
        App().DialogResult = 2;
        dialog.exec();  // the buttons set DialogResult
        if (App().DialogResult != 1) return std::nullopt;
        const QString url = dialog.txtUrl->text().trimmed();
        const QString user = dialog.txtBenutzer->text().trimmed();
        const QString password = dialog.txtPasswort->text();
        // An empty password passes this check; just address and user are required.
        if (url.isEmpty() || user.isEmpty()) {
            ShowMessage(QStringLiteral("Bitte Adresse und Benutzername angeben."),
                        QStringLiteral("Eingabefehler"), MsgButtons::Ok, MsgIcon::Critical);
            continue;
        }
        // With a known link no server is contacted here, so the password is first tried when the
        // sync runs.
        if (known) return Account{*known, password};
        std::vector<AddressBookInfo> books;
        try {
            // Qt stacks override cursors, so this one is taken off both after Discover and in the
            // DavError handler.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            DavClient client(user, password);
            books = client.Discover(QUrl::fromUserInput(url));
            QApplication::restoreOverrideCursor();
        } catch (const DavError& e) {
            QApplication::restoreOverrideCursor();
            Tell(e.Text());
            continue;
        }
        std::size_t chosen = 0;
        if (books.size() > 1) {
            QStringList names;
            for (const AddressBookInfo& b : books)
                names << b.name + QStringLiteral("  (") + b.url.toString() + u')';
            frmAdressbuchWahl choice(MainForm(), names);
            App().DialogResult = 2;
            choice.exec();
            // Cancelling the choice leads back to the account dialog, not out of the command.
            if (App().DialogResult != 1) continue;
            // currentRow() is -1 when no row is current; max turns that into 0, the first book.
            chosen = static_cast<std::size_t>(std::max(0, choice.lstAdressbuecher->currentRow()));
        }
        return Account{{books[chosen].url, user, App().UserName}, password};
    }
}

// Recounts the addresses after a sync and goes to the first one: with 12 addresses the count is 12
// and the position 1, with none both are 0. If counting fails, the old figures stay and ShowRecord
// still runs.
void RefreshMain() {
    AppState& app = App();
    try {
        app.AddressCount = static_cast<std::int32_t>(app.AddressSet->RecordCount());
        if (app.AddressCount > 0) {
            app.AddressSet->MoveFirst();
            app.AddressPos = 1;
        } else {
            app.AddressPos = 0;
        }
    } catch (const qv::EngineError&) {
    }
    ShowRecord();
}

}  // namespace

void SyncWithCardDav() {
    AppState& app = App();
    // Levels with a higher number than kLevelNormalbenutzer leave without a message, as does a
    // missing book.
    if (!app.BookDb || app.UserLevel > qv::kLevelNormalbenutzer) return;
    qv::Database& db = *app.BookDb;
    std::optional<BookLink> link;
    try {
        link = ReadLink(db);
    } catch (const qv::EngineError& e) {
        ShowMessage(Q(e.Description()), ErrorTitle(kIoErrorTitle, e.Number()), MsgButtons::Ok,
                    MsgIcon::Critical);
        return;
    }
    Account account;
    if (!link) {
        auto asked = AskAccount(std::nullopt);
        if (!asked) return;
        account = *asked;
        try {
            // Must succeed before the password is stored, so that no password is kept for a book
            // without a link.
            LinkBook(db, account.link);
        } catch (const qv::EngineError& e) {
            ShowMessage(Q(e.Description()), ErrorTitle(kIoErrorTitle, e.Number()), MsgButtons::Ok,
                        MsgIcon::Critical);
            return;
        }
        StorePassword(account.link.url, account.link.user, account.password);
    } else {
        account.link = *link;
        if (auto stored = StoredPassword(link->url, link->user)) {
            account.password = *stored;
        } else {
            auto asked = AskAccount(link);
            if (!asked) return;
            account = *asked;
        }
    }

    // Without a parent: it must stay usable while the main window is disabled.
    frmAbgleich progress(nullptr);
    DavClient client(account.link.user, account.password);
    QObject::connect(&progress, &frmAbgleich::Cancelled, &progress, [&client] { client.Cancel(); });
    std::optional<bool> forAll;
    SyncHooks hooks;
    // SyncBook is called directly from here, so the progress window can repaint and pass on a
    // click on its button when events are processed in this hook.
    hooks.progress = [&progress](int percent, const QString& step) {
        progress.Report(percent, step);
        QApplication::processEvents();
    };
    // True keeps the book's version. If the first of three conflicts is answered Ja with the box
    // ticked, forAll holds true and the other two return it without a window. Escape makes exec()
    // return 0, which counts as No.
    hooks.keepMine = [&](const qv::AddressRow& mine, const qv::AddressRow&) {
        if (forAll) return *forAll;
        frmKonflikt question(&progress, ConflictQuestion(mine));
        const bool yes = question.exec() == 1;
        if (question.chkFuerAlle->isChecked()) forAll = yes;
        return yes;
    };
    progress.show();
    // The hooks process events during the sync; disabling the main window keeps the user from
    // starting other commands or editing addresses meanwhile.
    MainForm()->setEnabled(false);
    SyncSummary summary;
    // What went wrong, told once the main window is usable again.
    std::function<void()> failure;
    try {
        summary = SyncBook(db, client, hooks);
    } catch (const DavError& e) {
        if (e.Failure() == DavFailure::Cancelled) {
            failure = [] {
                Tell(QStringLiteral("Der Abgleich wurde abgebrochen. Was schon gesendet war, "
                                    "bleibt gesendet; der nächste Abgleich macht den Rest."),
                     MsgIcon::Information);
            };
        } else {
            // The text is copied into the closure because the exception no longer exists when the
            // message is shown.
            failure = [text = e.Text()] { Tell(text); };
        }
    } catch (const SyncBusy& e) {
        failure = [text = QString::fromUtf8(e.what())] { Tell(text, MsgIcon::Exclamation); };
    } catch (const qv::EngineError& e) {
        failure = [text = Q(e.Description()), number = e.Number()] {
            ShowMessage(text, ErrorTitle(kIoErrorTitle, number), MsgButtons::Ok, MsgIcon::Critical);
        };
    } catch (const std::exception& e) {
        failure = [text = QString::fromUtf8(e.what())] { Tell(text); };
    }
    progress.hide();
    MainForm()->setEnabled(true);
    // Done after a failure too, so the display does not depend on how far SyncBook got.
    RefreshMain();
    if (failure) {
        failure();
        return;
    }
    QString text = summary.Text();
    for (const QString& note : summary.notes) text += u'\n' + note;
    Tell(text, MsgIcon::Information);
}
