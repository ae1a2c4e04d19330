// Crafted and odd files given as a book: each is refused with its German message, the program
// goes on, and the file is left exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QtTest>
#include <random>

#include "app/App.h"
#include "books/Books.h"
#include "records/Records.h"
#include "search/Search.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/file/FileCheck.h"
#include "support/TestSupport.h"
#include "system/System.h"
#include "users/Users.h"

namespace {

// Serves as the expected text and also as a marker: craftedFilesAreRefused applies its stricter
// check of the message start to rows that carry it.
const QString kUnknownObjects =
    QStringLiteral("Die Datei ist beschädigt oder enthält unbekannte Objekte: ");

// A file that cannot be opened gives the same empty result as a file without content.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A good book, then the statements run on it by our own engine (they only write rows; none of
// them makes the writing connection read the crafted schema again).
void CraftBook(const QString& path, const std::vector<std::string>& statements) {
    MakeBook(path, {{{"Zuname", "Muster"}}, {{"Zuname", "Beispiel"}}});
    auto db = OpenFixture(path);
    for (const std::string& sql : statements) db->ExecuteSql(sql);
    // Closed here so that the file is complete before the test records its bytes and times.
    db->CloseDatabase();
}

// Lets ordinary INSERT and UPDATE statements change sqlite_master, which SQLite otherwise refuses.
const std::string kWritableSchema = "PRAGMA writable_schema = ON";
// SQLite reserves names that start with sqlite_, so sqlite_stat1 cannot be made with CREATE TABLE.
// ANALYZE creates it, and the crafted rows then replace the real ones.
const std::string kStat1 = "ANALYZE";

}  // namespace

// The first test is driven by a table of file kinds, one run per row; the second looks at file
// permissions.
class HostileFilesTest : public QObject {
    Q_OBJECT
private slots:
    void craftedFilesAreRefused_data();
    void craftedFilesAreRefused();
    void newBooksArePrivate();
};

// The kind selects the branch that builds the file. The expected text is checked in one of three
// ways: kUnknownObjects must start the message, another text must occur in it, and an empty one
// asks only for some message.
void HostileFilesTest::craftedFilesAreRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");  // the start of the message, or a part of it
    QTest::newRow("schema row CREATE TABLE AS SELECT") << "ctas" << kUnknownObjects;
    QTest::newRow("sqlite_stat1 size 0 for Daten") << "stat-table-zero" << kUnknownObjects;
    QTest::newRow("sqlite_stat1 size 0 for IZuname") << "stat-index-zero" << kUnknownObjects;
    QTest::newRow("sqlite_stat1 without size") << "stat-missing" << kUnknownObjects;
    QTest::newRow("trigger named like a table") << "trigger" << kUnknownObjects;
    QTest::newRow("view named like a result table") << "view" << kUnknownObjects;
    QTest::newRow("extra index on Daten") << "index" << kUnknownObjects;
    QTest::newRow("Daten with another layout") << "layout" << kUnknownObjects;
    QTest::newRow("truncated book") << "truncated" << QString();
    QTest::newRow("random bytes") << "random" << QString();
    QTest::newRow("0-byte file") << "empty"
                                 << "ist leer (0 Byte)";
    QTest::newRow("directory") << "directory"
                               << "ist ein Ordner";
    QTest::newRow("FIFO") << "fifo"
                          << "ist eine Pipe (FIFO)";
    QTest::newRow("device") << "device"
                            << "ist ein Gerät";
    QTest::newRow("symlink loop") << "loop"
                                  << "symbolische Verknüpfungen";
}

