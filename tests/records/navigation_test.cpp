// Navigation in the main window, the display of a record and the photo preview.
#include "records/Navigation.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QtTest>

#include "books/Books.h"
#include "records/Records.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "support/TestSupport.h"

namespace {

// The control is looked up by name on each call, so no widget pointer is kept from one test to the
// next.
QString Field(const char* name) { return Ctl<QLineEdit>(MainForm(), name)->text(); }
QString Info() { return Ctl<QLabel>(MainForm(), "lblInfo")->text(); }
QLabel* Image() { return Ctl<QLabel>(MainForm(), "imgFoto"); }
QPushButton* PhotoButton() { return Ctl<QPushButton>(MainForm(), "cmdFotoZeigen"); }
QCheckBox* PhotoCheck() { return Ctl<QCheckBox>(MainForm(), "chkFoto"); }
// Gives the index of the first checked button among optGeschlecht0 to optGeschlecht2. With none
// checked it gives -1, so a test that expects 0 fails instead of passing by chance.
int Gender() {
    for (int i = 0; i < 3; ++i) {
        // The name needs a variable of its own, because constData() points into the byte array and
        // must stay valid during the lookup.
        const QByteArray name = "optGeschlecht" + QByteArray::number(i);
        if (Ctl<QRadioButton>(MainForm(), name.constData())->isChecked()) return i;
    }
    return -1;
}

// The sixteen single-line fields. txtHinweis is not among them, since it is a QPlainTextEdit and
// Field() looks for a QLineEdit; tests read it separately.
const char* const kTextFields[] = {"txtVorname",   "txtZuname",   "txtTitel",     "txtFirma",
                                   "txtAbteilung", "txtPosition", "txtStrasse",   "txtPLZ",
                                   "txtOrt",       "txtLand",     "txtTelPrivat", "txtTelDienst",
                                   "txtFax",       "txtEMail",    "txtURL",       "txtKennung"};

// Writes the book file first and then opens it the way the program does, which also shows the
// first address. QVERIFY returns from this helper, not from the test that called it.
void Open(const QString& path, const std::vector<FixtureAddress>& addresses) {
    MakeBook(path, addresses);
    OpenBook(path, false);
    QVERIFY(App().BookOpen);
}

// What the window must show when there is no address. Gender has to be 0, not -1: the first button
// is checked even then. isHidden() asks about the label's own state, whereas isVisible() is false
// for any child of a window that is not on screen.
void ExpectEmptyDisplay() {
    for (const char* name : kTextFields) QCOMPARE(Field(name), QString());
    QCOMPARE(Ctl<QPlainTextEdit>(MainForm(), "txtHinweis")->toPlainText(), QString());
    QCOMPARE(Gender(), 0);
    QVERIFY(Image()->isHidden());
    QVERIFY(!PhotoButton()->isEnabled());
}

// Pressing all four navigation commands; how many beeped.
int BeepsOfAllFour() {
    // Counts from the current number of beeps, so the result holds even if the test has beeped
    // before. All four commands are refused only when the position is both the first and the last,
    // that is with no address or with one.
    const int before = Scripted().beeps;
    for (int code : {NavFirst, NavPrevious, NavNext, NavLast}) NavigateCommand(code);
    return Scripted().beeps - before;
}

// QImage::save() picks the format from the suffix of the path. An empty return value means that
// saving failed, and callers check it before they put the path into a book.
QString MakePicture(const QString& path, int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    if (!picture.save(path)) return QString();
    return path;
}

// Five surnames inserted out of order; shown in case-blind surname order.
const std::vector<FixtureAddress> kFive = {{{"Zuname", "Zander"}},
                                           {{"Zuname", "becker"}},
                                           {{"Zuname", "Müller"}},
                                           {{"Zuname", "Adam"}},
                                           {{"Zuname", "meier"}}};
// Ordering by plain character codes would put both lower-case names behind Zander. Case-blind,
// becker comes second, and meier stands before Müller because e sorts before ü.
const QStringList kFiveOrder = {"Adam", "becker", "meier", "Müller", "Zander"};

}  // namespace

