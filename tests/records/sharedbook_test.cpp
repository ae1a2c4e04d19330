// One book, two processes: the second user is a process of its own (second_user) on the same
// book file or server book. Each case checks what is stored and what this user was shown.
// A file is locked whole while someone writes; a server locks only the rows written, so there
// the other user's running import delays nobody.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "app/App.h"
#include "books/Books.h"
#include "records/EntryCommands.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "search/Exchange.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/Shell.h"
#include "system/System.h"
#include "users/Users.h"

// Lets MsgAnswer be a column type in the data tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(MsgAnswer)

namespace {

// The other user: commands on stdin, one answer line each (see tests/helpers/SecondUser.cpp).
class SecondUser {
public:
    explicit SecondUser(const QString& book) {
        process_.setProgram(QStringLiteral(QV_SECOND_USER));
        process_.start();
        process_.waitForStarted();
        // The book is opened as part of construction, so every later command works on it.
        Do("open " + book);
    }
    ~SecondUser() {
        process_.write("quit\n");
        // Ending the input politely lets the process close the book itself; it is killed only when
        // it has not ended after five seconds.
        if (!process_.waitForFinished(5000)) process_.kill();
    }
    QString Do(const QString& command) {
        process_.write((command + "\n").toUtf8());
        // Waits until a complete line is there, so an answer arriving in pieces is not cut. The
        // strict order of one command and one answer keeps replies matched to their commands.
        // After 20 seconds without data the returned text names the command, which fails any
        // comparison with "ok".
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000)) return "<no answer to " + command + ">";
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // A column of the address numbered id as stored; "<gone>" when there is no such address.
    QString Stored(int id, const char* column) {
        const QString answer = Do(QString("get %1 %2").arg(id).arg(column));
        if (answer == "gone") return "<gone>";
        // "ok Wien" gives "Wien", and a bare "ok" gives an empty string, which stands for an empty
        // column. Any other answer is passed on whole so that it shows up in the failed
        // comparison.
        return answer.startsWith("ok") ? answer.mid(3) : answer;
    }

private:
    QProcess process_;
};

void Retype(QWidget* window, const char* name, const QString& text) {
    auto* field = Ctl<QLineEdit>(window, name);
    QVERIFY2(field, name);
    // The text is typed through key events rather than set with setText, so the field sees the
    // same input as from a person. Selecting all and pressing Delete first removes the old value.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

QString Text(QWidget* window, const char* name) {
    auto* field = Ctl<QLineEdit>(window, name);
    // A missing field gives "<missing>", so it cannot be mistaken for an empty one.
    return field ? field->text() : "<missing>";
}

void Press(QWidget* window, const char* button) {
    QPushButton* b = Ctl<QPushButton>(window, button);
    // click() does nothing on a disabled button, so without this check a test would go on as if
    // the button had been pressed.
    QVERIFY2(b && b->isEnabled(), button);
    b->click();
}

QStringList Texts() {
    QStringList texts;
    // Keeps the order in which the boxes were shown. The list grows over the whole test case, so
    // later checks count earlier boxes too.
    for (const MessageRequest& m : Scripted().messages) texts << m.text;
    return texts;
}

const QString kAsk = "Wollen Sie wirklich diese Adresse löschen?";
// Compared in full, and also used by changeWhileTheOtherChanges to tell the Yes/No question from
// the plain notice that the address is gone.
const QString kChangedStore =
    "Die Adresse wurde inzwischen von einem anderen Benutzer geändert. Wollen Sie Ihre "
    "Änderungen trotzdem speichern?";
const QString kGoneStore =
    "Die Adresse wurde inzwischen von einem anderen Benutzer gelöscht. Ihre Änderungen wurden "
    "nicht gespeichert; der eingegebene Text bleibt im Fenster stehen.";
const QString kChangedDelete =
    "Die Adresse wurde inzwischen von einem anderen Benutzer geändert. Wollen Sie sie trotzdem "
    "löschen?";
const QString kGoneDelete = "Die Adresse wurde inzwischen von einem anderen Benutzer gelöscht.";

// Checks a busy box: the engine's description with Retry and Cancel.
void CheckBusyBox(const MessageRequest& m) {
    QCOMPARE(m.title, QString("I/O Fehler: 5"));
    // Only this one word of the description is required; the rest of the wording is left open.
    QVERIFY2(m.text.contains("gesperrt"), qPrintable(m.text));
    QCOMPARE(m.buttons, MsgButtons::RetryCancel);
    QCOMPARE(m.icon, MsgIcon::Critical);
}

}  // namespace

