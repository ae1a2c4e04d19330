// vCard and CSV export and import through the menu commands, on real book files.
#include "search/Exchange.h"

#include <sys/stat.h>

#include <QImage>
#include <QMenu>
#include <QtTest>

#include "SearchTestSupport.h"
#include "exchange/TextFormats.h"
#include "exchange/VCard.h"
#include "storage/BookSchema.h"

namespace {

// Addresses that a vCard must carry unchanged: umlauts, ß, firms, commas, semicolons, line
// breaks in Hinweis, lines far beyond the folding width.
std::vector<FixtureAddress> Awkward() {
    // Tests rely on the order here. Index 3 (Dorn) and index 0 (Groß) are given photos, and
    // results 1 and 3 are Groß and the firm. By Zuname the empty name comes first and Dorn second.
    // The Hinweis of the second address has 254 ß and an x: 255 characters, but 509 bytes in
    // UTF-8.
    return {
        {{"Zuname", "Groß"},
         {"Vorname", "Jürgen"},
         {"Geschlecht", 0},
         {"Titel", "Dr."},
         {"Straße", "Hauptstraße 1"},
         {"PLZ", "A-1010"},
         {"Ort", "Wien"},
         {"Land", ""},
         {"TelefonPrivat", "+43 1 234"},
         {"EMail", "jg@example.at"},
         {"Hinweis", "Zeile eins\nZeile zwei; mit Semikolon\nund, Komma"}},
        {{"Zuname", "Müller, Anna; geb. Weiß"},
         {"Vorname", "Anna"},
         {"Geschlecht", 1},
         {"Firma", "Bäckerei, Konditorei"},
         {"Abteilung", "Süß; Sauer"},
         {"Position", "Meisterin"},
         {"PLZ", "50667"},
         {"Ort", "Köln"},
         {"Land", "Deutschland"},
         {"TelefonDienst", "0221 1"},
         {"Fax", "0221 2"},
         {"URL", "https://example.de/a,b;c"},
         {"Kennung", "Kunde, VIP"},
         {"Hinweis", QString(254, QChar(0xDF)).toStdString() + "x"}},
        {{"Zuname", ""},
         {"Geschlecht", 2},
         {"Firma", "Ökobau GmbH"},
         {"Abteilung", "Einkauf"},
         {"Straße", "Industriestraße 99"},
         {"PLZ", "CH 8001"},
         {"Ort", "Zürich"},
         {"Land", "Schweiz"},
         {"TelefonDienst", "044 1"},
         {"EMail", "info@oekobau.ch"},
         {"Kennung", "Lieferant"}},
        {{"Zuname", "Dorn"}, {"Vorname", "Dieter"}, {"Geschlecht", 0}},
    };
}

// The rows of Daten in Zuname order without IDNo, as texts; FotoFile left out.
std::vector<QStringList> BookRows(const QString& path) {
    // The rows are read through a connection of its own, so they show what is stored in the file
    // and not what the program holds in memory. The index is set before MoveFirst so that two
    // books list their rows in the same order and can be compared directly.
    auto db = OpenFixture(path);
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
    std::vector<QStringList> rows;
    for (cursor->MoveFirst(); !cursor->AtEnd(); cursor->MoveNext()) {
        QStringList row;
        for (const std::string& column : qv::AddressColumns()) {
            // Neither column can be compared between two books: the numbers belong to each book,
            // and an imported photo gets a new path.
            if (column == "IDNo" || column == "FotoFile") continue;
            row << Q(cursor->GetField(column).ToText());
        }
        rows.push_back(row);
    }
    return rows;
}

// Returns the column of the first row with this Zuname. The marker at the end keeps a missing
// address apart from one whose field is empty, which gives an empty text.
QString Field(const QString& book, const QString& zuname, const char* column) {
    auto db = OpenFixture(book);
    auto cursor = db->OpenTable("Daten");
    for (; !cursor->AtEnd(); cursor->MoveNext()) {
        if (Q(cursor->GetField("Zuname").ToText()) == zuname)
            return Q(cursor->GetField(column).ToText());
    }
    return "<fehlt>";
}

// A real image in one colour, so that it decodes. The buffer writes straight into the byte array
// and has to be open before save.
QByteArray PngBytes(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The path is queued first because the command opens its file dialog at once and takes the answer
// from the queue. A question that the import may ask needs its answer queued before this call as
// well.
void Import(bool vcard, const QString& path) {
    Scripted().QueueFile(path);
    if (vcard) {
        ImportVCardFile();
    } else {
        ImportCsvFile();
    }
}

// There must be at least one message, since back() on an empty list is undefined. The reference is
// meant for use at once, before a further message is recorded.
const MessageRequest& LastMessage() { return Scripted().messages.back(); }

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data fills the table of rows for the
// slot of the same name. The tests share no book: each makes its own TestEnv, and messages and
// file dialogs are counted from zero after that.
class ExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void menusAndAccessLetters();
    void enabledByRights_data();
    void enabledByRights();
    void roundTrip_data();
    void roundTrip();
    void resultsExportAndLargePhoto();
    void duplicates_data();
    void duplicates();
    void firmsInTheSameTown();
    void csvFromOfficeSuite();
    void csvRoundTrip_data();
    void csvRoundTrip();
    void cutValuesAreNamed();
    void malformedInput_data();
    void malformedInput();
    void notAnOrdinaryFile_data();
    void notAnOrdinaryFile();
};

void ExchangeTest::menusAndAccessLetters() {
    TestEnv env;
    QMenu* file = Ctl<QMenu>(MainForm(), "mnuAdressbuch");
    QVERIFY(file);
    QStringList names, letters;
    for (QAction* a : file->actions()) {
        // Separators are listed too, so the later check for four names in a row also proves that
        // no separator stands between them.
        names << a->objectName();
        if (a->isSeparator()) continue;
        const QString text = a->text();
        const int amp = text.indexOf('&');
        // A text without an ampersand gives -1, and one that ends with it has no letter to
        // underline. Both fail here with the text of the item.
        QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text));
        const QString letter = text.mid(amp + 1, 1).toLower();
        // Letters are compared in lower case because the keyboard does not tell "&V" from "&v" in
        // a menu.
        QVERIFY2(!letters.contains(letter), qPrintable("access letter twice: " + text));
        letters << letter;
    }
    const int at = names.indexOf("mnuAdressbuchImportieren");
    // indexOf gives -1 for a missing item, and mid would then start at the first entry of the
    // menu.
    QVERIFY(at > 0);
    QCOMPARE(names.mid(at + 1, 4),
             (QStringList{"mnuAdressbuchVCardExport", "mnuAdressbuchVCardImport",
                          "mnuAdressbuchCsvExport", "mnuAdressbuchCsvImport"}));
    QCOMPARE(Action(MainForm(), "mnuAdressbuchVCardExport")->text(),
             QString("Adressen als &vCard exportieren"));
    QCOMPARE(Action(MainForm(), "mnuAdressbuchVCardImport")->text(),
             QString("vCard-Datei i&mportieren"));
    QCOMPARE(Action(MainForm(), "mnuAdressbuchCsvImport")->text(),
             QString("CSV-Datei imp&ortieren"));
    QCOMPARE(Action(MainForm(), "mnuAdressbuchCsvExport")->text(),
             QString("Adressen als CSV-Datei ex&portieren"));

    // Alt+V on the open menu runs the export: with an empty book it says so.
    MakeBook(env.Path(BookFile("a")));
    OpenForTest(env.Path(BookFile("a")));
    // popup returns at once, unlike exec, so the test can go on to send the key. An open menu
    // takes the bare letter without Alt.
    file->popup(QPoint(0, 0));
    QTest::keyClick(file, Qt::Key_V);
    // The wait keeps the event loop running until the box has been recorded.
    QTRY_COMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(LastMessage().title, QString("Adreßbuch ist leer"));
}

