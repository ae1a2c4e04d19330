// The result window: opening, display, navigation, going back and deleting results.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "SearchTestSupport.h"
#include "shell/Twips.h"

namespace {

// IDNo 1..5 in this order; in Zuname order: Adam, Berger, Cech, Dorn, Egger.
std::vector<FixtureAddress> Addresses() {
    // Each address brings a case of its own: Cech an e-mail address and a note of two lines, Egger
    // a web address but no Vorname, Berger no Geschlecht. IDNo order and name order differ, so a
    // test can tell whether a window goes by name or by the order of the results.
    return {
        {{"Zuname", "Cech"},
         {"Vorname", "Clara"},
         {"Geschlecht", 1},
         {"Ort", "Brünn"},
         {"EMail", "clara@example.org"},
         {"Hinweis", "Zeile 1\nZeile 2"}},
        {{"Zuname", "Adam"}, {"Vorname", "Anton"}, {"Geschlecht", 0}, {"Ort", "Wien"}},
        {{"Zuname", "Egger"}, {"Firma", "Egger KG"}, {"Geschlecht", 2}, {"URL", "www.egger.at"}},
        {{"Zuname", "Berger"}, {"Vorname", "Berta"}},  // Geschlecht null
        {{"Zuname", "Dorn"}, {"Vorname", "Dieter"}, {"Geschlecht", 0}, {"Titel", "Ing."}},
    };
}

// An unknown name ends this helper before the null pointer is used, but the calling test goes on
// after the recorded failure. Triggering a disabled action has no effect in Qt; guestCommands
// relies on that.
void Trigger(const char* name) {
    QAction* action = Action(ResultForm(), name);
    QVERIFY2(action, name);
    action->trigger();
}

// Both helpers read the controls of the result window, so the tests use them only while that
// window is open.
QString Info() { return ResultCtl<QLabel>("lblInfo")->text(); }
QString Shown() { return ResultCtl<QLineEdit>("txtZuname")->text(); }

// One navigation command with the position expected after it. A beep means that there was nowhere
// to go, and pos is then the position before the command.
struct Step {
    const char* action;
    int pos;
    bool beep;
};

}  // namespace

// Every test starts with a fresh TestEnv and book, fills the result table through AddResults, and
// opens the window with ManageResults. The book has to be opened after the fixture is written, as
// the window works on what the program has loaded.
class ResultsTest : public QObject {
    Q_OBJECT
private slots:
    void manageWithoutResults();
    void windowShowsFirstResult();
    void navigation();
    void toolbarRunsTheSameCommands();
    void wrongNavCode();
    void backToMainKeepsPosition();
    void deleteFromResultsRemovesEveryCopy();
    void deleteAnsweredNoChangesNothing();
    void deleteFromBook();
    void deleteFromBookWhenAddressIsGone();
    void lastResultClosesWindow();
    void deleteErrorOffersRetry();
    void guestCommands_data();
    void guestCommands();
    void linkButtonsOfTheResultWindow();
};

void ResultsTest::manageWithoutResults() {
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    // With no results the command must stop at its message: no result window is created and the
    // main window is not hidden.
    ManageResults();
    QVERIFY(!ResultForm());
    QVERIFY(MainForm()->isVisible());
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QString("Die Anzahl der gefundenen Adressen ist (0), Verwaltung ist nicht "
                             "möglich!"));
    QCOMPARE(m.title, QString("Verwaltung ist nicht möglich"));
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Information);
    QCOMPARE(App().ResultPos, 0);
}

