// The search window and RunSearch on real book files.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "SearchTestSupport.h"

namespace {

// Drives the search window through its own widgets and checks what comes out: the window's state,
// the recorded message boxes and the rows stored in the book. The usual path is to build a book
// from Addresses, open it, call StartSearch, fill fields and tick boxes, queue an answer and press
// cmdSuchen. The answer has to be queued before the press, because the message box is raised and
// answered inside that click. Afterwards the outcome is read from the shared App() and Scripted()
// state, and with CountRows from the book file itself.
const char* const kRowFields[] = {"txtZuname",  "txtVorname", "txtTitel", "txtFirma",
                                  "txtStrasse", "txtPLZ",     "txtOrt",   "txtLand",
                                  "txtKennung", "txtHinweis"};
// Runs parallel to kRowFields: entry i here belongs to field i there, and the letter is the fourth
// character of the field name. A row's boxes are named "chk" + letter + N, E or G, so txtOrt goes
// with chkON, chkOE and chkOG. The letter N is not used by a row, which keeps chkNG free for the
// gender box.
const char* const kRowLetters[] = {"Z", "V", "T", "F", "S", "P", "O", "L", "K", "H"};

// The expected counts in the tests are derived from these six records, so a change here shifts
// them. The position in the list gives the IDNo, starting at 1: Huber GmbH is 3, Maier 4, Schmidt
// 5. Wien occurs three times, once in capitals, to exercise case. Titel is present in three
// records, once as an empty text, and left out of the other three; the negated search depends on
// that difference.
std::vector<FixtureAddress> Addresses() {
    return {
        {{"Zuname", "Meier"},
         {"Vorname", "Hans"},
         {"Geschlecht", 0},
         {"Ort", "Wien"},
         {"Titel", "Dr."}},
        {{"Zuname", "Müller"},
         {"Vorname", "Anna"},
         {"Geschlecht", 1},
         {"Ort", "Wien"},
         {"Titel", ""}},
        {{"Zuname", "Huber GmbH"}, {"Geschlecht", 2}, {"Ort", "WIEN"}, {"Firma", "Huber GmbH"}},
        {{"Zuname", "Maier"},
         {"Vorname", "Karl"},
         {"Geschlecht", 0},
         {"Ort", "Graz"},
         {"Titel", "Mag."}},
        {{"Zuname", "Schmidt"},
         {"Vorname", "Eva"},
         {"Geschlecht", 1},
         {"Ort", "Linz"},
         {"Kennung", "say \"hi\"; it's DROP TABLE Daten"}},
        {{"Zuname", "Meier"}, {"Vorname", "Anton"}, {"Geschlecht", 0}, {"Ort", "Salzburg"}},
    };
}

// Looks the window up on each call, so the helpers built on it follow a newly opened search
// window. They need one to be open; after a search or a cancel SearchForm() is null.
QWidget* Form() { return SearchForm(); }
// The Latin-1 bytes are a temporary that lives until the end of this statement, long enough for
// the lookup by name.
QCheckBox* Box(const QString& name) { return Ctl<QCheckBox>(Form(), name.toLatin1().constData()); }
QLineEdit* Field(const char* name) { return Ctl<QLineEdit>(Form(), name); }

void Type(const char* field, const QString& text) { Field(field)->setText(text); }

void ClickSearch() { Ctl<QPushButton>(Form(), "cmdSuchen")->click(); }

// Dereferences the result set, so it can only be called while a book is open and its results are
// loaded.
QStringList ResultSurnames() { return Surnames(*App().ResultSet); }

// The menu entry serves as the visible sign of whether there are results: enabled with some,
// disabled with none.
bool ManageEnabled() { return Action(MainForm(), "mnuSuchenVerwalten")->isEnabled(); }

}  // namespace

