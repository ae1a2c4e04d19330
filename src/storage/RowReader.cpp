#include "storage/RowReader.h"

#include <algorithm>

#include "storage/EngineSupport.h"

namespace qv {

using namespace detail;

RowReader::RowReader(Database* db, std::string sql, int columnCount, bool sorted)
    : db_(db), sql_(std::move(sql)), columnCount_(columnCount), sorted_(sorted) {
    Prepare();
}

RowReader::~RowReader() { sqlite3_finalize(st_); }

void RowReader::Prepare() {
    sqlite3_finalize(st_);
    st_ = nullptr;
    sqlite3* handle = db_->Handle();
    const int rc =
        sqlite3_prepare_v2(handle, sql_.c_str(), static_cast<int>(sql_.size()), &st_, nullptr);
    if (rc != SQLITE_OK) Throw(handle, rc);
}

int RowReader::Step() {
    const int rc = sqlite3_step(st_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        failed_ = true;
        EngineError error = SqliteError(db_->Handle(), rc);
        sqlite3_reset(st_);
        throw error;
    }
    return rc;
}

bool RowReader::Next() {
    if (done_) return false;
    if (!db_->IsOpen()) throw EngineError(kErrClosed, "Die Datenbank ist nicht geöffnet.");
    if (failed_) {
        // The order is total (key, then rowid), so the same statement gives the same rows.
        Prepare();
        failed_ = false;
        for (std::int64_t skipped = 0; skipped < delivered_; ++skipped) {
            if (Step() != SQLITE_ROW) {
                done_ = true;
                return false;
            }
        }
    }
    if (Step() == SQLITE_ROW) {
        ++delivered_;
        return true;
    }
    done_ = true;
    return false;
}

Value RowReader::Field(int i) const {
    if (i < 0 || i >= columnCount_)
        throw EngineError(kErrUnknownField, "Das Feld Nr." + std::to_string(i) + " fehlt.");
    return ColumnValue(st_, i);
}

std::int64_t RowReader::Scanned() const {
    return sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
}

std::unique_ptr<RowReader> TableCursor::ReadAll(const std::vector<std::string>& columns) {
    Require();
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? ", " : "") +
               QuoteIdentifier(columns_[static_cast<size_t>(FieldIndex(columns[i]))]);
    if (columns.empty()) sql += "rowid";
    sql += " FROM " + quoted_;
    // The unary plus keeps the index out of the ORDER BY: scanning the table and sorting it
    // (spilling to temporary files when large) is several times faster for a whole table
    // than walking the index, which reads one row at a random place for every step. The
    // order is the cursor's: the key under its collation, then the rowid.
    const bool sorted = !Keyless();
    sql += sorted ? " ORDER BY +" + keyExpr_ + ", +rowid" : " ORDER BY rowid";
    return std::unique_ptr<RowReader>(
        new RowReader(db_, sql, static_cast<int>(columns.empty() ? 1 : columns.size()), sorted));
}

void DeleteAllRows(Database& db, const std::string& table,
                   const std::function<void(double done)>& progress) {
    const std::string quoted = QuoteIdentifier(table);
    constexpr std::int64_t kSlices = 50;
    constexpr std::int64_t kSmall = 50000;  // rows that go in well under a second
    const std::int64_t first = db.QueryInt("SELECT min(rowid) FROM " + quoted);
    const std::int64_t last = db.QueryInt("SELECT max(rowid) FROM " + quoted);
    if (last - first < kSmall || db.InTransaction()) {
        db.ExecuteSql("DELETE FROM " + quoted);
        return;
    }
    const std::int64_t slice = (last - first) / kSlices + 1;
    db.BeginTransaction();
    try {
        for (std::int64_t from = first; from <= last; from += slice) {
            db.ExecuteSql("DELETE FROM " + quoted + " WHERE rowid >= ?1 AND rowid < ?2",
                          {Value(from), Value(from + slice)});
            const double done = static_cast<double>(from + slice - first) / (last - first + 1);
            if (progress) progress(std::min(done, 1.0));
        }
        // Rows outside the range (none unless another writer came first) go too.
        db.ExecuteSql("DELETE FROM " + quoted);
        db.CommitTransaction();
    } catch (...) {
        try {
            db.RollbackTransaction();
        } catch (const EngineError&) {
        }
        throw;
    }
}

}  // namespace qv
