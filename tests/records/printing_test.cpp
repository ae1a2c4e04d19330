// Printing the shown address: the recorded lines and the real print path into a PDF.
#include "records/Printing.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmAdd.h"
#include "shell/Shell.h"

namespace {

// Everything printed below Zuname and Geschlecht, in print order. The blank after each equals sign
// belongs to the line, because the value follows it directly.
const QStringList kAllLabelsAfterZuname = {
    "Titel= ", "Firma= ", "Abteilung= ", "Position= ",         "Straße und Nummer= ",
    "PLZ= ",   "Ort= ",   "Land= ",      "Telefon (privat)= ", "Telefon (Dienst)= ",
    "Fax= ",   "EMail= ", "URL= ",       "Kennung= ",          "Hinweis= "};

QString MakeBitmap(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(path, "BMP");
    return path;
}

// A tool that does not start, runs longer than 60 seconds or exits with an error yields a marker
// such as "<pdftotext failed>", so the caller's comparison fails with the reason in its output.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF, line by line, trailing blanks and empty lines dropped.
QStringList PdfLines(const QString& pdf) {
    QStringList lines;
    // The final "-" sends the text to standard output, and -layout keeps widely spaced words of
    // one printed line on one line.
    const QString text = RunTool("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"});
    for (QString line : text.split('\n')) {
        // pdftotext ends each page with a form feed. Left in, it would count as a line of its own
        // or stick to the next page's first line.
        line.remove(QChar('\f'));
        while (line.endsWith(' ')) line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

// The same lines as printed, in the form the PDF gives them back.
QStringList AsReadBack(const QStringList& printed) {
    // An empty field printed as "Vorname= " comes back as "Vorname=", and the two " " lines of the
    // header vanish, so a four-line header shrinks to two lines.
    QStringList lines;
    for (QString line : printed) {
        while (line.endsWith(' ')) line.chop(1);
        if (!line.isEmpty()) lines << line;
    }
    return lines;
}

// "Datum: <date>    Zeit: <time>": the German short date and the time with seconds, of a
// moment between before and after.
bool IsDateLine(const QString& line, const QDateTime& before, const QDateTime& after) {
    // The start is cut to the full second because the printed time has no milliseconds. From
    // 10:00:00.900 to 10:00:01.200 this tries 10:00:00 and 10:00:01; without the cut the second
    // step would be 10:00:01.900, past the end, and 10:00:01 would be missed.
    for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1)) {
        const QString expected = "Datum: " + t.date().toString("dd.MM.yy") +
                                 "    Zeit: " + t.time().toString("HH:mm:ss");
        if (line == expected) return true;
    }
    return false;
}

}  // namespace

class PrintingTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        env_ = std::make_unique<TestEnv>();
        // The program runs in German, whatever the test machine's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        MainForm();
    }
    void cleanup() {
        // The windows go first, while the environment they were opened in still exists.
        DestroyRecordWindows();
        env_.reset();
    }

    void onlySurnameAndTownTyped();
    void allNullButSurname();
    void genderLine_data();
    void genderLine();
    void emptyBook();
    void photoFollowsItsLine();
    void missingPhotoLeavesOnlyItsLine();
    void longNoteOnOneLine();
    void noPrinterStillClosesWaitWindow();
    void withoutBookNothingIsPrinted();
    void choosePrinterOpensSetup();

private:
    void Book(const std::vector<FixtureAddress>& addresses) {
        const QString path = env_->Path("druck.MDB");
        MakeBook(path, addresses);
        OpenTestBook(path);
    }
    // Prints the shown address through the real print path into a PDF; the scripted desktop
    // records the lines on the way. Checks the header and that the PDF holds the same text.
    QStringList Print() {
        ScriptedDesktop& desk = Scripted();
        // The path must be set before printing starts, since the job writes its PDF there.
        desk.pdfPath = env_->Path("druck.pdf");
        const QDateTime before = QDateTime::currentDateTime();
        PrintRecord();
        const QDateTime after = QDateTime::currentDateTime();
        // qFail only records the failure and does not leave the function, so each failing branch
        // returns by itself. The empty list it returns would otherwise pass for the result of an
        // empty book.
        if (desk.printedLines.size() != 1 || desk.printJobsEnded != 1) {
            QTest::qFail("one ended print job expected", __FILE__, __LINE__);
            return {};
        }
        const QStringList printed = desk.printedLines.back();
        // The size is tested first so that the four header lines can be indexed.
        if (printed.size() < 4 || printed[0] != "***** Quorvane *****" ||
            !IsDateLine(printed[1], before, after) || printed[2] != " " || printed[3] != " ") {
            QTest::qFail(qPrintable("bad header: " + printed.join('|')), __FILE__, __LINE__);
            return {};
        }
        QStringList fromPdf = PdfLines(desk.pdfPath);
        QStringList expected = AsReadBack(printed);
        // The layout may widen the blanks between date and time.
        if (fromPdf.size() > 1 && expected.size() > 1) {
            // Index 1 is still the date line in both lists, because only the blank header lines
            // behind it were dropped.
            fromPdf[1] = fromPdf[1].simplified();
            expected[1] = expected[1].simplified();
        }
        if (fromPdf != expected) {
            QTest::qFail(qPrintable("PDF text differs:\n" + fromPdf.join('\n') +
                                    "\n--- expected\n" + expected.join('\n')),
                         __FILE__, __LINE__);
        }
        // Callers compare only the address lines; heading, date line and two blank lines are cut
        // off here.
        return printed.mid(4);
    }
    std::unique_ptr<TestEnv> env_;
};

