// Photos: choosing the file and the photo window.
#include "records/Photos.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmAdd.h"
#include "shell/AddressFields.h"
#include "shell/Shell.h"
#include "shell/Twips.h"

namespace {

// The format is named explicitly, so it does not depend on the suffix. The path is returned so
// that it can go straight into an address.
QString MakeBitmap(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path, "BMP");
    return path;
}

// Fills the name fields by hand, without touching the record. The title of the photo window is
// expected to come from these fields, not from the database.
void SetNames(QWidget* window, const QString& vorname, const QString& zuname) {
    Ctl<QLineEdit>(window, "txtVorname")->setText(vorname);
    Ctl<QLineEdit>(window, "txtZuname")->setText(zuname);
}

// Where the window must stand for a picture of the given pixel size, in pixels.
QRect ExpectedPhotoWindow(QSize picture) {
    // Works in twips at 15 to the pixel and converts to pixels only at the end, so that rounding
    // happens once for each value. A picture of 200 x 300 pixels is 3000 x 4500 twips and needs a
    // window of 3342 x 5419.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size() * 15;
    const QSize tw = PhotoWindowTwips(picture * 15);
    const QPoint at = PhotoWindowPlaceTwips(tw, screen);
    return QRect(Tw(at.x()), Tw(at.y()), Tw(tw.width()), Tw(tw.height()));
}

}  // namespace

// Unlike a local TestEnv, the environment here is a member renewed for each test, because the
// record windows must be destroyed before it goes.
class PhotosTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, but after the _data slot, so env_
    // must not be used in a _data slot.
    void init() {
        env_ = std::make_unique<TestEnv>();
        MainForm();
    }
    void cleanup() {
        // The order matters: the windows go first, while the environment they were used in still
        // exists.
        DestroyRecordWindows();
        env_.reset();
    }

    void photoWindowGeometryRule_data();
    void photoWindowGeometryRule();
    void choosePhotoAsksWithItsSettings();
    void choosePhotoStartsInProgramDirWithoutLastDir();
    void photoChosenThenCancelledIsNotStored();
    void tooLongPhotoPathIsNotStored();
    void choosePhotoWithoutBookDoesNothing();
    void showPhotoOpensTheWindow();
    void showPhotoTooLargeStaysOnScreen();
    void showPhotoAgainTakesTheNewPicture();
    void showPhotoWithoutPictureShowsNothing_data();
    void showPhotoWithoutPictureShowsNothing();
    void showPhotoResolvesDotPaths();
    void showPhotoOfTheShownResult();

private:
    // Pictures that an address names are made by the caller beforehand, since their paths have to
    // be known when the book is written.
    void Book(const std::vector<FixtureAddress>& addresses) {
        const QString path = env_->Path("foto.MDB");
        MakeBook(path, addresses);
        OpenTestBook(path);
    }
    std::unique_ptr<TestEnv> env_;
};

// The window is 342 twips wider and 919 higher than the picture and is centred: 3000 + 342 = 3342,
// and (12000 - 3342) / 2 = 4329.
void PhotosTest::photoWindowGeometryRule_data() {
    QTest::addColumn<QSize>("picture");  // twips
    QTest::addColumn<QSize>("screen");   // twips
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("centred") << QSize(3000, 4500) << QSize(12000, 9000) << QSize(3342, 5419)
                             << QPoint(4329, 1791);  // 1790.5 to the nearest twip
    // Centring would give (12000 - 13342) / 2 = -671. Negative positions become 0, so the top left
    // corner stays on the screen; the other direction is still centred.
    QTest::newRow("wider than screen")
        << QSize(13000, 1500) << QSize(12000, 9000) << QSize(13342, 2419) << QPoint(0, 3291);
    QTest::newRow("taller than screen")
        << QSize(1500, 9000) << QSize(12000, 9000) << QSize(1842, 9919) << QPoint(5079, 0);
}