// Tests that use the window or App() create a TestEnv before touching either. They compare beeps
// and messages with absolute numbers, so they rely on a new environment starting both at zero.
class NavigationTest : public QObject {
    Q_OBJECT
private slots:
    void emptyBook();
    void oneAddress();
    void walksInSurnameOrderAndBeepsAtBothEnds();
    void lastFromTheMiddle();
    void fillsEveryField();
    void nullAndEmptyShowTheSame();
    void badParameter();
    void nothingHappensWithoutABook();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row, so the two names must stay in step.
    void resolvePhotoPath_data();
    void resolvePhotoPath();
    void fitExamples_data();
    void fitExamples();
    void previewOfBitmaps_data();
    void previewOfBitmaps();
    void previewHiddenButButtonEnabled();
    void relativePhotoPathFromTheBook();
    void countFollowsChangesMadeElsewhere();
};

void NavigationTest::emptyBook() {
    TestEnv env;
    Open(env.Path(BookFile("Leer")), {});
    // A number that is not negative carries a blank where a minus would stand, hence two blanks
    // before the 0. The position is 0 here, not 1, because there is nothing to stand on.
    QCOMPARE(Info(), QStringLiteral("Adresse:  0 aus  0"));
    QCOMPARE(Ctl<QLabel>(MainForm(), "lblInfo")->palette().color(QPalette::WindowText),
             QColor(0, 0, 255));
    ExpectEmptyDisplay();
    // With no address each command is refused with one beep, and neither position nor label may
    // change.
    QCOMPARE(BeepsOfAllFour(), 4);
    QCOMPARE(App().AddressPos, 0);
    QCOMPARE(Info(), QStringLiteral("Adresse:  0 aus  0"));
}

// Position 1 of 1 is both ends at once, so all four commands beep and the address stays on
// display.
void NavigationTest::oneAddress() {
    TestEnv env;
    Open(env.Path(BookFile("Eins")), {{{"Zuname", "Einzig"}, {"Geschlecht", 1}}});
    QCOMPARE(Info(), QStringLiteral("Adresse:  1 aus  1"));
    QCOMPARE(Field("txtZuname"), QStringLiteral("Einzig"));
    QCOMPARE(Gender(), 1);
    QCOMPARE(BeepsOfAllFour(), 4);
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(Field("txtZuname"), QStringLiteral("Einzig"));
}

// Beeps are counted over the whole walk: two at the start, two more at the end, and none for the
// moves that succeed.
void NavigationTest::walksInSurnameOrderAndBeepsAtBothEnds() {
    TestEnv env;
    Open(env.Path(BookFile("Fuenf")), kFive);
    // Opening the book already shows the first address in sort order, although Adam was inserted
    // fourth.
    QCOMPARE(Field("txtZuname"), kFiveOrder[0]);
    // On the first address, "first" and "previous" beep.
    NavigateCommand(NavFirst);
    NavigateCommand(NavPrevious);
    QCOMPARE(Scripted().beeps, 2);
    QCOMPARE(App().AddressPos, 1);

    // The list counts from 0 and the position from 1: i = 1 leads to position 2 and becker, i = 4
    // to position 5 and Zander.
    for (int i = 1; i < 5; ++i) {
        NavigateCommand(NavNext);
        QCOMPARE(App().AddressPos, i + 1);
        QCOMPARE(Field("txtZuname"), kFiveOrder[i]);
        QCOMPARE(Info(), QStringLiteral("Adresse:  %1 aus  5").arg(i + 1));
    }
    // On the last, "next" and "last" beep and nothing moves.
    NavigateCommand(NavNext);
    NavigateCommand(NavLast);
    // The two beeps from the start are included in this total.
    QCOMPARE(Scripted().beeps, 4);
    QCOMPARE(Field("txtZuname"), QStringLiteral("Zander"));

    // One step back from Zander at 5 gives Müller at 4, which shows that the refused commands did
    // not push the cursor past the end.
    NavigateCommand(NavPrevious);
    QCOMPARE(App().AddressPos, 4);
    QCOMPARE(Field("txtZuname"), QStringLiteral("Müller"));
    NavigateCommand(NavFirst);
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(Field("txtZuname"), QStringLiteral("Adam"));
    QCOMPARE(Info(), QStringLiteral("Adresse:  1 aus  5"));
    QCOMPARE(Scripted().beeps, 4);
}

