// Where SYSTEM.ADM, Quorvane.ini and the help file live: beside a program the user may write
// to, or in his configuration folder (and /etc/quorvane) when the program is installed.
#include "shell/Locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/App.h"
#include "books/Books.h"
#include "records/Records.h"
#include "search/Search.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "storage/Database.h"
#include "support/TestSupport.h"
#include "system/System.h"
#include "users/Users.h"

namespace {

// Sets environment variables for one test and puts them back afterwards.
class EnvGuard {
public:
    // Goes backwards so that the oldest value wins when a name was set twice. With HOME at a, then
    // set to b and c, the list holds a, b; restoring b and then a ends at a.
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            // An empty optional means the variable did not exist before, so it is removed again
            // and not left behind as an empty one.
            if (it->second.has_value())
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    // Passing no value removes the variable for the test, which is different from setting it to an
    // empty text.
    void Set(const char* name, const std::optional<QString>& value) {
        // The old state is saved before the change. qgetenv alone returns an empty array both for
        // an unset and for an empty variable, so the existence is asked separately.
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                      ? std::optional<QByteArray>(qgetenv(name))
                                      : std::nullopt);
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }

private:
    // One entry for each call of Set, in call order; repeated names are kept, and the destructor
    // relies on that order.
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Creates missing parent folders and replaces an existing file. A failing QVERIFY marks the test
// as failed but returns only from this helper, so the caller runs on. The file is closed, and so
// flushed, when f goes out of scope.
void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A folder of the system's own that is never the program's own, also not for root.
const QString kInstalledDir = QStringLiteral("/usr/bin");

}  // namespace

