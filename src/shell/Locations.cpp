/*
 * Works out where the settings, help and system database files lie. If the program directory
 * counts as the user's own, settings and database stay there; otherwise they go to the user's
 * configuration folder, with a system-wide ini as second choice. CurrentLocationInputs gathers the
 * facts and ResolveLocations turns them into paths without touching the disk. Nothing is cached,
 * so a new program directory takes effect on the next call.
 */
#include "shell/Locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "shell/AppState.h"

namespace {

const QString kAppFolder = QStringLiteral("Quorvane");
const QString kSystemDb = QStringLiteral("SYSTEM.ADM");
const QString kIni = QStringLiteral("Quorvane.ini");
const QString kHelp = QStringLiteral("Quorvane.HLP");

// Cleaning also folds "..": "/opt/q/bin" with "../share/quorvane" gives "/opt/q/share/quorvane".
QString Join(const QString& dir, const QString& name) {
    return QDir::cleanPath(dir + QLatin1Char('/') + name);
}

bool IsSystemProgramFolder(const QString& dir) {
    const QString path = QDir::cleanPath(dir);
    // The slash in "/usr/" keeps a sibling such as "/usrdata" from matching.
    return path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/")) ||
           path == QLatin1String("/bin") || path == QLatin1String("/sbin");
}

}  // namespace

FileLocations ResolveLocations(const LocationInputs& in) {
    FileLocations out;
    out.besideProgram = in.programDirIsOwn;
    // Installed: <prefix>/bin/quorvane with its data in <prefix>/share/quorvane.
    const QString dataDir = Join(in.programDir, QStringLiteral("../share/quorvane"));
    out.helpFiles = {Join(in.programDir, kHelp), Join(dataDir, kHelp)};
    if (out.besideProgram) {
        out.configDir = in.programDir;
        out.iniFiles = {Join(in.programDir, kIni)};
        out.dialogStartDir = in.programDir;
    } else {
        // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
        QString configHome = in.xdgConfigHome;
        // With the variable empty and the home "/home/u", configDir becomes
        // "/home/u/.config/Quorvane".
        if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
            configHome = Join(in.homeDir, QStringLiteral(".config"));
        out.configDir = Join(configHome, kAppFolder);
        out.iniFiles = {Join(out.configDir, kIni), Join(in.systemConfigDir, kIni)};
        out.dialogStartDir = in.homeDir;
    }
    out.systemDbFile = Join(out.configDir, kSystemDb);
    return out;
}

bool IsOwnProgramDir(const QString& dir) {
    if (dir.isEmpty()) return false;
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    // Links are resolved first, so a link into /usr counts as /usr; a directory that does not
    // exist has no canonical path and is judged by its given name. The write test below would not
    // be enough, because root passes it for system folders too.
    if (IsSystemProgramFolder(canonical.isEmpty() ? dir : canonical)) return false;
    return ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

LocationInputs CurrentLocationInputs() {
    LocationInputs in;
    in.programDir = ProgramDir();
    in.programDirIsOwn = IsOwnProgramDir(in.programDir);
    in.xdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    in.homeDir = QDir::homePath();
    return in;
}

FileLocations CurrentLocations() { return ResolveLocations(CurrentLocationInputs()); }

QString FirstExisting(const QStringList& files, const QString& fallback) {
    for (const QString& file : files)
        if (QFileInfo(file).isFile()) return file;
    return fallback;
}

// Creates missing parents first, by recursion. If "/home/u" exists but ".config" does not, the
// calls climb to "/home/u", then make ".config" and the folder below it, each with mode 0700.
// Folders that already exist keep their mode.
bool MakePrivateDir(const QString& dir) {
    const QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (QFileInfo(path).isDir()) return true;
    const int cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut > 0 && !MakePrivateDir(path.left(cut))) return false;
    // The second check accepts a folder that another process made after the first check.
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || QFileInfo(path).isDir();
}

QString SystemDbLocation() {
    const FileLocations where = CurrentLocations();
    // A failure here shows up as the engine's own error when the file is created.
    if (!where.besideProgram) MakePrivateDir(where.configDir);
    return where.systemDbFile;
}

QString IniFileLocation() { return FirstExisting(CurrentLocations().iniFiles); }

QString HelpFileLocation() {
    const QStringList files = CurrentLocations().helpFiles;
    // If neither file exists, the path beside the program is returned, so the viewer can name it
    // in its message.
    return FirstExisting(files, files.value(0));
}

QString FileDialogStartDir() { return CurrentLocations().dialogStartDir; }
