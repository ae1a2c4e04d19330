// The entry, change and delete commands on real book files.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "records/EntryCommands.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "shell/Shell.h"
#include "shell/Twips.h"

namespace {

// Sets the text directly and moves no focus, so the capitals applied on leaving the surname do not
// come into play: "Yilmaz" is stored as given although the name box is ticked. The two casts cover
// the single-line fields and the multi-line note.
void Type(QWidget* window, const char* field, const QString& text) {
    if (auto* edit = Ctl<QLineEdit>(window, field)) {
        edit->setText(text);
    } else if (auto* note = Ctl<QPlainTextEdit>(window, field)) {
        note->setPlainText(text);
    }
}

// The visible text is returned for the same two kinds of field as in Type. A field that is not
// found gives "<missing>" instead of an empty text, so a comparison with an empty QString fails
// rather than passing by accident.
QString Text(QWidget* window, const char* field) {
    if (auto* edit = Ctl<QLineEdit>(window, field)) return edit->text();
    if (auto* note = Ctl<QPlainTextEdit>(window, field)) return note->toPlainText();
    return "<missing>";
}

// click() on a disabled button does nothing, so the enabled check comes first and names the button
// in the failure. QVERIFY2 returns from this helper alone; the calling test runs on after a failed
// check here.
void Press(QWidget* window, const char* button) {
    QPushButton* b = Ctl<QPushButton>(window, button);
    QVERIFY2(b, button);
    QVERIFY2(b->isEnabled(), button);
    b->click();
}

// The 1-based place of the cursor's current record in an independent walk of the surname
// order; 0 when there is none.
int PlaceByWalk() {
    // Without a current record there is no bookmark to look for, so this is settled before
    // GetBookmark is called.
    if (!App().AddressSet->HasCurrent()) return 0;
    const std::int64_t wanted = App().AddressSet->GetBookmark();
    // A second cursor on the same table leaves AddressSet where it stands and owes nothing to
    // AddressPos, so it can check the counter the commands keep.
    auto walk = App().BookDb->OpenTable("Daten");
    walk->SetIndex("IZuname");
    if (walk->RecordCount() == 0) return 0;
    int place = 1;
    // Records are told apart by bookmark, not by surname, because surnames may be equal or null.
    // The place goes up together with the cursor, so a match on the third record gives 3.
    for (walk->MoveFirst(); !walk->AtEnd(); walk->MoveNext(), ++place) {
        if (walk->GetBookmark() == wanted) return place;
    }
    // The current record is not in the walk at all. No valid AddressPos is negative, so a
    // comparison with it fails.
    return -1;
}

// Takes the address table away from under the open book (every write to it fails) and puts it
// back. The names are quoted: a server would keep an unquoted name in lower case only, and the
// open cursors name the table exactly.
void HideAddressTable(bool hide) {
    // Calls go in pairs, true and then false: a second hide in a row would find no "Daten" to
    // rename. PlaceByWalk opens "Daten" by name and therefore needs the table back first.
    App().BookDb->ExecuteSql(hide ? R"(ALTER TABLE "Daten" RENAME TO "Weg")"
                                  : R"(ALTER TABLE "Weg" RENAME TO "Daten")");
}

// Longer than the Zuname column takes; both tooLongSurname tests use it to see what happens to the
// one value that does not fit.
const QString kSixty = QString(60, QChar('x'));

}  // namespace

// QtTest runs the private slots in the order of their declaration and calls init and cleanup
// around each one, and around each data row too. The tests can therefore count messages from zero
// and need no particular order among themselves.
class EntryTest : public QObject {
    Q_OBJECT

private slots:
    // The environment has to exist before a window is shown. The main window is made visible here
    // because the tests judge a command by whether it hides that window and brings it back.
    void init() {
        env_ = std::make_unique<TestEnv>();
        MainForm()->show();
    }
    // The record windows go first, while the environment they were used with still exists.
    void cleanup() {
        DestroyRecordWindows();
        env_.reset();
    }

