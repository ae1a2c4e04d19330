// vCard export and vCard/CSV import through the menu commands, on real book files.
#include "search/Exchange.h"

#include <QImage>
#include <QMenu>
#include <QtTest>

#include "SearchTestSupport.h"
#include "exchange/TextFormats.h"
#include "storage/BookSchema.h"

namespace {

// Addresses that a vCard must carry unchanged: umlauts, ß, firms, commas, semicolons, line
// breaks in Hinweis, lines far beyond the folding width.
std::vector<FixtureAddress> Awkward() {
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
    auto db = OpenFixture(path);
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
    std::vector<QStringList> rows;
    for (cursor->MoveFirst(); !cursor->AtEnd(); cursor->MoveNext()) {
        QStringList row;
        for (const std::string& column : qv::AddressColumns()) {
            if (column == "IDNo" || column == "FotoFile") continue;
            row << Q(cursor->GetField(column).ToText());
        }
        rows.push_back(row);
    }
    return rows;
}

QString Field(const QString& book, const QString& zuname, const char* column) {
    auto db = OpenFixture(book);
    auto cursor = db->OpenTable("Daten");
    for (; !cursor->AtEnd(); cursor->MoveNext()) {
        if (Q(cursor->GetField("Zuname").ToText()) == zuname)
            return Q(cursor->GetField(column).ToText());
    }
    return "<fehlt>";
}

QByteArray PngBytes(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void Import(bool vcard, const QString& path) {
    Scripted().QueueFile(path);
    if (vcard) {
        ImportVCardFile();
    } else {
        ImportCsvFile();
    }
}

const MessageRequest& LastMessage() { return Scripted().messages.back(); }

}  // namespace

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
    void csvFromOfficeSuite();
    void malformedInput_data();
    void malformedInput();
};

void ExchangeTest::menusAndAccessLetters() {
    TestEnv env;
    QMenu* file = Ctl<QMenu>(MainForm(), "mnuAdressbuch");
    QVERIFY(file);
    QStringList names, letters;
    for (QAction* a : file->actions()) {
        names << a->objectName();
        if (a->isSeparator()) continue;
        const QString text = a->text();
        const int amp = text.indexOf('&');
        QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text));
        const QString letter = text.mid(amp + 1, 1).toLower();
        QVERIFY2(!letters.contains(letter), qPrintable("access letter twice: " + text));
        letters << letter;
    }
    const int at = names.indexOf("mnuAdressbuchImportieren");
    QVERIFY(at > 0);
    QCOMPARE(names.mid(at + 1, 3),
             (QStringList{"mnuAdressbuchVCardExport", "mnuAdressbuchVCardImport",
                          "mnuAdressbuchCsvImport"}));
    QCOMPARE(Action(MainForm(), "mnuAdressbuchVCardExport")->text(),
             QString("Adressen als &vCard exportieren"));
    QCOMPARE(Action(MainForm(), "mnuAdressbuchVCardImport")->text(),
             QString("vCard-Datei i&mportieren"));
    QCOMPARE(Action(MainForm(), "mnuAdressbuchCsvImport")->text(),
             QString("CSV-Datei imp&ortieren"));

    // Alt+V on the open menu runs the export: with an empty book it says so.
    MakeBook(env.Path(BookFile("a")));
    OpenForTest(env.Path(BookFile("a")));
    file->popup(QPoint(0, 0));
    QTest::keyClick(file, Qt::Key_V);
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
    QFETCH(int, level);
    QFETCH(bool, enabled);
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, Awkward(), {{"admin", "", 0, true}, {"gast", "", 3, true}});
    AddResults(book, level == 3 ? "gast" : "admin", {1});
    if (level >= 0) {
        OpenForTest(book, level == 3 ? "gast" : "admin", level);
    } else {
        UpdateCommandState();
    }
    for (const char* item :
         {"mnuAdressbuchVCardExport", "mnuAdressbuchVCardImport", "mnuAdressbuchCsvImport"})
        QCOMPARE(Action(MainForm(), item)->isEnabled(), enabled);
    if (level < 0) return;
    ManageResults();
    QVERIFY(ResultForm());
    QCOMPARE(Action(ResultForm(), "mnuErgebnisdatenVCard")->isEnabled(), enabled);
    QCOMPARE(Action(ResultForm(), "mnuErgebnisdatenVCard")->text(),
             QString("Ergebnisse als vCard exportieren"));
}

void ExchangeTest::roundTrip_data() {
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("vCard 4.0") << 0 << QByteArray("VERSION:4.0");
    QTest::newRow("vCard 3.0") << 1 << QByteArray("VERSION:3.0");
}

