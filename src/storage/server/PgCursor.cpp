// PgCursor: the same moves as the file engine's cursor, as keyset queries on the server. Here
// the row-value comparison (key, row id) > ($1, $2) is the form that seeks on the index
// (key NULLS FIRST, row id); NULL keys sort first, as in the file engine, with their own
// branch because a row value with NULL compares to nothing.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "storage/GeneralCollation.h"
#include "storage/file/EngineSupport.h"
#include "storage/server/PgEngine.h"

namespace qv {

using namespace detail;

namespace {

// A number as the server writes it in text form.
std::int64_t ParseInt(const char* text) { return std::strtoll(text ? text : "0", nullptr, 10); }

// Replaces "{k}" and "{r}" by $n in the order they first appear; gives the order.
std::string Number(const std::string& sql, std::vector<char>& order) {
    std::string out;
    order.clear();
    for (size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] == '{' && i + 2 < sql.size() && sql[i + 2] == '}' &&
            (sql[i + 1] == 'k' || sql[i + 1] == 'r')) {
            // The position of the letter in order is its parameter number less one. "({k}, {r})"
            // becomes "($1, $2)" with the order k, r; a statement with {r} alone gets $1. A letter
            // that comes again keeps its first number.
            size_t n = 0;
            while (n < order.size() && order[n] != sql[i + 1]) ++n;
            if (n == order.size()) order.push_back(sql[i + 1]);
            out += "$" + std::to_string(n + 1);
            i += 2;
            continue;
        }
        out += sql[i];
    }
    return out;
}

// A move reads this many rows in its direction; the following moves of a walk take theirs
// from them.
constexpr int kStepBatch = 64;
// Row ids taken ahead at a time for rows added inside a transaction: a thousand at first,
// twice as many each time after, since taking them ends the import's COPY for a moment.
constexpr int kIdsAhead = 1000;
// Reached after five doublings, 1000 to 32000; from then on the block stays at this size.
constexpr int kIdsAheadMost = 32000;

// The statement with "LIMIT 1" turned into "LIMIT n".
std::string Limit(const std::string& sql, int n) {
    std::string out;
    const std::string one = "LIMIT 1";
    size_t at = 0, next;
    // Every occurrence counts: in a UNION ALL the branches and the whole have a limit each, and
    // one left at 1 would cut the batch short.
    while ((next = sql.find(one, at)) != std::string::npos) {
        const size_t end = next + one.size();
        // Copies up to and including "LIMIT " but without the 1, which is written next.
        out.append(sql, at, end - at - 1);
        // A digit after the match means a longer number such as "LIMIT 10", whose 1 stays as it
        // is.
        out += end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))
                   ? "1"
                   : std::to_string(n);
        at = end;
    }
    return out + sql.substr(at);
}

}  // namespace

// The base class is built first and takes the name by move, so quoted_ has to be made from table_;
// the parameter is empty or unspecified by then.
PgCursor::PgCursor(PgDatabase* db, std::string table)
    : TableCursor(db, std::move(table)),
      quoted_(QuoteIdentifier(table_)),
      sql_(kQueryCount),
      server_(kQueryCount),
      order_(kQueryCount),
      batch_(nullptr, PQclear) {}

PgCursor::~PgCursor() { CloseTable(); }

