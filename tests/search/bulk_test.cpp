// The file commands and the search on a generated book of a few thousand addresses: the
// files are byte for byte those of the row-by-row cursor walk, the search copy has the order
// of the index walk, and long work shows its progress in the wait window.
#include <QCheckBox>
#include <QRegularExpression>
#include <QtTest>

#include "SearchTestSupport.h"
#include "exchange/TextFormats.h"
#include "exchange/VCard.h"
#include "search/Exchange.h"
#include "search/core/Query.h"
#include "shell/WaitProgress.h"
#include "storage/BookSchema.h"

namespace {

// Names that sort alike under the collation: letter case, umlauts, equal surnames with
// different first names, empty and missing values.
const char* const kSurnames[] = {"Müller", "MÜLLER",  "Muller",  "müller", "Mullerz", "Abt",
                                 "abt",    "Özdemir", "Ozdemir", "",       "Zander",  "Weiß"};
const char* const kFirstNames[] = {"Anna", "anna", "Änne", "Jürgen", "", "Karl"};
const char* const kTowns[] = {"Wien", "WIEN", "Graz", "Köln", "Linz"};

const int kBookSize = 3000;

std::vector<FixtureAddress> Generated(int n) {
    std::vector<FixtureAddress> all;
    std::uint32_t x = 12345;
    const auto next = [&](std::uint32_t m) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % m;
    };
    for (int i = 0; i < n; ++i) {
        FixtureAddress a;
        const std::uint32_t s = next(14);
        if (s < 12) a["Zuname"] = qv::Value(kSurnames[s]);  // 12, 13: null
        const std::uint32_t v = next(7);
        if (v < 6) a["Vorname"] = qv::Value(kFirstNames[v]);
        const std::uint32_t g = next(5);
        if (g < 3) a["Geschlecht"] = qv::Value(static_cast<int>(g));  // 3: null
        if (g == 4) a["Geschlecht"] = qv::Value(7);
        a["Ort"] = qv::Value(kTowns[next(5)]);
        a["Straße"] = qv::Value("Gasse " + std::to_string(next(300)));
        if (next(3) == 0) a["Hinweis"] = qv::Value("Notiz \"zitiert\" € " + std::to_string(i));
        if (next(4) == 0) a["FotoFile"] = qv::Value("/fotos/" + std::to_string(i) + ".bmp");
        a["Firma"] = qv::Value(next(2) ? "Bäckerei" : "");
        all.push_back(a);
    }
    return all;
}

// The file as the commands wrote it before they read in one statement: the cursor walked
// from the first to the last row, each row's columns read with GetField.
QByteArray CursorWalkFile(qv::TableCursor& cursor, std::size_t lastColumn,
                          std::string (*line)(const qv::AddressRow&), bool header) {
    std::string bytes;
    if (header) bytes += qv::ToCp1252(qv::MailMergeHeader()) + "\r\n";
    const std::int64_t mark = cursor.GetBookmark();
    qv::AddressRow row(qv::AddressColumns().size());
    for (cursor.MoveFirst(); !cursor.AtEnd(); cursor.MoveNext()) {
        for (std::size_t i = 1; i <= lastColumn; ++i)
            row[i] = cursor.GetField(qv::AddressColumns()[i]);
        bytes += qv::ToCp1252(line(row)) + "\r\n";
    }
    cursor.SetBookmark(mark);
    return QByteArray::fromStdString(bytes);
}

// The vCard file as the row-by-row walk wrote it (the generated photo files do not exist).
// The cards' UIDs come from the book's file name and each record number.
QByteArray CursorWalkVCards(qv::TableCursor& cursor, const std::string& book) {
    std::string bytes;
    const std::int64_t mark = cursor.GetBookmark();
    qv::AddressRow row(qv::AddressColumns().size());
    for (cursor.MoveFirst(); !cursor.AtEnd(); cursor.MoveNext()) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = cursor.GetField(qv::AddressColumns()[i]);
        bytes += qv::VCardCard(row, qv::VCardVersion::V4, {}, book);
    }
    cursor.SetBookmark(mark);
    return QByteArray::fromStdString(bytes);
}

// A book of the generated addresses, and results with these address numbers, each written
// in one transaction (row by row without one, a few thousand rows take minutes).
void MakeBigBook(const QString& path, const std::vector<std::int64_t>& results) {
    MakeBook(path);
    auto db = OpenFixture(path);
    db->BeginTransaction();
    auto data = db->OpenTable("Daten");
    for (const FixtureAddress& address : Generated(kBookSize)) {
        data->AddNew();
        for (const auto& [column, value] : address) data->SetField(column, value);
        data->Update();
    }
    const std::string table = qv::QuoteIdentifier(qv::ResultTableName("admin"));
    for (std::int64_t id : results)
        db->ExecuteSql("INSERT INTO " + table + " SELECT * FROM Daten WHERE IDNo = ?1", {id});
    db->CommitTransaction();
}