// This user lives in the test process and works through the real windows, while the other is a
// separate process behind other_. Answers to message boxes are queued before the action that
// raises them, and onMessage lets the other user act while a box is up. Where the two kinds of
// book lock differently, server_ selects the expected course.
class SharedBookTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        env_ = std::make_unique<TestEnv>();
        path_ = env_->Path(BookFile("gemeinsam"));
        // Adam (IDNo 1), Berg (2), Cech (3).
        MakeBook(path_, {{{"Zuname", "Adam"}, {"Ort", "Wien"}, {"TelefonPrivat", "111"}},
                         {{"Zuname", "Berg"}, {"Ort", "Graz"}},
                         {{"Zuname", "Cech"}, {"Ort", "Linz"}}});
        OpenTestBook(path_);
        MainForm()->show();
        // Adam is on display before the second process starts, so whatever the other user does
        // later happens after this user has read the address.
        ShowRecord();
        other_ = std::make_unique<SecondUser>(path_);
    }
    void cleanup() {
        // The handlers capture this test and use other_, so they must be gone before the second
        // process is released. That process then ends before the windows and the environment are
        // taken down.
        Scripted().onMessage = nullptr;
        other_.reset();
        DestroyRecordWindows();
        env_.reset();
    }

    void changeWhileTheOtherChanges_data();
    void changeWhileTheOtherChanges();
    void deleteWhileTheOtherChanges_data();
    void deleteWhileTheOtherChanges();
    void entryWhileTheOtherImports();
    void changeWindowWhileTheOtherImports();
    void twoImportsAtOnce();
    void exchangeImportWhileTheOtherImports_data();
    void exchangeImportWhileTheOtherImports();
    void searchWhileTheOtherStores();
    void laterLooksShowWhatTheOtherStored();
    void storeWaitsForTheOthersWriteOnTheSameAddress();
    void deleteWaitsForTheOthersDeleteOfTheSameAddress();

private:
    // True when the cases run on a server book. It decides in the tests below whether a busy box
    // is expected at all.
    const bool server_ = OnServerBook();
    std::unique_ptr<TestEnv> env_;
    QString path_;
    std::unique_ptr<SecondUser> other_;
};

