// The file commands on real book files: mail-merge file, book and results export, import.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QtTest>
#include <cerrno>

#include "SearchTestSupport.h"
#include "exchange/AtomicFile.h"
#include "exchange/TextFormats.h"
#include "storage/BookSchema.h"

namespace {

// Code page 1252 for the characters these tests use: Latin-1 plus the euro sign.
QByteArray Cp1252(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        // The euro sign is the one character here whose code page byte differs from its Unicode
        // number: U+20AC becomes 0x80. Other characters keep their number, so "ß€" becomes the two
        // bytes DF 80.
        if (c.unicode() == 0x20AC) {
            bytes.append(char(0x80));
        } else {
            // A character beyond Latin-1 would be cut down to a wrong byte by the cast below, so a
            // debug build stops here instead.
            Q_ASSERT(c.unicode() < 0x100);
            bytes.append(char(c.unicode()));
        }
    }
    return bytes;
}

// Puts a CR LF after each line, the last one too, so blocks made by this function can be joined
// with + and still give whole lines. The text goes through Cp1252, which makes the result
// comparable with file bytes directly.
QByteArray Lines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += Cp1252(line) + "\r\n";
    return bytes;
}

// The tests name these addresses by IDNo 1 to 5 in the order given here. Sorted by Zuname they
// stand differently: Dorn, Egger, Groß, Müller, Ökobau GmbH. The first three cover the Geschlecht
// values 0, 1 and 2, which lead to three different salutations; the last two have hardly any
// columns set and so show how missing values are written.
std::vector<FixtureAddress> People() {
    return {
        {{"Zuname", "Groß"},
         {"Vorname", "Jürgen"},
         {"Geschlecht", 0},
         {"Titel", "Dr."},
         {"Straße", "Hauptstraße 1"},
         {"PLZ", "A-1010"},
         {"Ort", "Wien"},
         {"Land", "Österreich"},
         {"EMail", "jg@example.at"}},
        {{"Zuname", "Müller"},
         {"Vorname", "Anna"},
         {"Geschlecht", 1},
         {"Firma", "Bäckerei €uro"},
         {"Ort", "Köln"}},
        {{"Zuname", "Ökobau GmbH"},
         {"Geschlecht", 2},
         {"Firma", "Ökobau"},
         {"Abteilung", "Einkauf"},
         {"Land", "Deutschland"}},
        {{"Zuname", "Dorn"}, {"Vorname", "Dieter"}, {"Geschlecht", 0}},
        {{"Zuname", "Egger"}, {"Vorname", "Eva"}, {"Geschlecht", 1}},
    };
}

// Every column set, for the round trip.
std::vector<FixtureAddress> FullAddresses() {
    std::vector<FixtureAddress> all;
    for (int i = 0; i < 3; ++i) {
        FixtureAddress a;
        const std::string n = std::to_string(i);
        // The column list comes from the program itself, so a column added there takes part in the
        // round trip without a change here. IDNo is left out because the book numbers its own
        // rows.
        for (const std::string& column : qv::AddressColumns()) {
            if (column == "IDNo") continue;
            if (column == "Geschlecht") {
                // Geschlecht becomes 1 and 2 for the first two addresses. Leaving it unset in the
                // third gives the round trip a null to carry.
                if (i < 2) a[column] = qv::Value(i + 1);  // the third stays null
                continue;
            }
            // Column, umlauts and row number together make each value traceable: Vorname of the
            // third address is "Voräöü2". A value that lands in the wrong column or row is then
            // seen at once.
            a[column] = qv::Value(column.substr(0, 3) + "äöü" + n);
        }
        // These three replace the generated texts. Zuname must sort in creation order, because
        // BookRows reads by that index and the round trip addresses rows by position; Hinweis
        // brings in the euro sign, and FotoFile looks like a path.
        a["Zuname"] = qv::Value("Zuname " + n);
        a["Hinweis"] = qv::Value("Notiz ß€ " + n);
        a["FotoFile"] = qv::Value("/fotos/bild" + n + ".bmp");
        all.push_back(a);
    }
    return all;
}