// Reads the table's columns from the server's catalog in one query and fills columns_, fields_ and
// row_, which share one index. The limits are found through the names of the check constraints, a
// prefix from CheckName followed by the column name. A length is cut out of the constraint's text:
// from "<= 40" comes 40.
void PgCursor::LoadMeta() {
    PgDatabase::Result r = Db()->Exec(
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity, "
        "EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conrelid = a.attrelid AND "
        "c.conname = '" +
            CheckName(CheckKind::NonEmpty, "") +
            "' || a.attname), "
            "(SELECT substring(pg_get_constraintdef(c.oid) from '<= ([0-9]+)') FROM pg_constraint "
            "c "
            "WHERE c.conrelid = a.attrelid AND c.conname = '" +
            CheckName(CheckKind::Length, "") +
            "' || a.attname), "
            "EXISTS (SELECT 1 FROM pg_index x WHERE x.indrelid = a.attrelid AND x.indisunique AND "
            "a.attnum = ANY (x.indkey)) "
            "FROM pg_attribute a WHERE a.attrelid = $1::regclass AND a.attnum > 0 AND "
            "NOT a.attisdropped ORDER BY a.attnum",
        {QuoteIdentifier(Db()->Schema()) + "." + quoted_}, table_);
    std::string rowId;
    std::vector<std::string> unique;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        FieldSpec f;
        f.name = PQgetvalue(r.get(), i, 0);
        // A column counts wherever it stands in a unique index. This comes before the row id
        // column is skipped below, so that one is in the list too.
        if (PQgetvalue(r.get(), i, 5)[0] == 't') unique.push_back(f.name);
        const std::string type = PQgetvalue(r.get(), i, 1);
        const bool identity = PQgetvalue(r.get(), i, 2)[0] != '\0';
        // The row id is the column named kPgRowId if that is an identity, wherever it stands, or
        // else the first identity column.
        if (identity && (f.name == kPgRowId || rowId.empty())) rowId = f.name;
        // This column is no field of the table for the caller. Another identity column that serves
        // as row id stays a visible field.
        if (f.name == kPgRowId) continue;
        if (type == "integer") {
            f.type = FieldType::Int32;
            f.autoIncrement = identity;
        } else if (type == "smallint") {
            f.type = FieldType::UInt8;
        } else {
            f.type = FieldType::Text;
            // Without a length constraint the value is NULL, which libpq hands out as an empty
            // text; atoi makes it 0, a text without a limit.
            f.size = std::atoi(PQgetvalue(r.get(), i, 4));
        }
        f.allowZeroLength = PQgetvalue(r.get(), i, 3)[0] != 't';
        columns_.push_back(f.name);
        fields_.push_back(std::move(f));
    }
    // The moves, changes and deletes all find their rows by the row id, so a table without one
    // cannot be used.
    if (rowId.empty())
        throw EngineError(kErrGeneric, "Die Tabelle " + Quote(table_) +
                                           " hat keine Zeilennummer und ist keine Tabelle eines "
                                           "Adreßbuchs.");
    rowId_ = QuoteIdentifier(rowId);
    rowIdName_ = rowId;
    // The row id's own unique index does not count. CanQueue sends rows one by one if there is
    // another unique column.
    uniqueColumn_ =
        std::any_of(unique.begin(), unique.end(), [&](const std::string& n) { return n != rowId; });
    row_.assign(columns_.size(), Value());
}