// Qt Test runs the private slots as tests in the order declared here; a slot ending in _data is
// not a test but supplies the rows for the slot of the same name. QVERIFY and QCOMPARE return from
// the function on failure, so the local TestEnv is still destroyed and the next test starts with
// its own book.
class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void initialStateEveryTime();
    void enthaeltAndGleichExcludeEachOther();
    void genderBoxShowsFrame();
    void enterTicksEnthaeltAndMovesFocus();
    void focusInZunameOnEveryActivation();
    void buttonsAndEscapeOnTheKeyboard_data();
    void buttonsAndEscapeOnTheKeyboard();
    void searchWithOverwrite();
    void searchAddsWithoutOverwrite();
    void emptyCriteriaCopyEveryAddress();
    void nothingFoundWithOverwrite();
    void nothingFoundKeepsEarlierResults();
    void yesOpensResultWindow();
    void conditionsJoinedAndNegated_data();
    void conditionsJoinedAndNegated();
    void typedTextIsSearchedLiterally();
    void missingResultTableIsReported();
};

void SearchTest::initialStateEveryTime() {
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));

    // The second round is what proves the reset: the first one ends by changing a field and
    // several boxes and cancelling, and the second must find the same initial state again.
    for (int round = 0; round < 2; ++round) {
        StartSearch();
        QWidget* form = Form();
        QVERIFY(form);
        QCOMPARE(form->objectName(), QString("frmSuchen"));
        QVERIFY(form->isVisible());
        QVERIFY(!MainForm()->isVisible());
        QCOMPARE(form->windowTitle(),
                 QString("Zuerst Suchkriterien eingeben und danach die Taste Suchen drücken!"));
        QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(form->windowFlags() & Qt::WindowMinMaxButtonsHint));
        for (int i = 0; i < 10; ++i) {
            QVERIFY2(Field(kRowFields[i]), kRowFields[i]);
            QCOMPARE(Field(kRowFields[i])->text(), QString());
            for (const char* kind : {"N", "E", "G"}) {
                QCheckBox* box = Box(QString("chk") + kRowLetters[i] + kind);
                QVERIFY(box);
                QVERIFY(!box->isChecked());
            }
        }
        QCOMPARE(Box("chkZN")->text(), QString("nicht"));
        QCOMPARE(Box("chkZE")->text(), QString("enthält"));
        QCOMPARE(Box("chkZG")->text(), QString("gleich"));
        // Ticked means that gender is ignored, which is why the frame with the three gender
        // choices starts out hidden.
        QVERIFY(Box("chkNG")->isChecked());
        // isHidden tells whether the frame itself was hidden, whereas isVisible would also be
        // false if only the window around it were not shown.
        QVERIFY(Ctl<QGroupBox>(form, "fraGeschlecht")->isHidden());
        QVERIFY(Ctl<QRadioButton>(form, "optGeschlecht0")->isChecked());
        QCOMPARE(Ctl<QRadioButton>(form, "optGeschlecht1")->text(), QString("Weiblich"));
        QCOMPARE(Ctl<QRadioButton>(form, "optGeschlecht2")->text(), QString("Firma"));
        QVERIFY(Box("chkDel")->isChecked());
        QCOMPARE(Box("chkDel")->text(),
                 QString("Suchergebnis soll früher erstellte Suchergebnisse überschreiben "
                         "(löschen)"));
        QVERIFY(!Box("chkOder")->isChecked());
        QCOMPARE(Box("chkOder")->text(),
                 QString("Verknüpfung unter den ausgewählten Feldern soll mit dem Operator "
                         "(ODER) statt (UND) durchgefühtrt werden!"));
        auto* cancel = Ctl<QPushButton>(form, "cmdAbbrechen");
        auto* search = Ctl<QPushButton>(form, "cmdSuchen");
        QCOMPARE(cancel->text(), QString("&Abbrechen"));
        QCOMPARE(search->text(), QString("&Suchen"));
        QVERIFY(cancel->x() < search->x());
        // Asks the window for its focus child, which is known even when the window is not the
        // active one.
        QCOMPARE(form->focusWidget(), Field("txtZuname"));

        // A close request from the window system is refused.
        form->close();
        QVERIFY(form->isVisible());

        // Change everything, then leave without searching: nothing is remembered.
        Type("txtOrt", "Wien");
        Box("chkOE")->click();
        Box("chkNG")->click();
        Box("chkDel")->click();
        Box("chkOder")->click();
        cancel->click();
        QVERIFY(!SearchForm());
        QVERIFY(MainForm()->isVisible());
        QVERIFY(Scripted().messages.empty());
    }
    // Two cancelled rounds must not have written a result row.
    QCOMPARE(CountRows(env.Path("a.MDB"), "adminSuche"), 0);
}