using Rows = std::vector<std::vector<qv::Value>>;

Rows TableRows(qv::Database& db, const std::string& table) {
    auto cursor = db.OpenTable(table);
    Rows rows;
    if (!cursor->HasCurrent()) return rows;
    for (cursor->MoveFirst(); !cursor->AtEnd(); cursor->MoveNext()) {
        std::vector<qv::Value> row;
        for (const std::string& column : qv::AddressColumns())
            row.push_back(cursor->GetField(column));
        rows.push_back(row);
    }
    return rows;
}

// Records every caption the wait window gets and whether it was shown at all.
class WaitCaptions : public QObject {
public:
    WaitCaptions() { qApp->installEventFilter(this); }
    ~WaitCaptions() override { qApp->removeEventFilter(this); }
    QStringList captions;
    bool shown = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget && widget->objectName() == "frmWarten") {
            // The design-time caption is replaced before the window is shown.
            if (event->type() == QEvent::WindowTitleChange && widget->windowTitle() != "Quorvane")
                captions << widget->windowTitle();
            if (event->type() == QEvent::Show) shown = true;
        }
        return false;
    }
};

}  // namespace

class BulkTest : public QObject {
    Q_OBJECT
private slots:
    void init() { WaitProgress::SetDelayForTesting(1000); }
    void filesAreThoseOfTheCursorWalk_data();
    void filesAreThoseOfTheCursorWalk();
    void searchCopyKeepsTheNameOrder();
    void longWorkShowsProgress_data();
    void longWorkShowsProgress();
};

void BulkTest::filesAreThoseOfTheCursorWalk_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("book export") << 0;
    QTest::newRow("results export") << 1;
    QTest::newRow("mail merge") << 2;
    QTest::newRow("vCard export") << 3;
}

void BulkTest::filesAreThoseOfTheCursorWalk() {
    QFETCH(int, command);
    TestEnv env;
    const QString book = env.Path("gross.MDB");
    // Results in an order of their own, with repeats, as searches without overwrite leave.
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 1500; ++i) ids.push_back(1 + (i * 37) % kBookSize);
    ids.push_back(5);
    MakeBigBook(book, ids);
    OpenForTest(book);
    // The shown rows stay where they are.
    for (int i = 0; i < 3; ++i) Action(MainForm(), "mnuNavigierenNaechste")->trigger();
    ManageResults();
    Action(ResultForm(), "mnuNavigierenNaechste")->trigger();
    AppState& app = App();
    const std::int64_t addressMark = app.AddressSet->GetBookmark();
    const std::int64_t resultMark = app.ResultSet->GetBookmark();

    QByteArray expected;
    const QString out = env.Path("out.TXT");
    Scripted().QueueFile(out);
    switch (command) {
        case 0:
            expected = CursorWalkFile(*app.AddressSet, 19, &qv::BookExportLine, false);
            ExportBook();
            break;
        case 1:
            expected = CursorWalkFile(*app.ResultSet, 18, &qv::ResultExportLine, false);
            ExportResults();
            break;
        case 2:
            expected = CursorWalkFile(*app.ResultSet, 11, &qv::MailMergeLine, true);
            WriteMailMergeFile();
            break;
        default:
            expected = CursorWalkVCards(*app.AddressSet, "gross.MDB");
            ExportBookVCard();
            break;
    }
    if (command == 3) {
        QCOMPARE(expected.count("BEGIN:VCARD"), kBookSize);
    } else {
        QCOMPARE(expected.count("\r\n"), command == 0 ? kBookSize : 1501 + (command == 2 ? 1 : 0));
    }
    const QByteArray written = ReadBytes(out);
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
    QCOMPARE(app.AddressSet->GetBookmark(), addressMark);
    QCOMPARE(app.ResultSet->GetBookmark(), resultMark);
    QVERIFY(!WaitWindowShown());
}