void SharedBookTest::changeWhileTheOtherChanges_data() {
    QTest::addColumn<QString>("other");  // what the second user does meanwhile
    // MsgAnswer::Ok means that no answer is queued, either because no box comes or because the box
    // has only an OK button.
    QTest::addColumn<MsgAnswer>("answer");
    QTest::addColumn<QString>("message");  // what this user is told ("" nothing)
    QTest::addColumn<QString>("ort");      // stored afterwards ("<gone>": no address)
    QTest::addColumn<QString>("telefon");
    QTest::addColumn<bool>("stillOpen");
    QTest::addColumn<QString>("shownOrt");  // the change window's Ort afterwards
    QTest::addColumn<QString>("shownTelefon");

    QTest::newRow("nobody else") << QString("") << MsgAnswer::Ok << QString("")
                                 << QString("Salzburg") << QString("111") << false << QString("")
                                 << QString("");
    // Only the field changed in this window is written: Ort becomes Salzburg, while the other
    // user's 222 in TelefonPrivat survives.
    QTest::newRow("other field, Yes keeps both changes")
        << QString("set 1 TelefonPrivat 222") << MsgAnswer::Yes << kChangedStore
        << QString("Salzburg") << QString("222") << false << QString("") << QString("");
    // With No the window loads the stored address again, so the typed Salzburg gives way to Wien
    // and the new telephone number appears beside it.
    QTest::newRow("other field, No shows the stored version")
        << QString("set 1 TelefonPrivat 222") << MsgAnswer::No << kChangedStore << QString("Wien")
        << QString("222") << true << QString("Wien") << QString("222");
    QTest::newRow("same field, Yes stores mine")
        << QString("set 1 Ort Bregenz") << MsgAnswer::Yes << kChangedStore << QString("Salzburg")
        << QString("111") << false << QString("") << QString("");
    QTest::newRow("same field, No keeps theirs")
        << QString("set 1 Ort Bregenz") << MsgAnswer::No << kChangedStore << QString("Bregenz")
        << QString("111") << true << QString("Bregenz") << QString("111");
    // Wien against WIEN must count as a difference, so the comparison of versions may not ignore
    // case.
    QTest::newRow("letter case only is a change")
        << QString("set 1 Ort WIEN") << MsgAnswer::No << kChangedStore << QString("WIEN")
        << QString("111") << true << QString("WIEN") << QString("111");
    // The address cannot be loaded again here, so the window keeps the typed Salzburg together
    // with the 111 it was opened with.
    QTest::newRow("deleted meanwhile: nothing stored, the text stays")
        << QString("delete 1") << MsgAnswer::Ok << kGoneStore << QString("<gone>")
        << QString("<gone>") << true << QString("Salzburg") << QString("111");
}

void SharedBookTest::changeWhileTheOtherChanges() {
    QFETCH(QString, other);
    QFETCH(MsgAnswer, answer);
    QFETCH(QString, message);
    QFETCH(QString, ort);
    QFETCH(QString, telefon);
    QFETCH(bool, stillOpen);
    QFETCH(QString, shownOrt);
    QFETCH(QString, shownTelefon);

    // The order makes the conflict: the window reads the address, the other user changes it, and
    // only then is it stored from here.
    ChangeEntryCommand();
    QCOMPARE(Text(EditForm(), "txtZuname"), QString("Adam"));
    Retype(EditForm(), "txtOrt", "Salzburg");
    if (!other.isEmpty()) QCOMPARE(other_->Do(other), QString("ok"));
    // The answer has to be waiting before the button is pressed, because the box comes up and is
    // answered within that click.
    if (answer != MsgAnswer::Ok) Scripted().QueueAnswer(answer);
    Press(EditForm(), "cmdFertig");

    QCOMPARE(Texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        // The index is valid, as the comparison of all texts above has already shown that there is
        // exactly one message.
        const MessageRequest& m = Scripted().messages[0];
        QCOMPARE(m.title, QString("Adresse ändern"));
        if (message == kChangedStore) {
            QCOMPARE(m.buttons, MsgButtons::YesNo);
            QCOMPARE(m.icon, MsgIcon::Question);
            // No is preselected, so confirming without reading does not overwrite the other user's
            // work.
            QCOMPARE(m.defaultButton, MsgAnswer::No);
        } else {
            QCOMPARE(m.buttons, MsgButtons::Ok);
        }
    }
    QCOMPARE(other_->Stored(1, "Ort"), ort);
    QCOMPARE(other_->Stored(1, "TelefonPrivat"), telefon);
    QCOMPARE(EditForm()->isVisible(), stillOpen);
    // Exactly one of the two windows is visible: the change window while the store is unsettled,
    // the main window once it is done.
    QCOMPARE(MainForm()->isVisible(), !stillOpen);
    if (stillOpen) {
        QCOMPARE(Text(EditForm(), "txtOrt"), shownOrt);
        QCOMPARE(Text(EditForm(), "txtTelPrivat"), shownTelefon);
        // Leaving with "Abbrechen" stores nothing more and shows a stored address.
        Press(EditForm(), "cmdAbbrechen");
        QVERIFY(MainForm()->isVisible());
        QCOMPARE(other_->Stored(1, "Ort"), ort);
        // If the other user deleted Adam, the count falls from 3 to 2 and the main window moves on
        // to Berg; otherwise Adam is shown again.
        QCOMPARE(App().AddressCount, ort == "<gone>" ? 2 : 3);
        QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(),
                 QString(ort == "<gone>" ? "Berg" : "Adam"));
    }
}