void ExchangeTest::enabledByRights_data() {
    QTest::addColumn<int>("level");  // -1: no book
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no book") << -1 << false;
    QTest::newRow("admin") << 0 << true;
    QTest::newRow("super user") << 1 << true;
    QTest::newRow("normal user") << 2 << true;
    QTest::newRow("guest") << 3 << false;
}

void ExchangeTest::enabledByRights() {
    // Levels 0 to 2 open the book as "admin" and 3 as "gast"; the level itself is handed over
    // separately, so levels 1 and 2 need no users of their own.
    QFETCH(int, level);
    QFETCH(bool, enabled);
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, Awkward(), {{"admin", "", 0, true}, {"gast", "", 3, true}});
    // The results are stored under the name that the book is opened with below; otherwise the
    // result window would have nothing to show for that user.
    AddResults(book, level == 3 ? "gast" : "admin", {1});
    if (level >= 0) {
        OpenForTest(book, level == 3 ? "gast" : "admin", level);
    } else {
        // No book is opened in this row, so the state of the menu items has to be refreshed by
        // hand.
        UpdateCommandState();
    }
    for (const char* item : {"mnuAdressbuchVCardExport", "mnuAdressbuchVCardImport",
                             "mnuAdressbuchCsvExport", "mnuAdressbuchCsvImport"})
        QCOMPARE(Action(MainForm(), item)->isEnabled(), enabled);
    // The result window needs an open book, so the row without one ends here.
    if (level < 0) return;
    ManageResults();
    QVERIFY(ResultForm());
    QCOMPARE(Action(ResultForm(), "mnuErgebnisdatenVCard")->isEnabled(), enabled);
    QCOMPARE(Action(ResultForm(), "mnuErgebnisdatenVCard")->text(),
             QString("Ergebnisse als &vCard exportieren"));
    QCOMPARE(Action(ResultForm(), "mnuErgebnisdatenCsv")->isEnabled(), enabled);
    QCOMPARE(Action(ResultForm(), "mnuErgebnisdatenCsv")->text(),
             QString("Ergebnisse als &CSV-Datei exportieren"));
    // Each item of the result window's file menu has a letter of its own.
    QStringList letters;
    for (QAction* a : Ctl<QMenu>(ResultForm(), "mnuErgebnisdaten")->actions()) {
        const int amp = a->text().indexOf('&');
        // Items without an access letter are passed over here, whereas the main window's menu must
        // have one on each item.
        if (a->isSeparator() || amp < 0) continue;
        const QString letter = a->text().mid(amp + 1, 1).toLower();
        QVERIFY2(!letters.contains(letter), qPrintable("access letter twice: " + a->text()));
        letters << letter;
    }
}

