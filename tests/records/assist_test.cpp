// Entry assistance: country from the postal code, capitals in names, the Enter chain.
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "records/EntryAssist.h"
#include "records/EntryCommands.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "shell/Shell.h"

namespace {

// Shorthand for the text boxes. The note txtHinweis is a QPlainTextEdit and has to be fetched with
// Ctl directly.
QLineEdit* Edit(QWidget* window, const char* name) { return Ctl<QLineEdit>(window, name); }

// Enter in the field the window's focus is in, as the user presses it.
void Enter(QWidget* window, const char* name) {
    QWidget* field = Ctl<QWidget>(window, name);
    // On failure this returns from Enter only. The calling test is marked as failed but runs on to
    // its next statement.
    QVERIFY2(field, name);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
}

// Any name other than frmAdd gives the change window. The cast is needed because the two branches
// would otherwise be pointers to different classes.
QWidget* WindowNamed(const QString& name) {
    return name == "frmAdd" ? static_cast<QWidget*>(AddForm()) : EditForm();
}

// The order matters: enterWalksTheChain expects Enter to move the focus through exactly these
// names, and from the last one to cmdFertig.
const char* const kChain[] = {
    "txtZuname",  "txtVorname", "txtTitel", "txtFirma",   "txtAbteilung", "txtPosition",
    "txtStrasse", "txtPLZ",     "txtOrt",   "txtLand",    "txtTelPrivat", "txtTelDienst",
    "txtFax",     "txtEMail",   "txtURL",   "txtKennung", "txtHinweis"};

}  // namespace

// Qt Test runs each slot that has a _data partner once per row of that table, with init and
// cleanup around every row. Each row therefore starts with a new TestEnv and without the windows
// of the row before.
class AssistTest : public QObject {
    Q_OBJECT

private slots:
    void init() { env_ = std::make_unique<TestEnv>(); }
    void cleanup() {
        // The windows come from AddForm and EditForm, not from this class, so they would keep
        // their texts for the next row if not destroyed. They go first, while the environment they
        // were used in still exists.
        DestroyRecordWindows();
        env_.reset();
    }

    void postcodeLeavesField_data();
    void postcodeLeavesField();
    void capitalsFollowTheNameBox_data();
    void capitalsFollowTheNameBox();
    void changeWindowKeepsLetterCase();
    void enterWalksTheChain_data();
    void enterWalksTheChain();
    void enterOnBeendenStores();

private:
    std::unique_ptr<TestEnv> env_;
};

void AssistTest::postcodeLeavesField_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("landBefore");
    QTest::addColumn<QString>("plzAfter");
    QTest::addColumn<QString>("landAfter");

    const QString kHand = "Handeingabe";
    for (const char* w : {"frmAdd", "frmEdit"}) {
        // Puts the window name in front of the row name, so that the two passes of the loop give
        // distinct names, such as "frmAdd a-1010" and "frmEdit a-1010". It has already filled the
        // window column, so each use supplies only the remaining four.
        auto row = [w](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString("%1 %2").arg(w, name))) << QString(w);
        };
        row("a-1010") << "a-1010"
                      << ""
                      << "A-1010"
                      << "Österreich";
        row("ch 8001") << "ch 8001"
                       << ""
                       << "CH 8001"
                       << "Schweiz";
        row("irl-1") << "irl-1"
                     << ""
                     << "IRL-1"
                     << "Irland";
        // S alone stands for Schweden in the list below, so this row fails if the prefix is
        // matched by its first letter instead of up to the separator.
        row("SK not S") << "SK-81101"
                        << ""
                        << "SK-81101"
                        << "Slowakei";
        row("D-10115") << "D-10115"
                       << ""
                       << "D-10115"
                       << "Detschland";
        row("hand-typed country overwritten") << "a-1010" << kHand << "A-1010"
                                              << "Österreich";
        // From here on the rows expect both boxes to stay as they were: a prefix counts only at
        // the very start, followed by a separator, and when it is known. An unknown one is not
        // even put in capitals.
        row("A1010 no separator") << "A1010" << kHand << "A1010" << kHand;
        row("1010 no prefix") << "1010"
                              << ""
                              << "1010"
                              << "";
        row("blank before prefix") << " a-1010" << kHand << " a-1010" << kHand;
        row("unknown prefix kept as typed") << "xy-1" << kHand << "xy-1" << kHand;
    }
    // The rest of the table, with the program's own spellings.
    auto more = [](const char* typed, const char* land) {
        // The typed text doubles as the row name and must be unique. The expected postal code is
        // its upper-case form, "gb-1" giving "GB-1", and the country box starts empty.
        QTest::newRow(typed) << QString("frmAdd") << QString(typed) << QString()
                             << QString(typed).toUpper() << QString(land);
    };
    // Country names are compared letter for letter with what the program enters, so a spelling
    // changed only here makes its row fail.
    more("gb-1", "Großbritanien");
    more("cy 1", "Cypern");
    more("dk-1", "Dänemark");
    more("tr 1", "Türkei");
    more("syr-1", "Syrien");
    more("slo 1", "Slowenien");
    more("rsm-1", "San Marino");
    more("fl-1", "Liechtenstein");
    more("sf-1", "Finnland");
    more("s-1", "Schweden");
    more("h 1", "Ungarn");
    more("hr-1", "Kroatien");
    more("cz-1", "Tschechien");
}