// Checks a save dialog request completely; only title and preset name differ between the exports.
// A failed check returns from this helper alone: the test is marked as failed, but the caller goes
// on with its next line.
void CheckSaveDialog(const FileDialogRequest& r, const QString& title, const QString& preset) {
    QVERIFY(r.save);
    QCOMPARE(r.filter, QString("Text Dateien (*.TXT)|*.TXT"));
    QCOMPARE(r.title, title);
    QCOMPARE(r.startDir, QString("C:\\"));
    QCOMPARE(r.defaultExt, QString("TXT"));
    QCOMPARE(r.presetName, preset);
    QVERIFY(r.overwritePrompt);
    QVERIFY(r.hideReadOnly);
    QVERIFY(r.noChangeDir);
    QVERIFY(r.pathMustExist);
    QVERIFY(r.noReadOnlyReturn);
}

// The rows of Daten in Zuname order, without IDNo, as texts (null reads "").
std::vector<std::vector<std::string>> BookRows(const QString& path) {
    auto db = OpenFixture(path);
    auto cursor = db->OpenTable("Daten");
    // Reading by the name index makes the order independent of IDNo and of the order of insertion,
    // so two books with the same addresses give equal lists.
    cursor->SetIndex("IZuname");
    std::vector<std::vector<std::string>> rows;
    for (cursor->MoveFirst(); !cursor->AtEnd(); cursor->MoveNext()) {
        std::vector<std::string> row;
        for (const std::string& column : qv::AddressColumns()) {
            if (column != "IDNo") row.push_back(cursor->GetField(column).ToText());
        }
        rows.push_back(row);
    }
    return rows;
}

// The file name has to be queued before the command runs, because the dialog takes its answer from
// the script while ImportBook is working. Questions the import will ask need their answers queued
// before this call as well.
void ImportFile(const QString& path) {
    Scripted().QueueFile(path);
    ImportBook();
}

}  // namespace

// Each test builds its own TestEnv and its own book, so no test depends on another or on their
// order. A slot ending in _data supplies the rows for the test of the same name, which then runs
// once per row.
class FilesTest : public QObject {
    Q_OBJECT
private slots:
    void emptyTablesAreRefused_data();
    void emptyTablesAreRefused();
    void cancelledDialogWritesNothing();
    void mailMergeFileBytes();
    void exportResultsFromThirdOfFive();
    void bookRoundTrip();
    void importTenIntoTwentyFive();
    void importErrors_data();
    void importErrors();
    void importRefusesOddFiles_data();
    void importRefusesOddFiles();
    void retryAfterFullDiskWritesWholeFile_data();
    void retryAfterFullDiskWritesWholeFile();
};

// The command number is decoded by the switch in the test: 0 mail merge, 1 results export,
// anything else book export. The first two texts differ in one word, "Ausgabefile" and
// "Ausgabedatei", so they can't share a constant.
void FilesTest::emptyTablesAreRefused_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("mail merge") << 0
                                << "Ergebnistabelle enthält keine Adressen, Ausgabefile kann "
                                   "nicht erzeugt werden!"
                                << "Ergebnistabelle ist leer";
    QTest::newRow("results export") << 1
                                    << "Ergebnistabelle enthält keine Adressen, Ausgabedatei "
                                       "kann nicht erzeugt werden!"
                                    << "Ergebnistabelle ist leer";
    QTest::newRow("book export")
        << 2 << "Adreßbuch enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!"
        << "Adreßbuch ist leer";
}

void FilesTest::emptyTablesAreRefused() {
    QFETCH(int, command);
    QFETCH(QString, text);
    QFETCH(QString, title);
    TestEnv env;
    // No addresses and no results are passed, so the book table and the result table are both
    // empty, whichever of them the command looks at.
    MakeBook(env.Path(BookFile("a")));
    OpenForTest(env.Path(BookFile("a")));
    switch (command) {
        case 0:
            WriteMailMergeFile();
            break;
        case 1:
            ExportResults();
            break;
        default:
            ExportBook();
            break;
    }
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(Scripted().messages[0].text, text);
    QCOMPARE(Scripted().messages[0].title, title);
    QCOMPARE(Scripted().messages[0].buttons, MsgButtons::Ok);
    QCOMPARE(Scripted().messages[0].icon, MsgIcon::Critical);
    // The refusal has to come before the file dialog: the user is not asked for a name that would
    // never be used.
    QVERIFY(Scripted().fileDialogs.empty());
}