void ExchangeTest::roundTrip_data() {
    // The position in the dialog's filter list, counted from 0: the first filter is vCard 4.0, the
    // second 3.0.
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("vCard 4.0") << 0 << QByteArray("VERSION:4.0");
    QTest::newRow("vCard 3.0") << 1 << QByteArray("VERSION:3.0");
}

// Exports a book twice to the same file, then imports that file into an empty book and compares
// the two books. The steps build on each other: the import reads the file left by the second
// export.
void ExchangeTest::roundTrip() {
    QFETCH(int, fileType);
    QFETCH(QByteArray, version);
    TestEnv env;
    const QString source = env.Path(BookFile("Quelle"));
    std::vector<FixtureAddress> addresses = Awkward();
    const QByteArray png = PngBytes(40);
    WriteBytes(env.Path("dorn.png"), png);
    // An absolute path outside any photo folder, so that the import has to store the picture in a
    // new place and cannot just keep the path.
    addresses[3]["FotoFile"] = qv::Value(S(env.Path("dorn.png")));
    MakeBook(source, addresses);
    OpenForTest(source);
    // Leaves the first address before the export. A cursor that the export moved, or set back to
    // the start, would then be noticed by the position checked below.
    Action(MainForm(), "mnuNavigierenNaechste")->trigger();

    const QString vcf = env.Path("Adressen.vcf");
    // File and filter come from two queues, so each export needs one entry in both.
    Scripted().QueueFile(vcf);
    Scripted().fileTypes.push_back(fileType);
    ExportBookVCard();
    QCOMPARE(Scripted().fileDialogs.size(), std::size_t(1));
    const FileDialogRequest& dialog = Scripted().fileDialogs[0];
    QVERIFY(dialog.save && dialog.overwritePrompt);
    QCOMPARE(dialog.filter, QString("vCard 4.0 (*.vcf)|*.vcf|vCard 3.0 (*.vcf)|*.vcf"));
    QCOMPARE(dialog.defaultExt, QString("vcf"));
    QCOMPARE(LastMessage().text,
             " 4 Adressen wurden mit Erfolg in die Datei: " + vcf + " exportiert!");
    QCOMPARE(LastMessage().title, QString("Adreßbuchdaten wurden als vCard exportiert"));
    QCOMPARE(App().AddressPos, 2);  // the shown address stays
    QCOMPARE(Q(App().AddressSet->GetField("Zuname").ToText()), QString("Dorn"));
    // No file with a "~" after its dot may stay beside the finished export.
    QCOMPARE(QDir(env.Dir()).entryList({"*.~*"}, QDir::Files), QStringList());

    const QByteArray bytes = ReadBytes(vcf);
    QCOMPARE(bytes.count("BEGIN:VCARD\r\n"), 4);
    QVERIFY(bytes.contains(version + "\r\n"));
    // Every card has a UID of its own, and the next export of the book gives the same ones.
    QSet<QByteArray> uids;
    // Splitting at the line feed leaves the carriage return on each line, which does not matter
    // for counting different UIDs.
    for (const QByteArray& line : bytes.split('\n'))
        if (line.startsWith("UID:urn:uuid:")) uids.insert(line);
    QCOMPARE(uids.size(), 4);
    QVERIFY(bytes.contains("CATEGORIES:Kunde, VIP\r\n"));  // Kunde and " VIP"
    Scripted().QueueFile(vcf);
    Scripted().fileTypes.push_back(fileType);
    ExportBookVCard();
    // The second export has overwritten the file, while bytes still holds the first one. Equality
    // means that nothing in the file may depend on the time of the export or on chance.
    QCOMPARE(ReadBytes(vcf), bytes);
    // Once all CR LF pairs are removed, a line feed that is left stood alone. replace changes the
    // array in place, hence the copy.
    QVERIFY(!bytes.contains("\n\n") && !QByteArray(bytes).replace("\r\n", "").contains('\n'));
    // vCard folds lines at 75 bytes without the line break; the carriage return left by the split
    // makes 76. The Hinweis of 509 bytes has to be folded to pass, and its ß take two bytes each,
    // so counting characters would give lines that are too long.
    for (const QByteArray& line : ReadBytes(vcf).split('\n')) QVERIFY(line.size() <= 76);

    // Into a new, empty book: the same addresses, the photo as a file beside that book.
    CloseBook();
    const QString target = env.Path(BookFile("Ziel"));
    MakeBook(target);
    OpenForTest(target);
    Import(true, vcf);
    QCOMPARE(LastMessage().title, QString("vCard-Datei wurde importiert"));
    QCOMPARE(LastMessage().text,
             QString(" 4 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!\n\n"
                     "Als schon vorhanden übersprungen: 0\n"
                     "Gekürzte oder nicht übernommene Werte: keine"));
    // IDNo and FotoFile are not in these rows; the photo is checked separately below.
    QCOMPARE(BookRows(target), BookRows(source));
    const QString photo = Field(target, "Dorn", "FotoFile");
    // The folder is named after the target book, and the path is relative to it.
    QVERIFY2(photo.startsWith("./Ziel/"), qPrintable(photo));
    // The path is resolved while the target book is open, as it is relative. The bytes must be
    // those of the original file, so the picture may not be decoded and saved again on the way.
    QCOMPARE(ReadBytes(ResolvePhotoPath(photo)), png);
    // An address without a photo must not be given a path.
    QCOMPARE(Field(target, "Groß", "FotoFile"), QString());
    // The open window has to see the import as well: four addresses, standing on the first.
    QCOMPARE(App().AddressCount, 4);
    QCOMPARE(App().AddressPos, 1);
}