// Each run builds one file, records its state, opens it through the command and expects a single
// format message. It then checks that the file is unchanged and that a good book still opens.
void HostileFilesTest::craftedFilesAreRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    TestEnv env;
    QString path = env.Path("Fremd.MDB");
    const std::string schemaRow =
        "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES ";
    if (kind == "ctas") {
        // SQLite itself stores a plain column list for such a table, so a schema row with AS
        // SELECT does not come from a normal CREATE TABLE.
        CraftBook(path, {kWritableSchema, schemaRow + "('table', 't', 't', 0, "
                                                      "'CREATE TABLE t AS SELECT 1')"});
    } else if (kind == "stat-table-zero") {
        // The first number in the stat column is the row count, so this claims an empty table
        // although Daten holds two records.
        CraftBook(path, {kStat1, "DELETE FROM sqlite_stat1",
                         "INSERT INTO sqlite_stat1 VALUES ('Daten', NULL, '0')"});
    } else if (kind == "stat-index-zero") {
        CraftBook(path, {kStat1, "DELETE FROM sqlite_stat1",
                         "INSERT INTO sqlite_stat1 VALUES ('Daten', 'IZuname', '0 0')"});
    } else if (kind == "stat-missing") {
        CraftBook(path, {kStat1, "DELETE FROM sqlite_stat1",
                         "INSERT INTO sqlite_stat1 VALUES ('Daten', 'IZuname', '')"});
    } else if (kind == "trigger") {
        // SQLite keeps trigger names apart from table names, so the statement succeeds although a
        // table Daten exists.
        CraftBook(path,
                  {"CREATE TRIGGER Daten AFTER INSERT ON Users BEGIN DELETE FROM Daten; END"});
    } else if (kind == "view") {
        // The name follows the pattern of adminSuche, but the object behind it is a view and not a
        // table.
        CraftBook(path, {"CREATE VIEW hansSuche AS SELECT * FROM Daten"});
    } else if (kind == "index") {
        CraftBook(path, {"CREATE INDEX IOrt ON Daten (Ort)"});
    } else if (kind == "layout") {
        // Rewrites only the stored text of the table, not its rows. The added default would build
        // a blob of 1000000000 bytes if it were ever evaluated.
        CraftBook(path, {kWritableSchema,
                         "UPDATE sqlite_master SET sql = replace(sql, 'VARCHAR(50)', "
                         "'VARCHAR(50) DEFAULT (randomblob(1000000000))') WHERE name = 'Daten'"});
    } else if (kind == "truncated") {
        MakeBook(path, {{{"Zuname", "Muster"}}});
        QByteArray whole = Bytes(path);
        QVERIFY(whole.size() > 8192);
        // The extra 100 bytes make the cut fall inside a page. With 4096-byte pages, a book of
        // 40960 bytes is cut to 20580, which is five pages and 100 bytes.
        WriteBytes(path, whole.left(whole.size() / 2 + 100));
    } else if (kind == "random") {
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 random(42);
        QByteArray bytes(16384, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        WriteBytes(path, bytes);
    } else if (kind == "empty") {
        WriteBytes(path, {});
    } else if (kind == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "fifo") {
        // Opening a FIFO for reading normally blocks until a writer comes, so the refusal must not
        // depend on reading from it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // Replaces the path inside the test folder, because a device that exists on the system
        // needs no special rights to create.
        path = "/dev/null";
    } else if (kind == "loop") {
        // The two links point at each other, so resolving either name never reaches a file.
        const QString other = env.Path("Schleife.MDB");
        QCOMPARE(
            ::symlink(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
            0);
        QCOMPARE(
            ::symlink(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()),
            0);
    }
    struct stat before {};
    // lstat looks at the link itself; stat would follow the loop and fail.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &before), 0);
    // Only regular files are read for the comparison: reading the FIFO here could hang the test,
    // and the other kinds have no content to compare.
    const bool regular = S_ISREG(before.st_mode);
    const QByteArray bytes = regular ? Bytes(path) : QByteArray();

    Scripted().QueueFile(path);
    ChooseAndOpenBook();

    QCOMPARE(int(Scripted().messages.size()), 1);
    const MessageRequest& m = Scripted().messages[0];
    QVERIFY2(m.title.startsWith(QStringLiteral("Format-Fehler:  ")), qPrintable(m.title));
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Critical);
    QVERIFY(!m.text.isEmpty());
    if (expected == kUnknownObjects) {
        QVERIFY2(m.text.startsWith(expected), qPrintable(m.text));
        QVERIFY2(m.text.size() > expected.size(), qPrintable(m.text));  // names what is wrong
    } else if (!expected.isEmpty()) {
        QVERIFY2(m.text.contains(expected), qPrintable(m.text));
    }
    // Never the engine's English words.
    QVERIFY2(!m.text.contains(QStringLiteral("file is")), qPrintable(m.text));
    QVERIFY(!App().BookOpen);
    QVERIFY(!App().BookDb);

    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    if (regular) {
        // Equal bytes alone would miss a rewrite with the same content, so the modification time
        // is compared as well, down to the nanoseconds.
        QCOMPARE(Bytes(path), bytes);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    // SQLite puts its rollback journal beside the database under this name; one left behind would
    // show that a write had begun.
    QVERIFY(!QFile::exists(path + "-journal"));

    // The program goes on: a good book opens afterwards.
    const QString good = env.Path("Gut.MDB");
    // Uses the same running program and state as the refused file, so anything left over from the
    // refusal would show here.
    MakeBook(good, {{{"Zuname", "Gut"}}});
    OpenBook(good, false);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().AddressCount, 1);
}

void HostileFilesTest::newBooksArePrivate() {
    TestEnv env;
    // Whatever the umask, a new book and a new SYSTEM.ADM are for their owner alone...
    const mode_t old = ::umask(0);
    const QString book = env.Path("Neu.MDB");
    // With a umask of 0 the system removes no permission bits, so the 0600 expected below has to
    // come from the code that creates the file.
    qv::CreateBookFile(S(book), Settings().BookDbPassword);
    const QString system = env.Path("SYSTEM.ADM");
    {
        auto db = qv::Database::CreateDatabase(S(system));
        db->AppendTable(qv::SystemItemsSpec());
        db->SetDatabasePassword("", Settings().SystemDbPassword);
    }
    ::umask(old);
    for (const QString& path : {book, system}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file
        // type that st_mode also holds.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }
    // ...while opening and writing an existing book keeps the mode its owner gave it.
    QCOMPARE(::chmod(QFile::encodeName(book).constData(), 0640), 0);
    {
        auto db = OpenFixture(book);
        auto users = db->OpenTable("Users");
        // CreateBookFile leaves Users without a row, so the administrator is entered here before
        // the book is opened. This is also the write that must leave the mode alone.
        users->AddNew();
        users->SetField("Name", "admin");
        users->SetField("Level", 0);
        users->Update();
    }
    OpenBook(book, false);
    QVERIFY(App().BookOpen);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(book).constData(), &st), 0);
    // 0640 differs from the 0600 of a new file, so a mode reset on opening or writing would be
    // noticed.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

QTEST_MAIN(HostileFilesTest)
#include "hostile_test.moc"