void SharedBookTest::deleteWhileTheOtherChanges_data() {
    QTest::addColumn<QString>("other");
    // The first question, whether to delete at all, is answered Yes in every row.
    QTest::addColumn<MsgAnswer>("answer");  // to the second question, if one comes
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("ort");  // Adam's Ort afterwards
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");  // the main window's Zuname / Ort afterwards

    QTest::newRow("nobody else") << QString("") << MsgAnswer::Ok << QStringList{kAsk}
                                 << QString("<gone>") << 2 << QString("Berg/Graz");
    // Refusing the second question also refreshes the main window, which therefore shows Bregenz
    // instead of the Wien it had before.
    QTest::newRow("changed meanwhile, No keeps it and shows it")
        << QString("set 1 Ort Bregenz") << MsgAnswer::No << QStringList{kAsk, kChangedDelete}
        << QString("Bregenz") << 3 << QString("Adam/Bregenz");
    QTest::newRow("changed meanwhile, Yes deletes it")
        << QString("set 1 Ort Bregenz") << MsgAnswer::Yes << QStringList{kAsk, kChangedDelete}
        << QString("<gone>") << 2 << QString("Berg/Graz");
    // The address is gone either way, but the user must learn that it was not his own command that
    // removed it.
    QTest::newRow("deleted meanwhile is told")
        << QString("delete 1") << MsgAnswer::Ok << QStringList{kAsk, kGoneDelete}
        << QString("<gone>") << 2 << QString("Berg/Graz");
}

void SharedBookTest::deleteWhileTheOtherChanges() {
    QFETCH(QString, other);
    QFETCH(MsgAnswer, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, ort);
    QFETCH(int, count);
    QFETCH(QString, shown);

    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(), QString("Adam"));
    if (!other.isEmpty()) QCOMPARE(other_->Do(other), QString("ok"));
    // Answers are used in the order queued: this one for the question whether to delete, the next
    // one for the question about the other user's change.
    Scripted().QueueAnswer(MsgAnswer::Yes);
    if (answer != MsgAnswer::Ok) Scripted().QueueAnswer(answer);
    DeleteEntryCommand();

    QCOMPARE(Texts(), messages);
    if (messages.size() > 1 && messages[1] == kChangedDelete) {
        QCOMPARE(Scripted().messages[1].buttons, MsgButtons::YesNo);
        QCOMPARE(Scripted().messages[1].defaultButton, MsgAnswer::No);
    }
    QCOMPARE(other_->Stored(1, "Ort"), ort);
    // Berg must be untouched. When Adam is already gone, the delete may not fall on the address
    // that takes his place.
    QCOMPARE(other_->Stored(2, "Ort"), QString("Graz"));
    QCOMPARE(App().AddressCount, count);
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text() + "/" +
                 Ctl<QLineEdit>(MainForm(), "txtOrt")->text(),
             shown);
}