// Jumps from 2 to 5 in one command. The position has to be right without passing through 3 and 4,
// and a jump that succeeds does not beep.
void NavigationTest::lastFromTheMiddle() {
    TestEnv env;
    Open(env.Path(BookFile("Fuenf")), kFive);
    NavigateCommand(NavNext);
    QCOMPARE(App().AddressPos, 2);
    NavigateCommand(NavLast);
    QCOMPARE(App().AddressPos, 5);
    QCOMPARE(Field("txtZuname"), QStringLiteral("Zander"));
    QCOMPARE(Info(), QStringLiteral("Adresse:  5 aus  5"));
    QCOMPARE(Scripted().beeps, 0);
}

void NavigationTest::fillsEveryField() {
    TestEnv env;
    // The picture must exist before the book is opened, because opening shows the first address
    // together with its preview.
    const QString photo = MakePicture(env.Path("foto.bmp"), 50, 42);
    QVERIFY(!photo.isEmpty());
    // Each text is different, so two fields swapped in the display would be noticed. The umlauts
    // and the ß also check that text survives the way into the database and back, in a column name
    // (Straße) as well as in values.
    FixtureAddress full = {{"Vorname", "Grete"},
                           {"Zuname", "Öztürk"},
                           {"Geschlecht", 2},
                           {"Titel", "Dr."},
                           {"Firma", "Bäckerei Öztürk"},
                           {"Abteilung", "Verkauf"},
                           {"Position", "Leitung"},
                           {"Straße", "Hauptstraße 5"},
                           {"PLZ", "A-1010"},
                           {"Ort", "Wien"},
                           {"Land", "Österreich"},
                           {"TelefonPrivat", "01 234"},
                           {"TelefonDienst", "01 567"},
                           {"Fax", "01 890"},
                           {"EMail", "grete@example.at"},
                           {"URL", "www.example.at"},
                           {"Kennung", "K-7"},
                           {"Hinweis", "Zeile eins\r\nZeile zwei"},
                           {"FotoFile", S(photo)}};
    Open(env.Path(BookFile("Voll")), {full});
    // Pairs control names with texts. They do not follow the column names exactly: Straße appears
    // in txtStrasse and TelefonPrivat in txtTelPrivat.
    const std::pair<const char*, const char*> expected[] = {{"txtVorname", "Grete"},
                                                            {"txtZuname", "Öztürk"},
                                                            {"txtTitel", "Dr."},
                                                            {"txtFirma", "Bäckerei Öztürk"},
                                                            {"txtAbteilung", "Verkauf"},
                                                            {"txtPosition", "Leitung"},
                                                            {"txtStrasse", "Hauptstraße 5"},
                                                            {"txtPLZ", "A-1010"},
                                                            {"txtOrt", "Wien"},
                                                            {"txtLand", "Österreich"},
                                                            {"txtTelPrivat", "01 234"},
                                                            {"txtTelDienst", "01 567"},
                                                            {"txtFax", "01 890"},
                                                            {"txtEMail", "grete@example.at"},
                                                            {"txtURL", "www.example.at"},
                                                            {"txtKennung", "K-7"}};
    for (const auto& [control, text] : expected) QCOMPARE(Field(control), QString::fromUtf8(text));
    // Stored with CR and LF, but toPlainText() gives a single line feed for each line break, so
    // the expected text differs from the stored one.
    QCOMPARE(Ctl<QPlainTextEdit>(MainForm(), "txtHinweis")->toPlainText(),
             QStringLiteral("Zeile eins\nZeile zwei"));
    QCOMPARE(Gender(), 2);
    // The path is set and the picture can be loaded, so both the button and the preview are on.
    // This relies on chkFoto being checked without the test doing it.
    QVERIFY(PhotoButton()->isEnabled());
    QVERIFY(!Image()->isHidden());
}

