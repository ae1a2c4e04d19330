// A book in an office's group folder, used by three real users: A creates it, B of the same
// group opens it, signs in and stores an address, C outside the group is refused in German and
// changes nothing. Each user is this test program started again under setpriv with numeric
// ids, running one of the steps below; so the test needs root.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "books/Books.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/RecordsTestSupport.h"
#include "records/frmAdd.h"
#include "shell/AppState.h"
#include "shell/Shell.h"

namespace {

constexpr uid_t kUserA = 4701, kUserB = 4702, kUserC = 4703;
constexpr gid_t kOffice = 4711;

void SignIn(const QString& user, const QString& password) {
    OnNextModal([user, password](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("frmAnmelden"));
        SetText(dialog, "txtUName", user);
        SetText(dialog, "txtUPassword", password);
        Click(dialog, "cmdOK");
    });
}

// This program again as another user, running one step on the book; its exit code.
int RunAs(uid_t uid, bool inOffice, const char* umask, const char* step, const QString& book,
          QString* output) {
    QStringList setpriv{QStringLiteral("--reuid=%1").arg(uid),
                        QStringLiteral("--regid=%1").arg(uid)};
    setpriv << (inOffice ? QStringLiteral("--groups=%1").arg(kOffice)
                         : QStringLiteral("--clear-groups"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QV_SHARE_STEP", step);
    env.insert("QV_SHARE_BOOK", book);
    env.insert("HOME", "/nonexistent");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("sh", QStringList{"-c",
                                    QStringLiteral("umask %1 && exec setpriv %2 -- \"$0\" step")
                                        .arg(umask, setpriv.join(' ')),
                                    QCoreApplication::applicationFilePath()});
    if (!process.waitForFinished(120000)) process.kill();
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray Fingerprint(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() + " " +
           QByteArray::number(qint64(st.st_mtim.tv_sec)) + "." +
           QByteArray::number(qint64(st.st_mtim.tv_nsec)) + " " + QByteArray::number(st.st_mode, 8);
}

}  // namespace

class SharedFolderTest : public QObject {
    Q_OBJECT
private slots:
    void threeUsersShareAGroupFolder();
    void step();
};

void SharedFolderTest::threeUsersShareAGroupFolder() {
    if (::geteuid() != 0)
        QSKIP("Needs root: the three users are started with setpriv under numeric ids.");
    QTemporaryDir outer;
    QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
    // The office folder: the group's, setgid, nothing for others but looking up names.
    const QString folder = outer.filePath("Buero");
    QVERIFY(QDir().mkdir(folder));
    const QByteArray f = QFile::encodeName(folder);
    QVERIFY(::chown(f.constData(), 0, kOffice) == 0);
    QVERIFY(::chmod(f.constData(), 02771) == 0);
    const QString book = folder + "/Kunden.MDB";
    QString output;

    QVERIFY2(RunAs(kUserA, true, "002", "create", book, &output) == 0, qPrintable(output));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(book).constData(), &st) == 0);
    QCOMPARE(st.st_uid, kUserA);
    QCOMPARE(st.st_gid, kOffice);  // from the folder
    QCOMPARE(st.st_mode & 07777, mode_t(0660));

    QVERIFY2(RunAs(kUserB, true, "002", "store", book, &output) == 0, qPrintable(output));

    const QByteArray before = Fingerprint(book);
    QVERIFY2(RunAs(kUserC, false, "022", "refused", book, &output) == 0, qPrintable(output));
    QCOMPARE(Fingerprint(book), before);
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden) == QStringList{"Kunden.MDB"});

    // What B stored is in the book A made.
    auto db = OpenFixture(book);
    QCOMPARE(db->QueryInt("SELECT count(*) FROM Daten WHERE Zuname = 'Berger'"), std::int64_t(1));
}

// One user's part, when started by the case above.
void SharedFolderTest::step() {
    const QByteArray step = qgetenv("QV_SHARE_STEP");
    if (step.isEmpty()) QSKIP("Runs only as one of the users of threeUsersShareAGroupFolder.");
    const QString book = QString::fromLocal8Bit(qgetenv("QV_SHARE_BOOK"));
    TestEnv env;
    AppState& app = App();
    if (step == "create") {
        Scripted().QueueFile(book);
        OnNextModal([](QWidget* dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("frmNewUser"));
            SetText(dialog, "txtUPassword", "Geheim1");
            SetText(dialog, "txtUVerify", "Geheim1");
            Click(dialog, "cmdOK");
        });
        ChooseAndCreateBook();
        QVERIFY(app.BookOpen);
    } else if (step == "store") {
        SignIn("admin", "Geheim1");
        Scripted().QueueFile(book);
        ChooseAndOpenBook();
        QVERIFY(app.BookOpen);
        NewEntryCommand();
        Ctl<QLineEdit>(AddForm(), "txtZuname")->setText("Berger");
        Ctl<QPushButton>(AddForm(), "cmdFertig")->click();
        QCOMPARE(AllRows().size(), std::size_t(1));
        QCOMPARE(app.AddressCount, 1);
    } else if (step == "refused") {
        Scripted().QueueFile(book);
        ChooseAndOpenBook();
        QVERIFY(!app.BookOpen);
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
        // Owner and group by name where the system has one, else by number.
        const passwd* owner = getpwuid(kUserA);
        const group* office = getgrgid(kOffice);
        QCOMPARE(Scripted().messages[0].text,
                 "Sie dürfen die Datei \"" + book + "\" nicht lesen. Sie gehört dem Benutzer \"" +
                     (owner ? QString(owner->pw_name) : QString::number(kUserA)) +
                     "\" und der Gruppe \"" +
                     (office ? QString(office->gr_name) : QString::number(kOffice)) + "\".");
        return;
    }
    QVERIFY2(Scripted().messages.empty(),
             qPrintable(Scripted().messages.empty() ? "" : Scripted().messages[0].text));
}

QTEST_MAIN(SharedFolderTest)
#include "sharedfolder_test.moc"