void FilesTest::cancelledDialogWritesNothing() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, People());
    // Two results are needed, since an empty result table would be refused before any dialog
    // appears and the cancel path would not be reached.
    AddResults(book, "admin", {1, 2});
    OpenForTest(book);
    ManageResults();
    // All four commands have the same signature, so they can run through one loop. An empty
    // optional in the queue stands for a cancelled dialog.
    for (auto command : {&WriteMailMergeFile, &ExportResults, &ExportBook, &ImportBook}) {
        Scripted().QueueFile(std::nullopt);
        command();
    }
    // Four requests prove that each command really got as far as its dialog; without this count
    // the checks below would also pass for commands that did nothing.
    QCOMPARE(Scripted().fileDialogs.size(), std::size_t(4));
    QVERIFY(Scripted().messages.empty());
    QVERIFY(QDir(env.Dir()).entryList({"*.TXT", "*.txt"}, QDir::Files).isEmpty());
    // The import was cancelled like the others, so the five addresses of People are still the
    // whole book.
    QCOMPARE(CountRows(book, "Daten"), 5);
    QVERIFY(!WaitWindowShown());
}

void FilesTest::mailMergeFileBytes() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, People());
    AddResults(book, "admin", {1, 2, 3});
    OpenForTest(book);
    ManageResults();
    // Moves to the second result first. The export has to run over all results from the start and
    // then return here, which could not be told apart if the window stood on the first one.
    Action(ResultForm(), "mnuNavigierenNaechste")->trigger();

    // An existing file is replaced, not appended to.
    const QString out = env.Path("SerBriefe.TXT");
    // The old content is longer than the expected file, so a write that did not shorten the file
    // would leave a tail of x behind and fail the comparison.
    WriteBytes(out, QByteArray(5000, 'x'));
    Scripted().QueueFile(out);
    Action(ResultForm(), "T2")->trigger();

    QCOMPARE(Scripted().fileDialogs.size(), std::size_t(1));
    CheckSaveDialog(Scripted().fileDialogs[0], "File für Serienbriefe/Adreßetiketten erstellen",
                    "SerBriefeUndEtiketten");
    QVERIFY(Scripted().messages.empty());  // no message confirms the file
    // The salutation fields follow from Geschlecht: 0 gives Herr, Herrn, "Sehr geehrter"; 1 gives
    // Frau, Frau, "Sehr geehrte"; 2 gives an empty first field, nothing at all between the
    // semicolons for the second, and "Sehr geehrte Damen und Herren". Other missing values are
    // written as a pair of quotes. The comparison is byte for byte, so this difference in quoting
    // is part of the format.
    const QByteArray expected = Lines({
        "\"Anrede\";\"AnAnrede\";\"SehrG.\";\"Vorname\";\"Zuname\";\"Titel\";\"Firma\";"
        "\"Abteilung\";\"Position\";\"Straße\";\"PLZ\";\"Ort\";\"Land\"",
        "\"Herr\";\"Herrn\";\"Sehr geehrter\";\"Jürgen\";\"Groß\";\"Dr.\";\"\";\"\";\"\";"
        "\"Hauptstraße 1\";\"A-1010\";\"Wien\";\"Österreich\"",
        "\"Frau\";\"Frau\";\"Sehr geehrte\";\"Anna\";\"Müller\";\"\";\"Bäckerei €uro\";\"\";"
        "\"\";\"\";\"\";\"Köln\";\"\"",
        "\"\";;\"Sehr geehrte Damen und Herren\";\"\";\"Ökobau GmbH\";\"\";\"Ökobau\";"
        "\"Einkauf\";\"\";\"\";\"\";\"\";\"Deutschland\"",
    });
    QCOMPARE(ReadBytes(out), expected);

    // The window still shows the second result, and the next step goes to the third.
    QVERIFY(!WaitWindowShown());
    // Position counter, visible field and table cursor are three separate things and must agree
    // again after the export. The step that follows proves it from the user's side: from Müller it
    // reaches Ökobau GmbH.
    QCOMPARE(App().ResultPos, 2);
    QCOMPARE(ResultCtl<QLineEdit>("txtZuname")->text(), QString("Müller"));
    QCOMPARE(App().ResultSet->GetField("Zuname").ToText(), std::string("Müller"));
    Action(ResultForm(), "mnuNavigierenNaechste")->trigger();
    QCOMPARE(ResultCtl<QLineEdit>("txtZuname")->text(), QString("Ökobau GmbH"));
}

