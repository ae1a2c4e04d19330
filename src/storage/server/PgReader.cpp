// The server's reader: one COPY ... TO STDOUT of the select, taken row by row as it comes, so
// that the server sorts and sends while the program writes, and neither side holds the whole
// table. Fields come in COPY's text form: tab between fields, \N for NULL, backslash escapes.
#include <libpq-fe.h>

#include <cctype>
#include <cstdlib>
#include <utility>

#include "storage/RowReader.h"
#include "storage/server/PgEngine.h"

namespace qv {

namespace {

class PgReader final : public RowReader, private PgDatabase::Stream {
public:
    PgReader(PgDatabase* db, std::string select, std::vector<bool> numeric, bool sorted)
        : RowReader(static_cast<int>(numeric.size()), sorted),
          db_(db),
          copy_("COPY (" + select + ") TO STDOUT"),
          numeric_(std::move(numeric)),
          fields_(numeric_.size()) {
        Start();
    }

    ~PgReader() override {
        Drop();
        if (streaming_ && db_->IsOpen()) {
            try {
                db_->EndStream(this);
            } catch (const EngineError&) {
                // Nothing left to do with a connection that failed.
            }
        }
    }

    bool Next() override {
        if (done_) return false;
        if (!db_->IsOpen()) throw EngineError(kErrClosed, "Die Datenbank ist nicht geöffnet.");
        Drop();
        // The order is total (key, then row id): after an interruption or a failure the
        // statement starts over and the rows handed out are skipped.
        for (;;) {
            if (!streaming_) {
                Start();
                skip_ = delivered_;
            }
            if (!Take()) return false;
            if (skip_ == 0) break;
            --skip_;
            Drop();
        }
        Split();
        ++delivered_;
        return true;
    }

    Value Field(int i) const override {
        RequireColumn(i);
        if (row_ == nullptr) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
        const Span& f = fields_[static_cast<size_t>(i)];
        if (f.start == nullptr) return Value();
        if (numeric_[static_cast<size_t>(i)])
            return Value(static_cast<std::int64_t>(std::strtoll(f.start, nullptr, 10)));
        return Value(std::string(f.start, f.length));
    }

    std::int64_t Scanned() const override { return delivered_; }

private:
    struct Span {
        const char* start = nullptr;  // nullptr: NULL
        size_t length = 0;
    };

    void Interrupted() override { streaming_ = false; }

    void Start() {
        db_->StartCopyOut(copy_, this);
        streaming_ = true;
    }

    // The next row into row_; false after the last.
    bool Take() {
        try {
            row_ = db_->NextCopyRow(length_);
        } catch (...) {
            streaming_ = false;  // the COPY has ended with the failure
            throw;
        }
        if (row_ != nullptr) return true;
        streaming_ = false;
        done_ = true;
        return false;
    }

    void Drop() {
        if (row_ != nullptr) PQfreemem(row_);
        row_ = nullptr;
    }

    // Splits row_ at its tabs and undoes the escapes in place; each field ends with a NUL.
    void Split() {
        char* in = row_;
        char* const end = row_ + length_ - (length_ > 0 && row_[length_ - 1] == '\n' ? 1 : 0);
        for (Span& f : fields_) {
            if (in > end) throw EngineError(kErrMisuse, "Der Server lieferte zu wenige Felder.");
            if (end - in >= 2 && in[0] == '\\' && in[1] == 'N' &&
                (in + 2 == end || in[2] == '\t')) {
                f = Span{};
                in += 3;
                continue;
            }
            char* out = in;
            f.start = in;
            while (in < end && *in != '\t') {
                if (*in != '\\' || in + 1 >= end) {
                    *out++ = *in++;
                    continue;
                }
                ++in;
                *out++ = Unescape(in, end);
            }
            f.length = static_cast<size_t>(out - f.start);
            *out = '\0';  // the tab or the line end was at or after out
            ++in;
        }
    }

    // The character of one escape after its backslash; moves in past it.
    static char Unescape(char*& in, const char* end) {
        const char c = *in++;
        switch (c) {
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 't':
                return '\t';
            case 'v':
                return '\v';
            case 'x': {
                int value = 0, digits = 0;
                while (digits < 2 && in < end && std::isxdigit(static_cast<unsigned char>(*in))) {
                    const char h = *in++;
                    value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++digits;
                }
                return digits ? static_cast<char>(value) : 'x';
            }
            default:
                if (c >= '0' && c <= '7') {
                    int value = c - '0';
                    for (int k = 0; k < 2 && in < end && *in >= '0' && *in <= '7'; ++k)
                        value = value * 8 + (*in++ - '0');
                    return static_cast<char>(value);
                }
                return c;  // the backslash itself and any other character
        }
    }

    PgDatabase* db_;
    std::string copy_;
    std::vector<bool> numeric_;
    std::vector<Span> fields_;
    char* row_ = nullptr;
    int length_ = 0;
    bool streaming_ = false;
    bool done_ = false;
    std::int64_t skip_ = 0;  // rows handed out before a new start, still to pass over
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