void ExchangeTest::roundTrip() {
    QFETCH(int, fileType);
    QFETCH(QByteArray, version);
    TestEnv env;
    const QString source = env.Path(BookFile("Quelle"));
    std::vector<FixtureAddress> addresses = Awkward();
    const QByteArray png = PngBytes(40);
    WriteBytes(env.Path("dorn.png"), png);
    addresses[3]["FotoFile"] = qv::Value(S(env.Path("dorn.png")));
    MakeBook(source, addresses);
    OpenForTest(source);
    Action(MainForm(), "mnuNavigierenNaechste")->trigger();

    const QString vcf = env.Path("Adressen.vcf");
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
    QCOMPARE(QDir(env.Dir()).entryList({"*.~*"}, QDir::Files), QStringList());

    const QByteArray bytes = ReadBytes(vcf);
    QCOMPARE(bytes.count("BEGIN:VCARD\r\n"), 4);
    QVERIFY(bytes.contains(version + "\r\n"));
    QVERIFY(!bytes.contains("\n\n") && !QByteArray(bytes).replace("\r\n", "").contains('\n'));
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
                     "Als schon vorhanden übersprungen: 0\nGekürzte Felder: 0"));
    QCOMPARE(BookRows(target), BookRows(source));
    const QString photo = Field(target, "Dorn", "FotoFile");
    QVERIFY2(photo.startsWith("./Ziel/"), qPrintable(photo));
    QCOMPARE(ReadBytes(ResolvePhotoPath(photo)), png);
    QCOMPARE(Field(target, "Groß", "FotoFile"), QString());
    QCOMPARE(App().AddressCount, 4);
    QCOMPARE(App().AddressPos, 1);
}

void ExchangeTest::resultsExportAndLargePhoto() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    std::vector<FixtureAddress> addresses = Awkward();
    QByteArray big = PngBytes(8);
    big.append(QByteArray(1024 * 1024, 'x'));  // a valid start, but over 1 MB
    WriteBytes(env.Path("gross.png"), big);
    addresses[0]["FotoFile"] = qv::Value(S(env.Path("gross.png")));
    MakeBook(book, addresses);
    AddResults(book, "admin", {1, 3});
    OpenForTest(book);
    ManageResults();
    const QString vcf = env.Path("Ergebnis.vcf");
    Scripted().QueueFile(vcf);
    Action(ResultForm(), "mnuErgebnisdatenVCard")->trigger();
    QCOMPARE(Scripted().fileDialogs.back().presetName, QString("SuchErgebnis"));
    QCOMPARE(LastMessage().title, QString("Ergebnistabelle wurde als vCard exportiert"));
    QCOMPARE(LastMessage().text, " 2 Adressen wurden mit Erfolg in die Datei: " + vcf +
                                     " exportiert!\n\nFotos über 1 MB, nicht eingebettet: 1");
    const QByteArray bytes = ReadBytes(vcf);
    QCOMPARE(bytes.count("BEGIN:VCARD"), 2);
    QVERIFY(bytes.contains("N:Groß;Jürgen;;Dr.;"));
    QVERIFY(bytes.contains("KIND:org"));
    QVERIFY(!bytes.contains("PHOTO"));
}

