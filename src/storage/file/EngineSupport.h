// Inner helpers of the engine shared by Database.cpp, TableCursor.cpp and Pattern.cpp.
#pragma once

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <string>
#include <string_view>

#include "storage/Database.h"

namespace qv::detail {

// Set on every connection after it is opened (and given to the benchmark's anchors, so that
// both sides work under the same memory limits): sorts larger than the page cache spill to
// temporary files instead of growing in memory. SQLite creates those files with O_EXCL and
// mode 0600 in its temporary directory and unlinks them at once, so nothing is left behind.
inline constexpr const char* kSessionPragmas =
    "PRAGMA temp_store = FILE; PRAGMA cache_size = -8192;";

// Collation, pattern function, no triggers, busy timeout, extended result codes.
void ConfigureConnection(sqlite3* db);
void RegisterPatternFunction(sqlite3* db);

// The error for a failed SQLite call; subject names the file or table where it helps.
EngineError SqliteError(sqlite3* db, int rc, const std::string& subject = {});
[[noreturn]] void Throw(sqlite3* db, int rc, const std::string& subject = {});

void Bind(sqlite3* db, sqlite3_stmt* st, int index, const Value& v);
Value ColumnValue(sqlite3_stmt* st, int column);

// Owns one prepared statement.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return st_; }
    // Steps once; true on a row, false when done; throws on errors.
    bool Step();

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

}  // namespace qv::detail
