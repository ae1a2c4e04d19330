#include "shell/AppState.h"

#include <QCoreApplication>
#include <QDir>

#include "shell/Locations.h"

namespace {

AppState& Instance() {
    static AppState state;
    return state;
}

QString& ProgramDirOverride() {
    static QString dir;
    return dir;
}

}  // namespace

AppState& App() { return Instance(); }

void ResetAppState() {
    AppState& a = Instance();
    // Cursors first: closing the database would detach them anyway, but a cursor must never
    // outlive the database it points into.
    for (auto* cursor : {&a.AddressSet, &a.UsersSet, &a.ResultSet}) {
        try {
            if (*cursor) (*cursor)->CloseTable();
        } catch (...) {
        }
        cursor->reset();
    }
    try {
        if (a.BookDb) a.BookDb->CloseDatabase();
    } catch (...) {
    }
    a.BookDb.reset();
    a = AppState{};
}

QString ProgramDir() {
    const QString& dir = ProgramDirOverride();
    if (!dir.isEmpty()) return dir;
    return QCoreApplication::applicationDirPath();
}

void SetProgramDir(const QString& dir) { ProgramDirOverride() = dir; }

const qv::ProgramSettings& Settings() {
    static QString loadedFrom;
    static bool loaded = false;
    static qv::ProgramSettings settings;
    const QString file = IniFileLocation();
    if (!loaded || file != loadedFrom) {
        settings = qv::LoadProgramSettingsFile(S(file));
        loadedFrom = file;
        loaded = true;
    }
    return settings;
}

QString SystemDbFile() { return SystemDbLocation(); }