void SharedBookTest::entryWhileTheOtherImports() {
    // The other user's import holds the book's write lock.
    QCOMPARE(other_->Do("begin"), QString("ok"));
    // The addition stays uncommitted until "commit", so the other user keeps his lock through the
    // steps that follow.
    QCOMPARE(other_->Do("add Importiert"), QString("ok"));
    NewEntryCommand();
    Retype(AddForm(), "txtZuname", "Neu");
    if (server_) {
        // On a server the two new rows do not touch each other, so the store goes through while
        // the other transaction is open.
        Press(AddForm(), "cmdNaechster");
        QVERIFY(Scripted().messages.empty());
        QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Neu'"), 1);
        QCOMPARE(App().AddressCount, 4);  // his import is not stored yet
        QCOMPARE(other_->Do("commit"), QString("ok"));
        // Three addresses from the fixture, this user's Neu and the other user's Importiert, now
        // visible after his commit.
        QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten"), 5);
        return;
    }
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    Press(AddForm(), "cmdNaechster");
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    CheckBusyBox(Scripted().messages[0]);
    // Cancel: nothing stored, nothing typed lost.
    QVERIFY(AddForm()->isVisible());
    QCOMPARE(Text(AddForm(), "txtZuname"), QString("Neu"));
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten"), 3);

    // Tried again while the box is up, after the other user's import has ended: stored.
    Scripted().onMessage = [this](const MessageRequest&) { other_->Do("commit"); };
    // The handler set above commits while the busy box is still up. By the time Retry takes effect
    // the lock is released, and the same store succeeds.
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Press(AddForm(), "cmdNaechster");
    // The box from the cancelled attempt is still in the list, so this attempt has added just one.
    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    CheckBusyBox(Scripted().messages[1]);
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Neu'"), 1);
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Importiert'"), 1);
    QCOMPARE(Text(AddForm(), "txtZuname"), QString());  // ready for the next address
    // The count takes in the other user's address too: 3 from the fixture, Importiert and Neu.
    QCOMPARE(App().AddressCount, 5);
}

void SharedBookTest::changeWindowWhileTheOtherImports() {
    ChangeEntryCommand();
    Retype(EditForm(), "txtOrt", "Salzburg");
    QCOMPARE(other_->Do("begin"), QString("ok"));
    QCOMPARE(other_->Do("add Importiert"), QString("ok"));
    if (server_) {
        // The other user has only added a row, so the row of Adam is free and can be stored at
        // once.
        Press(EditForm(), "cmdFertig");
        QVERIFY(Scripted().messages.empty());
        QCOMPARE(other_->Stored(1, "Ort"), QString("Salzburg"));
        QCOMPARE(other_->Do("commit"), QString("ok"));
        QVERIFY(MainForm()->isVisible());
        return;
    }
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    Press(EditForm(), "cmdFertig");
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    CheckBusyBox(Scripted().messages[0]);
    QVERIFY(EditForm()->isVisible());
    // Cancelling the busy box must leave the typed text alone, so that it can be stored later
    // without typing it again.
    QCOMPARE(Text(EditForm(), "txtOrt"), QString("Salzburg"));
    QCOMPARE(other_->Do("commit"), QString("ok"));
    QCOMPARE(other_->Stored(1, "Ort"), QString("Wien"));

    // The import added an address but did not touch this one: stored without a question.
    Press(EditForm(), "cmdFertig");
    // Still the one busy box from before. The question about changes depends on this address
    // alone, not on whether the book has changed.
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(other_->Stored(1, "Ort"), QString("Salzburg"));
    QVERIFY(MainForm()->isVisible());
}