void SearchTest::enthaeltAndGleichExcludeEachOther() {
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    StartSearch();
    // The clicks within a row build on each other: E on, then G on and E off, then E on and G off,
    // and finally N on and E off. At the end only N is ticked, which shows that clearing E neither
    // brings G back nor touches N.
    for (const char* letter : kRowLetters) {
        QCheckBox* n = Box(QString("chk") + letter + "N");
        QCheckBox* e = Box(QString("chk") + letter + "E");
        QCheckBox* g = Box(QString("chk") + letter + "G");
        e->click();
        g->click();
        QVERIFY(g->isChecked());
        QVERIFY(!e->isChecked());
        e->click();
        QVERIFY(e->isChecked());
        QVERIFY(!g->isChecked());
        // Clearing one leaves the other alone; "nicht" is independent.
        n->click();
        e->click();
        QVERIFY(!e->isChecked());
        QVERIFY(!g->isChecked());
        QVERIFY(n->isChecked());
    }
}

void SearchTest::genderBoxShowsFrame() {
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    StartSearch();
    auto* frame = Ctl<QGroupBox>(Form(), "fraGeschlecht");
    // The box works in reverse: clearing it brings gender into the search and shows the frame,
    // ticking it again hides the frame.
    Box("chkNG")->click();
    QVERIFY(!Box("chkNG")->isChecked());
    QVERIFY(frame->isVisible());
    Box("chkNG")->click();
    QVERIFY(frame->isHidden());
}

void SearchTest::enterTicksEnthaeltAndMovesFocus() {
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    StartSearch();
    QWidget* form = Form();

    // Text and no box: Enter ticks "enthält" and moves on along the chain.
    Type("txtOrt", "Wien");
    // The key goes straight to the named field, wherever the focus was before. The next focus
    // therefore depends on the field that received the key, so the cases below can jump between
    // rows.
    QTest::keyClick(Field("txtOrt"), Qt::Key_Return);
    QVERIFY(Box("chkOE")->isChecked());
    QVERIFY(!Box("chkOG")->isChecked());
    QCOMPARE(form->focusWidget(), Field("txtLand"));

    // "gleich" already ticked: Enter leaves the boxes as they are.
    Type("txtZuname", "Meier");
    Box("chkZG")->click();
    // Uses the keypad Enter, where the other cases use Return; both must act alike.
    QTest::keyClick(Field("txtZuname"), Qt::Key_Enter);
    QVERIFY(!Box("chkZE")->isChecked());
    QVERIFY(Box("chkZG")->isChecked());
    QCOMPARE(form->focusWidget(), Field("txtVorname"));

    // Empty field: nothing ticked, the focus still moves; the chain passes the gender row.
    QTest::keyClick(Field("txtVorname"), Qt::Key_Return);
    QVERIFY(!Box("chkVE")->isChecked());
    QCOMPARE(form->focusWidget(), Field("txtTitel"));

    // A blank alone is text.
    Type("txtKennung", " ");
    QTest::keyClick(Field("txtKennung"), Qt::Key_Return);
    QVERIFY(Box("chkKE")->isChecked());
    QCOMPARE(form->focusWidget(), Field("txtHinweis"));

    // The last field of the chain leads to the search button, so a further Enter would start the
    // search.
    QTest::keyClick(Field("txtHinweis"), Qt::Key_Return);
    QCOMPARE(form->focusWidget(), Ctl<QWidget>(form, "cmdSuchen"));

    // Other keys type as usual.
    QTest::keyClicks(Field("txtLand"), "AT");
    QCOMPARE(Field("txtLand")->text(), QString("AT"));
    QVERIFY(!Box("chkLE")->isChecked());
    QVERIFY(Scripted().messages.empty());
}