void FilesTest::exportResultsFromThirdOfFive() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, People());
    // Results stand in the order in which they are added here: Dorn, Egger, Groß, Müller, Ökobau
    // GmbH. Two steps forward therefore lead to Groß, the third.
    AddResults(book, "admin", {4, 5, 1, 2, 3});
    OpenForTest(book);
    ManageResults();
    Action(ResultForm(), "mnuNavigierenNaechste")->trigger();
    Action(ResultForm(), "mnuNavigierenNaechste")->trigger();
    QCOMPARE(ResultCtl<QLineEdit>("txtZuname")->text(), QString("Groß"));

    const QString out = env.Path("ERG.TXT");
    Scripted().QueueFile(out);
    Action(ResultForm(), "mnuErgebnisdatenExport")->trigger();

    CheckSaveDialog(Scripted().fileDialogs.at(0), "Datei zum Exportieren der Ergebnisdaten",
                    "SuchErgebnis");
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    // The number in the message carries a leading blank, which also stands before numbers of two
    // digits, as in " 10 Adressen" after an import.
    QCOMPARE(m.text, " 5 Adressen wurden mit Erfolg in die Datei: " + out + " exportiert!");
    QCOMPARE(m.title, QString("Ergebnistabelle wurde exportiert"));
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Information);

    // Splitting at the line feed leaves the CR at the end of each line. Five lines, each ended,
    // give six pieces, the last one empty.
    const QList<QByteArray> lines = ReadBytes(out).split('\n');
    QCOMPARE(lines.size(), 6);  // five lines and nothing after the last line end
    QVERIFY(lines.last().isEmpty());
    // Dorn has only three columns set, so this line shows the whole layout: three values, then
    // fifteen empty fields. Geschlecht is written as a quoted number.
    QCOMPARE(lines[0], Cp1252("\"Dorn\";\"Dieter\";\"0\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";"
                              "\"\";\"\";\"\";\"\";\"\";\"\";\"\"\r"));
    QCOMPARE(lines[2].count(';'), 17);  // 18 fields: no FotoFile

    QVERIFY(!WaitWindowShown());
    // The export has walked through all five results, yet the window stands on the third again,
    // and the next step leads to Müller, not to the first or past the last.
    QCOMPARE(App().ResultPos, 3);
    QCOMPARE(ResultCtl<QLabel>("lblInfo")->text(), QString("Gefundene Adresse:  3 aus  5"));
    Action(ResultForm(), "mnuNavigierenNaechste")->trigger();
    QCOMPARE(ResultCtl<QLineEdit>("txtZuname")->text(), QString("Müller"));
}