void AssistTest::postcodeLeavesField() {
    QFETCH(QString, window);
    QFETCH(QString, typed);
    QFETCH(QString, landBefore);
    QFETCH(QString, plzAfter);
    QFETCH(QString, landAfter);
    QWidget* w = WindowNamed(window);
    Edit(w, "txtPLZ")->setText(typed);
    // The old country must be in place before Enter leaves the postal code, since that step may
    // overwrite it.
    Edit(w, "txtLand")->setText(landBefore);
    Enter(w, "txtPLZ");
    QCOMPARE(Edit(w, "txtPLZ")->text(), plzAfter);
    QCOMPARE(Edit(w, "txtLand")->text(), landAfter);
    // Asks the lookup directly as well. An unchanged country means no match and an empty result: "
    // a-1010" expects "", "a-1010" expects "Österreich". A row whose old country already equals
    // the looked-up one would break this deduction.
    QCOMPARE(CountryFromPostcode(typed), landAfter == landBefore ? QString() : landAfter);
}

void AssistTest::capitalsFollowTheNameBox_data() {
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("zuname");
    QTest::addColumn<QString>("vorname");
    QTest::addColumn<QString>("zunameAfter");
    QTest::addColumn<QString>("vornameAfter");
    // The surname goes wholly into capitals, the first name only in its first letter, so the part
    // after the hyphen stays small.
    QTest::newRow("ticked") << true << "müller"
                            << "hans-peter"
                            << "MÜLLER"
                            << "Hans-peter";
    QTest::newRow("ticked umlaut initial") << true << "özdemir-öhl"
                                           << "änne"
                                           << "ÖZDEMIR-ÖHL"
                                           << "Änne";
    // Guards the case where there is no first letter to change.
    QTest::newRow("ticked empty") << true << ""
                                  << ""
                                  << ""
                                  << "";
    QTest::newRow("cleared") << false << "müller"
                             << "hans-peter"
                             << "müller"
                             << "hans-peter";
}

void AssistTest::capitalsFollowTheNameBox() {
    QFETCH(bool, ticked);
    QFETCH(QString, zuname);
    QFETCH(QString, vorname);
    QFETCH(QString, zunameAfter);
    QFETCH(QString, vornameAfter);
    frmAdd* add = AddForm();
    // Set explicitly for both cases, so the result does not depend on how the window presets the
    // box.
    add->NameCheck()->setChecked(ticked);
    Edit(add, "txtZuname")->setText(zuname);
    Edit(add, "txtVorname")->setText(vorname);
    Enter(add, "txtZuname");
    Enter(add, "txtVorname");
    QCOMPARE(Edit(add, "txtZuname")->text(), zunameAfter);
    QCOMPARE(Edit(add, "txtVorname")->text(), vornameAfter);
    // Other fields are never touched.
    Edit(add, "txtOrt")->setText("graz");
    Enter(add, "txtOrt");
    QCOMPARE(Edit(add, "txtOrt")->text(), QString("graz"));
}