// Builds the statements for the current order, with {k} for the key and {r} for the row id. It has
// to run again after keyColumn_ has changed, since the column's name is part of the text.
void PgCursor::BuildQueries() {
    // The row id comes first and the fields follow in the order of columns_. Fill reads them by
    // these positions.
    sel_ = "SELECT " + rowId_;
    for (const auto& c : columns_) sel_ += ", " + QuoteIdentifier(c);
    sel_ += " FROM " + quoted_;
    const std::string& r = rowId_;
    auto branch = [](const std::string& q) { return "(" + q + ")"; };
    if (Keyless()) {
        sql_[kFirst] = sel_ + " ORDER BY " + r + " LIMIT 1";
        sql_[kLast] = sel_ + " ORDER BY " + r + " DESC LIMIT 1";
    } else {
        const std::string k = QuoteIdentifier(keyColumn_);
        // The row id breaks ties between equal keys, so each row has one definite place. The
        // descending order must be the exact reverse, hence NULLS LAST there.
        const std::string asc = " ORDER BY " + k + " NULLS FIRST, " + r + " LIMIT 1";
        const std::string desc = " ORDER BY " + k + " DESC NULLS LAST, " + r + " DESC LIMIT 1";
        sql_[kFirst] = sel_ + asc;
        sql_[kLast] = sel_ + desc;
        // After (A, 3) among (A, 3), (A, 7), (B, 2) comes (A, 7), and then (B, 2). With the key
        // alone, the second A would be skipped.
        sql_[kNext] = sel_ + " WHERE (" + k + ", " + r + ") > ({k}, {r})" + asc;
        // From a row with a NULL key the walk goes on through the other NULL keys by row id, and
        // then to the smallest real key. The outer LIMIT counts on the branches coming in this
        // order.
        sql_[kNextFromNull] = branch(sel_ + " WHERE " + k + " IS NULL AND " + r + " > {r}" +
                                     " ORDER BY " + r + " LIMIT 1") +
                              " UNION ALL " + branch(sel_ + " WHERE " + k + " IS NOT NULL" + asc) +
                              " LIMIT 1";
        // Going back, the smaller real keys come first and then the NULL keys, from the highest
        // row id down.
        sql_[kPrev] =
            branch(sel_ + " WHERE (" + k + ", " + r + ") < ({k}, {r})" + desc) + " UNION ALL " +
            branch(sel_ + " WHERE " + k + " IS NULL ORDER BY " + r + " DESC LIMIT 1") + " LIMIT 1";
        // Nothing sorts before the NULL keys, so one branch is enough.
        sql_[kPrevFromNull] =
            sel_ + " WHERE " + k + " IS NULL AND " + r + " < {r} ORDER BY " + r + " DESC LIMIT 1";
        // With the keys 10, 20, 20, 30 and a seek for 20, Eq and Ge find the first 20, Gt finds
        // 30, Le the second 20 and Lt finds 10. NULL keys do not satisfy these comparisons and
        // have kSeekNull.
        sql_[kSeekEq] = sel_ + " WHERE " + k + " = {k}" + asc;
        sql_[kSeekNull] = sel_ + " WHERE " + k + " IS NULL ORDER BY " + r + " LIMIT 1";
        sql_[kSeekGe] = sel_ + " WHERE " + k + " >= {k}" + asc;
        sql_[kSeekGt] = sel_ + " WHERE " + k + " > {k}" + asc;
        sql_[kSeekLe] = sel_ + " WHERE " + k + " <= {k}" + desc;
        sql_[kSeekLt] = sel_ + " WHERE " + k + " < {k}" + desc;
    }
    sql_[kNextRowid] = sel_ + " WHERE " + r + " > {r} ORDER BY " + r + " LIMIT 1";
    sql_[kPrevRowid] = sel_ + " WHERE " + r + " < {r} ORDER BY " + r + " DESC LIMIT 1";
    sql_[kRow] = sel_ + " WHERE " + r + " = {r}";
    if (Keyless()) {  // the row id is the key: a seek is a look-up by number
        const std::string asc = " ORDER BY " + r + " LIMIT 1";
        const std::string desc = " ORDER BY " + r + " DESC LIMIT 1";
        sql_[kSeekEq] = sel_ + " WHERE " + r + " = {k}";
        // An identity column is never NULL, so there is nothing to find; the statement still runs
        // and gives no row.
        sql_[kSeekNull] = sel_ + " WHERE false";
        sql_[kSeekGe] = sel_ + " WHERE " + r + " >= {k}" + asc;
        sql_[kSeekGt] = sel_ + " WHERE " + r + " > {k}" + asc;
        sql_[kSeekLe] = sel_ + " WHERE " + r + " <= {k}" + desc;
        sql_[kSeekLt] = sel_ + " WHERE " + r + " < {k}" + desc;
    }
    sql_[kCount] = "SELECT count(*) FROM " + quoted_;
    sql_[kDelete] = "DELETE FROM " + quoted_ + " WHERE " + r + " = {r}";
    for (int q = 0; q < kQueryCount; ++q) {
        const std::string& sql = sql_[static_cast<size_t>(q)];
        // The moves to a neighbour fetch kStepBatch rows, the other queries keep their limit.
        // order_ tells Run which values to send and in what order.
        server_[static_cast<size_t>(q)] = Number(Direction(q) != 0 ? Limit(sql, kStepBatch) : sql,
                                                 order_[static_cast<size_t>(q)]);
    }
    // Rows fetched ahead follow the old order and columns.
    batch_.reset();
}

int PgCursor::Direction(int query) {
    if (query == kNext || query == kNextFromNull || query == kNextRowid) return 1;
    if (query == kPrev || query == kPrevFromNull || query == kPrevRowid) return -1;
    return 0;
}

// Makes the named index the current order; just its first column serves as key. The name is
// compared under the general collation, and an exact spelling wins. On false no member has
// changed, so the former order stays in force.
bool PgCursor::ChooseIndex(const std::string& index) {
    PgDatabase::Result r = Db()->Exec(
        "SELECT i.relname, a.attname FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
        "JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = x.indkey[0] "
        "WHERE x.indrelid = $1::regclass AND i.relname::text COLLATE general = $2 "
        "ORDER BY i.relname::text = $2 DESC LIMIT 1",
        {QuoteIdentifier(Db()->Schema()) + "." + quoted_, index}, table_);
    if (PQntuples(r.get()) == 0) return false;
    const std::string found = PQgetvalue(r.get(), 0, 0);
    std::string column = PQgetvalue(r.get(), 0, 1);
    // An index on the row id gives an empty key column, and keyIndex_ becomes -1.
    if (QuoteIdentifier(column) == rowId_) {
        column.clear();  // the row id itself
    } else if (ColumnIndex(column) < 0) {
        return false;
    }
    indexName_ = found;
    keyColumn_ = column;
    keyIndex_ = column.empty() ? -1 : ColumnIndex(column);
    keyIsText_ = keyIndex_ >= 0 && fields_[static_cast<size_t>(keyIndex_)].type == FieldType::Text;
    return true;
}

