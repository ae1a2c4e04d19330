// Reading many rows in one go: a whole table for an export or a mail-merge file is one
// statement that hands out its rows one after the other, instead of one positioning query
// of a cursor per row. Each engine has its own (the file engine steps one statement, the
// server streams one COPY); neither holds the whole table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "storage/Database.h"

namespace qv {

class RowReader {
public:
    virtual ~RowReader() = default;
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Moves to the next row; false after the last one. Throws EngineError; calling Next again
    // after a failure goes on with the row that failed (the statement starts over and skips
    // the rows already handed out), so a retried step loses and repeats nothing.
    virtual bool Next() = 0;
    // Column i (in the order the reader was asked for) of the current row.
    virtual Value Field(int i) const = 0;
    int ColumnCount() const { return columnCount_; }

    // For progress displays: rows the statement has walked in its table scan so far (the
    // server tells nothing while it sorts: there it is the rows handed out). A sorted reader
    // walks the whole table before its first row comes out.
    virtual std::int64_t Scanned() const = 0;
    std::int64_t Delivered() const { return delivered_; }
    bool Sorted() const { return sorted_; }

protected:
    RowReader(int columnCount, bool sorted) : columnCount_(columnCount), sorted_(sorted) {}
    void RequireColumn(int i) const;

    int columnCount_;
    bool sorted_;
    std::int64_t delivered_ = 0;
};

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