// Counterpart to the ticked case above: the same keys in the change window must leave both names
// as typed.
void AssistTest::changeWindowKeepsLetterCase() {
    frmEdit* edit = EditForm();
    Edit(edit, "txtZuname")->setText("müller");
    Edit(edit, "txtVorname")->setText("hans");
    Enter(edit, "txtZuname");
    Enter(edit, "txtVorname");
    QCOMPARE(Edit(edit, "txtZuname")->text(), QString("müller"));
    QCOMPARE(Edit(edit, "txtVorname")->text(), QString("hans"));
}

void AssistTest::enterWalksTheChain_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("frmAdd") << "frmAdd";
    QTest::newRow("frmEdit") << "frmEdit";
}

void AssistTest::enterWalksTheChain() {
    QFETCH(QString, window);
    QWidget* w = WindowNamed(window);
    w->show();
    Ctl<QPlainTextEdit>(w, "txtHinweis")->setPlainText("Notiz");
    Ctl<QWidget>(w, "txtZuname")->setFocus();
    for (std::size_t i = 0; i < std::size(kChain); ++i) {
        // The key goes to whatever holds the focus, not to a field looked up by name as in the
        // Enter helper. A skipped or swapped field thus shows up as a wrong name at its place in
        // the chain.
        QWidget* current = w->focusWidget();
        QVERIFY(current);
        QCOMPARE(current->objectName(), QString(kChain[i]));
        QTest::keyClick(current, Qt::Key_Return);
    }
    QCOMPARE(w->focusWidget(), Ctl<QWidget>(w, "cmdFertig"));
    // The walk passed an empty postal code, which must not fill in a country.
    QCOMPARE(Edit(w, "txtLand")->text(), QString());
    // Enter moved on from the note without breaking its line.
    QCOMPARE(Ctl<QPlainTextEdit>(w, "txtHinweis")->toPlainText(), QString("Notiz"));
    // Shift+Enter still breaks a line there.
    QWidget* note = Ctl<QWidget>(w, "txtHinweis");
    note->setFocus();
    QTest::keyClick(note, Qt::Key_Return, Qt::ShiftModifier);
    // Five letters of "Notiz" plus the new line break make 6.
    QCOMPARE(Ctl<QPlainTextEdit>(w, "txtHinweis")->toPlainText().size(), 6);
    QCOMPARE(w->focusWidget(), note);
}

void AssistTest::enterOnBeendenStores() {
    const QString path = env_->Path("assist.MDB");
    // The book starts without addresses, so the one row found at the end can only come from this
    // entry.
    MakeBook(path, {});
    OpenTestBook(path);
    MainForm()->show();
    NewEntryCommand();
    frmAdd* add = AddForm();
    Edit(add, "txtZuname")->setText("meier");
    // Enter sets the focus to each field itself, so this does not check the order. It lets every
    // field do its work on leaving, and the last one must hand the focus to the button.
    for (const char* field : kChain) Enter(add, field);
    QCOMPARE(add->focusWidget(), Ctl<QWidget>(add, "cmdFertig"));
    QTest::keyClick(Ctl<QWidget>(add, "cmdFertig"), Qt::Key_Return);
    QVERIFY(!add->isVisible());
    // Reads the table through a cursor of its own, so the check sees what was stored and not what
    // the window shows.
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(1));
    // The test never touches the name box, so the capitals also show that it is ticked for a new
    // entry.
    QCOMPARE(Q(rows[0].at("Zuname").ToText()), QString("MEIER"));
}

QTEST_MAIN(AssistTest)
#include "assist_test.moc"
