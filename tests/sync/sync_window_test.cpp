// "Mit CardDAV-Adreßbuch abgleichen ..." as a person uses it, against the fixture's Radicale,
// on a book file and on a server book.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

#include "../carddav/CardDavTestSupport.h"
#include "books/Books.h"
#include "carddav/DavClient.h"
#include "carddav/SyncEngine.h"
#include "records/Records.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "support/GuardedBook.h"
#include "support/TestSupport.h"
#include "sync/window/SyncCommand.h"
#include "sync/window/SyncWindows.h"

namespace {

using qv::carddav::test::NewAddressBook;
using qv::carddav::test::TheServer;

std::vector<FixtureAddress> Three() {
    return {{{"Zuname", "Muster"}, {"Vorname", "Hans"}, {"Geschlecht", 0}, {"Ort", "Bern"}},
            {{"Zuname", "Weiß"}, {"Vorname", "Anna"}, {"Geschlecht", 1}, {"Ort", "Graz"}},
            {{"Zuname", ""}, {"Geschlecht", 2}, {"Firma", "Ökobau GmbH"}, {"Ort", "Zürich"}}};
}

const MessageRequest& LastMessage() { return Scripted().messages.back(); }

// Fills the account dialog as a person does: typing into the focused field, Enter to go on.
void TypeAccount(QWidget* dialog, const QString& url, const QString& password) {
    auto* form = qobject_cast<frmCardDav*>(dialog);
    QVERIFY(form);
    // Every field names itself through its label.
    QCOMPARE(form->lblUrl->buddy(), form->txtUrl);
    QCOMPARE(form->lblPasswort->buddy(), form->txtPasswort);
    QCOMPARE(form->txtPasswort->echoMode(), QLineEdit::Password);
    if (!url.isEmpty()) {
        form->txtUrl->setFocus();
        QTest::keyClicks(form->txtUrl, url);
        QTest::keyClick(form->txtUrl, Qt::Key_Return);
        QTest::keyClicks(form->txtBenutzer, TheServer().user);
        QTest::keyClick(form->txtBenutzer, Qt::Key_Return);
    } else {
        // A known link: only the password is asked.
        QVERIFY(form->txtUrl->isReadOnly());
    }
    form->txtPasswort->setFocus();
    QTest::keyClicks(form->txtPasswort, password);
    QTest::keyClick(form->txtPasswort, Qt::Key_Return);  // the last field presses "O K"
}

void ChangeOnServer(const QUrl& book, const QByteArray& zuname, const QByteArray& from,
                    const QByteArray& to) {
    qv::carddav::DavClient client(TheServer().user, TheServer().password);
    QString token;
    std::vector<QString> hrefs;
    for (const auto& r : client.ListCards(book, token)) hrefs.push_back(r.href);
    for (auto& card : client.Fetch(book, hrefs))
        if (card.vcard.contains(zuname))
            client.Put(book, card.href, QByteArray(card.vcard).replace(from, to), card.etag);
}

// Chooses book in the list of the user's address books.
void ChooseAddressBook(QWidget* d, const QUrl& book) {
    auto* list = Ctl<QListWidget>(d, "lstAdressbuecher");
    QVERIFY(list);
    const auto found = list->findItems(book.toString(), Qt::MatchContains);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found[0]);
    Click(d, "cmdOK");
}

}  // namespace

class SyncWindowTest : public QObject {
    Q_OBJECT
private slots:
    void linkSyncAndConflicts();
    void guestCannotSync();
    void normalUserSyncsAGuardedBook();
};