void ExchangeTest::resultsExportAndLargePhoto() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    std::vector<FixtureAddress> addresses = Awkward();
    QByteArray big = PngBytes(8);
    // The PNG data plus 1,048,576 further bytes is above 1 MB whatever the length of the small
    // image.
    big.append(QByteArray(1024 * 1024, 'x'));  // a valid start, but over 1 MB
    WriteBytes(env.Path("gross.png"), big);
    addresses[0]["FotoFile"] = qv::Value(S(env.Path("gross.png")));
    MakeBook(book, addresses);
    // Two of the four addresses, so a count of 2 in the file shows that the export follows the
    // result table and not the whole book.
    AddResults(book, "admin", {1, 3});
    OpenForTest(book);
    ManageResults();
    const QString vcf = env.Path("Ergebnis.vcf");
    Scripted().QueueFile(vcf);
    Action(ResultForm(), "mnuErgebnisdatenVCard")->trigger();
    QCOMPARE(Scripted().fileDialogs.back().presetName, QString("SuchErgebnis"));
    QCOMPARE(LastMessage().title, QString("Ergebnistabelle wurde als vCard exportiert"));
    // The photo is left out and counted, but its address is still exported: 2 addresses, 1 photo.
    QCOMPARE(LastMessage().text, " 2 Adressen wurden mit Erfolg in die Datei: " + vcf +
                                     " exportiert!\n\nFotos über 1 MB, nicht eingebettet: 1");
    const QByteArray bytes = ReadBytes(vcf);
    QCOMPARE(bytes.count("BEGIN:VCARD"), 2);
    // The parts of N are family name, given name, further names, prefix and suffix, so Titel goes
    // into the fourth place and the third stays empty.
    QVERIFY(bytes.contains("N:Groß;Jürgen;;Dr.;"));
    // Address 3 has no Zuname and Geschlecht 2, and is written as an organisation. KIND belongs to
    // vCard 4.0, which is what comes out here although no file type was queued.
    QVERIFY(bytes.contains("KIND:org"));
    QVERIFY(!bytes.contains("PHOTO"));
}

void ExchangeTest::duplicates_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("added");
    // The number named in the summary; -1 stands for no summary at all.
    QTest::addColumn<int>("skipped");
    QTest::newRow("yes skips them") << int(MsgAnswer::Yes) << 3 << 2;
    QTest::newRow("no stores them too") << int(MsgAnswer::No) << 5 << 0;
    // Cancel drops the new addresses too, not just the two that were found in the book.
    QTest::newRow("cancel stores nothing") << int(MsgAnswer::Cancel) << 0 << -1;
}