void SharedBookTest::twoImportsAtOnce() {
    const QString file = env_->Path("zwei.TXT");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Two lines, so the import has to report 2, whatever the other user adds meanwhile.
        out.write("\"Import1\";\"A\";\"0\"\r\n\"Import2\";\"B\";\"1\"\r\n");
    }
    // The other import has stored three lines and is still running.
    QCOMPARE(other_->Do("begin"), QString("ok"));
    for (int i = 0; i < 3; ++i) QCOMPARE(other_->Do("add Fremd"), QString("ok"));
    Scripted().onMessage = [this](const MessageRequest& m) {
        // Commits only when the busy box is up. The closing message of the import also passes
        // through this handler and must not trigger it.
        if (m.buttons == MsgButtons::RetryCancel) other_->Do("commit");
    };
    // File and answer are queued first, because ImportBook() asks for both before it returns.
    Scripted().QueueFile(file);
    Scripted().QueueAnswer(MsgAnswer::Retry);
    ImportBook();

    if (server_) {  // both imports run at once; each counts its own lines
        QCOMPARE(Texts(), QStringList{" 2 Adressen wurden mit Erfolg in diese Adreßbuchdatei "
                                      "importiert!"});
        // The 3 fixture addresses and this import's 2 lines. The other user's 3 are uncommitted
        // and not seen until his commit brings the total to 8.
        QCOMPARE(App().AddressCount, 5);
        QCOMPARE(other_->Do("commit"), QString("ok"));
        QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten"), 8);
        QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Fremd'"), 3);
        QCOMPARE(App().BookDb->QueryInt(
                     "SELECT count(*) FROM Daten WHERE Zuname IN ('Import1', 'Import2')"),
                 2);
        return;
    }
    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    CheckBusyBox(Scripted().messages[0]);
    // The message counts this import's lines, not the other's.
    QCOMPARE(Scripted().messages[1].text,
             QString(" 2 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"));
    // The import got through only after the other user's commit, so all are counted: 3 from the
    // fixture, 3 of his and 2 from the file.
    QCOMPARE(App().AddressCount, 8);
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Fremd'"), 3);
    // His three lines were added before this import could write, so they follow the fixture's
    // numbers 1 to 3, and 5 falls among them.
    QCOMPARE(other_->Stored(5, "Zuname"), QString("Fremd"));
}

void SharedBookTest::exchangeImportWhileTheOtherImports_data() {
    QTest::addColumn<bool>("vcard");
    QTest::addColumn<QByteArray>("bytes");
    // Both formats carry the same two people, so one test body serves for both. The vCard file
    // also mixes versions 4.0 and 3.0, and each card must count.
    QTest::newRow("vCard") << true
                           << QByteArray(
                                  "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Import1;A;;;\r\n"
                                  "FN:A Import1\r\nEND:VCARD\r\nBEGIN:VCARD\r\n"
                                  "VERSION:3.0\r\nN:Import2;B;;;\r\nFN:B Import2\r\n"
                                  "END:VCARD\r\n");
    // The header names the columns, with the first name ahead of the surname; Import1 and Import2
    // must still end up in Zuname.
    QTest::newRow("CSV") << false << QByteArray("Vorname,Nachname\r\nA,Import1\r\nB,Import2\r\n");
}

void SharedBookTest::exchangeImportWhileTheOtherImports() {
    QFETCH(bool, vcard);
    QFETCH(QByteArray, bytes);
    const QString file = env_->Path(vcard ? "zwei.vcf" : "zwei.csv");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // The other import has stored three addresses and is still running.
    QCOMPARE(other_->Do("begin"), QString("ok"));
    for (int i = 0; i < 3; ++i) QCOMPARE(other_->Do("add Fremd"), QString("ok"));
    Scripted().onMessage = [this](const MessageRequest& m) {
        if (m.buttons == MsgButtons::RetryCancel) other_->Do("commit");
    };
    Scripted().QueueFile(file);
    Scripted().QueueAnswer(MsgAnswer::Retry);
    // Only the command differs between the rows; locking and counting are expected to be the same.
    vcard ? ImportVCardFile() : ImportCsvFile();

    if (server_) {  // both imports run at once; each counts its own addresses
        QVERIFY2(Scripted().messages.size() == 1, qPrintable(Texts().join(" | ")));
        // Only the beginning is compared, so the message may go on after the count.
        QVERIFY2(Scripted().messages[0].text.startsWith(
                     " 2 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"),
                 qPrintable(Scripted().messages[0].text));
        QCOMPARE(App().AddressCount, 5);
        QCOMPARE(other_->Do("commit"), QString("ok"));
        QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten"), 8);
        QCOMPARE(App().BookDb->QueryInt(
                     "SELECT count(*) FROM Daten WHERE Zuname IN ('Import1', 'Import2')"),
                 2);
        return;
    }
    QVERIFY2(Scripted().messages.size() == 2, qPrintable(Texts().join(" | ")));
    CheckBusyBox(Scripted().messages[0]);
    QVERIFY2(Scripted().messages[1].text.startsWith(
                 " 2 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"),
             qPrintable(Scripted().messages[1].text));
    QCOMPARE(App().AddressCount, 8);
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Fremd'"), 3);
    // In LIKE the underscore stands for exactly one character, so this matches Import1 and
    // Import2.
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname LIKE 'Import_'"), 2);
    QCOMPARE(other_->Stored(5, "Zuname"), QString("Fremd"));
}