void NavigationTest::nullAndEmptyShowTheSame() {
    TestEnv env;
    // First: every column null. Second: every text empty, Geschlecht 1 (then back to null).
    FixtureAddress empty = {{"Zuname", "b"}, {"Geschlecht", 1}};
    // The seventeen columns besides Zuname and Geschlecht, which already have values above. Zuname
    // must differ between the two addresses, since it decides which one comes first.
    for (const char* column : {"Vorname", "Titel", "Firma", "Abteilung", "Position", "Straße",
                               "PLZ", "Ort", "Land", "TelefonPrivat", "TelefonDienst", "Fax",
                               "EMail", "URL", "Kennung", "Hinweis", "FotoFile"}) {
        empty[column] = "";
    }
    Open(env.Path(BookFile("Leer")), {{{"Zuname", "a"}}, empty});
    QCOMPARE(Field("txtZuname"), QStringLiteral("a"));
    for (const char* name : kTextFields) {
        if (QByteArray(name) != "txtZuname") QCOMPARE(Field(name), QString());
    }
    // A null Geschlecht shows as 0, the same as in an empty book.
    QCOMPARE(Gender(), 0);
    QVERIFY(!PhotoButton()->isEnabled());
    NavigateCommand(NavNext);
    QCOMPARE(Field("txtZuname"), QStringLiteral("b"));
    QCOMPARE(Gender(), 1);
    for (const char* name : kTextFields) {
        if (QByteArray(name) != "txtZuname") QCOMPARE(Field(name), QString());
    }
    QVERIFY(!PhotoButton()->isEnabled());
    QVERIFY(Image()->isHidden());
    // Going back from Geschlecht 1 to null must reset the buttons to 0. A display that skipped
    // null values would leave the choice of the previous address standing.
    NavigateCommand(NavFirst);
    QCOMPARE(Gender(), 0);
}

void NavigationTest::badParameter() {
    TestEnv env;
    Open(env.Path(BookFile("Fuenf")), kFive);
    // Steps to the second address first, so that a wrong move in either direction would change the
    // surname.
    NavigateCommand(NavNext);
    GotoRecord(105);
    QCOMPARE(int(Scripted().messages.size()), 1);
    // This reference is used only until the next GotoRecord(), which adds a message and may move
    // the stored ones in memory.
    const MessageRequest& m = Scripted().messages[0];
    QCOMPARE(m.text, QStringLiteral("Error in Module1(GotoRecord)"));
    // The title carries the rejected value, with the blank for the sign: two blanks before 105,
    // but one before -1 further down.
    QCOMPARE(m.title, QStringLiteral("Bad Parameter:  105"));
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Critical);
    // The cursor did not move.
    QCOMPARE(App().AddressSet->GetField("Zuname").ToText(), std::string("becker"));
    GotoRecord(-1);
    QCOMPARE(Scripted().messages.back().title, QStringLiteral("Bad Parameter: -1"));
    QCOMPARE(App().AddressSet->GetField("Zuname").ToText(), std::string("becker"));
    // The position in App() must agree with the cursor, so it too stays at 2 after both rejected
    // calls.
    QCOMPARE(App().AddressPos, 2);
}

// The label gets a text that the program would not write itself, so any refresh would show. Even
// 105, which gives an error message when a book is open, is silently ignored here.
void NavigationTest::nothingHappensWithoutABook() {
    TestEnv env;
    Ctl<QLabel>(MainForm(), "lblInfo")->setText("unverändert");
    GotoRecord(105);
    NavigateCommand(NavNext);
    ShowRecord();
    QVERIFY(Scripted().messages.empty());
    QCOMPARE(Scripted().beeps, 0);
    QCOMPARE(Info(), QStringLiteral("unverändert"));
}

// A leading dot is replaced by LastDir and the rest is appended as it stands: ./hans.bmp loses its
// dot and becomes /data/adr/ plus /hans.bmp, with both slashes kept.
void NavigationTest::resolvePhotoPath_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("dot slash") << "./hans.bmp"
                               << "/data/adr//hans.bmp";
    QTest::newRow("dot name") << ".hans.bmp"
                              << "/data/adr/hans.bmp";
    // Just the first dot is taken away; the second remains in the result.
    QTest::newRow("two dots") << "../bilder/x.bmp"
                              << "/data/adr/./bilder/x.bmp";
    QTest::newRow("absolute") << "/home/fotos/x.bmp"
                              << "/home/fotos/x.bmp";
    // Without a dot at the very front the path comes back unchanged, even if a dot follows later
    // or the path is empty.
    QTest::newRow("plain name") << "x.bmp"
                                << "x.bmp";
    QTest::newRow("dot later") << "a./b.bmp"
                               << "a./b.bmp";
    QTest::newRow("empty") << ""
                           << "";
}

