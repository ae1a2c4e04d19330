/*
 * Holds the process-wide record and closes an open book in a fixed order: registered routines,
 * then the three cursors, then the database. ResetAppState goes through the same close before it
 * overwrites the record. The program directory and the list of closing routines live outside the
 * record, so a reset leaves them alone.
 */
#include "shell/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <vector>

#include "shell/Locations.h"
#include "shell/Steps.h"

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

std::vector<void (*)()>& BookClosedRoutines() {
    static std::vector<void (*)()> routines;
    return routines;
}

void WhenBookCloses(void (*routine)()) {
    auto& routines = BookClosedRoutines();
    if (std::find(routines.begin(), routines.end(), routine) == routines.end())
        routines.push_back(routine);
}

void CloseBookHandles() {
    AppState& a = Instance();
    if (a.BookDb) {
        // Runs while the cursors and the database are still open. A routine must not register a
        // new one from here, since push_back would invalidate the iterators of this loop.
        for (void (*routine)() : BookClosedRoutines()) IgnoringFailure(routine);
    }
    // Cursors first: a cursor must never outlive the database it points into.
    for (auto* cursor : {&a.ResultSet, &a.AddressSet, &a.UsersSet}) {
        // Each cursor has its own guard, so a failing close keeps neither its reset nor the
        // closing of the others from happening.
        IgnoringFailure([&] {
            if (*cursor) (*cursor)->CloseTable();
        });
        cursor->reset();
    }
    IgnoringFailure([&] {
        if (a.BookDb) a.BookDb->CloseDatabase();
    });
    a.BookDb.reset();
}

void ResetAppState() {
    CloseBookHandles();
    Instance() = AppState{};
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
    // The path alone decides about reloading: SetProgramDir can lead to a new load, but edits to
    // the same file go unnoticed.
    if (!loaded || file != loadedFrom) {
        settings = qv::LoadProgramSettingsFile(S(file));
        loadedFrom = file;
        loaded = true;
    }
    return settings;
}

QString SystemDbFile() { return SystemDbLocation(); }