void ResultsTest::windowShowsFirstResult() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    // Results keep the order given here and are not sorted by name: Cech, Egger, Berger. The steps
    // further down depend on it.
    AddResults(book, "admin", {1, 3, 4});
    OpenForTest(book);
    ManageResults();

    QMainWindow* w = ResultForm();
    QVERIFY(w);
    QCOMPARE(w->objectName(), QString("frmSErg"));
    QVERIFY(w->isVisible());
    QVERIFY(!MainForm()->isVisible());
    QCOMPARE(w->windowTitle(), QString("Suchergebnisse des Benutzers: admin"));
    // The window offers no close button, and a close request is refused as well, so the way out is
    // the command that also brings the main window back.
    QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(Info(), QString("Gefundene Adresse:  1 aus  3"));
    QCOMPARE(ResultCtl<QLabel>("lblInfo")->palette().color(QPalette::WindowText),
             QColor(255, 0, 0));
    QCOMPARE(Shown(), QString("Cech"));
    QCOMPARE(ResultCtl<QLineEdit>("txtVorname")->text(), QString("Clara"));
    QCOMPARE(ResultCtl<QLineEdit>("txtOrt")->text(), QString("Brünn"));
    // Cech has no Titel. A null is shown as an empty field.
    QCOMPARE(ResultCtl<QLineEdit>("txtTitel")->text(), QString());
    QCOMPARE(ResultCtl<QPlainTextEdit>("txtHinweis")->toPlainText(), QString("Zeile 1\nZeile 2"));
    QVERIFY(ResultCtl<QRadioButton>("optGeschlecht1")->isChecked());
    // Cech has no photo file. The box is ticked all the same, but no picture is shown and the
    // button for it stays disabled.
    QVERIFY(ResultCtl<QCheckBox>("chkFoto")->isChecked());
    QVERIFY(ResultCtl<QLabel>("imgFoto")->isHidden());
    QVERIFY(!ResultCtl<QPushButton>("cmdFotoZeigen")->isEnabled());

    // Menu captions and shortcuts.
    QCOMPARE(Action(w, "mnuZurueckHaupt")->text(), QString("&Zurüch zum Hauptformular"));
    QCOMPARE(Action(w, "mnuZurueckHaupt")->shortcut(), QKeySequence("Ctrl+X"));
    QCOMPARE(Action(w, "mnuErgebnisdatenSBriefe")->text(),
             QString("&Serienbriefe- und Adreßetiketten-Datei erstellen"));
    QCOMPARE(Action(w, "mnuErgebnisdatenExport")->text(), QString("In ASCII-Datei &exportieren"));
    QCOMPARE(Action(w, "mnuErgebnisdatenLoeschen")->text(), QString("Gezeigte Adresse löschen"));
    QCOMPARE(Action(w, "mnuErgebnisdatenLoeschenH")->text(), QString("&Nur vom Suchergebnis"));
    QCOMPARE(Action(w, "mnuErgebnisdatenLoeschenO")->text(),
             QString("Vom Suchergebnis bzw. vom &Adreßbuch"));
    QCOMPARE(Action(w, "mnuNavigierenNaechste")->text(), QString("&Nächste gefundene Adresse"));
    QCOMPARE(Action(w, "mnuNavigierenLetzte")->shortcut(), QKeySequence("F8"));
    QCOMPARE(Action(w, "T1")->toolTip(), QString("Zurüch zum Hauptformular"));
    QCOMPARE(Action(w, "T3")->toolTip(), QString("Diese Adresse vom Suchergebnis löschen"));
    QVERIFY(!Action(w, "T7")->icon().isNull());

    // Later results: a null Geschlecht shows "Männlich".
    Trigger("mnuNavigierenNaechste");
    QCOMPARE(Shown(), QString("Egger"));
    QVERIFY(ResultCtl<QRadioButton>("optGeschlecht2")->isChecked());
    // The display before this one showed "Clara". An address without Vorname has to empty the
    // field, or the name of the previous result would stay visible.
    QCOMPARE(ResultCtl<QLineEdit>("txtVorname")->text(), QString());
    Trigger("mnuNavigierenNaechste");
    QCOMPARE(Shown(), QString("Berger"));
    QVERIFY(ResultCtl<QRadioButton>("optGeschlecht0")->isChecked());

    // A close request from the window system is refused.
    w->close();
    // The window is still there after close(), so the tests can't use close() to leave it; they
    // use the command for going back.
    QVERIFY(w->isVisible());
}