// Each time the window becomes the active one, the focus is in txtZuname, not only the first.
void SearchTest::focusInZunameOnEveryActivation() {
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    StartSearch();
    QWidget* form = Form();
    // A second top-level window, needed only to take the activation away so that the search window
    // can gain it again.
    QWidget other;
    for (int round = 0; round < 3; ++round) {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        // QApplication::focusWidget is null unless one of the application's windows is active, so
        // the wait above has to come first.
        QCOMPARE(QApplication::focusWidget(), Field("txtZuname"));
        // Moves the focus off txtZuname before the window is left. Without this the next round
        // would pass even if activation did not set the focus.
        Field("txtOrt")->setFocus();
        QCOMPARE(QApplication::focusWidget(), Field("txtOrt"));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    }
}

// Each row names the widget that has the focus, the key pressed there and whether a search must
// follow. Escape has to cancel even on cmdSuchen, while Enter and Space act on the button that has
// the focus.
void SearchTest::buttonsAndEscapeOnTheKeyboard_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("searches");
    QTest::newRow("Escape in a field") << "txtOrt" << int(Qt::Key_Escape) << false;
    QTest::newRow("Escape on Suchen") << "cmdSuchen" << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter on Abbrechen") << "cmdAbbrechen" << int(Qt::Key_Return) << false;
    QTest::newRow("Space on Abbrechen") << "cmdAbbrechen" << int(Qt::Key_Space) << false;
    QTest::newRow("Enter on Suchen") << "cmdSuchen" << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter on Suchen") << "cmdSuchen" << int(Qt::Key_Enter) << true;
    QTest::newRow("Space on Suchen") << "cmdSuchen" << int(Qt::Key_Space) << true;
}

void SearchTest::buttonsAndEscapeOnTheKeyboard() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, searches);
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    StartSearch();
    // Has to come before the setFocus below, because activating the window puts the focus in
    // txtZuname.
    QApplication::setActiveWindow(Form());
    Type("txtOrt", "Wien");
    Box("chkOE")->click();
    Ctl<QWidget>(Form(), focus.toLatin1().constData())->setFocus();
    // Queued for all rows, though only the searching ones use it; the cancelling rows check that
    // no message appeared.
    Scripted().QueueAnswer(MsgAnswer::No);
    // Confirms that the focus really arrived before the key is sent. The key closes the window, so
    // this pointer must not be used afterwards.
    QWidget* focused = Form()->focusWidget();
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), focus);
    QTest::keyClick(focused, Qt::Key(key));

    // Either way the search window is gone and the main window is back.
    QVERIFY(!SearchForm());
    QVERIFY(MainForm()->isVisible());
    if (searches) {
        // QCOMPARE is given the same type on both sides, hence the explicit std::size_t here and
        // the QString and std::string wrappers elsewhere.
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
        QCOMPARE(Scripted().messages[0].title, QString("Suche ist beendet"));
        QCOMPARE(App().ResultCount, 3);
    } else {
        QVERIFY(Scripted().messages.empty());
        QCOMPARE(App().ResultCount, 0);
    }
}