// Carries out one query and makes its row the current one. A move takes its row from the batch if
// it can; otherwise the server is asked, and what came beyond the first row is kept as the new
// batch. On false the current row is left as it was.
bool PgCursor::Run(int query, const Value* key, std::optional<std::int64_t> rowid) {
    const auto q = static_cast<size_t>(query);
    const int direction = Direction(query);
    const auto now = std::chrono::steady_clock::now();
    // The next move of a walk: the row after the one handed out last, from the batch.
    if (batch_ && direction == batchDirection_ && direction != 0 && rowid && *rowid == batchFrom_ &&
        batchPos_ + 1 < PQntuples(batch_.get()) && batchStamp_ == db_->ChangeStamp() &&
        batchEpoch_ == Db()->Epoch() && now - batchTime_ < std::chrono::milliseconds(kLookGapMs)) {
        Fill(batch_.get(), ++batchPos_);
        // Fill has set current_ to the new row, from which the next move has to start. batchTime_
        // is not renewed, so the age counts from the query and a long walk still looks at the
        // server again.
        batchFrom_ = *current_;
        return true;
    }
    // A seek, a turn or a jump ends the walk, so its rows are dropped even if the query finds
    // nothing.
    batch_.reset();
    std::vector<Value> params;
    params.reserve(order_[q].size());
    // The values go in the order in which Number gave out the $n. One that the caller did not
    // supply is sent as NULL.
    for (char p : order_[q]) {
        if (p == 'k' && key != nullptr) {
            params.push_back(*key);
        } else if (p == 'r' && rowid) {
            params.emplace_back(*rowid);
        } else {
            params.emplace_back();
        }
    }
    PgDatabase::Result r = Db()->Read(server_[q], params, table_);
    if (PQntuples(r.get()) == 0) return false;
    Fill(r.get(), 0);
    // A single row is not kept, as there would be nothing left in it for the next move.
    if (direction != 0 && PQntuples(r.get()) > 1) {
        batch_ = std::move(r);
        batchPos_ = 0;
        batchDirection_ = direction;
        batchFrom_ = *current_;
        batchStamp_ = db_->ChangeStamp();
        batchEpoch_ = Db()->Epoch();
        // The time from before the query, so the rows count as slightly older than they are, not
        // younger.
        batchTime_ = now;
    }
    return true;
}

// Copies one result row into current_ and row_. Column 0 is the row id, so field i is in column i
// + 1.
void PgCursor::Fill(const pg_result* r, int row) {
    current_ = ParseInt(PQgetvalue(r, row, 0));
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int c = static_cast<int>(i + 1);
        Value& v = row_[i];
        // libpq gives an empty text for NULL as well; without this test the two could not be told
        // apart.
        if (PQgetisnull(r, row, c)) {
            v = Value();
        } else if (fields_[i].type == FieldType::Text) {
            const char* p = PQgetvalue(r, row, c);
            const auto n = static_cast<size_t>(PQgetlength(r, row, c));
            // If the value holds a text already, its string is reused, which spares an allocation
            // per field in a long walk. The length comes from libpq.
            if (auto* s = TextSlot(v)) {
                s->assign(p, n);
            } else {
                v = Value(std::string(p, n));
            }
        } else {
            v = Value(ParseInt(PQgetvalue(r, row, c)));
        }
    }
    Moved();
}

std::int64_t PgCursor::RecordCount() {
    Require();
    PgDatabase::Result r = Db()->Read(server_[kCount], {}, table_);
    return ParseInt(PQgetvalue(r.get(), 0, 0));
}