    void windowsHaveTheirLayout();
    void commandsWithoutBookDoNothing();
    void newEntryAllEmptyIsStored();
    void weiterThreeTimesThenAbbrechen();
    void weiterOnceThenBeendenStoresAnEmptySecond();
    void photoDoesNotCarryOver();
    void abbrechenInEmptyBook();
    void tooLongSurnameInNewEntry();
    void failedStoreKeepsWindowAndCanBeRetried();
    void failedAddNewShowsMainAgain();
    void changeWeiterFollowsThePosition();
    void changeAbbrechenKeepsWhatWeiterStored();
    void changeStoresResolvedPhotoPath();
    void tooLongSurnameInChange();
    void positionFollowsChangedSurname_data();
    void positionFollowsChangedSurname();
    void weiterAfterMoveToTheEnd();
    void failedChangeLeavesNothingPending();
    void changeInEmptyBook();
    void deleteAnsweredNo();
    void deleteAnsweredYes();
    void deleteTheOnlyAddress();
    void deleteInEmptyBook();

private:
    // The file is written before it is opened. Afterwards the cursor stands on the first address
    // in surname order with AddressPos 1, or 0 for an empty book; tests that start elsewhere move
    // both on themselves.
    void Book(const std::vector<FixtureAddress>& addresses) {
        const QString path = env_->Path(BookFile("test"));
        MakeBook(path, addresses);
        OpenTestBook(path);
    }
    std::unique_ptr<TestEnv> env_;
};

void EntryTest::windowsHaveTheirLayout() {
    CreateRecordWindows();
    frmAdd* add = AddForm();
    frmEdit* edit = EditForm();
    QCOMPARE(add->windowTitle(), QString("Quorvane (Neue Eingabe)"));
    QCOMPARE(edit->windowTitle(), QString("Quorvane (Adresse ändern)"));
    QVERIFY(!add->isVisible());
    QVERIFY(!edit->isVisible());
    // The heights differ by 4992 - 4752 = 240 twips, the strip the name box takes up in the entry
    // window.
    QCOMPARE(add->size(), QSize(Tw(7308), Tw(4992)));
    QCOMPARE(edit->size(), QSize(Tw(7308), Tw(4752)));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(add->minimumSize(), add->maximumSize());
    for (QWidget* w : {static_cast<QWidget*>(add), static_cast<QWidget*>(edit)}) {
        QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowSystemMenuHint));
        QCOMPARE(w->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    }
    // The change window is the entry window moved up by 240 twips.
    QCOMPARE(Ctl<QWidget>(add, "txtZuname")->geometry(), TwRect(1440, 360, 1900, 288));
    // The top edge goes from 360 to 120, the 240 twips of the shift, while left edge, width and
    // height stay the same.
    QCOMPARE(Ctl<QWidget>(edit, "txtZuname")->geometry(), TwRect(1440, 120, 1900, 288));
    QCOMPARE(Ctl<QWidget>(add, "txtOrt")->geometry(), TwRect(5520, 1440, 1692, 288));
    QCOMPARE(Ctl<QWidget>(add, "txtHinweis")->geometry(), TwRect(1440, 3600, 5772, 1030));
    QCOMPARE(Ctl<QWidget>(add, "cmdFotoAuswaehlen")->geometry(), TwRect(3600, 1800, 3612, 288));
    QCOMPARE(Ctl<QWidget>(add, "fraGeschlecht")->geometry(), TwRect(6240, 240, 972, 1116));
    // The frame moves by the same 240 but is also 24 twips lower in height, 1092 against 1116, so
    // it is checked on its own.
    QCOMPARE(Ctl<QWidget>(edit, "fraGeschlecht")->geometry(), TwRect(6240, 0, 972, 1092));
    QCOMPARE(Ctl<QWidget>(add, "cmdFertig")->geometry(), TwRect(5760, 4704, 1500, 252));
    // This button moves by 4704 - 4440 = 264 twips, not 240, and in the change window it stands 24
    // twips above cmdNaechster. The positions of the buttons cannot be worked out from the shift
    // alone.
    QCOMPARE(Ctl<QWidget>(edit, "cmdFertig")->geometry(), TwRect(5760, 4440, 1500, 252));
    QCOMPARE(Ctl<QWidget>(edit, "cmdNaechster")->geometry(), TwRect(4200, 4464, 1500, 252));
    QCOMPARE(Ctl<QPushButton>(add, "cmdAbbrechen")->text(), QString("Abbrechen"));
    QCOMPARE(Ctl<QPushButton>(add, "cmdNaechster")->text(), QString("Weiter"));
    QCOMPARE(Ctl<QPushButton>(add, "cmdFertig")->text(), QString("Beenden"));
    QVERIFY(Ctl<QRadioButton>(add, "optGeschlecht0")->isChecked());
    QCOMPARE(Ctl<QRadioButton>(add, "optGeschlecht2")->text(), QString("Firma"));
    // Only the entry window has the name box, ticked at first, with its bracket labels.
    QVERIFY(add->NameCheck()->isChecked());
    // The two label names differ in letter case only, so they must be looked up with case
    // respected.
    QCOMPARE(Ctl<QLabel>(add, "lblABC")->text(), QString("ABC"));
    QCOMPARE(Ctl<QLabel>(add, "lblAbc")->text(), QString("Abc"));
    // Ctl gives null for a control the window does not have. Type and Text build on the same
    // answer when they try one kind of field after the other.
    QVERIFY(!Ctl<QWidget>(edit, "chkName"));
    // Labels stand right-aligned just left of their fields and are not cut.
    auto* label = Ctl<QLabel>(add, "lblTelPrivat");
    QCOMPARE(label->text(), QString("Telefon (privat)"));
    // QRect::right() is the last pixel inside the label, so a label that touches its field still
    // passes: x 0 and width 100 give 99, against a field at 100.
    QVERIFY(label->geometry().right() < Ctl<QWidget>(add, "txtTelPrivat")->x());
    // A label at least as wide as its size hint shows its whole text. As it ends at the field, a
    // longer text grows to the left, and the next check sees that it does not leave the window.
    QVERIFY(label->width() >= label->sizeHint().width());
    QVERIFY(label->x() >= 0);

    // No way out but the buttons.
    add->show();
    // close() returns false when the window refuses the close event, which also covers ways of
    // closing that need no title bar button.
    QVERIFY(!add->close());
    QVERIFY(add->isVisible());

    // The note holds at most 255 characters.
    auto* note = Ctl<QPlainTextEdit>(add, "txtHinweis");
    // The limit holds for text set by the program as well as for typing: of 300 characters the
    // first 255 stay and no message is needed.
    note->setPlainText(QString(300, QChar('n')));
    QCOMPARE(note->toPlainText().size(), 255);
}