// Starts with two earlier results, Maier and Schmidt, neither of them in Wien. Overwriting is on
// by default, so the count must go from 2 to 3 and not to 5, and neither name may remain. The
// lower-case "wien" with "gleich" has to match Wien twice and WIEN once.
void SearchTest::searchWithOverwrite() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {4, 5});
    OpenForTest(book);
    QCOMPARE(App().ResultCount, 2);

    StartSearch();
    Type("txtOrt", "wien");
    Box("chkOG")->click();
    Scripted().QueueAnswer(MsgAnswer::No);
    ClickSearch();

    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QString("Die Anzahl der gefundenen Adressen ist  3. Wollen Sie gefundenen "
                             "Adressen verwalten?"));
    QCOMPARE(m.title, QString("Suche ist beendet"));
    QCOMPARE(m.buttons, MsgButtons::YesNo);
    QCOMPARE(m.icon, MsgIcon::Question);
    QCOMPARE(m.defaultButton, MsgAnswer::Yes);

    QVERIFY(!SearchForm());
    QVERIFY(!ResultForm());
    QVERIFY(MainForm()->isVisible());
    QCOMPARE(App().ResultCount, 3);
    QCOMPARE(App().ResultPos, 1);
    QVERIFY(ManageEnabled());
    // Ordered by Zuname, then Vorname; every column copied, IDNo included.
    QCOMPARE(ResultSurnames(), QStringList({"Huber GmbH", "Meier", "Müller"}));
    // Sets the position explicitly, so the reads below do not depend on where ResultSurnames left
    // the record set. The first record in the order is Huber GmbH, the third address.
    App().ResultSet->MoveFirst();
    QCOMPARE(App().ResultSet->GetField("IDNo").ToInt(), 3);
    QCOMPARE(App().ResultSet->GetField("Firma").ToText(), std::string("Huber GmbH"));
    QCOMPARE(CountRows(book, "adminSuche"), 3);
}

// With overwriting off, results pile up: 2 at the start, 2 + 4 = 6 after the first round and 10
// after the second. The message must report only the 4 hits of the current search, not the total.
void SearchTest::searchAddsWithoutOverwrite() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {4, 5});
    OpenForTest(book);

    for (int round = 1; round <= 2; ++round) {
        StartSearch();
        // The box starts ticked in each new window, so it has to be cleared again in both rounds.
        Box("chkDel")->click();
        // With "enthält" the star stands for any run of characters, so "M*er" fits Meier, Maier
        // and Müller. Schmidt has an m but no "er" after it.
        Type("txtZuname", "M*er");
        Box("chkZE")->click();
        Scripted().QueueAnswer(MsgAnswer::No);
        ClickSearch();
        // Meier (twice), Maier, Müller: the same number both times.
        QCOMPARE(Scripted().messages.back().text,
                 QString("Die Anzahl der gefundenen Adressen ist  4. Wollen Sie gefundenen "
                         "Adressen verwalten?"));
        QCOMPARE(App().ResultCount, 2 + 4 * round);
        QCOMPARE(App().ResultPos, 1);
    }
    // Sorting applies within one search only. The two earlier rows stay in front, and each search
    // appends its own sorted block of four, so duplicates from the second round are kept.
    QCOMPARE(ResultSurnames(), QStringList({"Maier", "Schmidt", "Maier", "Meier", "Meier", "Müller",
                                            "Maier", "Meier", "Meier", "Müller"}));
}

// One earlier result is present and overwriting is on, so a count of 6 also shows that the old row
// was replaced; otherwise it would be 7.
void SearchTest::emptyCriteriaCopyEveryAddress() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {1});
    OpenForTest(book);
    StartSearch();
    // Text without a ticked box takes no part.
    Type("txtOrt", "Wien");
    Scripted().QueueAnswer(MsgAnswer::No);
    ClickSearch();
    QCOMPARE(Scripted().messages.back().text,
             QString("Die Anzahl der gefundenen Adressen ist  6. Wollen Sie gefundenen Adressen "
                     "verwalten?"));
    QCOMPARE(App().ResultCount, 6);
}