void BulkTest::searchCopyKeepsTheNameOrder() {
    TestEnv env;
    const QString book = env.Path("gross.MDB");
    MakeBigBook(book, {});
    OpenForTest(book);

    qv::SearchCriteria criteria;
    criteria.rows.push_back({"Ort", "wien", false, true, false});
    // The statement as it ordered before: by walking the surname index.
    qv::Statement old = qv::BuildSearchCopy(criteria, "altSuche", App().BookDb->Dialect());
    old.sql.replace(old.sql.find("ORDER BY"), std::string::npos,
                    "ORDER BY \"Zuname\" COLLATE GENERAL, \"Vorname\" COLLATE GENERAL, \"IDNo\"");
    App().BookDb->AppendTable(qv::ResultTableSpec("alt"));
    App().BookDb->ExecuteSql(old.sql, old.params);

    StartSearch();
    Ctl<QLineEdit>(SearchForm(), "txtOrt")->setText("wien");
    Ctl<QCheckBox>(SearchForm(), "chkOE")->setChecked(true);
    Scripted().QueueAnswer(MsgAnswer::No);
    RunSearch();

    const Rows expected = TableRows(*App().BookDb, "altSuche");
    QVERIFY(expected.size() > 500);
    QVERIFY(TableRows(*App().BookDb, "adminSuche") == expected);
}

void BulkTest::longWorkShowsProgress_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("immediate");  // progress from the start instead of after a second
    QTest::addColumn<QString>("caption");
    for (bool immediate : {true, false}) {
        const char* when = immediate ? "long: " : "short: ";
        QTest::newRow(QByteArray(when) + "book export")
            << 0 << immediate << "Export-Datei wird erstellt ....";
        QTest::newRow(QByteArray(when) + "results export")
            << 1 << immediate << "Export-Datei wird erstellt ....";
        QTest::newRow(QByteArray(when) + "mail merge")
            << 2 << immediate << "Seriendruck-Datei wird erstellt ....";
        QTest::newRow(QByteArray(when) + "import")
            << 3 << immediate << "Import-Datei wird gelesen ....";
        QTest::newRow(QByteArray(when) + "search")
            << 4 << immediate << "Suchergebnis wird erstellt ....";
        QTest::newRow(QByteArray(when) + "delete from results")
            << 5 << immediate << "Suchergebnis wird gelöscht ....";
    }
}

void BulkTest::longWorkShowsProgress() {
    QFETCH(int, command);
    QFETCH(bool, immediate);
    QFETCH(QString, caption);
    TestEnv env;
    const QString book = env.Path("gross.MDB");
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= kBookSize; ++i) ids.push_back(i);
    MakeBigBook(book, ids);
    const QString file = env.Path("datei.TXT");
    {
        // An import file of the whole book.
        OpenForTest(book);
        Scripted().QueueFile(file);
        ExportBook();
        QVERIFY(QFileInfo::exists(file));
        CloseBook();
    }
    OpenForTest(book);
    ManageResults();
    // "Short" is shorter than the delay, whatever the load of the machine.
    WaitProgress::SetDelayForTesting(immediate ? 0 : 60000);
    WaitCaptions watch;
    if (command <= 2) Scripted().QueueFile(env.Path("aus.TXT"));
    switch (command) {
        case 0:
            ExportBook();
            break;
        case 1:
            ExportResults();
            break;
        case 2:
            WriteMailMergeFile();
            break;
        case 3:
            Scripted().QueueFile(file);
            ImportBook();
            break;
        case 4:
            ReturnFromResults();
            StartSearch();
            Ctl<QLineEdit>(SearchForm(), "txtOrt")->setText("i");
            Ctl<QCheckBox>(SearchForm(), "chkOE")->setChecked(true);
            Scripted().QueueAnswer(MsgAnswer::No);
            RunSearch();
            QVERIFY(App().ResultCount > 1000);
            break;
        default:
            Scripted().QueueAnswer(MsgAnswer::Yes);
            DeleteFromResults(1);
            QCOMPARE(App().ResultCount, kBookSize - 1);
            break;
    }
    const QRegularExpression withPercent("^" + QRegularExpression::escape(caption) +
                                         " (\\d{1,2}) %$");
    QStringList progress;
    for (const QString& c : watch.captions) {
        if (withPercent.match(c).hasMatch()) progress << c;
    }
    if (immediate) {
        QVERIFY2(!progress.isEmpty(), qPrintable(watch.captions.join(" | ")));
        // The caption text alone comes first.
        QCOMPARE(watch.captions.first(), caption);
        int last = -1;
        for (const QString& c : progress) {
            const int percent = withPercent.match(c).captured(1).toInt();
            QVERIFY(percent >= last);
            last = percent;
        }
    } else {
        QVERIFY2(progress.isEmpty(), qPrintable(watch.captions.join(" | ")));
        // The search and the deletion show no wait window when they are short.
        if (command >= 4) QVERIFY(!watch.shown);
    }
    QVERIFY(!WaitWindowShown());
}

QTEST_MAIN(BulkTest)
#include "bulk_test.moc"