// With no book open each command returns before it hides the main window or asks anything, so even
// the delete question does not appear.
void EntryTest::commandsWithoutBookDoNothing() {
    NewEntryCommand();
    ChangeEntryCommand();
    DeleteEntryCommand();
    QVERIFY(MainForm()->isVisible());
    QVERIFY(!AddForm()->isVisible());
    QVERIFY(!EditForm()->isVisible());
    QVERIFY(Scripted().messages.empty());
}

void EntryTest::newEntryAllEmptyIsStored() {
    Book({Named("Meier"), Named("Abel")});
    NewEntryCommand();
    QVERIFY(!MainForm()->isVisible());
    QVERIFY(AddForm()->isVisible());
    QVERIFY(App().AddressSet->EditPending());
    // focusWidget() of the window names the child that has or will get the focus, so this works
    // even if the window is not the active one.
    QCOMPARE(AddForm()->focusWidget(), Ctl<QWidget>(AddForm(), "txtZuname"));
    Press(AddForm(), "cmdFertig");

    QVERIFY(MainForm()->isVisible());
    QVERIFY(!AddForm()->isVisible());
    QVERIFY(!App().AddressSet->EditPending());
    QCOMPARE(App().AddressCount, 3);
    // The new address has an empty surname, which sorts before "Abel", so the first place is also
    // the place of the new record.
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(PlaceByWalk(), 1);
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(3));
    // AllRows lists in the order of storing, not by surname: Meier, Abel, then the new address at
    // index 2.
    const Row& added = rows[2];
    for (const char* column : {"Vorname", "Zuname", "Titel", "Firma", "Abteilung", "Position",
                               "Straße", "PLZ", "Ort", "Land", "TelefonPrivat", "TelefonDienst",
                               "Fax", "EMail", "URL", "Kennung", "Hinweis", "FotoFile"}) {
        QVERIFY2(added.at(column) == qv::Value(""), column);  // empty text, not null
    }
    QCOMPARE(added.at("Geschlecht").ToInt(-1), 0);
    QVERIFY(added.at("IDNo").ToInt() > 0);
}