// The old results are cleared even though the search finds nothing to put in their place. Count
// and position both fall to 0, the menu entry is disabled, and the table in the file is empty as
// well.
void SearchTest::nothingFoundWithOverwrite() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {1, 2});
    OpenForTest(book);
    QVERIFY(ManageEnabled());

    StartSearch();
    Type("txtOrt", "Berlin");
    Box("chkOG")->click();
    Scripted().QueueAnswer(MsgAnswer::No);
    ClickSearch();

    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QString("Es wurden keine Adressen gefunden, die Ihren Suchkriterien "
                             "entsprechen. Wollen Sie erneut suchen?"));
    QCOMPARE(m.title, QString("Keine Adressen gefunden"));
    QCOMPARE(m.buttons, MsgButtons::YesNo);
    QCOMPARE(m.icon, MsgIcon::Question);
    QCOMPARE(m.defaultButton, MsgAnswer::Yes);
    QCOMPARE(App().ResultCount, 0);
    QCOMPARE(App().ResultPos, 0);
    QVERIFY(!ManageEnabled());
    QVERIFY(!SearchForm());
    QVERIFY(MainForm()->isVisible());
    QCOMPARE(CountRows(book, "adminSuche"), 0);
}

// The counterpart with overwriting off: the two earlier rows survive an empty search and the
// position stands on the first of them. The question asked is the same, but here the answer is
// Yes.
void SearchTest::nothingFoundKeepsEarlierResults() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    AddResults(book, "admin", {1, 2});
    OpenForTest(book);

    StartSearch();
    Box("chkDel")->click();
    Type("txtOrt", "Berlin");
    Box("chkOE")->click();
    Scripted().QueueAnswer(MsgAnswer::Yes);
    ClickSearch();

    QCOMPARE(Scripted().messages.back().title, QString("Keine Adressen gefunden"));
    QCOMPARE(App().ResultCount, 2);
    QCOMPARE(App().ResultPos, 1);
    QVERIFY(ManageEnabled());
    // Yes: a fresh search window in its initial state, the main window hidden.
    QVERIFY(SearchForm());
    QVERIFY(SearchForm()->isVisible());
    QVERIFY(!MainForm()->isVisible());
    QCOMPARE(Field("txtOrt")->text(), QString());
    QVERIFY(!Box("chkOE")->isChecked());
    // chkDel was cleared for the search above, so finding it ticked shows that this window did not
    // take over the old settings.
    QVERIFY(Box("chkDel")->isChecked());
}

void SearchTest::yesOpensResultWindow() {
    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    StartSearch();
    // Two records have this surname. They are ordered by Vorname, so Anton, the sixth address,
    // comes before Hans, the first, and is the one displayed.
    Type("txtZuname", "meier");
    Box("chkZG")->click();
    Scripted().QueueAnswer(MsgAnswer::Yes);
    ClickSearch();
    QVERIFY(ResultForm());
    QVERIFY(ResultForm()->isVisible());
    QVERIFY(!MainForm()->isVisible());
    QCOMPARE(ResultCtl<QLabel>("lblInfo")->text(), QString("Gefundene Adresse:  1 aus  2"));
    QCOMPARE(ResultCtl<QLineEdit>("txtVorname")->text(), QString("Anton"));
}

void SearchTest::conditionsJoinedAndNegated_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("boxes");  // letters N, E, G of the row to tick
    // Values from 0 up pick the optGeschlecht button with that number.
    QTest::addColumn<int>("gender");     // -1: ignored
    QTest::addColumn<bool>("useOr");
    QTest::addColumn<int>("found");

    // "MEIER" must find both Meier records, Hans and Anton.
    QTest::newRow("gleich ignores case") << "txtZuname"
                                         << "MEIER"
                                         << "G" << -1 << false << 2;
    // Under "enthält" the same text finds four addresses; under "gleich" it would need a surname
    // that really contains a star.
    QTest::newRow("gleich takes the star literally") << "txtZuname"
                                                     << "M*er"
                                                     << "G" << -1 << false << 0;
    QTest::newRow("enthält umlaut in other case") << "txtZuname"
                                                  << "ÜLL"
                                                  << "E" << -1 << false << 1;
    // Null Titel satisfies neither the condition nor its negation.
    QTest::newRow("nicht enthält x in Titel") << "txtTitel"
                                              << "x"
                                              << "NE" << -1 << false << 3;
    // Three addresses are in Wien, but only Müller among them has gender 1. Joined with OR the
    // result would be 4, since Schmidt would be added.
    QTest::newRow("AND with gender") << "txtOrt"
                                     << "wien"
                                     << "G" << 1 << false << 1;
    // Two Meier records plus Huber GmbH, the only one with gender 2. Joined with AND nothing would
    // be found.
    QTest::newRow("OR with gender") << "txtZuname"
                                    << "Meier"
                                    << "E" << 2 << true << 3;
    // No box of the row is ticked, so only gender counts: Hans Meier, Karl Maier and Anton Meier
    // have 0.
    QTest::newRow("gender alone") << "txtOrt"
                                  << ""
                                  << "" << 0 << false << 3;
}