void FilesTest::bookRoundTrip() {
    TestEnv env;
    const QString source = env.Path(BookFile("quelle"));
    MakeBook(source, FullAddresses());
    // The results are the second and third address. Exported and imported again, they later give
    // two further rows in the target book.
    AddResults(source, "admin", {2, 3});
    OpenForTest(source);
    NavigateCommand(NavNext);

    const QString bookFile = env.Path("BUCH.TXT");
    Scripted().QueueFile(bookFile);
    ExportBook();
    CheckSaveDialog(Scripted().fileDialogs.at(0), "Datei zum Exportieren der Ergebnisdaten",
                    "Adreßbuch");
    QCOMPARE(Scripted().messages.at(0).text,
             " 3 Adressen wurden mit Erfolg in die Datei: " + bookFile + " exportiert!");
    QCOMPARE(Scripted().messages.at(0).title, QString("Adreßbuchdaten wurden exportiert"));
    // The main window's cursor is back on the second address.
    QCOMPARE(App().AddressPos, 2);
    QCOMPARE(App().AddressSet->GetField("Zuname").ToText(), std::string("Zuname 1"));
    const QByteArray bytes = ReadBytes(bookFile);
    // Hinweis and FotoFile are the last two columns, so the photo path is directly followed by the
    // line end. Only the book export writes it.
    QVERIFY(bytes.contains(Cp1252("\"Notiz ß€ 0\";\"/fotos/bild0.bmp\"\r\n")));
    QVERIFY(bytes.contains(Cp1252("\"Zuname 2\";\"Voräöü2\";\"\";")));  // null Geschlecht

    const QString resultFile = env.Path("ERG.TXT");
    // The results export needs the result window's data, so the window is opened for it and left
    // again. The book is closed before the other one is opened.
    ManageResults();
    Scripted().QueueFile(resultFile);
    ExportResults();
    ReturnFromResults();
    CloseBook();

    // Into an empty book: the same addresses with all 19 columns, null gender as 0.
    const QString target = env.Path(BookFile("ziel"));
    MakeBook(target);
    OpenForTest(target);
    // The messages of the two exports are still stored. Clearing them lets the count below stand
    // for the import alone.
    Scripted().messages.clear();
    ImportFile(bookFile);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(Scripted().messages[0].text,
             QString(" 3 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"));
    QCOMPARE(Scripted().messages[0].title, QString("Adreßbuchdaten wurden importiert"));
    QCOMPARE(Scripted().messages[0].icon, MsgIcon::Information);
    // The newest request is the import's, because the two export requests came before it. All
    // reads through this reference come before the next import, which adds another request to the
    // container.
    const FileDialogRequest& open = Scripted().fileDialogs.back();
    QVERIFY(!open.save);
    QCOMPARE(open.title, QString("Eingabedatei auswählen"));
    // Every import dialog offers every file too.
    QCOMPARE(open.filter, QString("Text Dateien (*.TXT)|*.TXT|Alle Dateien (*)|*"));
    QCOMPARE(open.startDir, QString("C:\\"));
    QCOMPARE(open.defaultExt, QString("TXT"));
    QCOMPARE(open.presetName, QString());
    QVERIFY(open.hideReadOnly && open.noChangeDir && open.noReadOnlyReturn);
    QVERIFY(!open.overwritePrompt && !open.pathMustExist);

    auto expected = BookRows(source);
    // Both indexes follow from the fixture: "Zuname 2" is the third row by name, and its
    // Geschlecht is null, which BookRows gives as "". The export writes it as a pair of quotes and
    // the import reads an empty field as 0.
    expected[2][2] = "0";  // Geschlecht, the third column without IDNo
    QCOMPARE(BookRows(target), expected);
    QCOMPARE(App().AddressCount, 3);
    // An import ends on the first address by name and a fresh count, wherever the window stood
    // before.
    QCOMPARE(App().AddressPos, 1);

    // The results file gives everything but the photo.
    Scripted().messages.clear();
    // The results hold addresses the target already has. The import does not look for duplicates
    // and adds them again, so three addresses become five.
    ImportFile(resultFile);
    QCOMPARE(Scripted().messages.at(0).text,
             QString(" 2 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"));
    const auto rows = BookRows(target);
    QCOMPARE(rows.size(), std::size_t(5));
    int withoutPhoto = 0;
    // FotoFile is the last column, hence row.back(). The three rows from the book file have a
    // path; the two from the results file have none, since their lines end one field earlier.
    for (const auto& row : rows) withoutPhoto += row.back().empty() ? 1 : 0;
    QCOMPARE(withoutPhoto, 2);
}