// Checks where the program looks for its files, from pure path rules up to a complete first start.
// The tests of ResolveLocations pass all folders in as LocationInputs and depend on no environment
// variables. The later ones go through SetProgramDir and, for an installed program, HOME and
// XDG_CONFIG_HOME, which an EnvGuard puts back afterwards.
class LocationsTest : public QObject {
    Q_OBJECT

private slots:
    // These paths are only computed and need not exist. The own flag decides between a single
    // folder for everything and the pair of user folder and system folder.
    void resolves_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("systemDb");
        QTest::addColumn<QStringList>("iniFiles");
        QTest::addColumn<QString>("startDir");
        const QString prog = "/opt/qv/bin";
        QTest::newRow("own folder keeps everything beside the program")
            << true << "/cfg" << prog + "/SYSTEM.ADM" << QStringList{prog + "/Quorvane.ini"}
            << prog;
        QTest::newRow("installed, XDG_CONFIG_HOME set")
            << false << "/cfg"
            << "/cfg/Quorvane/SYSTEM.ADM"
            << QStringList{"/cfg/Quorvane/Quorvane.ini", "/etc/quorvane/Quorvane.ini"}
            << "/home/anna";
        // The empty text stands for an unset variable; the folder then falls back to .config below
        // the home folder.
        QTest::newRow("installed, XDG_CONFIG_HOME unset")
            << false << ""
            << "/home/anna/.config/Quorvane/SYSTEM.ADM"
            << QStringList{"/home/anna/.config/Quorvane/Quorvane.ini", "/etc/quorvane/Quorvane.ini"}
            << "/home/anna";
        // A relative path would depend on the current folder, so "cfg" gives the same result as no
        // value at all.
        QTest::newRow("installed, relative XDG_CONFIG_HOME is ignored")
            << false << "cfg"
            << "/home/anna/.config/Quorvane/SYSTEM.ADM"
            << QStringList{"/home/anna/.config/Quorvane/Quorvane.ini", "/etc/quorvane/Quorvane.ini"}
            << "/home/anna";
        // The slash must not be doubled: "/cfg/" and "/cfg" lead to the same files.
        QTest::newRow("installed, trailing slash in XDG_CONFIG_HOME")
            << false << "/cfg/"
            << "/cfg/Quorvane/SYSTEM.ADM"
            << QStringList{"/cfg/Quorvane/Quorvane.ini", "/etc/quorvane/Quorvane.ini"}
            << "/home/anna";
    }

    // systemConfigDir is left at its default here, which gives the /etc/quorvane entries of the
    // rows. The help files are expected to be the same in each row, whether or not the folder is
    // the user's own.
    void resolves() {
        QFETCH(bool, own);
        QFETCH(QString, xdg);
        QFETCH(QString, systemDb);
        QFETCH(QStringList, iniFiles);
        QFETCH(QString, startDir);
        LocationInputs in;
        in.programDir = "/opt/qv/bin";
        in.programDirIsOwn = own;
        in.xdgConfigHome = xdg;
        in.homeDir = "/home/anna";
        const FileLocations where = ResolveLocations(in);
        QCOMPARE(where.besideProgram, own);
        QCOMPARE(where.systemDbFile, systemDb);
        QCOMPARE(where.iniFiles, iniFiles);
        QCOMPARE(where.dialogStartDir, startDir);
        // The help file: beside the program first, then the installed data folder.
        QCOMPARE(where.helpFiles,
                 (QStringList{"/opt/qv/bin/Quorvane.HLP", "/opt/qv/share/quorvane/Quorvane.HLP"}));
    }

    // Each row says which ini files exist and which single one may be picked from them.
    void iniLookupOrder_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<QStringList>("present");  // of "program", "user", "system"
        QTest::addColumn<QString>("expected");     // which one is read; empty: none
        QTest::newRow("installed: user before system")
            << false << QStringList{"program", "user", "system"} << "user";
        QTest::newRow("installed: system when the user has none")
            << false << QStringList{"program", "system"} << "system";
        // An ini file beside an installed program is not a candidate, so the result is empty
        // although that file exists.
        QTest::newRow("installed: none") << false << QStringList{"program"} << "";
        QTest::newRow("own folder: only beside the program")
            << true << QStringList{"program", "user", "system"} << "program";
        // The reverse case: a program in the user's own folder does not fall back to the user or
        // system file.
        QTest::newRow("own folder: the others are not read")
            << true << QStringList{"user", "system"} << "";
    }

    void iniLookupOrder() {
        QFETCH(bool, own);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QMap<QString, QString> files{{"program", tmp.filePath("bin/Quorvane.ini")},
                                           {"user", tmp.filePath("cfg/Quorvane/Quorvane.ini")},
                                           {"system", tmp.filePath("etc/Quorvane.ini")}};
        // Only the files named in the row are created, so the lookup works on real files.
        for (const QString& which : present) WriteFile(files[which], "[Datenbank]\n");
        LocationInputs in;
        in.programDir = tmp.filePath("bin");
        in.programDirIsOwn = own;
        in.xdgConfigHome = tmp.filePath("cfg");
        in.homeDir = tmp.filePath("home");
        // Replaces the default system folder, so an ini file in the real /etc cannot change the
        // result.
        in.systemConfigDir = tmp.filePath("etc");
        // When none of the candidates exists, FirstExisting gives an empty string.
        QCOMPARE(FirstExisting(ResolveLocations(in).iniFiles),
                 expected.isEmpty() ? QString() : files[expected]);
    }

    // A folder counts as the user's own when it exists, is writable and is not one of the system's
    // folders. An empty path and a missing folder are both refused.
    void ownProgramDir() {
        QTemporaryDir tmp;
        QVERIFY(IsOwnProgramDir(tmp.path()));
        QVERIFY(!IsOwnProgramDir(tmp.filePath("missing")));
        QVERIFY(!IsOwnProgramDir(QString()));
        // System folders are installed programs' folders even for root, who may write there.
        QVERIFY(!IsOwnProgramDir("/usr/bin"));
        // The trailing slash must not hide the system folder.
        QVERIFY(!IsOwnProgramDir("/usr/local/bin/"));
        // The link lies in a writable temporary folder but leads to /usr/bin, so the target
        // decides and not the path as written.
        QVERIFY(QFile::link("/usr/bin", tmp.filePath("bin-link")));
        QVERIFY(!IsOwnProgramDir(tmp.filePath("bin-link")));
        // A folder without write permission is the user's own only for root.
        const QString locked = tmp.filePath("locked");
        QVERIFY(QDir().mkdir(locked));
        // Mode 0555 takes away the write permission even from the owner.
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);
        // The expected value depends on who runs the test, since root may write despite the mode.
        QCOMPARE(IsOwnProgramDir(locked), ::geteuid() == 0);
        ::chmod(QFile::encodeName(locked).constData(), 0755);
    }

    void makePrivateDirMakesEveryMissingLevelPrivate() {
        QTemporaryDir tmp;
        // None of the three levels exists yet, so each one has to be created and made private, not
        // just the last.
        const QString dir = tmp.filePath("a/b/Quorvane");
        QVERIFY(MakePrivateDir(dir));
        for (const QString& level : {tmp.filePath("a"), tmp.filePath("a/b"), dir}) {
            QFileInfo info(level);
            QVERIFY2(info.isDir(), qPrintable(level));
            const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup |
                                              QFile::ExeGroup | QFile::ReadOther |
                                              QFile::WriteOther | QFile::ExeOther;
            // The mask keeps the owner, group and other bits, and exactly the three owner bits
            // must remain: 0700 passes, 0755 does not. Without the mask the flags that Qt reports
            // for the current user would disturb the comparison.
            QCOMPARE(info.permissions() &
                         (others | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QVERIFY(MakePrivateDir(dir));  // already there
        WriteFile(tmp.filePath("file"), "x");
        // A plain file stands where a parent folder is needed, so the folder cannot be made and
        // the call must report false.
        QVERIFY(!MakePrivateDir(tmp.filePath("file/sub")));
    }

    // The location is asked three times while files appear, so each answer must reflect the disk
    // at that moment. The copy beside the program wins as soon as it exists.
    void helpFileFromTheInstalledDataFolder() {
        TestEnv env;
        // <prefix>/bin holds the program, <prefix>/share/quorvane the help file.
        QVERIFY(QDir(env.Dir()).mkpath("prefix/bin"));
        SetProgramDir(env.Path("prefix/bin"));
        QCOMPARE(HelpFileLocation(), env.Path("prefix/bin/Quorvane.HLP"));  // none: viewer says so
        WriteFile(env.Path("prefix/share/quorvane/Quorvane.HLP"), "<html></html>");
        QCOMPARE(HelpFileLocation(), env.Path("prefix/share/quorvane/Quorvane.HLP"));
        WriteFile(env.Path("prefix/bin/Quorvane.HLP"), "<html></html>");
        QCOMPARE(HelpFileLocation(), env.Path("prefix/bin/Quorvane.HLP"));
    }

    void installedFirstStart_data() {
        QTest::addColumn<bool>("xdgSet");
        QTest::newRow("XDG_CONFIG_HOME set") << true;
        QTest::newRow("XDG_CONFIG_HOME unset") << false;
    }

    // The first start of an installed program makes SYSTEM.ADM in the user's configuration
    // folder, with the database password of the user's own Quorvane.ini.
    void installedFirstStart() {
        QFETCH(bool, xdgSet);
        TestEnv env;
        // Declared after env, so the variables are restored before the test environment is taken
        // down.
        EnvGuard guard;
        // Both variables point below the test folder; otherwise the first start would write into
        // the real home folder.
        guard.Set("HOME", env.Path("home"));
        guard.Set("XDG_CONFIG_HOME",
                  xdgSet ? std::optional<QString>(env.Path("cfg")) : std::nullopt);
        SetProgramDir(kInstalledDir);
        const QString configDir =
            xdgSet ? env.Path("cfg/Quorvane") : env.Path("home/.config/Quorvane");
        // Written before the settings are asked for, so that the password comes from this file and
        // is there when the database is made.
        WriteFile(configDir + "/Quorvane.ini", "[Datenbank]\nSystemDbPassword=Eigenes42\n");
        QCOMPARE(Settings().SystemDbPassword, std::string("Eigenes42"));

        const QString path = SystemDbFile();
        QCOMPARE(path, configDir + "/SYSTEM.ADM");
        // The step must be registered before InitSystemDb, because the call blocks in the modal
        // dialog until someone presses OK.
        OnNextModal([](QWidget* w) {
            QCOMPARE(w->objectName(), QString("frmKonfig"));
            Click(w, "cmdOK");
        });
        InitSystemDb();
        // No step left over proves that the configuration dialog really appeared. Without this
        // check a start that skipped it would go unnoticed.
        QCOMPARE(PendingModalSteps(), 0);
        // The first start must run through without the program asking to exit.
        QVERIFY(ExitCodes().empty());
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(kInstalledDir + "/SYSTEM.ADM"));
        // Encrypted with the password of the user's ini, not the built-in one.
        QVERIFY_THROWS_EXCEPTION(qv::EngineError,
                                 qv::Database::OpenDatabase(S(path), "p7r2y9f4c3"));
        // Opening with the password from the ini must succeed; an exception here would fail the
        // test.
        qv::Database::OpenDatabase(S(path), "Eigenes42")->CloseDatabase();
    }

    void installedDialogsStartInTheHomeFolder() {
        TestEnv env;
        EnvGuard guard;
        guard.Set("HOME", env.Path("home"));
        guard.Set("XDG_CONFIG_HOME", env.Path("cfg"));
        QVERIFY(QDir(env.Dir()).mkpath("home"));
        SetProgramDir(kInstalledDir);
        // Answers the next file dialog without choosing a file. One answer is queued for each of
        // the two commands.
        Scripted().QueueFile(std::nullopt);
        ChooseAndOpenBook();
        Scripted().QueueFile(std::nullopt);
        ChooseAndCreateBook();
        // The cast gives both sides the same type, which QCOMPARE needs.
        QCOMPARE(int(Scripted().fileDialogs.size()), 2);
        for (const FileDialogRequest& r : Scripted().fileDialogs)
            QCOMPARE(r.startDir, env.Path("home"));
        // Neither dismissed dialog may leave a book open.
        QVERIFY(!App().BookOpen);
    }
};

QTEST_MAIN(LocationsTest)
#include "locations_test.moc"