void ResultsTest::navigation() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    // The IDNo values are chosen so that the results come out in name order: 2 is Adam, 4 Berger,
    // 1 Cech, 5 Dorn, 3 Egger.
    AddResults(book, "admin", {2, 4, 1, 5, 3});
    OpenForTest(book);
    ManageResults();

    const QStringList order = {"Adam", "Berger", "Cech", "Dorn", "Egger"};
    // The steps start at position 1. Going back from there beeps and stays; two steps forward
    // reach 3, one back 2, the last 5, and one more forward beeps and stays at 5. Asking for the
    // first or last result while already there is no error and makes no sound.
    const Step steps[] = {
        {"mnuNavigierenVorherige", 1, true},  {"mnuNavigierenErste", 1, false},
        {"mnuNavigierenNaechste", 2, false},  {"mnuNavigierenNaechste", 3, false},
        {"mnuNavigierenVorherige", 2, false}, {"mnuNavigierenLetzte", 5, false},
        {"mnuNavigierenNaechste", 5, true},   {"mnuNavigierenLetzte", 5, false},
        {"mnuNavigierenErste", 1, false},
    };
    int beeps = 0;
    for (const Step& step : steps) {
        // Type into a field: the next display discards it.
        ResultCtl<QLineEdit>("txtZuname")->setText("getippt");
        Trigger(step.action);
        if (step.beep) ++beeps;
        // The counter is cumulative, so both a missing beep and one too many are noticed at the
        // step where they happen.
        QCOMPARE(Scripted().beeps, beeps);
        QCOMPARE(App().ResultPos, step.pos);
        // After a refused step the field is not checked, because only a new display is bound to
        // replace the typed text. Positions count from 1, the list from 0, hence pos - 1.
        if (!step.beep) {
            QCOMPARE(Shown(), order[step.pos - 1]);
            QCOMPARE(Info(), "Gefundene Adresse: " + Num(step.pos) + " aus  5");
        }
    }
    QVERIFY(Scripted().messages.empty());
}

// Follows the buttons through three results, Adam, Berger, Cech: T7 goes to the last, T6 beeps
// there, T5 goes back to Berger, T4 to the first, and T5 beeps again.
void ResultsTest::toolbarRunsTheSameCommands() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {2, 4, 1});
    OpenForTest(book);
    ManageResults();
    Trigger("T7");
    QCOMPARE(Info(), QString("Gefundene Adresse:  3 aus  3"));
    Trigger("T6");
    QCOMPARE(Scripted().beeps, 1);
    Trigger("T5");
    QCOMPARE(Shown(), QString("Berger"));
    Trigger("T4");
    QCOMPARE(Shown(), QString("Adam"));
    Trigger("T5");
    QCOMPARE(Scripted().beeps, 2);
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Trigger("T3");
    // The title tells the two deletions apart: T3 is the one that leaves the book alone. One of
    // three results goes, so 2 remain.
    QCOMPARE(Scripted().messages.back().title, QString("Löschen nur aus Ergebnisdaten"));
    QCOMPARE(App().ResultCount, 2);
    Trigger("T1");
    QVERIFY(!ResultForm());
    QVERIFY(MainForm()->isVisible());
}

void ResultsTest::wrongNavCode() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {2, 4});
    OpenForTest(book);
    ManageResults();
    Trigger("mnuNavigierenNaechste");
    // GotoRecordS does not know this code. It has to report the number and its own name, and leave
    // the table cursor on Berger, the result reached by the step before.
    GotoRecordS(105);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QString("Error in Module1(GotoRecordS)"));
    QCOMPARE(m.title, QString("Falsche Eingabe:  105"));
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Critical);
    QCOMPARE(App().ResultSet->GetField("Zuname").ToText(), std::string("Berger"));
}

void ResultsTest::backToMainKeepsPosition() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    // IDNo 1 is listed twice, at the first and the last position. The count of 6 shows that
    // repeated results are counted one by one.
    AddResults(book, "admin", {1, 2, 3, 4, 5, 1});
    OpenForTest(book);
    // The place is set while the main window is visible, before ManageResults hides it. This is
    // the place it has to come back to, whatever happens to it while hidden.
    MainForm()->move(137, 91);
    MainForm()->show();
    ManageResults();
    // While hidden, the window system put the main window where the result window is.
    MainForm()->move(ResultForm()->pos() + QPoint(40, 30));
    // Three steps from the first result lead to the fourth, IDNo 4, which is Berger.
    for (int i = 0; i < 3; ++i) Trigger("mnuNavigierenNaechste");
    QCOMPARE(App().ResultPos, 4);
    Trigger("mnuZurueckHaupt");
    QVERIFY(!ResultForm());
    QVERIFY(MainForm()->isVisible());
    QCOMPARE(MainForm()->pos(), QPoint(137, 91));  // back at its own place
    // Position, count and cursor belong to the program and not to the window, so they outlast its
    // closing. Only opening the window again sets them back to the first result.
    QCOMPARE(App().ResultPos, 4);
    QCOMPARE(App().ResultCount, 6);
    QCOMPARE(App().ResultSet->GetField("Zuname").ToText(), std::string("Berger"));
    // Opened again: from the first result.
    ManageResults();
    QCOMPARE(Info(), QString("Gefundene Adresse:  1 aus  6"));
    QCOMPARE(Shown(), QString("Cech"));
}