// Each "Weiter" stores one address and at once begins the next, so a pending record exists when
// "Abbrechen" comes. Only that fourth one, "Dora", is dropped; the three stored before it stay.
void EntryTest::weiterThreeTimesThenAbbrechen() {
    Book({});
    NewEntryCommand();
    for (const char* name : {"Cäsar", "Adam", "Berta"}) {
        Type(AddForm(), "txtZuname", name);
        Type(AddForm(), "txtOrt", "Graz");
        Ctl<QRadioButton>(AddForm(), "optGeschlecht1")->setChecked(true);
        Press(AddForm(), "cmdNaechster");
        // Stored, the window emptied for the next one, which is pending.
        QVERIFY(AddForm()->isVisible());
        QCOMPARE(Text(AddForm(), "txtZuname"), QString());
        QCOMPARE(Text(AddForm(), "txtOrt"), QString());
        // The gender goes back to the first option as well, which is why the loop has to choose
        // option 1 again for every name.
        QVERIFY(Ctl<QRadioButton>(AddForm(), "optGeschlecht0")->isChecked());
        QVERIFY(App().AddressSet->EditPending());
    }
    QCOMPARE(App().AddressCount, 3);
    Type(AddForm(), "txtZuname", "Dora");
    Press(AddForm(), "cmdAbbrechen");

    QVERIFY(MainForm()->isVisible());
    QVERIFY(!AddForm()->isVisible());
    QVERIFY(!App().AddressSet->EditPending());
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(Q(rows[0].at("Zuname").ToText()), QString("Cäsar"));
    QCOMPARE(rows[1].at("Geschlecht").ToInt(), 1);
    QCOMPARE(App().AddressCount, 3);
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(CurrentZuname(), QString("Adam"));  // the first in surname order
}

// "Beenden" stores whatever is pending, even untouched fields. After "Weiter" that is an empty
// address, so the book grows from one to three: Zorn, Yilmaz and the empty one.
void EntryTest::weiterOnceThenBeendenStoresAnEmptySecond() {
    Book({Named("Zorn")});
    NewEntryCommand();
    Type(AddForm(), "txtZuname", "Yilmaz");
    Type(AddForm(), "txtHinweis", "Zeile 1\nZeile 2");
    Press(AddForm(), "cmdNaechster");
    Press(AddForm(), "cmdFertig");
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(Q(rows[1].at("Zuname").ToText()), QString("Yilmaz"));
    QCOMPARE(Q(rows[1].at("Hinweis").ToText()), QString("Zeile 1\nZeile 2"));
    QVERIFY(rows[2].at("Zuname") == qv::Value(""));
    QVERIFY(rows[2].at("Hinweis") == qv::Value(""));
    QCOMPARE(App().AddressCount, 3);
    QCOMPARE(App().AddressPos, 1);
    // The empty surname sorts ahead of Yilmaz and Zorn. A null and an empty QString compare equal,
    // so the difference from a null column is checked on rows[2] above instead.
    QCOMPARE(CurrentZuname(), QString());
}

// The chosen path lives in App().PhotoFile, outside the window's controls, so emptying the fields
// does not clear it. "Weiter" has to reset it, or the second address would be stored with the
// photo of the first.
void EntryTest::photoDoesNotCarryOver() {
    Book({});
    NewEntryCommand();
    Type(AddForm(), "txtZuname", "Mit Foto");
    // The answer of the file dialog must be queued before the button is pressed, because the
    // dialog is answered during the click.
    Scripted().QueueFile(QString("/data/fotos/hans.bmp"));
    Press(AddForm(), "cmdFotoAuswaehlen");
    QCOMPARE(App().PhotoFile, QString("/data/fotos/hans.bmp"));
    Press(AddForm(), "cmdNaechster");
    QCOMPARE(App().PhotoFile, QString());
    Type(AddForm(), "txtZuname", "Ohne Foto");
    Press(AddForm(), "cmdFertig");
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(Q(rows[0].at("FotoFile").ToText()), QString("/data/fotos/hans.bmp"));
    QVERIFY(rows[1].at("FotoFile") == qv::Value(""));
}

void EntryTest::abbrechenInEmptyBook() {
    Book({});
    NewEntryCommand();
    Type(AddForm(), "txtZuname", "Niemand");
    Press(AddForm(), "cmdAbbrechen");
    QVERIFY(MainForm()->isVisible());
    QVERIFY(!App().AddressSet->EditPending());
    QCOMPARE(App().AddressCount, 0);
    // 0 stands for no current address; places count from 1.
    QCOMPARE(App().AddressPos, 0);
    QVERIFY(AllRows().empty());
}

