// The process-wide application state: one record, fields in their fixed order.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "storage/Database.h"
#include "storage/Settings.h"

struct AppState {
    bool BookOpen = false;
    QString BookTitle;
    QString PhotoFile;
    QString LastDir;  // ends with the directory separator
    std::unique_ptr<qv::Database> BookDb;
    QString BookPath;
    std::unique_ptr<qv::TableCursor> AddressSet;
    std::unique_ptr<qv::TableCursor> UsersSet;
    std::unique_ptr<qv::TableCursor> ResultSet;
    bool InternetOn = false;
    std::int32_t AddressCount = 0;
    std::int32_t AddressPos = 0;
    std::int32_t ResultCount = 0;
    std::int32_t ResultPos = 0;
    QString UserName;
    QString UserPassword;  // stored form
    std::int16_t UserLevel = 0;
    std::int16_t DialogResult = 0;
};

// The one AppState of the process.
AppState& App();
// Closes the open book's cursors and database, ignoring failures; the handles are empty
// afterwards. The one place that closes a book's handles.
void CloseBookHandles();
// Adds a routine that runs each time CloseBookHandles closes a book (closing it, opening or
// creating another, leaving the program): windows that show the book's data go with it.
void WhenBookCloses(void (*routine)());
// Closes everything and puts every field back to its initial value (used by tests).
void ResetAppState();

// Program directory (the executable's directory, or a test's own directory) and the
// program settings read from it.
QString ProgramDir();
void SetProgramDir(const QString& dir);
const qv::ProgramSettings& Settings();
// SystemDbFile: SYSTEM.ADM beside the program, or in the user's folder (shell/Locations.h)
QString SystemDbFile();

// Conversions between the engine's UTF-8 text and Qt.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }
// A number in decimal with one leading blank (the sign place), as in messages and info lines.
inline QString Num(long long n) { return n < 0 ? QString::number(n) : " " + QString::number(n); }