// The place counts from 1 and is 0 without a current row: it is the number of rows before this
// one, plus one. It counts on the server and gets slower with the size of the table.
std::int64_t PgCursor::CurrentPlace() {
    Require();
    if (!HasCurrent()) return 0;
    RequireCurrent();
    const std::int64_t rowid = *current_;
    const std::string count = "SELECT count(*) FROM " + quoted_ + " WHERE ";
    if (Keyless()) return Db()->QueryInt(count + rowId_ + " < ?1", {rowid}) + 1;
    const std::string k = QuoteIdentifier(keyColumn_);
    // Before a row with a NULL key stand just the NULL keys with lower row ids.
    if (currentKey_.IsNull())
        return Db()->QueryInt(count + k + " IS NULL AND " + rowId_ + " < ?1", {rowid}) + 1;
    // The row comparison leaves NULL keys out, so they are counted separately. With the rows
    // (NULL, 1), (NULL, 4), (A, 2), (A, 9), the last has 2 NULL keys and 1 smaller pair before it
    // and gets place 4.
    const std::string sql = "SELECT (" + count + k + " IS NULL) + (" + count + "(" + k + ", " +
                            rowId_ + ") < (?1, ?2))";
    return Db()->QueryInt(sql, {currentKey_, rowid}) + 1;
}

bool PgCursor::CanQueue(const std::vector<size_t>& set) const {
    // A unique index would refuse a row only when it is sent: such rows go at once, so that
    // the refusal comes from their own Update.
    return mode_ == Mode::Add && !set.empty() && !uniqueColumn_ && Db()->InTransaction() &&
           !Db()->TransactionFailed();
}

// Adds a row to the running COPY. COPY returns no generated values, but the caller needs the new
// row's id, so ids are taken from the sequence beforehand and written along with the row.
std::int64_t PgCursor::QueueAdd(const std::vector<size_t>& set) {
    // Ids left over from another epoch are dropped. That leaves gaps in the numbers, which a
    // sequence may have anyway.
    if (idsEpoch_ != Db()->Epoch()) {  // numbers follow the order of adding
        ids_.clear();
        idsBlock_ = kIdsAhead;
    }
    if (ids_.empty()) {
        // Looked up once for this cursor. The function takes the table as a quoted name but the
        // column as it is, hence rowIdName_ and not rowId_.
        if (sequence_.empty()) {
            PgDatabase::Result s =
                Db()->Exec("SELECT pg_get_serial_sequence($1, $2)",
                           {QuoteIdentifier(Db()->Schema()) + "." + quoted_, rowIdName_}, table_);
            sequence_ = PQgetvalue(s.get(), 0, 0);
        }
        // Descending, so that the smallest id is at the back, where it is cheap to remove. Of 1001
        // to 2000, 1001 is handed out first and 2000 last.
        PgDatabase::Result r = Db()->ExecPrepared(
            "SELECT nextval($1::regclass) FROM generate_series(1, $2) ORDER BY 1 DESC",
            {sequence_, Value(idsBlock_)}, table_);
        for (int i = 0; i < PQntuples(r.get()); ++i)
            ids_.push_back(ParseInt(PQgetvalue(r.get(), i, 0)));
        idsEpoch_ = Db()->Epoch();
        idsBlock_ = std::min(idsBlock_ * 2, kIdsAheadMost);
    }
    // Rows of an import mostly set the same fields, so the column list is built again just when
    // the set changes.
    if (queuedSet_ != set || queuedColumns_.empty()) {
        queuedColumns_ = rowId_;
        for (size_t i : set) queuedColumns_ += ", " + QuoteIdentifier(columns_[i]);
        queuedSet_ = set;
    }
    const std::int64_t id = ids_.back();
    // The id is removed from the list only after BeginRow has succeeded; if that throws, the id is
    // still there for the next row.
    std::string& out = Db()->BeginRow(quoted_, queuedColumns_, table_);
    ids_.pop_back();
    // The values must stand in the order of queuedColumns_: the row id, then the fields of set,
    // with tabs between them.
    out += std::to_string(id);
    for (size_t i : set) {
        out += '\t';
        AppendCopyValue(out, *buffer_[i]);
    }
    Db()->EndRow();
    return id;
}

// Writes one value in the text format of COPY. NULL is a backslash and N, an empty text is nothing
// at all. Backslash, line feed, carriage return and tab are escaped, since they would otherwise
// end the field or the row. A text that itself reads backslash N gets its backslash doubled and so
// does not turn into NULL.
void PgCursor::AppendCopyValue(std::string& out, Value& value) {
    const std::string* text = TextSlot(value);
    if (value.IsNull()) {
        out += "\\N";
    } else if (text == nullptr) {
        // Numbers contain none of the special characters and go out as they are.
        out += value.ToText();
    } else if (text->find_first_of("\\\n\r\t") == std::string::npos) {
        out += *text;
    } else {
        for (char ch : *text) {
            switch (ch) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += ch;
            }
        }
    }
}