void ResultsTest::deleteFromResultsRemovesEveryCopy() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    // The results are Adam, Cech, Berger, Cech, Dorn. Three steps forward stop at the second Cech,
    // so the copy before the current position has to be found and deleted too.
    AddResults(book, "admin", {2, 1, 4, 1, 5});
    OpenForTest(book);
    ManageResults();
    Trigger("mnuNavigierenNaechste");  // Cech, standing twice
    Trigger("mnuNavigierenNaechste");
    Trigger("mnuNavigierenNaechste");
    QCOMPARE(Shown(), QString("Cech"));
    // The main window shows its third address; the deletion moves it to the first.
    NavigateCommand(NavNext);
    NavigateCommand(NavNext);

    Scripted().QueueAnswer(MsgAnswer::Yes);
    Trigger("mnuErgebnisdatenLoeschenH");
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QString("Soll diese Adresse wirklich aus Ergebnisdaten gelöscht werden?"));
    QCOMPARE(m.title, QString("Löschen nur aus Ergebnisdaten"));
    QCOMPARE(m.buttons, MsgButtons::YesNo);
    QCOMPARE(m.icon, MsgIcon::Question);
    QCOMPARE(m.defaultButton, MsgAnswer::Yes);

    // Both copies of Cech are gone, 5 - 2 = 3, and the display starts again at the first result.
    // The order of the others is unchanged.
    QCOMPARE(App().ResultCount, 3);
    QCOMPARE(App().ResultPos, 1);
    QCOMPARE(Info(), QString("Gefundene Adresse:  1 aus  3"));
    QCOMPARE(Surnames(*App().ResultSet), QStringList({"Adam", "Berger", "Dorn"}));
    // Deleting from the results leaves the book as it was: still five addresses. Even so the main
    // window is read again and shows the first address by name.
    QCOMPARE(CountRows(book, "Daten"), 5);
    QCOMPARE(App().AddressCount, 5);
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(MainCtl<QLineEdit>("txtZuname")->text(), QString("Adam"));
    QVERIFY(ResultForm()->isVisible());
}

void ResultsTest::deleteAnsweredNoChangesNothing() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {2, 1});
    OpenForTest(book);
    ManageResults();
    Trigger("mnuNavigierenNaechste");
    // No answer is queued, so the message box gives its default button. For deletion from the book
    // that is No, the answer that loses nothing.
    Trigger("mnuErgebnisdatenLoeschenO");  // default button No
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QString("Soll diese Adresse wirklich aus den Original- und Ergebnisdaten "
                             "gelöscht werden?"));
    QCOMPARE(m.title, QString("Löschen aus Original- bzw. Ergebnisdaten"));
    QCOMPARE(m.defaultButton, MsgAnswer::No);
    // The other deletion has Yes as its default, so here No must be queued explicitly.
    Scripted().QueueAnswer(MsgAnswer::No);
    Trigger("mnuErgebnisdatenLoeschenH");
    // Count, position and display are the same as before both questions, and so are the two
    // tables. A refused deletion doesn't even jump back to the first result.
    QCOMPARE(App().ResultCount, 2);
    QCOMPARE(App().ResultPos, 2);
    QCOMPARE(Shown(), QString("Cech"));
    QCOMPARE(CountRows(book, "Daten"), 5);
    QCOMPARE(CountRows(book, "adminSuche"), 2);
}

void ResultsTest::deleteFromBook() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    // The results are Cech, Adam, Cech. Deleting the address from the book must also take both of
    // its results, which leaves Adam as the only one.
    AddResults(book, "admin", {1, 2, 1});
    OpenForTest(book);
    ManageResults();
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Trigger("mnuErgebnisdatenLoeschenO");  // Cech
    QCOMPARE(CountRows(book, "Daten"), 4);
    QCOMPARE(App().AddressCount, 4);
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(App().ResultCount, 1);
    QCOMPARE(Shown(), QString("Adam"));
    QCOMPARE(Info(), QString("Gefundene Adresse:  1 aus  1"));
    // The hidden main window has been updated as well, so it is correct when the user goes back to
    // it.
    QCOMPARE(MainCtl<QLabel>("lblInfo")->text(), QString("Adresse:  1 aus  4"));
    // The question is the only message; a successful deletion is not reported separately.
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
}