void SharedBookTest::searchWhileTheOtherStores() {
    // The other user is storing an address: the search's copy waits for him, then finds it.
    QCOMPARE(other_->Do("begin"), QString("ok"));
    // Zander is written but not committed, so what the search finds depends on how the book treats
    // an open transaction.
    QCOMPARE(other_->Do("add Zander"), QString("ok"));
    StartSearch();
    Ctl<QLineEdit>(SearchForm(), "txtZuname")->setText("Zander");
    Ctl<QCheckBox>(SearchForm(), "chkZG")->click();  // "gleich"
    if (server_) {  // the search does not wait: it finds what is stored
        Ctl<QPushButton>(SearchForm(), "cmdSuchen")->click();
        // Uncommitted rows are invisible to this user on a server, so the search ends with no
        // result instead of a busy box.
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
        QVERIFY2(Scripted().messages[0].text.startsWith("Es wurden keine Adressen gefunden"),
                 qPrintable(Scripted().messages[0].text));
        // "Erneut suchen?" Yes: the same search once he has stored it.
        QCOMPARE(other_->Do("commit"), QString("ok"));
        QVERIFY(SearchForm()->isVisible());
        Ctl<QLineEdit>(SearchForm(), "txtZuname")->setText("Zander");
        // click() toggles the box, so this relies on the search window having come back with it
        // unticked.
        Ctl<QCheckBox>(SearchForm(), "chkZG")->click();
        // Answers the question whether to manage the addresses found. The result set stays
        // available for the checks below.
        Scripted().QueueAnswer(MsgAnswer::No);
        Ctl<QPushButton>(SearchForm(), "cmdSuchen")->click();
        QCOMPARE(App().ResultCount, 1);
        QCOMPARE(App().ResultSet->GetField("Zuname").ToText(), std::string("Zander"));
        return;
    }
    Scripted().onMessage = [this](const MessageRequest& m) {
        if (m.buttons == MsgButtons::RetryCancel) other_->Do("commit");
    };
    Scripted().QueueAnswer(MsgAnswer::Retry);
    // Retry is meant for the busy box and No for the question after the search, so these two lines
    // may not change places.
    Scripted().QueueAnswer(MsgAnswer::No);
    Ctl<QPushButton>(SearchForm(), "cmdSuchen")->click();
    QVERIFY(!Scripted().messages.empty());
    CheckBusyBox(Scripted().messages[0]);
    // The last message is taken because the busy box comes before it. The number is printed with a
    // blank of its own, hence the two blanks before 1.
    QCOMPARE(Scripted().messages.back().text,
             QString("Die Anzahl der gefundenen Adressen ist  1. Wollen Sie gefundenen Adressen "
                     "verwalten?"));
    QCOMPARE(App().ResultCount, 1);
    QCOMPARE(App().ResultSet->GetField("Zuname").ToText(), std::string("Zander"));
}