void FilesTest::importTenIntoTwentyFive() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    std::vector<FixtureAddress> addresses;
    for (int i = 0; i < 25; ++i) {
        // Starting at 100 gives all numbers three digits, so "Name 100" to "Name 124" sort as text
        // in the same order as by number. The import must fit its new names around them.
        addresses.push_back(
            {{"Zuname", qv::Value("Name " + std::to_string(100 + i))}, {"Geschlecht", 0}});
    }
    MakeBook(book, addresses);
    OpenForTest(book);
    // Starts from the last address, so that ending on the first one is visibly the work of the
    // import.
    NavigateCommand(NavLast);

    QStringList lines;
    // Seven lines with five fields each. With the three special lines below that makes the ten
    // addresses of the message.
    for (int i = 0; i < 7; ++i) {
        lines << QString("\"Neu %1\";\"Vorname\";\"1\";\"\";\"Firma\"").arg(i);
    }
    lines << "Muster;Hans;1"            // without quotes: the last field loses its last character
          << "\"Kurz\";\"Karl\";\"2\""  // three fields
          << "\"Aaron\";\"Öztürk\";\"x\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";"
             "\"\";\"\";\"\";\"\";\"C:\\bild.bmp\"";
    const QString in = env.Path("IMPORT.TXT");
    WriteBytes(in, Lines(lines));
    ImportFile(in);

    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(Scripted().messages[0].text,
             QString(" 10 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"));
    // 25 addresses plus 10 new ones. "Aaron" sorts before every other name, so the first address
    // shown is an imported one and the window must have reread the table.
    QCOMPARE(App().AddressCount, 35);
    QCOMPARE(App().AddressPos, 1);
    QCOMPARE(MainCtl<QLabel>("lblInfo")->text(), QString("Adresse:  1 aus  35"));
    QCOMPARE(MainCtl<QLineEdit>("txtZuname")->text(), QString("Aaron"));
    QCOMPARE(MainCtl<QLineEdit>("txtVorname")->text(), QString("Öztürk"));
    QVERIFY(!WaitWindowShown());
    QVERIFY(!App().BookDb->InTransaction());
    QCOMPARE(CountRows(book, "Daten"), 35);

    auto db = OpenFixture(book);
    // The unquoted line ends in 1, and with its last character gone the third field is empty. An
    // empty Geschlecht is stored as 0, and columns the line does not reach are stored as empty
    // texts, not as null.
    QCOMPARE(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Muster' AND Vorname = "
                          "'Hans' AND Geschlecht = 0 AND Titel = '' AND FotoFile = ''"),
             1);
    QCOMPARE(db->QueryInt("SELECT Geschlecht FROM Daten WHERE Zuname = 'Kurz'"), 2);
    QCOMPARE(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Kurz' AND Hinweis = ''"), 1);
    QCOMPARE(db->QueryInt("SELECT count(*) FROM Daten WHERE substr(Zuname, 1, 4) = 'Neu ' AND "
                          "Geschlecht = 1 AND Firma = 'Firma'"),
             7);
    // This line has all nineteen fields. Its Geschlecht is "x", which is no number and is stored
    // as 0, while the photo path keeps its backslash unchanged.
    QCOMPARE(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Aaron' AND FotoFile = "
                          "'C:\\bild.bmp' AND Geschlecht = 0"),
             1);
}

void FilesTest::importErrors_data() {
    QTest::addColumn<QByteArray>("content");  // null: the chosen file does not exist
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("stored");

    // The two good lines come before the faulty one in most rows, and the line in "after" comes
    // behind it. Stored 2 then means that the import kept what it had read and did not go on after
    // the error.
    const QByteArray good = Lines({"\"Gut\";\"Eins\";\"0\"", "\"Gut\";\"Zwei\";\"1\""});
    const QByteArray after = Lines({"\"Nie\";\"Gelesen\";\"0\""});
    QTest::newRow("missing file") << QByteArray() << 0 << 0;
    QTest::newRow("empty line") << good + "\r\n" + after << 0 << 2;
    // Nineteen semicolons separate twenty fields, one more than an address has columns without
    // IDNo.
    QTest::newRow("19 semicolons") << good + Lines({QString(";").repeated(19)}) + after << 0 << 2;
    QTest::newRow("field too long")
        << good + Lines({"\"" + QString(51, QChar(u'ä')) + "\";\"Lang\";\"0\""}) + after << 0 << 2;
    // With the faulty line in front nothing is stored: the good lines after it are not read.
    QTest::newRow("first line too long")
        << Lines({"\"Gut\";\"" + QString(51, QChar(u'v')) + "\";\"0\""}) + good << 0 << 0;
    // Retry tries the same line again and does not store the first two a second time, so two
    // retries still leave 2.
    QTest::newRow("field too long, retried")
        << good + Lines({"\"" + QString(51, QChar(u'x')) + "\";\"Lang\";\"0\""}) + after << 2 << 2;
}