void ResultsTest::deleteFromBookWhenAddressIsGone() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {5, 3});
    {
        // The block closes this connection before the program opens the same book. IDNo 5 is Dorn,
        // whose entry in the results stays behind without its address.
        auto db = OpenFixture(book);
        db->ExecuteSql("DELETE FROM Daten WHERE IDNo = 5");
    }
    OpenForTest(book);
    ManageResults();
    // The results hold the fields of an address themselves, so Dorn can still be shown although
    // the book no longer has it.
    QCOMPARE(Shown(), QString("Dorn"));
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Trigger("mnuErgebnisdatenLoeschenO");
    // The question, then the word that the address is gone from the book.
    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    const MessageRequest& told = Scripted().messages[1];
    QCOMPARE(told.text, QString("Die Adresse ist im Adreßbuch nicht mehr vorhanden. Sie wird nur "
                                "aus den Ergebnisdaten gelöscht."));
    QCOMPARE(told.buttons, MsgButtons::Ok);
    QCOMPARE(told.icon, MsgIcon::Information);
    // The four addresses are those left by the fixture's own DELETE; the command has removed no
    // other one in place of the missing address. The result is deleted all the same, and Egger
    // follows.
    QCOMPARE(CountRows(book, "Daten"), 4);
    QCOMPARE(App().ResultCount, 1);
    QCOMPARE(Shown(), QString("Egger"));
}

void ResultsTest::lastResultClosesWindow() {
    // The book keeps addresses: the main window shows its first one.
    {
        TestEnv env;
        const QString book = env.Path("a.MDB");
        MakeBook(book, Addresses());
        // The same address twice: one deletion takes both entries and leaves no result, which
        // closes the window.
        AddResults(book, "admin", {4, 4});
        OpenForTest(book);
        // Puts the main window on the last address, so that the first one shown afterwards proves
        // a new display.
        NavigateCommand(NavLast);
        ManageResults();
        Scripted().QueueAnswer(MsgAnswer::Yes);
        Trigger("mnuErgebnisdatenLoeschenH");
        QVERIFY(!ResultForm());
        QVERIFY(MainForm()->isVisible());
        QCOMPARE(App().ResultCount, 0);
        QCOMPARE(App().ResultPos, 0);
        QCOMPARE(MainCtl<QLineEdit>("txtZuname")->text(), QString("Adam"));
        QCOMPARE(MainCtl<QLabel>("lblInfo")->text(), QString("Adresse:  1 aus  5"));
    }
    // The book's last address deleted as well: the main window is emptied.
    {
        TestEnv env;
        const QString book = env.Path("b.MDB");
        // A book with a single address, which is also the single result. Deleting it empties both
        // tables in one command, so neither window has a row left to show, and the positions have
        // to be 0 and not 1.
        MakeBook(book, {{{"Zuname", "Solo"}, {"Vorname", "Sam"}}});
        AddResults(book, "admin", {1});
        OpenForTest(book);
        ManageResults();
        Scripted().QueueAnswer(MsgAnswer::Yes);
        Trigger("mnuErgebnisdatenLoeschenO");
        QVERIFY(!ResultForm());
        QVERIFY(MainForm()->isVisible());
        QCOMPARE(App().AddressCount, 0);
        QCOMPARE(App().AddressPos, 0);
        QCOMPARE(App().ResultCount, 0);
        // The fields have to be cleared, because no new address comes to replace the texts of the
        // deleted one.
        QCOMPARE(MainCtl<QLineEdit>("txtZuname")->text(), QString());
        QCOMPARE(MainCtl<QLineEdit>("txtVorname")->text(), QString());
        QCOMPARE(CountRows(book, "Daten"), 0);
    }
}

void ResultsTest::deleteErrorOffersRetry() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {1, 2});
    OpenForTest(book);
    ManageResults();
    // The result table disappears behind the window's back.
    App().BookDb->ExecuteSql("DROP TABLE \"adminSuche\"");
    // One answer per message, in this order: Yes to the question, Retry to the first error, Cancel
    // to the second. That is where the three messages come from.
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    Trigger("mnuErgebnisdatenLoeschenO");
    QCOMPARE(Scripted().messages.size(), std::size_t(3));
    // Starts at 1, since message 0 is the question. The two error boxes have to carry the same
    // title, as the retry meets the same error.
    for (std::size_t i = 1; i < 3; ++i) {
        const MessageRequest& m = Scripted().messages[i];
        QVERIFY2(m.title.startsWith("Löschfehler "), qPrintable(m.title));
        QVERIFY(!m.text.isEmpty());
        QCOMPARE(m.buttons, MsgButtons::RetryCancel);
        QCOMPARE(m.icon, MsgIcon::Critical);
    }
    QCOMPARE(Scripted().messages[1].title, Scripted().messages[2].title);
    // Cancel ends the deletion: nothing of the book is touched.
    QCOMPARE(CountRows(book, "Daten"), 5);
    QVERIFY(ResultForm());
}