void ExchangeTest::duplicates() {
    QFETCH(int, answer);
    QFETCH(int, added);
    QFETCH(int, skipped);
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, Awkward());
    OpenForTest(book);
    // The same name and town in other letter case; the same e-mail under another name is
    // another address; new.
    const QString vcf = env.Path("in.vcf");
    // Five cards meet four stored addresses. The first two match Groß, Jürgen in Wien; the other
    // three are new. Yes gives 4 + 3 = 7 rows, No gives 4 + 5 = 9, and Cancel leaves 4.
    WriteBytes(vcf,
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:GROß;jürgen;;;\r\nFN:x\r\n"
               "ADR:;;;WIEN;;;\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Groß;Jürgen;;;\r\nFN:x\r\n"
               "ADR:;;;Wien;;;\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Anders;Kurt;;;\r\nFN:x\r\n"
               "EMAIL:INFO@oekobau.ch\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Neu;Nina;;;\r\nFN:x\r\nEND:VCARD\r\n"
               // "ß" and "ss" differ here as they do in the book's own order and search.
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gross;Jürgen;;;\r\nFN:x\r\n"
               "ADR:;;;Wien;;;\r\nEND:VCARD\r\n");
    // Queued ahead, because the question comes up while Import is still running.
    Scripted().QueueAnswer(MsgAnswer(answer));
    Import(true, vcf);
    const MessageRequest& question = Scripted().messages.at(0);
    // The names are listed as the file spells them, not as the book does, and both cards appear
    // although they match the same address.
    QCOMPARE(question.text, QString(" 2 Adressen sind schon im Adreßbuch vorhanden:\n"
                                    "GROß, jürgen (WIEN)\nGroß, Jürgen (Wien)\n\n"
                                    "Sollen diese übersprungen werden?"));
    QCOMPARE(question.title, QString("vCard-Datei importieren"));
    QCOMPARE(question.defaultButton, MsgAnswer::Yes);
    QCOMPARE(question.buttons, MsgButtons::YesNoCancel);
    QCOMPARE(question.icon, MsgIcon::Question);
    QCOMPARE(CountRows(book, "Daten"), 4 + added);
    // The open address set must agree with the count read from the file above.
    QCOMPARE(App().AddressCount, 4 + added);
    if (skipped < 0) {
        // After Cancel the question stays the sole message.
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
    } else {
        QCOMPARE(Scripted().messages.size(), std::size_t(2));
        QVERIFY2(LastMessage().text.contains("übersprungen: " + QString::number(skipped)),
                 qPrintable(LastMessage().text));
    }
    // These hold for all three answers: on Cancel too, the wait window is closed and no
    // transaction stays open that would lock the book.
    QVERIFY(!WaitWindowShown());
    QVERIFY(!App().BookDb->InTransaction());
}

void ExchangeTest::csvFromOfficeSuite() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book);
    OpenForTest(book);
    // Held open by another connection, as another user of the same book would.
    auto other = OpenFixture(book);
    const QString csv = env.Path("kontakte.csv");
    // Semicolons separate the fields. The note holds a doubled quote, a semicolon and a line break
    // inside its quotes, so the reader may split neither at each separator nor at each line end.
    const std::string text =
        "\"Anrede\";\"Vorname\";\"Nachname\";\"Firma\";\"Straße privat\";\"Ort privat\";"
        "\"Postleitzahl privat\";\"E-Mail-Adresse\";\"Notizen\";\"Geburtstag\"\r\n"
        "\"Herr\";\"Jürgen\";\"Weiß\";\"\";\"Kärntner Straße 1\";\"Wien\";\"1010\";"
        "\"jw@example.at\";\"Mag \"\"Süßes\"\";\r\nruft abends an\";\"1.1.1970\"\r\n";
    // Written in code page 1252, where ü is a single byte and there is no byte order mark. The
    // import has to recognise this by itself, as no dialog asks for the encoding.
    WriteBytes(csv, QByteArray::fromStdString(qv::ToCp1252(text)));
    Import(false, csv);
    QCOMPARE(LastMessage().title, QString("CSV-Datei wurde importiert"));
    // A heading without a matching field does not stop the import; its name is listed in the
    // summary and the other columns are stored.
    QCOMPARE(LastMessage().text,
             QString(" 1 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!\n\n"
                     "Als schon vorhanden übersprungen: 0\n"
                     "Gekürzte oder nicht übernommene Werte: keine\n"
                     "Nicht übernommene Spalten: Geburtstag"));
    // The second connection sees the row just when the import has been committed.
    QCOMPARE(other->QueryInt("SELECT count(*) FROM Daten"), 1);
    QCOMPARE(Field(book, "Weiß", "Straße"), QString("Kärntner Straße 1"));
    // The doubled quotes become single ones and the CR LF inside the field becomes a plain line
    // feed, the form that Hinweis has elsewhere in these tests.
    QCOMPARE(Field(book, "Weiß", "Hinweis"), QString("Mag \"Süßes\";\nruft abends an"));
    // "Herr" in the column Anrede is turned into the number 0.
    QCOMPARE(Field(book, "Weiß", "Geschlecht"), QString("0"));
    QCOMPARE(Scripted().fileDialogs.back().title, QString("CSV-Datei auswählen"));
    QCOMPARE(Scripted().fileDialogs.back().filter,
             QString("CSV-Dateien (*.csv)|*.csv|Alle Dateien (*)|*"));
}