void FilesTest::importErrors() {
    QFETCH(QByteArray, content);
    QFETCH(int, retries);
    QFETCH(int, stored);
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, People());
    OpenForTest(book);
    // Starts on the second address, so the import begins with the window away from the first one.
    NavigateCommand(NavNext);

    const QString in = env.Path("IMPORT.TXT");
    // Null and empty are different here: a null array means that no file is written at all, which
    // is the missing file case.
    if (!content.isNull()) WriteBytes(in, content);
    // The answers are used in the order they are queued: all retries first, then Cancel, which
    // ends the import. Each answer belongs to one message, hence retries + 1 messages; with 2
    // retries that is 3.
    for (int i = 0; i < retries; ++i) Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    ImportFile(in);

    QCOMPARE(Scripted().messages.size(), std::size_t(retries + 1));
    for (const MessageRequest& m : Scripted().messages) {
        QVERIFY2(m.title.startsWith("I/O Fehler: "), qPrintable(m.title));
        QVERIFY(!m.text.isEmpty());
        QCOMPARE(m.buttons, MsgButtons::RetryCancel);
        QCOMPARE(m.icon, MsgIcon::Critical);
        // The cause has not changed between the tries, so each retry has to report the same error
        // number.
        QCOMPARE(m.title, Scripted().messages[0].title);
    }
    // What was stored stays, committed; nothing pending, the wait window gone.
    QCOMPARE(CountRows(book, "Daten"), 5 + stored);
    QVERIFY(!App().BookDb->InTransaction());
    QVERIFY(!App().AddressSet->EditPending());
    QVERIFY(!WaitWindowShown());
    QCOMPARE(App().AddressCount, 5 + stored);
    QVERIFY(App().AddressPos >= 1 && App().AddressPos <= App().AddressCount);

    // The next command runs normally.
    Scripted().messages.clear();
    // Writes over the faulty file, or creates it in the missing file case. One more address, 5 +
    // stored + 1, shows that no state of the failed import is left to disturb the next one.
    WriteBytes(in, Lines({"\"Danach\";\"Ok\";\"0\""}));
    ImportFile(in);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(Scripted().messages[0].text,
             QString(" 1 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"));
    QCOMPARE(CountRows(book, "Daten"), 6 + stored);
}

// The first kinds are ordinary files with content the import can't take, and lines before the bad
// one stay stored. The others are refused for what the path is, so nothing can have been read from
// them.
void FilesTest::importRefusesOddFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");  // part of the message text
    QTest::addColumn<int>("stored");        // addresses stored before the refusal
    QTest::newRow("overlong line") << "overlong"
                                   << "Zeile 3 der Import-Datei ist länger" << 2;
    QTest::newRow("line without end") << "endless"
                                      << "Zeile 1 der Import-Datei ist länger" << 0;
    QTest::newRow("NUL byte") << "nul"
                              << "Zeile 3 der Import-Datei enthält ein Nullzeichen" << 2;
    QTest::newRow("directory") << "directory"
                               << "ist ein Ordner" << 0;
    QTest::newRow("FIFO") << "fifo"
                          << "ist eine Pipe (FIFO)" << 0;
    QTest::newRow("device") << "device"
                            << "ist ein Gerät" << 0;
    QTest::newRow("symlink loop") << "loop"
                                  << "symbolische Verknüpfungen" << 0;
}

void FilesTest::importRefusesOddFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(int, stored);
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, People());
    OpenForTest(book);

    QString in = env.Path("IMPORT.TXT");
    const QByteArray good = Lines({"\"Gut\";\"Eins\";\"0\"", "\"Gut\";\"Zwei\";\"1\""});
    const QByteArray after = Lines({"\"Nie\";\"Gelesen\";\"0\""});
    if (kind == "overlong") {
        WriteBytes(in, good + QByteArray(300000, 'x') + "\r\n" + after);
    } else if (kind == "endless") {
        // Three megabytes without a single line end: the import has to give up within the line
        // instead of collecting all of it.
        WriteBytes(in, QByteArray(3 * 1024 * 1024, ';'));
    } else if (kind == "nul") {
        // The length is passed because the text has a NUL in its middle; without it the array
        // would end there and the test would lose the byte it is about.
        WriteBytes(in, good + QByteArray("\"Null\";\"\0\";\"0\"\r\n", 17) + after);
    } else if (kind == "directory") {
        QVERIFY(QDir().mkdir(in));
    } else if (kind == "fifo") {
        // Nobody writes to this FIFO. A plain blocking open for reading would wait for a writer
        // forever, so the refusal has to come without such a wait.
        QCOMPARE(::mkfifo(QFile::encodeName(in).constData(), 0600), 0);
    } else if (kind == "device") {
        in = "/dev/zero";
    } else if (kind == "loop") {
        // Two links that point at each other: IMPORT.TXT leads to B.TXT and B.TXT leads back.
        // Resolving the name can never reach a file.
        const QString other = env.Path("B.TXT");
        QCOMPARE(::symlink(QFile::encodeName(other).constData(), QFile::encodeName(in).constData()),
                 0);
        QCOMPARE(::symlink(QFile::encodeName(in).constData(), QFile::encodeName(other).constData()),
                 0);
    }
    // Retry meets the same refusal again; Cancel ends the import.
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    ImportFile(in);

    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    for (const MessageRequest& m : Scripted().messages) {
        QVERIFY2(m.title.startsWith("I/O Fehler: "), qPrintable(m.title));
        QVERIFY2(m.text.contains(expected), qPrintable(m.text));
        QCOMPARE(m.buttons, MsgButtons::RetryCancel);
    }
    QCOMPARE(Scripted().messages[1].text, Scripted().messages[0].text);
    QCOMPARE(CountRows(book, "Daten"), 5 + stored);
    QVERIFY(!WaitWindowShown());
    // A NUL byte never reaches a stored text (a server's texts cannot hold one at all).
    if (!OnServerBook()) {
        auto db = OpenFixture(book);
        QCOMPARE(db->QueryInt("SELECT count(*) FROM Daten WHERE instr(Vorname, char(0)) > 0"), 0);
    }
}