// The value is not cut to fit: the column stays null while the rest of the record is stored, and
// the user gets no message. In the change window the old surname stays instead.
void EntryTest::tooLongSurnameInNewEntry() {
    Book({});
    NewEntryCommand();
    Type(AddForm(), "txtZuname", kSixty);
    Type(AddForm(), "txtVorname", "Eva");
    Type(AddForm(), "txtOrt", "Linz");
    Press(AddForm(), "cmdFertig");
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(1));
    QVERIFY(rows[0].at("Zuname").IsNull());  // this column alone is left out
    QCOMPARE(Q(rows[0].at("Vorname").ToText()), QString("Eva"));
    QCOMPARE(Q(rows[0].at("Ort").ToText()), QString("Linz"));
    QVERIFY(Scripted().messages.empty());
    QVERIFY(MainForm()->isVisible());
}

void EntryTest::failedStoreKeepsWindowAndCanBeRetried() {
    Book({Named("Abel")});
    NewEntryCommand();
    Type(AddForm(), "txtZuname", "Neu");
    // The table vanishes from under the window: the store fails.
    HideAddressTable(true);
    // The failure is told (a store must never vanish silently); Cancel keeps the window.
    Scripted().QueueAnswer(MsgAnswer::Retry);
    // Answers are used up in the order they were queued. Retry leads to a second failing try and a
    // second message, and Cancel then ends the loop.
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    Press(AddForm(), "cmdFertig");
    QVERIFY(AddForm()->isVisible());
    QVERIFY(!MainForm()->isVisible());
    QCOMPARE(Text(AddForm(), "txtZuname"), QString("Neu"));
    QCOMPARE(Scripted().messages.size(), std::size_t(2));  // the first try and the Retry
    for (const MessageRequest& m : Scripted().messages) {
        QVERIFY2(m.title.startsWith("I/O Fehler: "), qPrintable(m.title));
        QVERIFY(!m.text.isEmpty());
        QCOMPARE(m.buttons, MsgButtons::RetryCancel);
        QCOMPARE(m.icon, MsgIcon::Critical);
    }
    // The failed store leaves no record pending, yet the typed text stays in the window. The press
    // that succeeds later must therefore begin a new address itself before it stores.
    QVERIFY(!App().AddressSet->EditPending());
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    Press(AddForm(), "cmdNaechster");
    QCOMPARE(Scripted().messages.size(), std::size_t(3));
    QVERIFY(AddForm()->isVisible());
    QCOMPARE(Text(AddForm(), "txtZuname"), QString("Neu"));

    HideAddressTable(false);
    Press(AddForm(), "cmdFertig");
    QVERIFY(!AddForm()->isVisible());
    QVERIFY(MainForm()->isVisible());
    QVERIFY(!App().AddressSet->EditPending());
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(2));  // stored once
    QCOMPARE(Q(rows[1].at("Zuname").ToText()), QString("Neu"));
    QCOMPARE(App().AddressCount, 2);

    // A failed "Weiter", then "Abbrechen": back to the main window, nothing more stored.
    NewEntryCommand();
    Type(AddForm(), "txtZuname", "Verworfen");
    HideAddressTable(true);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    Press(AddForm(), "cmdNaechster");
    // The messages add up over the whole test: two from "Beenden" with Retry, one from the first
    // failed "Weiter", one from this one.
    QCOMPARE(Scripted().messages.size(), std::size_t(4));
    QCOMPARE(Scripted().messages.back().buttons, MsgButtons::RetryCancel);
    QVERIFY(AddForm()->isVisible());
    HideAddressTable(false);
    Press(AddForm(), "cmdAbbrechen");
    QVERIFY(MainForm()->isVisible());
    QVERIFY(!AddForm()->isVisible());
    QVERIFY(!App().AddressSet->EditPending());
    QCOMPARE(AllRows().size(), std::size_t(2));
    QCOMPARE(App().AddressCount, 2);
    QCOMPARE(App().AddressPos, 1);
}

void EntryTest::failedAddNewShowsMainAgain() {
    Book({Named("Abel")});
    // A cursor that cannot start a new address.
    App().AddressSet->CloseTable();
    // Beginning the new address fails before there is anything typed to keep, so the entry window
    // stays hidden and the message offers Ok alone, not Retry and Cancel.
    NewEntryCommand();
    QVERIFY(MainForm()->isVisible());
    QVERIFY(!AddForm()->isVisible());
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QVERIFY(m.title.startsWith("I/O Fehler: "));
    QVERIFY(!m.text.isEmpty());
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Critical);
}