void SyncWindowTest::linkSyncAndConflicts() {
    if (TheServer().state.empty()) QSKIP("QV_DAV_STATE fehlt (ctest-Fixture)");
    TestEnv env;
    const QString path = env.Path(BookFile("sync"));
    MakeBook(path, Three());
    QVERIFY(LoadBook(path));
    const QUrl book = NewAddressBook();
    NewAddressBook();  // a second one: the user chooses

    // First use: the account, then the choice among the user's address books.
    OnNextModal(
        [](QWidget* d) { TypeAccount(d, TheServer().base.toString(), TheServer().password); });
    OnNextModal([book](QWidget* d) {
        auto* list = Ctl<QListWidget>(d, "lstAdressbuecher");
        QVERIFY(list && list->count() >= 2);
        ChooseAddressBook(d, book);
    });
    SyncWithCardDav();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY2(LastMessage().text.startsWith("0 Adressen geholt, 3 gesendet"),
             qPrintable(LastMessage().text));
    QCOMPARE(LastMessage().icon, MsgIcon::Information);
    QCOMPARE(qv::carddav::test::CardCount(book), std::size_t(3));

    // Both sides change two addresses: one question, answered for all with Yes.
    ChangeOnServer(book, "Muster", "Bern", "Thun");
    ChangeOnServer(book, "Anna", "Graz", "Linz");
    App().BookDb->ExecuteSql("UPDATE \"Daten\" SET \"Hinweis\" = 'hier' WHERE \"Ort\" <> 'Zürich'");
    int questions = 0;
    OnNextModal([](QWidget* d) { TypeAccount(d, {}, TheServer().password); });
    OnNextModal([&questions](QWidget* d) {
        ++questions;
        auto* q = qobject_cast<frmKonflikt*>(d);
        QVERIFY(q);
        QVERIFY(q->lblFrage->text().contains("Wollen Sie Ihre Änderungen trotzdem speichern?"));
        QVERIFY(q->cmdNein->isDefault());
        QTest::keyClick(q->chkFuerAlle, Qt::Key_Space);
        QVERIFY(q->chkFuerAlle->isChecked());
        Click(d, "cmdJa");
    });
    SyncWithCardDav();
    QCOMPARE(questions, 1);
    QVERIFY2(LastMessage().text.contains("2 Konflikte"), qPrintable(LastMessage().text));
    {
        auto db = OpenFixture(path);
        QCOMPARE(db->QueryInt("SELECT count(*) FROM \"Daten\" WHERE \"Hinweis\" = 'hier'"), 2);
        QCOMPARE(db->QueryInt("SELECT count(*) FROM \"Daten\" WHERE \"Ort\" IN ('Thun', 'Linz')"),
                 0);
    }

    // Once more, Enter on the question takes the default No: the server's version.
    ChangeOnServer(book, "Muster", "Bern", "Chur");
    App().BookDb->ExecuteSql(
        "UPDATE \"Daten\" SET \"Hinweis\" = 'wieder' WHERE \"Zuname\" = 'Muster'");
    OnNextModal([](QWidget* d) { TypeAccount(d, {}, TheServer().password); });
    OnNextModal([](QWidget* d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); });
    SyncWithCardDav();
    QCOMPARE(PendingModalSteps(), 0);
    auto db = OpenFixture(path);
    QCOMPARE(db->QueryInt("SELECT count(*) FROM \"Daten\" WHERE \"Ort\" = 'Chur' AND "
                          "\"Hinweis\" = 'hier'"),
             1);
    // The main window shows the book as it now is.
    QCOMPARE(App().AddressCount, 3);

    // "Abbrechen" in the progress window while the conflict question is open: nothing of the
    // server's changes is half taken, and the next sync asks again.
    ChangeOnServer(book, "Muster", "Chur", "Sion");
    ChangeOnServer(book, "Anna", "Graz", "Wels");
    App().BookDb->ExecuteSql(
        "UPDATE \"Daten\" SET \"Hinweis\" = 'neu' WHERE \"Zuname\" = 'Muster'");
    OnNextModal([](QWidget* d) { TypeAccount(d, {}, TheServer().password); });
    OnNextModal([](QWidget* d) {
        QPushButton* cancel = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmAbgleich" && w->isVisible())
                cancel = Ctl<QPushButton>(w, "cmdAbbrechen");
        QVERIFY(cancel);
        QVERIFY(!MainForm()->isEnabled());  // nothing else to click meanwhile
        QTest::keyClick(cancel, Qt::Key_Space);
        Click(d, "cmdNein");
    });
    SyncWithCardDav();
    QVERIFY2(LastMessage().text.contains("abgebrochen"), qPrintable(LastMessage().text));
    QVERIFY(MainForm()->isEnabled());
    QCOMPARE(OpenFixture(path)->QueryInt(
                 "SELECT count(*) FROM \"Daten\" WHERE \"Ort\" IN ('Sion', 'Wels')"),
             0);
    OnNextModal([](QWidget* d) { TypeAccount(d, {}, TheServer().password); });
    OnNextModal([](QWidget* d) { Click(d, "cmdNein"); });
    SyncWithCardDav();
    QCOMPARE(OpenFixture(path)->QueryInt(
                 "SELECT count(*) FROM \"Daten\" WHERE \"Ort\" IN ('Sion', 'Wels')"),
             2);

    // A wrong password: a German message, the book unchanged.
    OnNextModal([](QWidget* d) { TypeAccount(d, {}, "falsch"); });
    SyncWithCardDav();
    QVERIFY2(LastMessage().text.contains("Benutzername oder Paßwort ist falsch"),
             qPrintable(LastMessage().text));
    QCOMPARE(LastMessage().icon, MsgIcon::Critical);
}

