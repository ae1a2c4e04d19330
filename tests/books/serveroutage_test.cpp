// The server of a server book stopped in the middle of commands: the German message with
// Retry and Cancel, the retry once the server is back, nothing half-done, and the program
// goes on working. The test stops and starts a cluster of its own (QV_PG_STATE of the ctest
// fixture pg_outage), so that no other test loses its server.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "records/EntryCommands.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmEdit.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/Shell.h"
#include "storage/RowReader.h"
#include "storage/server/PgEngine.h"

namespace {

// Stops ("fast": the server ends every session; "immediate": it dies) or starts the cluster.
bool Cluster(const QString& action, const QString& mode = {}) {
    QStringList args{action, qEnvironmentVariable("QV_PG_STATE")};
    if (!mode.isEmpty()) args << mode;
    return QProcess::execute(QStringLiteral(QV_PG_CLUSTER), args) == 0;
}

void CheckRetryBox(const MessageRequest& m, int number, const char* words) {
    QCOMPARE(m.title, QStringLiteral("I/O Fehler:") + Num(number));
    QVERIFY2(m.text.contains(QString::fromUtf8(words)), qPrintable(m.text));
    QCOMPARE(m.buttons, MsgButtons::RetryCancel);
    QCOMPARE(m.icon, MsgIcon::Critical);
}

QString Shown(const char* name) { return Ctl<QLineEdit>(MainForm(), name)->text(); }
QString Info() { return Ctl<QLabel>(MainForm(), "lblInfo")->text(); }

}  // namespace

class ServerOutageTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (!TestServerRuns())
            QSKIP("Kein Test-Server (QV_PG_STATE); die Tests starten ihn über ctest.");
        env_ = std::make_unique<TestEnv>();
        const QString path = env_->Path("Büro.QVS");
        MakeBook(path, {{{"Zuname", "Adam"}, {"Ort", "Wien"}},
                        {{"Zuname", "Berg"}, {"Ort", "Graz"}},
                        {{"Zuname", "Cech"}, {"Ort", "Linz"}}});
        OpenTestBook(path);
        MainForm()->show();
        ShowRecord();
    }
    void cleanup() {
        Scripted().onMessage = nullptr;
        Cluster("resume");  // whatever a failed case left behind; fails harmlessly when running
        DestroyRecordWindows();
        env_.reset();
    }

    void changeIsStoredOnceWhenTheServerIsBack();
    void importCutByTheOutageLeavesNothingHalfDone();
    void readerCutByTheOutageGoesOnAfterItsRows();
    void firstStepAfterARestartIsMade();
    void stepWhileTheServerIsAwayIsToldAndMovesNothing();

private:
    std::unique_ptr<TestEnv> env_;
};

void ServerOutageTest::changeIsStoredOnceWhenTheServerIsBack() {
    ChangeEntryCommand();
    auto* ort = Ctl<QLineEdit>(EditForm(), "txtOrt");
    ort->setFocus();
    ort->selectAll();
    QTest::keyClicks(ort, "Salzburg");
    QVERIFY(Cluster("halt", "fast"));

    // First Retry while the server is still away, second one after it is back.
    Scripted().onMessage = [](const MessageRequest&) {
        if (Scripted().messages.size() == 2) Cluster("resume");
    };
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Ctl<QPushButton>(EditForm(), "cmdFertig")->click();

    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    CheckRetryBox(Scripted().messages[0], qv::kErrServerLost, "Verbindung zum Datenbank-Server");
    CheckRetryBox(Scripted().messages[1], qv::kErrServerUnreachable, "nicht erreichbar");
    QVERIFY(MainForm()->isVisible());
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten"), 3);
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE IDNo = 1 AND Ort = "
                                    "'Salzburg'"),
             1);
    QCOMPARE(Shown("txtOrt"), QString("Salzburg"));

    // The program goes on: browsing and the next change work without further questions.
    NavigateCommand(NavNext);
    QCOMPARE(Shown("txtZuname"), QString("Berg"));
    QCOMPARE(App().AddressPos, 2);
}