void EntryTest::changeWeiterFollowsThePosition() {
    Book({Named("Adam"), Named("Berta"), Named("Cäsar")});
    // On the last address "Weiter" is disabled.
    App().AddressSet->MoveLast();
    // Moving the cursor directly does not touch AddressPos. Both have to be set together, since
    // the change window enables "Weiter" by comparing place and count.
    App().AddressPos = 3;
    ChangeEntryCommand();
    QVERIFY(EditForm()->isVisible());
    QVERIFY(!MainForm()->isVisible());
    QVERIFY(!Ctl<QPushButton>(EditForm(), "cmdNaechster")->isEnabled());
    QCOMPARE(Text(EditForm(), "txtZuname"), QString("Cäsar"));
    Press(EditForm(), "cmdAbbrechen");

    // On the second-last it is enabled, and after one "Weiter" it is not.
    App().AddressSet->MovePrevious();
    App().AddressPos = 2;
    ChangeEntryCommand();
    QVERIFY(Ctl<QPushButton>(EditForm(), "cmdNaechster")->isEnabled());
    QCOMPARE(Text(EditForm(), "txtZuname"), QString("Berta"));
    Type(EditForm(), "txtVorname", "Bea");
    Press(EditForm(), "cmdNaechster");
    QCOMPARE(App().AddressPos, 3);
    QVERIFY(!Ctl<QPushButton>(EditForm(), "cmdNaechster")->isEnabled());
    QCOMPARE(Text(EditForm(), "txtZuname"), QString("Cäsar"));
    // An empty first name here shows that "Bea" from the previous address was cleared when the
    // next one was loaded; the null column appears as empty text.
    QCOMPARE(Text(EditForm(), "txtVorname"), QString());
    Ctl<QRadioButton>(EditForm(), "optGeschlecht2")->setChecked(true);
    Press(EditForm(), "cmdFertig");

    QVERIFY(MainForm()->isVisible());
    QVERIFY(!EditForm()->isVisible());
    QCOMPARE(App().AddressPos, 3);
    QCOMPARE(PlaceByWalk(), 3);
    const auto rows = AllRows();
    QCOMPARE(Q(rows[1].at("Vorname").ToText()), QString("Bea"));
    QCOMPARE(rows[2].at("Geschlecht").ToInt(), 2);
    QVERIFY(rows[0].at("Vorname").IsNull());  // never shown in the change window
}

// "Abbrechen" drops the change of the address on show and stays on it, at place 2. A cancelled new
// entry goes back to place 1 instead.
void EntryTest::changeAbbrechenKeepsWhatWeiterStored() {
    Book({Named("Adam"), Named("Berta"), Named("Cäsar")});
    ChangeEntryCommand();
    Type(EditForm(), "txtOrt", "Wien");
    Press(EditForm(), "cmdNaechster");
    Type(EditForm(), "txtOrt", "Salzburg");
    Press(EditForm(), "cmdAbbrechen");
    QVERIFY(MainForm()->isVisible());
    QCOMPARE(App().AddressPos, 2);
    QCOMPARE(CurrentZuname(), QString("Berta"));
    QVERIFY(!App().AddressSet->EditPending());
    const auto rows = AllRows();
    QCOMPARE(Q(rows[0].at("Ort").ToText()), QString("Wien"));
    QVERIFY(rows[1].at("Ort").IsNull());
}

// The relative path is resolved against LastDir when the address is loaded. "Beenden" then writes
// the full path back although the user changed nothing.
void EntryTest::changeStoresResolvedPhotoPath() {
    Book({{{"Zuname", "Hans"}, {"FotoFile", "./hans.bmp"}, {"Geschlecht", 1}}});
    ChangeEntryCommand();
    QCOMPARE(App().PhotoFile, App().LastDir + "/hans.bmp");
    QVERIFY(Ctl<QRadioButton>(EditForm(), "optGeschlecht1")->isChecked());
    Press(EditForm(), "cmdFertig");
    const auto rows = AllRows();
    QCOMPARE(Q(rows[0].at("FotoFile").ToText()), App().LastDir + "/hans.bmp");
    QCOMPARE(rows[0].at("Geschlecht").ToInt(), 1);
}