// The level is given to the user "wer" in the fixture and again when the book is opened. Levels 0
// and 2 may change the book; level 3 may not.
void ResultsTest::guestCommands_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("mayChange");
    QTest::newRow("admin") << 0 << true;
    QTest::newRow("normal user") << 2 << true;
    QTest::newRow("guest") << 3 << false;
}

void ResultsTest::guestCommands() {
    QFETCH(int, level);
    QFETCH(bool, mayChange);
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses(), {{"admin", "", 0, true}, {"wer", "", level, true}});
    AddResults(book, "wer", {1, 2, 3});
    OpenForTest(book, "wer", level);
    ManageResults();
    QMainWindow* w = ResultForm();
    QCOMPARE(w->windowTitle(), QString("Suchergebnisse des Benutzers: wer"));
    // Only these two commands depend on the level: exporting the results and deleting from the
    // book. Deleting from the results alone stays open to a guest.
    QCOMPARE(Action(w, "mnuErgebnisdatenExport")->isEnabled(), mayChange);
    QCOMPARE(Action(w, "mnuErgebnisdatenLoeschenO")->isEnabled(), mayChange);
    for (const char* name :
         {"mnuZurueckHaupt", "mnuErgebnisdatenSBriefe", "mnuErgebnisdatenLoeschenH",
          "mnuNavigierenErste", "mnuNavigierenVorherige", "mnuNavigierenNaechste",
          "mnuNavigierenLetzte", "T1", "T2", "T3", "T4", "T5", "T6", "T7"}) {
        QVERIFY2(Action(w, name)->isEnabled(), name);
    }
    // A disabled command does nothing, an enabled one works.
    Trigger("mnuErgebnisdatenLoeschenO");
    // With the right to change, the question appears and is answered with its default, No, so all
    // three results are still there for the next command. For a guest the disabled action does
    // nothing and no message comes.
    QCOMPARE(Scripted().messages.empty(), !mayChange);
    Scripted().messages.clear();
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Trigger("mnuErgebnisdatenLoeschenH");
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
}

void ResultsTest::linkButtonsOfTheResultWindow() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {1, 3, 2});
    OpenForTest(book);
    // Set before the window opens, so that the very first display can already decide about the
    // link buttons.
    App().InternetOn = true;
    ManageResults();
    auto* senden = ResultCtl<QPushButton>("cmdSenden");
    auto* zeigen = ResultCtl<QPushButton>("cmdZeigen");
    QVERIFY(senden->isVisible());  // clara@example.org
    QVERIFY(!zeigen->isVisible());
    // The e-mail field is narrower while the button for it is shown, 2052 twips, and wider without
    // the button, 3012. Both widths are checked because each new display has to set the field
    // again.
    QCOMPARE(ResultCtl<QLineEdit>("txtEMail")->width(), Tw(2052));
    senden->click();
    // An e-mail address is opened with "mailto:" in front; a web address is passed on just as it
    // is stored.
    QCOMPARE(Scripted().links, QStringList({"mailto:clara@example.org"}));
    // The second result is IDNo 3, Egger, with the opposite case: the two buttons have to change
    // places in visibility.
    Trigger("mnuNavigierenNaechste");  // Egger: a web address, no e-mail
    QVERIFY(!senden->isVisible());
    QVERIFY(zeigen->isVisible());
    QCOMPARE(ResultCtl<QLineEdit>("txtEMail")->width(), Tw(3012));
    zeigen->click();
    QCOMPARE(Scripted().links.last(), QString("www.egger.at"));
    // The main window's own buttons stay as they were.
    QVERIFY(MainCtl<QPushButton>("cmdZeigen")->isHidden());
}

// The tests create widgets, so they need the QApplication that this macro sets up when QtWidgets
// is in use. The class is declared in a source file, which is why its moc output is included at
// the end.
QTEST_MAIN(ResultsTest)
#include "results_test.moc"
