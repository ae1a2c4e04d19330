// Where the program's own files live.
//
// A program folder the user may write to (a copy in his own folder, the build folder) keeps
// everything beside the executable, as it always did. An installed program (a folder the user
// cannot write, or one of the system's own folders) keeps SYSTEM.ADM in the user's configuration
// folder, looks for Quorvane.ini there and then in /etc/quorvane, and finds its help file in the
// installed data folder.
#pragma once

#include <QString>
#include <QStringList>

// What the decision depends on; gathered from the running process by CurrentLocationInputs().
struct LocationInputs {
    QString programDir;
    bool programDirIsOwn = true;  // see IsOwnProgramDir
    QString xdgConfigHome;        // $XDG_CONFIG_HOME as set, possibly empty
    QString homeDir;
    QString systemConfigDir = QStringLiteral("/etc/quorvane");
};

struct FileLocations {
    bool besideProgram = true;
    QString configDir;  // folder of SYSTEM.ADM (the program folder, or the user's own)
    QString systemDbFile;
    QStringList iniFiles;    // looked for in this order; the first that exists is read
    QStringList helpFiles;   // likewise; the first is used when none exists
    QString dialogStartDir;  // start folder of the dialogs that start in the program folder
};

FileLocations ResolveLocations(const LocationInputs& in);

// True when the user may write into the folder and it is not one of the system's program
// folders (/usr/..., /bin, /sbin): root may write there, but an installed program must not.
bool IsOwnProgramDir(const QString& dir);

LocationInputs CurrentLocationInputs();
FileLocations CurrentLocations();

// The first of the files that exists, else the fallback.
QString FirstExisting(const QStringList& files, const QString& fallback = QString());

// Creates the folder and the missing folders above it, each private to the user (0700), as
// configuration folders are. Returns false when it cannot be made.
bool MakePrivateDir(const QString& dir);

// The running program's files.
QString SystemDbLocation();  // makes the user's configuration folder when needed
QString IniFileLocation();   // empty when there is none
QString HelpFileLocation();
QString FileDialogStartDir();