void EntryTest::tooLongSurnameInChange() {
    Book({{{"Zuname", "Alt"}, {"Ort", "Wels"}}});
    ChangeEntryCommand();
    Type(EditForm(), "txtZuname", kSixty);
    Type(EditForm(), "txtOrt", "Steyr");
    Press(EditForm(), "cmdFertig");
    QVERIFY(MainForm()->isVisible());
    QVERIFY(Scripted().messages.empty());
    const auto rows = AllRows();
    QCOMPARE(Q(rows[0].at("Zuname").ToText()), QString("Alt"));
    QCOMPARE(Q(rows[0].at("Ort").ToText()), QString("Steyr"));
}

void EntryTest::positionFollowsChangedSurname_data() {
    QTest::addColumn<int>("from");  // place of the changed address
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("viaWeiter");
    QTest::addColumn<int>("expectedPos");  // after the command
    QTest::addColumn<QString>("shown");    // surname of the current address then

    // Order before: (null) Bauer Fischer Huber Kraus Weber; record numbers 3 5 1 4 6 2
    QTest::newRow("to the end") << 3 << "Zander" << false << 6 << "Zander";
    // Kraus leaves place 5 and becomes Adler, behind the null surname and before Bauer, hence
    // place 2.
    QTest::newRow("to the front") << 5 << "Adler" << false << 2 << "Adler";
    QTest::newRow("empty after null") << 4 << "" << false << 2 << "";
    // The order ignores case, so "BAUER" and "Bauer" are equal keys and the record number decides.
    // Weber is record 2 and Bauer record 5, so the changed one comes first, at place 2.
    QTest::newRow("equal key, earlier record") << 6 << "BAUER" << false << 2 << "BAUER";
    // Kraus is record 6, after Bauer's 5, so with the equal key it comes second, at place 3.
    QTest::newRow("equal key, later record") << 5 << "BAUER" << false << 3 << "BAUER";
    QTest::newRow("unchanged place") << 4 << "Hofer" << false << 4 << "Hofer";
    // Adler is stored at place 2, and "Weiter" steps on from there to Bauer at 3, not from the old
    // place 5.
    QTest::newRow("weiter steps on from new place") << 5 << "Adler" << true << 3 << "Bauer";
    // The null surname at place 1 becomes Gans. The order is now Bauer, Fischer, Gans, Huber, so
    // Gans is at 3 and the step leads to Huber at 4.
    QTest::newRow("weiter from null surname") << 1 << "Gans" << true << 4 << "Huber";
}

void EntryTest::positionFollowsChangedSurname() {
    QFETCH(int, from);
    QFETCH(QString, newName);
    QFETCH(bool, viaWeiter);
    QFETCH(int, expectedPos);
    QFETCH(QString, shown);
    Book({Named("Fischer"),
          Named("Weber"),
          {{"Vorname", "Ohne"}},
          Named("Huber"),
          Named("Bauer"),
          Named("Kraus")});
    // The book opens on place 1, so place 4 takes three steps.
    for (int i = 1; i < from; ++i) App().AddressSet->MoveNext();
    App().AddressPos = from;
    ChangeEntryCommand();
    Type(EditForm(), "txtZuname", newName);
    Press(EditForm(), viaWeiter ? "cmdNaechster" : "cmdFertig");
    QCOMPARE(App().AddressCount, 6);
    QCOMPARE(App().AddressPos, expectedPos);
    QCOMPARE(PlaceByWalk(), expectedPos);
    QCOMPARE(CurrentZuname(), shown);
    if (viaWeiter) QCOMPARE(Text(EditForm(), "txtZuname"), shown);
}

// Adam becomes Zeller and moves from place 1 to 3. "Weiter" was enabled when pressed, but after
// storing the place equals the count, so the window stays on the same address.
void EntryTest::weiterAfterMoveToTheEnd() {
    Book({Named("Adam"), Named("Berta"), Named("Cäsar")});
    ChangeEntryCommand();
    QVERIFY(Ctl<QPushButton>(EditForm(), "cmdNaechster")->isEnabled());
    Type(EditForm(), "txtZuname", "Zeller");
    Press(EditForm(), "cmdNaechster");
    // Stored; it is now the last address, so there is nothing to step on to.
    QCOMPARE(App().AddressPos, 3);
    QCOMPARE(PlaceByWalk(), 3);
    QVERIFY(!Ctl<QPushButton>(EditForm(), "cmdNaechster")->isEnabled());
    QCOMPARE(Text(EditForm(), "txtZuname"), QString("Zeller"));
    Press(EditForm(), "cmdFertig");
    QCOMPARE(App().AddressPos, 3);
    QCOMPARE(CurrentZuname(), QString("Zeller"));
}