void ServerOutageTest::importCutByTheOutageLeavesNothingHalfDone() {
    const QString file = env_->Path("neu.TXT");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Two addresses, then an empty line (the import stops to ask), then one more.
        out.write("\"Import1\";\"A\";\"0\"\r\n\"Import2\";\"B\";\"1\"\r\n\r\n\"Import3\"\r\n");
    }
    // While the import waits at the empty line the server dies; its two addresses were not
    // committed yet.
    Scripted().onMessage = [](const MessageRequest&) {
        if (Scripted().messages.size() == 1) Cluster("halt", "immediate");
        if (Scripted().messages.size() == 2) Cluster("resume");
    };
    Scripted().QueueFile(file);
    Scripted().QueueAnswer(MsgAnswer::Cancel);  // the empty line: end the import
    Scripted().QueueAnswer(MsgAnswer::Retry);   // its commit failed: try again
    Scripted().QueueAnswer(MsgAnswer::Cancel);  // told that nothing was stored
    ImportBook();

    QCOMPARE(Scripted().messages.size(), std::size_t(3));
    QVERIFY2(Scripted().messages[0].text.contains("Leere Zeile"),
             qPrintable(Scripted().messages[0].text));
    CheckRetryBox(Scripted().messages[1], qv::kErrServerLost, "Verbindung zum Datenbank-Server");
    CheckRetryBox(Scripted().messages[2], qv::kErrServerLost, "nicht gespeichert");
    // Nothing of the import is stored, and the window shows the book as it is.
    QCOMPARE(App().BookDb->QueryInt("SELECT count(*) FROM Daten"), 3);
    QCOMPARE(App().AddressCount, 3);
    QVERIFY(!App().BookDb->InTransaction());

    // The program goes on: the same import once more, without the empty line, stores all.
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("\"Import1\";\"A\";\"0\"\r\n\"Import2\";\"B\";\"1\"\r\n");
    }
    Scripted().onMessage = nullptr;
    Scripted().QueueFile(file);
    ImportBook();
    QCOMPARE(Scripted().messages.size(), std::size_t(4));
    QCOMPARE(Scripted().messages[3].text,
             QString(" 2 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"));
    QCOMPARE(
        App().BookDb->QueryInt("SELECT count(*) FROM Daten WHERE Zuname IN ('Import1', 'Import2')"),
        2);
    QCOMPARE(App().AddressCount, 5);
}

// An export's walk through the book broken by the server's end: the rows handed out stay
// handed out, and once the server is back the walk goes on after them, each row once.
void ServerOutageTest::readerCutByTheOutageGoesOnAfterItsRows() {
    qv::Database& db = *App().BookDb;
    db.ExecuteSql("INSERT INTO Daten (Zuname) SELECT 'N' || g FROM generate_series(1, 100000) g");
    auto cursor = db.OpenTable("Daten");
    std::vector<std::int64_t> expected;
    for (std::int64_t id = 1; id <= 100003; ++id) expected.push_back(id);

    auto reader = cursor->ReadAll({"IDNo", "Zuname"});
    std::vector<std::int64_t> got;
    for (int i = 0; i < 1000; ++i) {
        QVERIFY(reader->Next());
        got.push_back(reader->Field(0).ToInt());
    }
    QVERIFY(Cluster("halt", "fast"));
    int failures = 0;
    for (;;) {
        try {
            if (!reader->Next()) break;
            got.push_back(reader->Field(0).ToInt());
        } catch (const qv::EngineError& e) {
            QCOMPARE(e.Number(), failures == 0 ? qv::kErrServerLost : qv::kErrServerUnreachable);
            QVERIFY(++failures <= 2);
            if (failures == 2) QVERIFY(Cluster("resume"));  // the second Retry finds it back
        }
    }
    QCOMPARE(failures, 2);
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);
    QCOMPARE(db.QueryInt("SELECT count(*) FROM Daten"), 100003);
}

void ServerOutageTest::firstStepAfterARestartIsMade() {
    QCOMPARE(Shown("txtZuname"), QString("Adam"));
    QVERIFY(Cluster("halt", "fast"));
    QVERIFY(Cluster("resume"));
    // The connection is found lost and made anew within the step; nobody is asked.
    NavigateCommand(NavNext);
    QVERIFY(Scripted().messages.empty());
    QCOMPARE(Shown("txtZuname"), QString("Berg"));
    QCOMPARE(Info(), QString("Adresse:  2 aus  3"));
    NavigateCommand(NavNext);
    QCOMPARE(Shown("txtZuname"), QString("Cech"));
    QCOMPARE(Info(), QString("Adresse:  3 aus  3"));
}

void ServerOutageTest::stepWhileTheServerIsAwayIsToldAndMovesNothing() {
    QVERIFY(Cluster("halt", "fast"));
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    NavigateCommand(NavNext);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    CheckRetryBox(Scripted().messages[0], qv::kErrServerUnreachable, "nicht erreichbar");
    // The counter stays with the address shown.
    QCOMPARE(Shown("txtZuname"), QString("Adam"));
    QCOMPARE(Info(), QString("Adresse:  1 aus  3"));
    // Retry once the server is back: the step is made, once.
    Scripted().onMessage = [](const MessageRequest&) { Cluster("resume"); };
    Scripted().QueueAnswer(MsgAnswer::Retry);
    NavigateCommand(NavNext);
    QCOMPARE(Scripted().messages.size(), std::size_t(2));
    QCOMPARE(Shown("txtZuname"), QString("Berg"));
    QCOMPARE(Info(), QString("Adresse:  2 aus  3"));
}

QTEST_MAIN(ServerOutageTest)
#include "serveroutage_test.moc"