void FilesTest::retryAfterFullDiskWritesWholeFile_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("mail-merge file") << "mailmerge";
    QTest::newRow("book export") << "book";
    QTest::newRow("results export") << "results";
    QTest::newRow("vCard export") << "vcard";
}

// The disk is full at the first write, then space is freed: Retry ends with the complete file,
// the same as a run without trouble, and the old file stays until then.
void FilesTest::retryAfterFullDiskWritesWholeFile() {
    QFETCH(QString, command);
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, People());
    AddResults(book, "admin", {1, 2, 3});
    OpenForTest(book);
    // The book export is run from the main window; for the other commands the result window is
    // opened first.
    if (command != "book") ManageResults();
    // Runs the chosen command into the given file. It is used for the undisturbed run and for the
    // disturbed one, so the two differ only in the write error.
    const auto run = [&](const QString& out) {
        Scripted().QueueFile(out);
        if (command == "mailmerge") Action(ResultForm(), "T2")->trigger();
        if (command == "book") ExportBook();
        if (command == "results") ExportResults();
        if (command == "vcard") ExportBookVCard();
    };
    const QString clean = env.Path("ohne-fehler.TXT");
    run(clean);
    // The undisturbed run may have left a success message. Without clearing, the first message
    // checked below would not be the error box.
    Scripted().messages.clear();

    const QString out = env.Path("Ausgabe.TXT");
    WriteBytes(out, "alt\r\n");
    int failures = 0;
    QByteArray seenAtFailure;
    // The hook's return value is the error number for the write, 0 letting it through. Only the
    // first call fails, and it reads the target at that very moment, which shows what another
    // program would see during the failure.
    qv::SetWriteFaultHook([&](std::size_t, std::size_t) {
        if (failures > 0) return 0;
        ++failures;
        seenAtFailure = ReadBytes(out);
        return ENOSPC;
    });
    Scripted().QueueAnswer(MsgAnswer::Retry);
    run(out);
    // The hook refers to local variables of this test, so it has to be taken out before they end;
    // otherwise a later write would use them after their life.
    qv::SetWriteFaultHook({});

    QCOMPARE(failures, 1);
    // The old content is still complete while the write is failing, so the new text can't have
    // been going into the target itself.
    QCOMPARE(seenAtFailure, QByteArray("alt\r\n"));
    QVERIFY(!Scripted().messages.empty());
    const MessageRequest& box = Scripted().messages[0];
    QCOMPARE(box.title, QString("I/O Fehler: ") + QString::number(ENOSPC));
    QCOMPARE(box.text, QString::fromStdString(qv::FileErrorText(ENOSPC)));
    QCOMPARE(box.buttons, MsgButtons::RetryCancel);
    QCOMPARE(ReadBytes(out), ReadBytes(clean));
    // Two empty files would be equal as well. The minimum size rules out that both runs wrote
    // nothing.
    QVERIFY(ReadBytes(out).size() > 100);
    // No temporary file is left beside it.
    const QStringList files = QDir(env.Dir()).entryList(QDir::Files | QDir::Hidden);
    // Looks for names that continue after ".TXT.", hidden ones included. The two finished files
    // end in .TXT and do not match.
    QVERIFY2(files.filter(".TXT.").isEmpty(), qPrintable(files.join(", ")));
}

QV_MAIN_BOTH_ENGINES(FilesTest)
#include "files_test.moc"