// Two other firms in the town of a firm in the book are new addresses, not duplicates.
void ExchangeTest::firmsInTheSameTown() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, Awkward());
    OpenForTest(book);
    const QString csv = env.Path("firmen.csv");
    // Zuname is missing here, as it is empty for Ökobau GmbH in the book. Comparing just name and
    // town would match both rows with that firm, so the firm has to count as well. Geschlecht is
    // given as a word, not as a number.
    WriteBytes(csv,
               "Firma;Straße;PLZ;Ort;Geschlecht\r\n"
               "Alpenbau AG;Seestraße 1;CH 8002;Zürich;Firma\r\n"
               "Zürcher Druck GmbH;Limmatquai 5;CH 8001;Zürich;Firma\r\n");
    Import(false, csv);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));  // no question, the summary
    QVERIFY2(LastMessage().text.startsWith(" 2 Adressen wurden mit Erfolg"),
             qPrintable(LastMessage().text));
    // Four from Awkward and the two new firms.
    QCOMPARE(CountRows(book, "Daten"), 6);
    QCOMPARE(Scripted().fileDialogs.back().filter,
             QString("CSV-Dateien (*.csv)|*.csv|Alle Dateien (*)|*"));

    // The same file again: now both stand in the book, and the question names them.
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Import(false, csv);
    // Message 0 is the summary of the first import, message 1 the question of the second. Without
    // a person's name the firm stands in the list.
    QCOMPARE(Scripted().messages.at(1).text,
             QString(" 2 Adressen sind schon im Adreßbuch vorhanden:\nAlpenbau AG (Zürich)\n"
                     "Zürcher Druck GmbH (Zürich)\n\nSollen diese übersprungen werden?"));
    // Both rows were skipped, so the count stays at six.
    QCOMPARE(CountRows(book, "Daten"), 6);
}

void ExchangeTest::csvRoundTrip_data() {
    // 0 picks the first filter of the save dialog, 1 the second; each has its own header line.
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("program's columns")
        << 0
        << QByteArray(
               "Zuname,Vorname,Geschlecht,Titel,Firma,Abteilung,Position,Straße,PLZ,Ort,"
               "Land,TelefonPrivat,TelefonDienst,Fax,EMail,URL,Kennung,Hinweis,FotoFile");
    QTest::newRow("for mail programs")
        << 1
        << QByteArray(
               "Title,First Name,Last Name,Company,Department,Job Title,Business Street,"
               "Business City,Business Postal Code,Business Country/Region,Home Street,"
               "Home City,Home Postal Code,Home Country/Region,Business Phone,Business "
               "Phone 2,Home Phone,Business Fax,Home Fax,E-mail Address,Web Page,"
               "Categories,Notes,Gender");
}

// Out as CSV and into a new book: every column comes back in the program's own layout; the
// mail programs' layout keeps what those programs have (the postal code without its prefix).
void ExchangeTest::csvRoundTrip() {
    QFETCH(int, fileType);
    QFETCH(QByteArray, header);
    TestEnv env;
    const QString source = env.Path(BookFile("Quelle"));
    std::vector<FixtureAddress> addresses = Awkward();
    // No such file is made: CSV carries the path as plain text and does not embed the picture.
    addresses[3]["FotoFile"] = qv::Value(std::string("./Fotos/dorn.png"));
    // The ř does not exist in code page 1252, so this name comes through just when the file is
    // written in UTF-8.
    addresses.push_back({{"Zuname", "Dvořák"}, {"Vorname", "Antonín"}, {"Geschlecht", 0}});
    MakeBook(source, addresses);
    OpenForTest(source);

    const QString csv = env.Path("Adressen.csv");
    Scripted().QueueFile(csv);
    Scripted().fileTypes.push_back(fileType);
    // The menu item on the open menu, by its access letter.
    QMenu* file = Ctl<QMenu>(MainForm(), "mnuAdressbuch");
    file->popup(QPoint(0, 0));
    // The letter after the ampersand in "ex&portieren"; the export takes the file and the type
    // queued above.
    QTest::keyClick(file, Qt::Key_P);
    QTRY_COMPARE(Scripted().messages.size(), std::size_t(1));
    const FileDialogRequest& dialog = Scripted().fileDialogs.back();
    QVERIFY(dialog.save && dialog.overwritePrompt);
    QCOMPARE(dialog.filter, QString("CSV-Datei (*.csv)|*.csv|CSV-Datei für Mail-Programme und "
                                    "Web-Adreßbücher (*.csv)|*.csv"));
    QCOMPARE(dialog.defaultExt, QString("csv"));
    QCOMPARE(LastMessage().title, QString("Adreßbuchdaten wurden als CSV-Datei exportiert"));
    QCOMPARE(LastMessage().text,
             " 5 Adressen wurden mit Erfolg in die Datei: " + csv + " exportiert!");
    const QByteArray bytes = ReadBytes(csv);
    // The byte order mark has to come first, directly before the header line.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + header + "\r\n"));
    QVERIFY(bytes.contains("Dvořák"));  // UTF-8: nothing outside code page 1252 is lost
    // Line breaks inside a quoted field stay plain line feeds, although the header line ends in CR
    // LF.
    QVERIFY(bytes.contains("\"Zeile eins\nZeile zwei; mit Semikolon\nund, Komma\""));

    CloseBook();
    const QString target = env.Path(BookFile("Ziel"));
    MakeBook(target);
    OpenForTest(target);
    Import(false, csv);
    QCOMPARE(LastMessage().title, QString("CSV-Datei wurde importiert"));
    QVERIFY2(LastMessage().text.startsWith(" 5 Adressen wurden mit Erfolg"),
             qPrintable(LastMessage().text));
    // Both header lines must be understood in full when they are read back, even the English one.
    QVERIFY2(LastMessage().text.endsWith("Nicht übernommene Spalten: keine"),
             qPrintable(LastMessage().text));
    // The program's own layout loses nothing, so whole rows can be compared. FotoFile is not in
    // BookRows and is checked by itself.
    if (fileType == 0) {
        QCOMPARE(BookRows(target), BookRows(source));
        QCOMPARE(Field(target, "Dorn", "FotoFile"), QString("./Fotos/dorn.png"));
        return;
    }
    // The source has "A-1010" and an empty Land. The mail layout has a column for the country, so
    // the prefix A comes back as Österreich and the code as 1010. This is why PLZ and Land are
    // missing from the columns compared below.
    QCOMPARE(Field(target, "Groß", "PLZ"), QString("1010"));
    QCOMPARE(Field(target, "Groß", "Land"), QString("Österreich"));
    // Groß has a private telephone and no firm, Müller a firm and a business telephone. Between
    // them they use the private and the business columns of the layout.
    for (const char* column :
         {"Vorname", "Titel", "Geschlecht", "Straße", "Ort", "TelefonPrivat", "EMail", "Hinweis"})
        QCOMPARE(Field(target, "Groß", column), Field(source, "Groß", column));
    for (const char* column :
         {"Firma", "Abteilung", "Position", "TelefonDienst", "Fax", "URL", "Kennung", "Hinweis"})
        QCOMPARE(Field(target, "Müller, Anna; geb. Weiß", column),
                 Field(source, "Müller, Anna; geb. Weiß", column));
    QCOMPARE(Field(target, "Dvořák", "Vorname"), QString("Antonín"));
}