// Stores the buffered fields named by set. The result depends on the mode: for an added row it is
// the new row id, for a changed one the number of rows changed, which is 0 if the row is gone.
// Each field in set must have a value in buffer_.
std::int64_t PgCursor::Write(const std::vector<size_t>& set) {
    if (CanQueue(set)) return QueueAdd(set);
    std::string sql;
    std::vector<Value> params;
    for (size_t i : set) params.push_back(*buffer_[i]);
    if (mode_ == Mode::Add) {
        if (set.empty()) {
            // PostgreSQL does not accept an empty column list, so a row without values needs this
            // form.
            sql = "INSERT INTO " + quoted_ + " DEFAULT VALUES";
        } else {
            std::string names, marks;
            for (size_t k = 0; k < set.size(); ++k) {
                names += (k ? ", " : "") + QuoteIdentifier(columns_[set[k]]);
                marks += (k ? ", $" : "$") + std::to_string(k + 1);
            }
            sql = "INSERT INTO " + quoted_ + " (" + names + ") VALUES (" + marks + ")";
        }
        // The server gives out the row id, and RETURNING brings it back in the same round trip.
        sql += " RETURNING " + rowId_;
        PgDatabase::Result r = Db()->Exec(sql, params, table_);
        Db()->Announce();
        return ParseInt(PQgetvalue(r.get(), 0, 0));
    }
    sql = "UPDATE " + quoted_ + " SET ";
    for (size_t k = 0; k < set.size(); ++k)
        sql += (k ? ", " : "") + QuoteIdentifier(columns_[set[k]]) + " = $" + std::to_string(k + 1);
    // The row id takes the number after the fields: with two fields set, these are $1 and $2 and
    // the row id is $3.
    sql += " WHERE " + rowId_ + " = $" + std::to_string(set.size() + 1);
    params.emplace_back(*current_);
    PgDatabase::Result r = Db()->Exec(sql, params, table_);
    Db()->Announce();
    return ParseInt(PQcmdTuples(r.get()));
}

// A row that has gone already is no error: the DELETE then matches nothing, and the count is not
// looked at.
void PgCursor::DeleteRow(std::int64_t rowid) {
    Db()->ExecPrepared(server_[kDelete], {Value(rowid)}, table_);
    Db()->Announce();
}

// Writes or deletes the current row only if every column still holds what the caller read, and
// gives false otherwise. values must be in the order of set, and asRead must have one value for
// each entry of columns_.
bool PgCursor::WriteGuarded(const std::vector<size_t>& set, const std::vector<Value>& values,
                            bool remove, const std::vector<Value>& asRead) {
    // One statement, so check and write happen under the row's lock. Texts are compared
    // exactly ("C"), not under the columns' case-insensitive collation.
    std::vector<Value> params(values);
    std::string sql;
    const bool lookOnly = !remove && set.empty();
    if (remove) {
        sql = "DELETE FROM " + quoted_;
    } else if (lookOnly) {
        // Nothing to store still tells whether the record is as it was read.
        sql = "SELECT 1 FROM " + quoted_;
    } else {
        sql = "UPDATE " + quoted_ + " SET ";
        for (size_t k = 0; k < set.size(); ++k)
            sql += (k ? ", " : "") + QuoteIdentifier(columns_[set[k]]) + " = $" +
                   std::to_string(k + 1);
    }
    // Each number is the size of params after its value was added, so text and list stay in step.
    // With two fields to set, the row id is $3 and the values as read start at $4.
    params.emplace_back(*current_);
    sql += " WHERE " + rowId_ + " = $" + std::to_string(params.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
        params.push_back(asRead[i]);
        sql += " AND " + QuoteIdentifier(columns_[i]);
        if (fields_[i].type == FieldType::Text) sql += " COLLATE \"C\"";
        // Takes two NULLs as equal. With "=" a column that was NULL and still is would make the
        // whole condition fail.
        sql += " IS NOT DISTINCT FROM $" + std::to_string(params.size());
    }
    // Locks the row until the end of the transaction, so inside one the answer stays true for what
    // follows.
    if (lookOnly) sql += " FOR UPDATE";
    PgDatabase::Result r = Db()->Exec(sql, params, table_);
    if (lookOnly) return PQntuples(r.get()) > 0;
    // No row matched: it was deleted, or at least one column differs. Nothing was written, so
    // nothing is announced.
    if (ParseInt(PQcmdTuples(r.get())) == 0) return false;
    Db()->Announce();
    return true;
}

}  // namespace qv
