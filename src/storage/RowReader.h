// Reading many rows in one go: a whole table for an export or a mail-merge file is one
// statement that hands out its rows one after the other, instead of one positioning query
// of a cursor per row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/Database.h"

namespace qv {

class RowReader {
public:
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Moves to the next row; false after the last one. Throws EngineError; calling Next again
    // after a failure goes on with the row that failed (the statement starts over and skips
    // the rows already handed out), so a retried step loses and repeats nothing.
    bool Next();
    // Column i (in the order the reader was asked for) of the current row.
    Value Field(int i) const;
    int ColumnCount() const { return columnCount_; }

    // For progress displays: rows the statement has walked in its table scan so far. A
    // sorted reader walks the whole table before its first row comes out.
    std::int64_t Scanned() const;
    std::int64_t Delivered() const { return delivered_; }
    bool Sorted() const { return sorted_; }

private:
    friend class TableCursor;
    RowReader(Database* db, std::string sql, int columnCount, bool sorted);
    void Prepare();
    int Step();

    Database* db_;
    std::string sql_;
    sqlite3_stmt* st_ = nullptr;
    int columnCount_;
    bool sorted_;
    bool done_ = false;
    bool failed_ = false;
    std::int64_t delivered_ = 0;
};

}  // namespace qv

namespace qv {

// Deletes every row of a table. One DELETE without WHERE clears the table in a single engine
// step that reports nothing and lets no window repaint for seconds on a large table; so a
// large table goes in slices of rowids inside one transaction, with the share done reported
// between them. A small table goes in one statement.
void DeleteAllRows(Database& db, const std::string& table,
                   const std::function<void(double done)>& progress);

// Sets the database's progress handler for the life of the object.
class ProgressScope {
public:
    ProgressScope(Database& db, std::function<void(std::int64_t scanned)> handler) : db_(db) {
        db_.SetProgressHandler(std::move(handler));
    }
    ~ProgressScope() {
        try {
            db_.SetProgressHandler(nullptr);
        } catch (const EngineError&) {
        }
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    Database& db_;
};

}  // namespace qv