void ExchangeTest::duplicates_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("skipped");
    QTest::newRow("yes skips them") << int(MsgAnswer::Yes) << 2 << 3;
    QTest::newRow("no stores them too") << int(MsgAnswer::No) << 5 << 0;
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
    // The same name and town in other letter case; the same e-mail under another name; new.
    const QString vcf = env.Path("in.vcf");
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
    Scripted().QueueAnswer(MsgAnswer(answer));
    Import(true, vcf);
    const MessageRequest& question = Scripted().messages.at(0);
    QCOMPARE(question.text, QString(" 3 Adressen sind schon im Adreßbuch vorhanden. Sollen "
                                    "diese übersprungen werden?"));
    QCOMPARE(question.buttons, MsgButtons::YesNoCancel);
    QCOMPARE(question.icon, MsgIcon::Question);
    QCOMPARE(CountRows(book, "Daten"), 4 + added);
    QCOMPARE(App().AddressCount, 4 + added);
    if (skipped < 0) {
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
    } else {
        QCOMPARE(Scripted().messages.size(), std::size_t(2));
        QVERIFY2(LastMessage().text.contains("übersprungen: " + QString::number(skipped)),
                 qPrintable(LastMessage().text));
    }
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
    const std::string text =
        "\"Anrede\";\"Vorname\";\"Nachname\";\"Firma\";\"Straße privat\";\"Ort privat\";"
        "\"Postleitzahl privat\";\"E-Mail-Adresse\";\"Notizen\";\"Geburtstag\"\r\n"
        "\"Herr\";\"Jürgen\";\"Weiß\";\"\";\"Kärntner Straße 1\";\"Wien\";\"1010\";"
        "\"jw@example.at\";\"Mag \"\"Süßes\"\";\r\nruft abends an\";\"1.1.1970\"\r\n";
    WriteBytes(csv, QByteArray::fromStdString(qv::ToCp1252(text)));
    Import(false, csv);
    QCOMPARE(LastMessage().title, QString("CSV-Datei wurde importiert"));
    QCOMPARE(LastMessage().text,
             QString(" 1 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!\n\n"
                     "Als schon vorhanden übersprungen: 0\nGekürzte Felder: 0\n"
                     "Nicht übernommene Spalten: Geburtstag"));
    QCOMPARE(other->QueryInt("SELECT count(*) FROM Daten"), 1);
    QCOMPARE(Field(book, "Weiß", "Straße"), QString("Kärntner Straße 1"));
    QCOMPARE(Field(book, "Weiß", "Hinweis"), QString("Mag \"Süßes\";\nruft abends an"));
    QCOMPARE(Field(book, "Weiß", "Geschlecht"), QString("0"));
    QCOMPARE(Scripted().fileDialogs.back().title, QString("CSV-Datei auswählen"));
}

void ExchangeTest::malformedInput_data() {
    QTest::addColumn<bool>("vcard");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("storedBefore");  // into an empty book, before the error
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("inText");
    const QByteArray good =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Eins;Erna;;;\r\nFN:Erna Eins\r\n"
        "END:VCARD\r\n";
    QTest::newRow("card without END")
        << true << good + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zwei;Zoe;;;\r\nFN:Zoe Zwei\r\n" + good
        << 1 << "I/O Fehler: 3611" << QStringList{"Nr. 2", "Zoe Zwei", "END:VCARD"};
    QTest::newRow("broken base64 photo")
        << true
        << good +
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Foto Fritz\r\n"
               "PHOTO:data:image/jpeg;base64,/9j/4A%%AQSkZJRg==\r\nEND:VCARD\r\n"
        << 1 << "I/O Fehler: 3612" << QStringList{"Nr. 2", "Foto Fritz", "Base64"};
    QTest::newRow("CSV line with an unclosed quote")
        << false << QByteArray("Vorname,Nachname\r\nErna,Eins\r\n\"Zoe,Zwei\r\nOtto,Drei\r\n") << 1
        << "I/O Fehler: 3621" << QStringList{"Zeile 3", "Anführungszeichen"};
}

void ExchangeTest::malformedInput() {
    QFETCH(bool, vcard);
    QFETCH(QByteArray, bytes);
    QFETCH(int, storedBefore);
    QFETCH(QString, title);
    QFETCH(QStringList, inText);
    // Into an empty book the cards before the fault are stored and stay; into a book with
    // addresses the fault shows while counting duplicates, before anything is stored.
    for (const bool empty : {true, false}) {
        TestEnv env;
        const QString book = env.Path(BookFile("a"));
        MakeBook(book, empty ? std::vector<FixtureAddress>{} : Awkward());
        OpenForTest(book);
        const QString in = env.Path(vcard ? "in.vcf" : "in.csv");
        WriteBytes(in, bytes);
        Scripted().QueueAnswer(MsgAnswer::Retry);  // the same step fails the same way
        Scripted().QueueAnswer(MsgAnswer::Cancel);
        Import(vcard, in);
        QCOMPARE(Scripted().messages.size(), std::size_t(2));
        for (const MessageRequest& m : Scripted().messages) {
            QCOMPARE(m.title, title);
            QCOMPARE(m.buttons, MsgButtons::RetryCancel);
            QCOMPARE(m.icon, MsgIcon::Critical);
            for (const QString& part : inText)
                QVERIFY2(m.text.contains(part), qPrintable(m.text + " lacks " + part));
        }
        const int before = empty ? 0 : 4;
        const int expected = before + (empty ? storedBefore : 0);
        QCOMPARE(CountRows(book, "Daten"), expected);
        QCOMPARE(App().AddressCount, expected);
        QVERIFY(!App().BookDb->InTransaction());
        QVERIFY(!WaitWindowShown());
        if (empty) QCOMPARE(Field(book, "Eins", "Vorname"), QString("Erna"));
    }
}

QV_MAIN_BOTH_ENGINES(ExchangeTest)
#include "exchange_test.moc"
