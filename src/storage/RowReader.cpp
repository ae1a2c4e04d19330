// The file engine's reader: one prepared statement stepped row by row.
#include "storage/RowReader.h"

#include "storage/file/EngineSupport.h"
#include "storage/file/SqliteEngine.h"

namespace qv {

using namespace detail;

void RowReader::RequireColumn(int i) const {
    if (i < 0 || i >= columnCount_)
        throw EngineError(kErrUnknownField, "Das Feld Nr." + std::to_string(i) + " fehlt.");
}

namespace {

class SqliteReader final : public RowReader {
public:
    SqliteReader(SqliteDatabase* db, std::string sql, int columnCount, bool sorted)
        : RowReader(columnCount, sorted), db_(db), sql_(std::move(sql)) {
        Prepare();
    }
    ~SqliteReader() override { sqlite3_finalize(st_); }

    bool Next() override {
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

    Value Field(int i) const override {
        RequireColumn(i);
        return ColumnValue(st_, i);
    }

    std::int64_t Scanned() const override {
        return sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    }

private:
    void Prepare() {
        sqlite3_finalize(st_);
        st_ = nullptr;
        sqlite3* handle = db_->Handle();
        const int rc =
            sqlite3_prepare_v2(handle, sql_.c_str(), static_cast<int>(sql_.size()), &st_, nullptr);
        if (rc != SQLITE_OK) Throw(handle, rc);
    }

    int Step() {
        const int rc = sqlite3_step(st_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            failed_ = true;
            EngineError error = SqliteError(db_->Handle(), rc);
            sqlite3_reset(st_);
            throw error;
        }
        return rc;
    }

    SqliteDatabase* db_;
    std::string sql_;
    sqlite3_stmt* st_ = nullptr;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<RowReader> SqliteCursor::ReadAll(const std::vector<std::string>& columns) {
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
    return std::make_unique<SqliteReader>(static_cast<SqliteDatabase*>(db_), sql,
                                          static_cast<int>(columns.empty() ? 1 : columns.size()),
                                          sorted);
}

}  // namespace qv