void SyncWindowTest::guestCannotSync() {
    TestEnv env;
    const QString path = env.Path(BookFile("gast"));
    MakeBook(path, Three(), {{"admin", "", 0, true}, {"gast", "", 3, true}});
    QVERIFY(LoadBook(path, "gast"));
    SyncWithCardDav();  // the menu is off for a guest; the command itself refuses as well
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    QVERIFY(!OpenFixture(path)->HasTable(qv::kTableCardDav));
}

// A Normalbenutzer's first sync of a book whose users sign in to the server: he may create
// no tables, so the sync's tables must be there for him, and he may write them.
void SyncWindowTest::normalUserSyncsAGuardedBook() {
    if (TheServer().state.empty()) QSKIP("QV_DAV_STATE fehlt (ctest-Fixture)");
    if (!OnServerBook()) QSKIP("Nur auf einem Server-Adreßbuch mit Anmeldung am Server.");
    auto link = TestServerLink();
    if (!link) QSKIP("Kein Test-Server (QV_PG_STATE).");
    TestEnv env;
    GuardedTestBook guarded(*link, env.Path("Gesichert.QVS"), "geheim");
    {
        auto admin = guarded.As("admin", "geheim");
        admin->AddUser("Nina", "nina-pw");
        admin->SetUserLevel("Nina", qv::kLevelNormalbenutzer);
        admin->AddUser("Gustav", "gustav-pw");
        for (const char* name : {"Muster", "Weiß", "Ökobau"})
            admin->ExecuteSql(R"(INSERT INTO "Daten" ("Zuname", "Geschlecht") VALUES (?1, 0))",
                              {qv::Value(name)});
    }
    Scripted().QueueFile(guarded.linkFile);
    SignInWith("Nina", "nina-pw");
    ChooseAndOpenBook();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserLevel, std::int16_t(qv::kLevelNormalbenutzer));

    const QUrl book = NewAddressBook();
    OnNextModal(
        [](QWidget* d) { TypeAccount(d, TheServer().base.toString(), TheServer().password); });
    OnNextModal([book](QWidget* d) { ChooseAddressBook(d, book); });
    SyncWithCardDav();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY2(LastMessage().text.startsWith("0 Adressen geholt, 3 gesendet"),
             qPrintable(LastMessage().text));
    QCOMPARE(qv::carddav::test::CardCount(book), std::size_t(3));
    // The sync kept its state in the book and gave its lock back; the guest can read neither.
    auto nina = guarded.As("Nina", "nina-pw");
    QCOMPARE(nina->QueryInt(R"(SELECT count(*) FROM "CardDavKarten")"), 3);
    QCOMPARE(nina->QueryInt(R"(SELECT count(*) FROM "CardDav" WHERE "Sperre" IS NULL)"), 1);
    auto gustav = guarded.As("Gustav", "gustav-pw");
    QVERIFY_THROWS_EXCEPTION(qv::EngineError,
                             gustav->QueryInt(R"(SELECT count(*) FROM "CardDavKarten")"));
}

QV_MAIN_BOTH_ENGINES(SyncWindowTest)

#include "sync_window_test.moc"