void SharedBookTest::laterLooksShowWhatTheOtherStored() {
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtOrt")->text(), QString("Wien"));
    QCOMPARE(other_->Do("set 1 Ort Bregenz"), QString("ok"));
    // A person looks again only after a moment.
    QTest::qWait(qv::kLookGapMs + 50);
    // Printing the shown address prints it as stored now.
    PrintRecord();
    QCOMPARE(Scripted().printedLines.size(), std::size_t(1));
    QVERIFY2(Scripted().printedLines[0].join('|').contains("Bregenz"),
             qPrintable(Scripted().printedLines[0].join('|')));
    // So does the change window, and storing from it asks nothing: it shows the stored version.
    QCOMPARE(other_->Do("set 1 TelefonPrivat 999"), QString("ok"));
    QTest::qWait(qv::kLookGapMs + 50);
    // The window is opened after the other user's second change and so starts from 999. Its
    // version equals the stored one, which is why storing raises no question.
    ChangeEntryCommand();
    QCOMPARE(Text(EditForm(), "txtOrt"), QString("Bregenz"));
    QCOMPARE(Text(EditForm(), "txtTelPrivat"), QString("999"));
    Press(EditForm(), "cmdFertig");
    QVERIFY(Scripted().messages.empty());
    // Browsing reaches an address the other user stored.
    QCOMPARE(other_->Do("add Bz"), QString("ok"));
    // Browsing runs by surname: from Adam the first step reaches Berg and the second Bz, which now
    // stands before Cech.
    NavigateCommand(NavNext);
    NavigateCommand(NavNext);
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(), QString("Bz"));
}

// The other user writes the very address this user stores: on a file and on a server the
// store waits, is told as busy, and after Retry judges the version he stored.
void SharedBookTest::storeWaitsForTheOthersWriteOnTheSameAddress() {
    ChangeEntryCommand();
    Retype(EditForm(), "txtOrt", "Salzburg");
    // Unlike in the import cases there is no separate course for a server: both users write the
    // same row, and that row is locked on either kind of book.
    QCOMPARE(other_->Do("begin"), QString("ok"));
    QCOMPARE(other_->Do("set 1 Ort Bregenz"), QString("ok"));
    Scripted().onMessage = [this](const MessageRequest& m) {
        if (m.buttons == MsgButtons::RetryCancel) other_->Do("commit");
    };
    Scripted().QueueAnswer(MsgAnswer::Retry);
    // Used for the second box. Once the other user has committed, the stored Ort is Bregenz and no
    // longer the Wien this window was opened with, so the question about changes follows.
    Scripted().QueueAnswer(MsgAnswer::No);
    Press(EditForm(), "cmdFertig");
    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    CheckBusyBox(Scripted().messages[0]);
    QCOMPARE(Scripted().messages[1].text, kChangedStore);
    QCOMPARE(other_->Stored(1, "Ort"), QString("Bregenz"));
    QVERIFY(EditForm()->isVisible());
    // No loads the stored version, so Salzburg is gone from the window, just as in a conflict
    // without waiting.
    QCOMPARE(Text(EditForm(), "txtOrt"), QString("Bregenz"));
}

void SharedBookTest::deleteWaitsForTheOthersDeleteOfTheSameAddress() {
    QCOMPARE(other_->Do("begin"), QString("ok"));
    // The delete is not committed yet, so this user still sees Adam and can ask to delete him.
    QCOMPARE(other_->Do("delete 1"), QString("ok"));
    Scripted().onMessage = [this](const MessageRequest& m) {
        if (m.buttons == MsgButtons::RetryCancel) other_->Do("commit");
    };
    // Yes answers the question whether to delete, Retry the busy box. The third box is a plain
    // notice and needs no queued answer.
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Scripted().QueueAnswer(MsgAnswer::Retry);
    DeleteEntryCommand();
    QCOMPARE(Scripted().messages.size(), std::size_t(3));
    QCOMPARE(Scripted().messages[0].text, kAsk);
    CheckBusyBox(Scripted().messages[1]);
    // After Retry the address no longer exists, and this must be told as a deletion by the other
    // user, not pass as a success of this one.
    QCOMPARE(Scripted().messages[2].text, kGoneDelete);
    QCOMPARE(other_->Stored(1, "Ort"), QString("<gone>"));
    // Adam is taken off once, not twice: 3 addresses become 2, and the window moves on to Berg.
    QCOMPARE(App().AddressCount, 2);
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(), QString("Berg"));
}

QV_MAIN_BOTH_ENGINES(SharedBookTest)
#include "sharedbook_test.moc"