void EntryTest::failedChangeLeavesNothingPending() {
    Book({Named("Abel")});
    ChangeEntryCommand();
    Type(EditForm(), "txtZuname", "Neu");
    HideAddressTable(true);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    Press(EditForm(), "cmdFertig");
    QCOMPARE(Scripted().messages.size(), std::size_t(1));  // told, with Retry and Cancel
    QCOMPARE(Scripted().messages[0].buttons, MsgButtons::RetryCancel);
    QVERIFY(EditForm()->isVisible());
    QVERIFY(!App().AddressSet->EditPending());
    QCOMPARE(Text(EditForm(), "txtZuname"), QString("Neu"));
    HideAddressTable(false);
    Press(EditForm(), "cmdAbbrechen");
    QVERIFY(MainForm()->isVisible());
    QVERIFY(!EditForm()->isVisible());
    // The stored surname is untouched by the failed try, and "Abbrechen" does not try again.
    QCOMPARE(Q(AllRows()[0].at("Zuname").ToText()), QString("Abel"));
}

void EntryTest::changeInEmptyBook() {
    Book({});
    ChangeEntryCommand();
    QVERIFY(EditForm()->isVisible());
    QVERIFY(!Ctl<QPushButton>(EditForm(), "cmdNaechster")->isEnabled());
    QCOMPARE(Text(EditForm(), "txtZuname"), QString());
    Type(EditForm(), "txtZuname", "Irgendwer");
    // Unlike the entry window, the change window does not create a record, so "Beenden" leaves it
    // open and "Abbrechen" is the way back.
    Press(EditForm(), "cmdFertig");
    QVERIFY(EditForm()->isVisible());  // nothing to store into
    QVERIFY(AllRows().empty());
    Press(EditForm(), "cmdAbbrechen");
    QVERIFY(MainForm()->isVisible());
    QCOMPARE(App().AddressPos, 0);
    QCOMPARE(App().AddressCount, 0);
}

void EntryTest::deleteAnsweredNo() {
    Book({Named("Adam"), Named("Berta")});
    App().AddressSet->MoveNext();
    App().AddressPos = 2;
    Scripted().QueueAnswer(MsgAnswer::No);
    DeleteEntryCommand();
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QString("Wollen Sie wirklich diese Adresse löschen?"));
    QCOMPARE(m.title, QString("Adresse löschen"));
    QCOMPARE(m.buttons, MsgButtons::YesNo);
    QCOMPARE(m.icon, MsgIcon::Critical);
    // No is the default, so pressing Return by habit deletes nothing.
    QCOMPARE(m.defaultButton, MsgAnswer::No);
    QCOMPARE(AllRows().size(), std::size_t(2));
    QCOMPARE(App().AddressPos, 2);
    QCOMPARE(CurrentZuname(), QString("Berta"));
}

void EntryTest::deleteAnsweredYes() {
    Book({Named("Adam"), Named("Berta"), Named("Cäsar")});
    App().AddressSet->MoveNext();
    App().AddressPos = 2;
    Scripted().QueueAnswer(MsgAnswer::Yes);
    DeleteEntryCommand();
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(Q(rows[1].at("Zuname").ToText()), QString("Cäsar"));
    QCOMPARE(App().AddressCount, 2);
    // After a deletion the cursor goes to the first address, not to the neighbour: Berta was at 2,
    // and Adam at 1 is current, although Cäsar has moved up to 2.
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(CurrentZuname(), QString("Adam"));
}

void EntryTest::deleteTheOnlyAddress() {
    Book({Named("Allein")});
    Scripted().QueueAnswer(MsgAnswer::Yes);
    DeleteEntryCommand();
    QVERIFY(AllRows().empty());
    QCOMPARE(App().AddressCount, 0);
    QCOMPARE(App().AddressPos, 0);
    QVERIFY(!App().AddressSet->HasCurrent());
}

// The question comes before the check for a current address, so even a Yes has nothing to delete
// and both numbers stay at 0.
void EntryTest::deleteInEmptyBook() {
    Book({});
    Scripted().QueueAnswer(MsgAnswer::Yes);
    DeleteEntryCommand();
    QCOMPARE(Scripted().messages.size(), std::size_t(1));  // asked, then nothing
    QCOMPARE(App().AddressCount, 0);
    QCOMPARE(App().AddressPos, 0);
}

QV_MAIN_BOTH_ENGINES(EntryTest)
#include "entry_test.moc"