void PhotosTest::photoWindowGeometryRule() {
    QFETCH(QSize, picture);
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, place);
    QCOMPARE(PhotoWindowTwips(picture), window);
    // Uses the expected window, not the one just computed, so an error in the size does not hide
    // one in the position.
    QCOMPARE(PhotoWindowPlaceTwips(window, screen), place);
}

void PhotosTest::choosePhotoAsksWithItsSettings() {
    Book({});
    // The answer has to be queued before the call, because ChoosePhoto() asks for the file and
    // goes on with the reply at once.
    Scripted().QueueFile(QString("/data/fotos/hans.bmp"));
    ChoosePhoto();
    QCOMPARE(App().PhotoFile, QString("/data/fotos/hans.bmp"));
    QCOMPARE(Scripted().fileDialogs.size(), std::size_t(1));
    const FileDialogRequest& r = Scripted().fileDialogs[0];
    QVERIFY(!r.save);
    QCOMPARE(r.title, QString("Foto-File auswählen"));
    QCOMPARE(r.filter, QString("Bitmap files (*.BMP)|*.BMP"));
    // The dialog starts in LastDir. The next test covers the case where that is empty.
    QCOMPARE(r.startDir, App().LastDir);
    QCOMPARE(r.defaultExt, QString("BMP"));
    QCOMPARE(r.presetName, QString());
    QVERIFY(r.hideReadOnly);
    QVERIFY(!r.pathMustExist);

    // No value stands for a cancelled dialog. Cancelling does not keep the earlier choice but
    // clears PhotoFile.
    Scripted().QueueFile(std::nullopt);
    ChoosePhoto();
    QCOMPARE(App().PhotoFile, QString());
}

void PhotosTest::choosePhotoStartsInProgramDirWithoutLastDir() {
    Book({});
    // Cleared after the book is opened, so that opening cannot fill it again.
    App().LastDir.clear();
    // Cancelling is enough here, since the request is recorded whatever the answer.
    Scripted().QueueFile(std::nullopt);
    ChoosePhoto();
    QCOMPARE(Scripted().fileDialogs.at(0).startDir, ProgramDir());
}

void PhotosTest::photoChosenThenCancelledIsNotStored() {
    // An empty book, so the new entry is the only row and can be checked as rows[0].
    Book({});
    MainForm()->show();
    NewEntryCommand();
    Ctl<QLineEdit>(AddForm(), "txtZuname")->setText("Ohne");
    Scripted().QueueFile(QString("/data/fotos/hans.bmp"));
    Ctl<QPushButton>(AddForm(), "cmdFotoAuswaehlen")->click();
    // Each click uses up one queued answer: the first gives a path, the second cancels and takes
    // it back.
    Scripted().QueueFile(std::nullopt);
    Ctl<QPushButton>(AddForm(), "cmdFotoAuswaehlen")->click();
    Ctl<QPushButton>(AddForm(), "cmdFertig")->click();
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(1));
    // After the cancelled choice the column holds an empty text, not null. The next test expects
    // null, so the two cases must be kept apart.
    QVERIFY(rows[0].at("FotoFile") == qv::Value(""));
}

void PhotosTest::tooLongPhotoPathIsNotStored() {
    Book({});
    MainForm()->show();
    NewEntryCommand();
    Ctl<QLineEdit>(AddForm(), "txtZuname")->setText("Lang");
    // 6 characters in front, 110 in the middle and 4 for the suffix.
    const QString path = "/data/" + QString(110, QChar('f')) + ".bmp";  // 120 characters
    QCOMPARE(path.size(), 120);
    Scripted().QueueFile(path);
    Ctl<QPushButton>(AddForm(), "cmdFotoAuswaehlen")->click();
    Ctl<QPushButton>(AddForm(), "cmdFertig")->click();
    const auto rows = AllRows();
    QCOMPARE(rows.size(), std::size_t(1));
    // Only the photo is left out, as null. The rest of the entry is saved and no message appears.
    QVERIFY(rows[0].at("FotoFile").IsNull());
    QCOMPARE(Q(rows[0].at("Zuname").ToText()), QString("Lang"));
    QVERIFY(Scripted().messages.empty());
}

