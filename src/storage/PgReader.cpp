// The server's reader: a cursor of the server's own, fetched in batches, so that neither side
// holds the whole table. A server cursor lives in a transaction: without one of the caller's
// the reader runs its own, ended with the reader.
#include <libpq-fe.h>

#include <cstdlib>
#include <utility>

#include "storage/PgEngine.h"
#include "storage/RowReader.h"

namespace qv {

namespace {

constexpr int kBatch = 2000;  // rows per FETCH: a few hundred kilobytes

class PgReader final : public RowReader {
public:
    PgReader(PgDatabase* db, std::string select, std::vector<bool> numeric, bool sorted)
        : RowReader(static_cast<int>(numeric.size()), sorted),
          db_(db),
          select_(std::move(select)),
          numeric_(std::move(numeric)),
          batch_(nullptr, PQclear) {
        static std::uint64_t serial = 0;
        name_ = "qv_read_" + std::to_string(++serial);
        Open();
    }

    ~PgReader() override {
        try {
            Close();
        } catch (const EngineError&) {
            // Nothing left to do with a connection that failed.
        }
    }

    bool Next() override {
        if (done_) return false;
        if (!db_->IsOpen()) throw EngineError(kErrClosed, "Die Datenbank ist nicht geöffnet.");
        try {
            if (failed_) {
                // The order is total (key, then row id): start over after the rows handed out.
                Close();
                Open();
                if (delivered_ > 0)
                    db_->Exec("MOVE FORWARD " + std::to_string(delivered_) + " IN " + name_, {});
                failed_ = false;
            }
            if (++pos_ >= rows_) {
                batch_.reset();
                rows_ = pos_ = 0;
                batch_ =
                    db_->Exec("FETCH FORWARD " + std::to_string(kBatch) + " FROM " + name_, {});
                rows_ = PQntuples(batch_.get());
                if (rows_ == 0) {
                    done_ = true;
                    Close();
                    return false;
                }
            }
        } catch (...) {
            failed_ = true;
            batch_.reset();
            rows_ = pos_ = 0;
            throw;
        }
        ++delivered_;
        return true;
    }

    Value Field(int i) const override {
        RequireColumn(i);
        if (!batch_ || pos_ >= rows_)
            throw EngineError(kErrNoCurrentRecord, "Kein aktueller Datensatz");
        if (PQgetisnull(batch_.get(), pos_, i)) return Value();
        const char* text = PQgetvalue(batch_.get(), pos_, i);
        if (numeric_[static_cast<size_t>(i)])
            return Value(static_cast<std::int64_t>(std::strtoll(text, nullptr, 10)));
        return Value(std::string(text, static_cast<size_t>(PQgetlength(batch_.get(), pos_, i))));
    }

    std::int64_t Scanned() const override { return delivered_; }

private:
    void Open() {
        if (!db_->InTransaction()) {
            db_->BeginTransaction();
            owned_ = true;
        }
        db_->Exec("DECLARE " + name_ + " NO SCROLL CURSOR FOR " + select_, {});
        declared_ = true;
        rows_ = pos_ = 0;
    }

    void Close() {
        batch_.reset();
        rows_ = pos_ = 0;
        if (!db_->IsOpen()) return;
        const bool declared = std::exchange(declared_, false);
        const bool owned = std::exchange(owned_, false);
        if (owned) {
            // Its own transaction ends with the cursor in it; a failed one only rolls back.
            if (db_->InTransaction()) {
                if (db_->TransactionFailed()) {
                    db_->RollbackTransaction();
                } else {
                    db_->CommitTransaction();
                }
            }
        } else if (declared && db_->InTransaction() && !db_->TransactionFailed()) {
            db_->Exec("CLOSE " + name_, {});
        }
    }

    PgDatabase* db_;
    std::string select_;
    std::vector<bool> numeric_;
    std::string name_;
    PgDatabase::Result batch_;
    int rows_ = 0;
    int pos_ = 0;
    bool owned_ = false;
    bool declared_ = false;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<RowReader> PgCursor::ReadAll(const std::vector<std::string>& columns) {
    Require();
    std::string sql = "SELECT ";
    std::vector<bool> numeric;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto f = static_cast<size_t>(FieldIndex(columns[i]));
        sql += (i ? ", " : "") + QuoteIdentifier(columns_[f]);
        numeric.push_back(fields_[f].type != FieldType::Text);
    }
    if (columns.empty()) {
        sql += rowId_;
        numeric.push_back(true);
    }
    sql += " FROM " + quoted_;
    // The cursor's own order: the key (NULL first) under the column's collation, then the
    // row id.
    const bool sorted = !Keyless();
    sql += sorted ? " ORDER BY " + QuoteIdentifier(keyColumn_) + " NULLS FIRST, " + rowId_
                  : " ORDER BY " + rowId_;
    return std::make_unique<PgReader>(Db(), sql, std::move(numeric), sorted);
}

}  // namespace qv