// A value that must be shortened is named with its address and field.
void ExchangeTest::cutValuesAreNamed() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book);
    OpenForTest(book);
    const QString vcf = env.Path("lang.vcf");
    // The first card fits and must not be named. In the second the e-mail has 50 characters, and
    // the mobile number finds the private telephone already taken by the HOME number.
    WriteBytes(vcf,
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kurz;Karl;;;\r\nFN:Karl Kurz\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;Hans;;;\r\nFN:Hans Müller\r\n"
               "EMAIL:ein.sehr.langer.name.fuer.eine.adresse@example.com\r\n"
               "TEL;TYPE=HOME:0221 1\r\nTEL;TYPE=CELL:0171 2\r\nEND:VCARD\r\n");
    Import(true, vcf);
    // The number counts the cards in the file from 1. Nothing is dropped in silence: the e-mail is
    // kept in part, and the mobile number is quoted in full because it is not stored at all.
    QCOMPARE(LastMessage().text,
             QString(" 2 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!\n\n"
                     "Als schon vorhanden übersprungen: 0\n\n"
                     "Gekürzte oder nicht übernommene Werte:\n"
                     "Adresse 2 (Müller, Hans): E-Mail gekürzt auf 34 Zeichen\n"
                     "Adresse 2 (Müller, Hans): Mobilnummer „0171 2“ nicht übernommen, "
                     "Telefon (privat) ist schon belegt"));
    // Exactly the first 34 characters, cut in the middle of "adresse".
    QCOMPARE(Field(book, "Müller", "EMail"), QString("ein.sehr.langer.name.fuer.eine.adr"));
}

void ExchangeTest::malformedInput_data() {
    QTest::addColumn<bool>("vcard");
    QTest::addColumn<QByteArray>("bytes");
    // The error number expected in the title of the box; the last column holds pieces that its
    // text must contain.
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("inText");
    // Five lines. A good card stands before each bad one, so the tests show that cards already
    // read are dropped again.
    const QByteArray good =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Eins;Erna;;;\r\nFN:Erna Eins\r\n"
        "END:VCARD\r\n";
    // The good card that follows has an END:VCARD of its own, which must not be taken as the end
    // of card 2.
    QTest::newRow("card without END")
        << true << good + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zwei;Zoe;;;\r\nFN:Zoe Zwei\r\n" + good
        << qv::kErrCardNoEnd << QStringList{"Die vCard Nr. 2", "Zoe Zwei", "END:VCARD"};
    // The percent signs are not in the Base64 alphabet. The error has to name the card, since a
    // photo that cannot be decoded refuses the file instead of being left out.
    QTest::newRow("broken base64 photo")
        << true
        << good +
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Foto Fritz\r\n"
               "PHOTO:data:image/jpeg;base64,/9j/4A%%AQSkZJRg==\r\nEND:VCARD\r\n"
        << qv::kErrCardPhoto << QStringList{"Das Foto in der vCard Nr. 2", "Foto Fritz", "Base64"};
    QTest::newRow("vCard line over its limit")
        << true << good + "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:" + QByteArray(5 << 20, 'x') + "\r\n"
        << qv::kErrCardTooLong << QStringList{"Zeile 8 der vCard-Datei", "4 MB"};
    QTest::newRow("CSV line with an unclosed quote")
        << false << QByteArray("Vorname,Nachname\r\nErna,Eins\r\n\"Zoe,Zwei\r\nOtto,Drei\r\n")
        << qv::kErrCsvQuote << QStringList{"Zeile 3", "Anführungszeichen"};
    QTest::newRow("CSV without header")
        << false << QByteArray("Erna,Eins\r\n") << qv::kErrCsvNoHeader << QStringList{"Kopfzeile"};
}