void PhotosTest::choosePhotoWithoutBookDoesNothing() {
    // No book is opened in this test. The old value is there to show that ChoosePhoto() returns
    // before it clears PhotoFile, and no answer is queued because no dialog may appear.
    App().PhotoFile = "/alt.bmp";
    ChoosePhoto();
    QVERIFY(Scripted().fileDialogs.empty());
    QCOMPARE(App().PhotoFile, QString("/alt.bmp"));
}

void PhotosTest::showPhotoOpensTheWindow() {
    const QString bmp = MakeBitmap(env_->Path("hans.bmp"), 200, 300);
    Book({{{"Zuname", "MÜLLER"}, {"Vorname", "Hans"}, {"FotoFile", S(bmp)}}});
    SetNames(MainForm(), "Hans", "MÜLLER");
    ShowPhoto();
    frmFoto* foto = FotoForm();
    QVERIFY(foto->isVisible());
    QCOMPARE(foto->windowTitle(), QString("Hans MÜLLER"));
    // The title bar offers neither closing nor resizing buttons; the window is closed with
    // cmdOKFoto, as the end of this test does.
    QVERIFY(!(foto->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(foto->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(!foto->isModal());
    auto* pic = Ctl<QLabel>(foto, "picFoto");
    // The picture is shown at its own size in pixels, not scaled as in the preview. Only its
    // corner is given in twips.
    QCOMPARE(pic->geometry(), QRect(Tw(120), Tw(480), 200, 300));
    QCOMPARE(pic->pixmap().size(), QSize(200, 300));
    auto* ok = Ctl<QPushButton>(foto, "cmdOKFoto");
    QCOMPARE(ok->text(), QString("O K"));
    QCOMPARE(ok->geometry(), TwRect(120, 96, 972, 300));
    const QRect expected = ExpectedPhotoWindow(QSize(200, 300));
    // The designed size is the whole window, frame and title bar included.
    QCOMPARE(foto->frameGeometry().size(), expected.size());
    QCOMPARE(foto->frameGeometry().size(), QSize(Tw(3342), Tw(5419)));
    // height() leaves out the frame and title bar, so it must be smaller than the full height.
    // pos() includes the frame and can be compared with the planned corner directly.
    QVERIFY(foto->height() < Tw(5419));
    QCOMPARE(foto->pos(), expected.topLeft());

    ok->click();
    QVERIFY(!foto->isVisible());
}

void PhotosTest::showPhotoTooLargeStaysOnScreen() {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // 100 pixels more than the screen in both directions, so both coordinates are held at 0. The
    // window is not made smaller to fit.
    const QSize big = screen + QSize(100, 100);
    const QString bmp = MakeBitmap(env_->Path("gross.bmp"), big.width(), big.height());
    Book({{{"Zuname", "Gross"}, {"FotoFile", S(bmp)}}});
    ShowPhoto();
    QCOMPARE(FotoForm()->pos(), QPoint(0, 0));
    QCOMPARE(FotoForm()->frameGeometry().size(), ExpectedPhotoWindow(big).size());
}

void PhotosTest::showPhotoAgainTakesTheNewPicture() {
    // Two different sizes, so a picture, window size or position left over from the first call
    // would be noticed.
    const QString a = MakeBitmap(env_->Path("a.bmp"), 40, 30);
    const QString b = MakeBitmap(env_->Path("b.bmp"), 120, 90);
    Book({{{"Zuname", "Adam"}, {"FotoFile", S(a)}}, {{"Zuname", "Berta"}, {"FotoFile", S(b)}}});
    SetNames(MainForm(), "", "Adam");
    ShowPhoto();
    // Moves the record set directly, not through the navigation, so the name fields have to be set
    // by hand as well. "Bea" is not in the record, which proves where the title comes from.
    App().AddressSet->MoveNext();
    SetNames(MainForm(), "Bea", "Berta");
    ShowPhoto();
    frmFoto* foto = FotoForm();
    QVERIFY(foto->isVisible());
    QCOMPARE(foto->windowTitle(), QString("Bea Berta"));
    QCOMPARE(Ctl<QLabel>(foto, "picFoto")->size(), QSize(120, 90));
    QCOMPARE(foto->frameGeometry().size(), ExpectedPhotoWindow(QSize(120, 90)).size());
    QCOMPARE(foto->pos(), ExpectedPhotoWindow(QSize(120, 90)).topLeft());
}

void PhotosTest::showPhotoWithoutPictureShowsNothing_data() {
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("stored");
    QTest::newRow("null") << true << "";
    QTest::newRow("empty") << false << "";
    QTest::newRow("missing file") << false << "/gibt/es/nicht.bmp";
    // A marker, not a path: the real file lies in the environment, which does not exist yet when
    // the rows are made.
    QTest::newRow("no picture") << false << "KEINBILD";
}

void PhotosTest::showPhotoWithoutPictureShowsNothing() {
    QFETCH(bool, isNull);
    QFETCH(QString, stored);
    QString value = stored;
    if (stored == "KEINBILD") {
        value = env_->Path("kaputt.bmp");
        QFile f(value);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kein Bild");
    }
    FixtureAddress address{{"Zuname", "X"}};
    // Leaving the column out makes it null; the row "empty" stores an empty text instead.
    if (!isNull) address["FotoFile"] = S(value);
    Book({address});
    ShowPhoto();
    QVERIFY(!FotoForm()->isVisible());
    // A photo that cannot be shown is passed over silently: no window and no message.
    QVERIFY(Scripted().messages.empty());
}

void PhotosTest::showPhotoResolvesDotPaths() {
    MakeBitmap(env_->Path("rel.bmp"), 50, 60);
    // The dot stands for the directory of the book, where the bitmap was just written.
    Book({{{"Zuname", "Rel"}, {"FotoFile", "./rel.bmp"}}});
    ShowPhoto();
    QVERIFY(FotoForm()->isVisible());
    QCOMPARE(Ctl<QLabel>(FotoForm(), "picFoto")->size(), QSize(50, 60));
}

void PhotosTest::showPhotoOfTheShownResult() {
    const QString bmp = MakeBitmap(env_->Path("res.bmp"), 64, 48);
    // The book's own address has a different name, so the photo can only come from the search
    // result added below.
    Book({Named("Anders")});
    App().BookDb->ExecuteSql(
        "INSERT INTO adminSuche (IDNo, Vorname, Zuname, FotoFile) VALUES (1, ?1, ?2, ?3)",
        {qv::Value("Eva"), qv::Value("ERGEBNIS"), qv::Value(S(bmp))});
    // ShowPhotoS() reads the photo from ResultSet, so the row must be in the table and the set
    // open before the call.
    App().ResultSet = App().BookDb->OpenTable("adminSuche");
    // The result window hands in its own name fields.
    QWidget results;
    AddressFieldSet names;
    // The fields are children of the results widget, which deletes them at the end of the test.
    names.Set(FieldIndex("txtVorname"), new QLineEdit("Eva", &results));
    names.Set(FieldIndex("txtZuname"), new QLineEdit("ERGEBNIS", &results));
    // Wrong names in the main window on purpose: the title must come from the fields handed in.
    SetNames(MainForm(), "Falsch", "Haupt");
    ShowPhotoS(names);
    QVERIFY(FotoForm()->isVisible());
    QCOMPARE(FotoForm()->windowTitle(), QString("Eva ERGEBNIS"));
    QCOMPARE(Ctl<QLabel>(FotoForm(), "picFoto")->size(), QSize(64, 48));
}

QTEST_MAIN(PhotosTest)
#include "photos_test.moc"