void PrintingTest::onlySurnameAndTownTyped() {
    Book({});
    MainForm()->show();
    NewEntryCommand();
    Ctl<QLineEdit>(AddForm(), "txtZuname")->setText("Huber");
    Ctl<QLineEdit>(AddForm(), "txtOrt")->setText("Wien");
    Ctl<QPushButton>(AddForm(), "cmdFertig")->click();
    // Fields left empty in the entry window still print their labels, unlike the null fields in
    // allNullButSurname. That makes 18 lines: these three and the 15 labels, of which only Ort
    // carries a value.
    QStringList expected = {"Vorname= ", "Zuname= Huber", "Geschlecht= Männlich"};
    for (const QString& label : kAllLabelsAfterZuname) {
        expected << (label == "Ort= " ? QString("Ort= Wien") : label);
    }
    QCOMPARE(Print(), expected);
}

void PrintingTest::allNullButSurname() {
    Book({Named("Einsam")});
    QCOMPARE(Print(), QStringList{"Zuname= Einsam"});
}

void PrintingTest::genderLine_data() {
    QTest::addColumn<int>("gender");  // -1: null
    QTest::addColumn<QString>("line");
    QTest::newRow("null") << -1 << "";
    QTest::newRow("0") << 0 << "Geschlecht= Männlich";
    QTest::newRow("1") << 1 << "Geschlecht= Weiblich";
    QTest::newRow("2") << 2 << "Geschlecht= Firma";
    QTest::newRow("other value") << 7 << "";
}

void PrintingTest::genderLine() {
    QFETCH(int, gender);
    QFETCH(QString, line);
    FixtureAddress a{{"Vorname", "Eva"}, {"Zuname", "Ganz"}, {"Ort", "Wels"}};
    // For -1 the column is left out of the fixture, which leaves it null.
    if (gender >= 0) a["Geschlecht"] = gender;
    Book({a});
    QStringList expected = {"Vorname= Eva", "Zuname= Ganz"};
    // Null and the unknown value 7 drop the whole line; no bare "Geschlecht= " is expected.
    if (!line.isEmpty()) expected << line;
    expected << "Ort= Wels";
    QCOMPARE(Print(), expected);
}

void PrintingTest::emptyBook() {
    Book({});
    // Print() still demands one ended job with a complete header, so an empty book prints the
    // header and nothing below it.
    QCOMPARE(Print(), QStringList());
}

void PrintingTest::photoFollowsItsLine() {
    const QString bmp = MakeBitmap(env_->Path("bild.bmp"), 40, 30);
    Book({{{"Zuname", "Bild"}, {"FotoFile", S(bmp)}}});
    // The preview box of the main window plays no part.
    if (auto* preview = MainForm()->findChild<QWidget*>("chkFoto")) {
        // Unticked on purpose: the picture must be printed even when the window does not show it.
        if (auto* box = qobject_cast<QAbstractButton*>(preview)) box->setChecked(false);
    }
    QCOMPARE(Print(), (QStringList{"Zuname= Bild", "Foto:"}));
    QCOMPARE(Scripted().printedPictures.size(), std::size_t(1));
    // The outer list is counted by print job, the inner one by picture within that job.
    QCOMPARE(Scripted().printedPictures[0].size(), std::size_t(1));
    QCOMPARE(Scripted().printedPictures[0][0].size(), QSize(40, 30));
    // The PDF carries the picture as one image of its natural pixel size.
    const QStringList images =
        RunTool("pdfimages", {"-list", Scripted().pdfPath}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(images.size(), 3);  // two header lines, one image
    // The table is padded with blanks, so they are collapsed before splitting. Columns 3 and 4,
    // counted from 0, are width and height.
    const QStringList columns = images[2].simplified().split(' ');
    QCOMPARE(columns.value(3), QString("40"));
    QCOMPARE(columns.value(4), QString("30"));
}

void PrintingTest::missingPhotoLeavesOnlyItsLine() {
    Book({{{"Zuname", "Weg"}, {"FotoFile", "/gibt/es/nicht.bmp"}}});
    QCOMPARE(Print(), (QStringList{"Zuname= Weg", "Foto:"}));
    // Either form means no picture: no entry for the job, or an entry without pictures.
    QVERIFY(Scripted().printedPictures.empty() || Scripted().printedPictures[0].empty());
}

void PrintingTest::longNoteOnOneLine() {
    const std::string note(255, 'h');
    Book({{{"Zuname", "Lang"}, {"Hinweis", note}}});
    ScriptedDesktop& desk = Scripted();
    PrintRecord();
    QCOMPARE(desk.printedLines.size(), std::size_t(1));
    // This looks at the recorded lines directly instead of going through Print(), so the PDF text
    // is not compared. The 255 characters must stay in one entry behind the label, without a
    // break.
    QCOMPARE(desk.printedLines[0].mid(4),
             (QStringList{"Zuname= Lang", "Hinweis= " + QString::fromStdString(note)}));
}

void PrintingTest::noPrinterStillClosesWaitWindow() {
    Book({Named("Niemand")});
    Scripted().noPrinter = true;
    PrintRecord();
    QVERIFY(Scripted().printedLines.empty());
    QVERIFY(Scripted().messages.empty());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The wait window may still exist as a hidden widget; only a visible one fails the test.
        QVERIFY2(!(w->objectName() == "frmWarten" && w->isVisible()), "wait window left open");
    }
}

void PrintingTest::withoutBookNothingIsPrinted() {
    // init() opens no book, and Book() is deliberately not called here.
    PrintRecord();
    QVERIFY(Scripted().printedLines.empty());
    QCOMPARE(Scripted().printJobsEnded, 0);
}

void PrintingTest::choosePrinterOpensSetup() {
    ChoosePrinter();
    QCOMPARE(Scripted().printerSetups, 1);
}

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