// A file that cannot be read is refused in one box with O K, and nothing of it is stored,
// whether the book is empty or not.
void ExchangeTest::malformedInput() {
    QFETCH(bool, vcard);
    QFETCH(QByteArray, bytes);
    QFETCH(int, number);
    QFETCH(QStringList, inText);
    for (const bool empty : {true, false}) {
        // Made inside the loop, so that the second pass starts with a new book and an empty list
        // of messages.
        TestEnv env;
        const QString book = env.Path(BookFile("a"));
        MakeBook(book, empty ? std::vector<FixtureAddress>{} : Awkward());
        OpenForTest(book);
        const QString in = env.Path(vcard ? "in.vcf" : "in.csv");
        WriteBytes(in, bytes);
        Import(vcard, in);
        // One box in all: with a filled book, too, the error comes without a question about
        // duplicates.
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
        const MessageRequest& m = Scripted().messages[0];
        QCOMPARE(m.title, "Format-Fehler:  " + QString::number(number));
        QCOMPARE(m.buttons, MsgButtons::Ok);
        QCOMPARE(m.icon, MsgIcon::Critical);
        for (const QString& part : inText)
            QVERIFY2(m.text.contains(part), qPrintable(m.text + " lacks " + part));
        // The count before the import, which must be unchanged in the file and in the open window.
        const int before = empty ? 0 : 4;
        QCOMPARE(CountRows(book, "Daten"), before);
        QCOMPARE(App().AddressCount, before);
        QVERIFY(!App().BookDb->InTransaction());
        QVERIFY(!WaitWindowShown());
    }
}

void ExchangeTest::notAnOrdinaryFile_data() {
    QTest::addColumn<bool>("vcard");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("inText");
    QTest::addColumn<int>("number");
    // Gives six rows, three kinds for each format. The tag is built in a temporary string, which
    // is enough because newRow copies it.
    for (const bool vcard : {true, false}) {
        const char* format = vcard ? "vCard: " : "CSV: ";
        QTest::newRow(qPrintable(QString(format) + "FIFO")) << vcard << "fifo"
                                                            << "Pipe (FIFO)" << EINVAL;
        QTest::newRow(qPrintable(QString(format) + "device")) << vcard << "device"
                                                              << "Gerät" << EINVAL;
        QTest::newRow(qPrintable(QString(format) + "folder")) << vcard << "folder"
                                                              << "Ordner" << EISDIR;
    }
}

// A FIFO (that nobody writes to), an endless device or a folder is refused at once, in an
// input error box with O K.
void ExchangeTest::notAnOrdinaryFile() {
    QFETCH(bool, vcard);
    QFETCH(QString, kind);
    QFETCH(QString, inText);
    QFETCH(int, number);
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book);
    OpenForTest(book);
    // Without an extension, so the kind of file has to be found out from the file system and not
    // from the name.
    QString in = env.Path("eingabe");
    if (kind == "fifo") {
        // Opening a FIFO for reading normally waits until someone writes to it, and /dev/zero
        // never ends. A missing check would therefore show as a test that hangs, not as a failed
        // comparison.
        QCOMPARE(::mkfifo(QFile::encodeName(in).constData(), 0600), 0);
    } else if (kind == "device") {
        in = "/dev/zero";
    } else {
        QVERIFY(QDir(env.Dir()).mkdir("eingabe"));
    }
    Import(vcard, in);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& m = Scripted().messages[0];
    // The number is the system's error code: EISDIR for the folder, EINVAL for the other two. The
    // title differs from the "Format-Fehler" given for a file that was read but not understood.
    QCOMPARE(m.title, "Eingabefehler: " + QString::number(number));
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Critical);
    QVERIFY2(m.text.contains(inText), qPrintable(m.text));
    // The book was empty at the start and must still be so.
    QCOMPARE(CountRows(book, "Daten"), 0);
    QVERIFY(!WaitWindowShown());
}

QV_MAIN_BOTH_ENGINES(ExchangeTest)
#include "exchange_test.moc"