void NavigationTest::resolvePhotoPath() {
    QFETCH(QString, stored);
    QFETCH(QString, resolved);
    TestEnv env;
    // LastDir ends in a slash and the function adds none, as the row .hans.bmp shows.
    App().LastDir = "/data/adr/";
    QCOMPARE(ResolvePhotoPath(stored), resolved);
}

// The box is 1300 by 1092 twips, and the smaller of the two ratios scales both sides. For 2600 x
// 1092 the ratios are 0.5 and 1, giving 1300 x 546. Small pictures grow by the same rule: 650 x
// 546 is doubled.
void NavigationTest::fitExamples_data() {
    QTest::addColumn<QSizeF>("natural");
    QTest::addColumn<QSizeF>("fitted");
    QTest::newRow("wide, reduced") << QSizeF(2600, 1092) << QSizeF(1300, 546);
    QTest::newRow("small, enlarged") << QSizeF(650, 546) << QSizeF(1300, 1092);
    QTest::newRow("tall, reduced") << QSizeF(1300, 2184) << QSizeF(650, 1092);
    QTest::newRow("exact box") << QSizeF(1300, 1092) << QSizeF(1300, 1092);
}

void NavigationTest::fitExamples() {
    QFETCH(QSizeF, natural);
    QFETCH(QSizeF, fitted);
    const QSizeF got = FitPhotoTwips(natural);
    // The sizes are floating-point numbers from a division, so they are compared with a tolerance.
    // The message prints the size that was actually returned.
    QVERIFY2(
        qAbs(got.width() - fitted.width()) < 1e-6 && qAbs(got.height() - fitted.height()) < 1e-6,
        qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

void NavigationTest::previewOfBitmaps_data() {
    // Pictures in the proportions of the examples, as pixels at 96 dpi (15 twips a pixel).
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<QSize>("twips");
    // 200 x 84 pixels are 3000 x 1260 twips. The width decides: 1300 / 3000 of 1260 is 546.
    QTest::newRow("2600x1092 bmp") << "bmp" << QSize(200, 84) << QSize(1300, 546);
    QTest::newRow("650x546 bmp") << "bmp" << QSize(50, 42) << QSize(1300, 1092);
    // 50 x 84 pixels are 750 x 1260 twips. Here the height decides: 1092 / 1260 of 750 is 650.
    QTest::newRow("1300x2184 png") << "png" << QSize(50, 84) << QSize(650, 1092);
}

void NavigationTest::previewOfBitmaps() {
    QFETCH(QString, format);
    QFETCH(QSize, pixels);
    QFETCH(QSize, twips);
    TestEnv env;
    const QScreen* screen = Image()->screen();
    QVERIFY(screen);
    // At another resolution a pixel is not 15 twips and the expected sizes would not apply, so the
    // row is skipped rather than failed.
    if (screen->logicalDotsPerInchX() != 96 || screen->logicalDotsPerInchY() != 96) {
        QSKIP("the examples are made for a 96 dpi screen");
    }
    const QString photo = MakePicture(env.Path("bild." + format), pixels.width(), pixels.height());
    QVERIFY(!photo.isEmpty());
    // Taken before the book is opened, to check afterwards that fitting changes the size of the
    // label but leaves its top left corner in place.
    const QPoint corner = Image()->pos();
    Open(env.Path(BookFile("Foto")), {{{"Zuname", "Bild"}, {"FotoFile", S(photo)}}});
    QVERIFY(!Image()->isHidden());
    QVERIFY(PhotoButton()->isEnabled());
    QCOMPARE(Image()->size(), QSize(Tw(twips.width()), Tw(twips.height())));
    QCOMPARE(Image()->pos(), corner);
    // The label does the scaling. Its pixmap keeps the original number of pixels, whatever size
    // the label has.
    QVERIFY(Image()->hasScaledContents());
    QCOMPARE(Image()->pixmap().size(), pixels);
}

void NavigationTest::previewHiddenButButtonEnabled() {
    TestEnv env;
    const QString photo = MakePicture(env.Path("da.bmp"), 30, 30);
    const QString notPicture = env.Path("text.bmp");
    {
        // The inner block closes the file and so writes its content to disk before the book is
        // opened and the display tries to load it.
        QFile file(notPicture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kein Bild");
    }
    // The surnames a, b and c fix the order in which the three cases are visited.
    Open(env.Path(BookFile("Fotos")), {{{"Zuname", "a"}, {"FotoFile", S(env.Path("fehlt.bmp"))}},
                                       {{"Zuname", "b"}, {"FotoFile", S(notPicture)}},
                                       {{"Zuname", "c"}, {"FotoFile", S(photo)}}});
    // Missing file, then a file that is no picture: hidden, the button follows the path.
    QVERIFY(Image()->isHidden());
    QVERIFY(PhotoButton()->isEnabled());
    NavigateCommand(NavNext);
    QVERIFY(Image()->isHidden());
    QVERIFY(PhotoButton()->isEnabled());
    NavigateCommand(NavNext);
    QVERIFY(!Image()->isHidden());

    // Without "Foto Vorschau" no preview at all, the button still follows the path.
    PhotoCheck()->setChecked(false);
    // The window already stands on the last address, where "last" would just beep. Going to the
    // first and back forces c to be displayed again, and since its picture can be loaded, only the
    // check box can be keeping it hidden.
    NavigateCommand(NavFirst);
    NavigateCommand(NavLast);
    QVERIFY(Image()->isHidden());
    QVERIFY(PhotoButton()->isEnabled());

    // Called directly with an empty path, which is what switches the button off; the check box has
    // no say in that.
    ShowPhotoPreview(QString(), Image(), PhotoCheck(), PhotoButton());
    QVERIFY(!PhotoButton()->isEnabled());
    QVERIFY(Image()->isHidden());
}

// Opening the book sets LastDir to the book's directory with a slash at the end, and the stored
// ./hans.png is resolved against it. The doubled slash in the result does no harm when the file is
// loaded.
void NavigationTest::relativePhotoPathFromTheBook() {
    TestEnv env;
    QVERIFY(!MakePicture(env.Path("hans.png"), 40, 40).isEmpty());
    Open(env.Path(BookFile("Relativ")), {{{"Zuname", "Hans"}, {"FotoFile", "./hans.png"}}});
    QCOMPARE(App().LastDir, env.Dir() + "/");
    QVERIFY(!Image()->isHidden());
    QVERIFY(PhotoButton()->isEnabled());
}

void NavigationTest::countFollowsChangesMadeElsewhere() {
    TestEnv env;
    const QString path = env.Path(BookFile("Fuenf"));
    // The window keeps its own connection to the book open while the second one below changes the
    // same file.
    Open(path, kFive);
    NavigateCommand(NavNext);
    QCOMPARE(Info(), QStringLiteral("Adresse:  2 aus  5"));
    // Another program imports two addresses, one before the address shown.
    auto other = OpenFixture(path);
    // Both inserts are committed together, so the window sees either five addresses or seven, not
    // six.
    other->BeginTransaction();
    auto data = other->OpenTable("Daten");
    for (const char* name : {"Aaron", "Zorn"}) {
        data->AddNew();
        data->SetField("Zuname", qv::Value(name));
        data->Update();
    }
    other->CommitTransaction();
    // The next step counts afresh: becker was third, meier is fourth of seven.
    NavigateCommand(NavNext);
    QCOMPARE(Field("txtZuname"), QStringLiteral("meier"));
    // The position jumps from 2 to 4 in one step: one for the move itself and one for Aaron, who
    // now sorts before becker. Adding 1 to the old position would give 3.
    QCOMPARE(Info(), QStringLiteral("Adresse:  4 aus  7"));
    NavigateCommand(NavLast);
    QCOMPARE(Field("txtZuname"), QStringLiteral("Zorn"));
    QCOMPARE(Info(), QStringLiteral("Adresse:  7 aus  7"));
    // Deleted elsewhere: the counter follows as well.
    other->ExecuteSql("DELETE FROM Daten WHERE Zuname IN ('Aaron', 'Adam')");
    NavigateCommand(NavFirst);
    QCOMPARE(Field("txtZuname"), QStringLiteral("becker"));
    QCOMPARE(Info(), QStringLiteral("Adresse:  1 aus  5"));
    // Its own changes do not make the window count again: nothing else changed.
    QCOMPARE(App().BookDb->ChangedElsewhere(), false);
    // Each of the four commands found an address to move to, so none was refused in spite of the
    // changes.
    QCOMPARE(Scripted().beeps, 0);
}

QV_MAIN_BOTH_ENGINES(NavigationTest)
#include "navigation_test.moc"