void SearchTest::conditionsJoinedAndNegated() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, boxes);
    QFETCH(int, gender);
    QFETCH(bool, useOr);
    QFETCH(int, found);

    TestEnv env;
    MakeBook(env.Path("a.MDB"), Addresses());
    OpenForTest(env.Path("a.MDB"));
    StartSearch();
    Type(field.toLatin1().constData(), text);
    // The character after "txt" is the row's letter: txtTitel gives T, and with "NE" the loop
    // clicks chkTN and chkTE. An empty boxes text clicks nothing.
    const QString letter = field.mid(3, 1);
    for (const QChar kind : boxes) Box("chk" + letter + kind)->click();
    if (gender >= 0) {
        // Clearing this box is what makes gender count. For gender 0 the choice is already set,
        // and clicking it again leaves it set.
        Box("chkNG")->click();
        Ctl<QRadioButton>(Form(), QString("optGeschlecht%1").arg(gender).toLatin1().constData())
            ->click();
    }
    if (useOr) Box("chkOder")->click();
    Scripted().QueueAnswer(MsgAnswer::No);
    ClickSearch();
    QCOMPARE(App().ResultCount, found);
}

void SearchTest::typedTextIsSearchedLiterally() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    MakeBook(book, Addresses());
    OpenForTest(book);
    StartSearch();
    // The same text as Kennung of the fifth address, with double quotes, a semicolon and an
    // apostrophe. It has to reach the comparison unchanged to find Schmidt.
    Type("txtKennung", "say \"hi\"; it's DROP TABLE Daten");
    Box("chkKG")->click();
    Scripted().QueueAnswer(MsgAnswer::No);
    ClickSearch();
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(Scripted().messages[0].title, QString("Suche ist beendet"));
    QCOMPARE(ResultSurnames(), QStringList({"Schmidt"}));
    // All six addresses are still there, so the words DROP TABLE Daten acted as search text and
    // not as a command.
    QCOMPARE(CountRows(book, "Daten"), 6);
}

void SearchTest::missingResultTableIsReported() {
    TestEnv env;
    const QString book = env.Path("a.MDB");
    // Two users are set up, and gast is the one whose last value is false. The book is opened as
    // gast, whose search cannot store its results.
    MakeBook(book, Addresses(), {{"admin", "", 0, true}, {"gast", "", 3, false}});
    OpenForTest(book, "gast", 3);
    StartSearch();
    // Two answers for two attempts: Retry runs the failing step again, it fails once more, and
    // Cancel gives up.
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    ClickSearch();

    // The failing step is tried again once, then the search ends without a result message.
    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    for (const MessageRequest& m : Scripted().messages) {
        QVERIFY2(m.title.startsWith("I/O Fehler: "), qPrintable(m.title));
        QVERIFY(!m.text.isEmpty());
        QCOMPARE(m.buttons, MsgButtons::RetryCancel);
        QCOMPARE(m.icon, MsgIcon::Critical);
    }
    QVERIFY(!SearchForm());
    QVERIFY(MainForm()->isVisible());
    // The failed search must leave a consistent state behind: no results, no position, the menu
    // entry disabled and the main window usable again.
    QCOMPARE(App().ResultCount, 0);
    QCOMPARE(App().ResultPos, 0);
    QVERIFY(!ManageEnabled());
    QCOMPARE(CountRows(book, "Daten"), 6);
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SearchTest)
#include "search_test.moc"
