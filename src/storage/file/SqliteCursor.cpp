// The file engine's cursor: the positioning queries on SQLite, the schema read from the file.
#include <algorithm>
#include <cctype>

#include "storage/Database.h"
#include "storage/GeneralCollation.h"
#include "storage/file/EngineSupport.h"
#include "storage/file/SqliteEngine.h"

namespace qv {

using namespace detail;

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Name of the constraint written as CONSTRAINT "<name>" PRIMARY KEY in a CREATE TABLE text.
std::string PrimaryConstraintName(const std::string& sql) {
    // Upper changes byte for byte and keeps the length, so positions found in the upper-case copy
    // hold for sql too, from which the name is taken as written.
    const std::string upper = Upper(sql);
    size_t at = 0;
    while ((at = upper.find("CONSTRAINT \"", at)) != std::string::npos) {
        // 12 is the length of the searched text including the opening quote.
        size_t i = at + 12;
        std::string name;
        while (i < sql.size()) {
            if (sql[i] == '"') {
                // A doubled quote stands for one quote inside the name: "a""b" gives a"b.
                if (i + 1 < sql.size() && sql[i + 1] == '"') {
                    name += '"';
                    i += 2;
                    continue;
                }
                break;
            }
            name += sql[i++];
        }
        size_t j = i + 1;
        while (j < sql.size() && sql[j] == ' ') ++j;
        if (upper.compare(j, 11, "PRIMARY KEY") == 0) return name;
        // This was another kind of constraint, such as a CHECK; the search goes on behind its
        // name.
        at = i;
    }
    return {};
}

}  // namespace

// sql_ and stmts_ run in parallel, both indexed by query number: the text of a query and its
// statement, null until Prepare compiles it.
SqliteCursor::SqliteCursor(SqliteDatabase* db, std::string table)
    : TableCursor(db, std::move(table)),
      quoted_(QuoteIdentifier(table_)),
      sql_(kQueryCount),
      stmts_(kQueryCount, nullptr) {}

SqliteCursor::~SqliteCursor() { CloseTable(); }

sqlite3* SqliteCursor::Connection() const { return static_cast<SqliteDatabase*>(db_)->db_; }

void SqliteCursor::DropStatements() {
    // Finalizing a null statement does nothing, so slots never prepared need no test. The null
    // left behind makes Prepare compile the query anew.
    for (auto& st : stmts_) {
        sqlite3_finalize(st);
        st = nullptr;
    }
}

void SqliteCursor::LoadMeta() {
    sqlite3* db = Connection();
    std::string create;
    {
        Statement st(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
        Bind(db, st.get(), 1, Value(table_));
        if (st.Step()) create = ColumnValue(st.get(), 0).ToText();
    }
    const std::string upper = Upper(create);
    primaryName_ = PrimaryConstraintName(create);
    Statement info(db, "PRAGMA table_info(" + quoted_ + ")");
    while (info.Step()) {
        FieldSpec f;
        f.name = ColumnValue(info.get(), 1).ToText();
        const std::string type = Upper(ColumnValue(info.get(), 2).ToText());
        const bool pk = ColumnValue(info.get(), 5).ToInt() != 0;
        if (type == "INTEGER") {
            f.type = FieldType::Int32;
            f.autoIncrement = pk && upper.find("AUTOINCREMENT") != std::string::npos;
        } else if (type == "TINYINT") {
            f.type = FieldType::UInt8;
        } else {
            f.type = FieldType::Text;
            auto open = type.find('(');
            // The size is the number behind the bracket: VARCHAR(50) gives 50. Without a bracket
            // the size keeps its default.
            if (open != std::string::npos) f.size = std::atoi(type.c_str() + open + 1);
        }
        // A text field refuses the empty text by a CHECK constraint with a fixed name made from
        // the field's name; if the table text has no such constraint, empty text is allowed.
        f.allowZeroLength =
            create.find("CONSTRAINT " + QuoteIdentifier(CheckName(CheckKind::NonEmpty, f.name))) ==
            std::string::npos;
        columns_.push_back(f.name);
        fields_.push_back(std::move(f));
    }
    // ReadRow writes row_ by column number without a check, so it must have one slot for each
    // column.
    row_.assign(columns_.size(), Value());
    served_.assign(columns_.size(), 0);
}

// Builds the query texts from columns_ and the key set by ChooseIndex. ChooseIndex drops the
// statements but leaves the texts alone, so this has to run after it and before the next Prepare.
void SqliteCursor::BuildQueries() {
    // The rowid comes first and the columns follow in the order of columns_; ReadRow relies on
    // that layout.
    std::string sel = "SELECT rowid";
    for (const auto& c : columns_) sel += ", " + QuoteIdentifier(c);
    sel += " FROM " + quoted_;
    const std::string k = Keyless() ? std::string("rowid") : keyExpr_;
    // The rowid breaks ties between equal keys, which gives every record one fixed place, so that
    // moves neither skip nor repeat duplicates.
    const std::string asc = " ORDER BY " + k + ", rowid LIMIT 1";
    const std::string desc = " ORDER BY " + k + " DESC, rowid DESC LIMIT 1";
    // One statement per move: every statement is a read transaction of its own, with its file
    // locking. Each branch is a LIMIT 1 subquery that seeks on the index (a row-value
    // comparison would not seek with a custom collation); the outer LIMIT skips the later
    // branches once one has a row. NULL keys never reach the collation: their own branch.
    auto branch = [&](const std::string& where, const std::string& order) {
        // SQLite takes ORDER BY and LIMIT inside a UNION ALL only within a subquery, hence the
        // wrapping.
        return "SELECT * FROM (" + sel + " WHERE " + where + order + ")";
    };
    sql_[kFirst] = sel + asc;
    sql_[kLast] = sel + desc;
    // With the keys a (rowid 1), a (rowid 4) and b (rowid 2), the move from a/1 finds a/4 in the
    // first branch. From a/4 the first branch is empty and the second finds b/2.
    sql_[kNext] = branch(k + " = :key AND rowid > :rowid", asc) + " UNION ALL " +
                  branch(k + " > :key", asc) + " LIMIT 1";
    // A range from the smallest value seeks past the NULL keys; IS NOT NULL would walk them.
    sql_[kNextFromNull] = branch(k + " IS NULL AND rowid > :rowid", asc) + " UNION ALL " +
                          branch(k + (keyIsText_ ? " >= ''" : " >= -9223372036854775808"), asc) +
                          " LIMIT 1";
    // A NULL key fails every < comparison but sorts before all other keys, so going backwards the
    // NULL keys need a last branch, entered from their highest rowid.
    sql_[kPrev] = branch(k + " = :key AND rowid < :rowid", desc) + " UNION ALL " +
                  branch(k + " < :key", desc) + " UNION ALL " + branch(k + " IS NULL", desc) +
                  " LIMIT 1";
    // Nothing sorts before the NULL keys, so one query without further branches is enough.
    sql_[kPrevFromNull] = sel + " WHERE " + k + " IS NULL AND rowid < :rowid" + desc;
    sql_[kNextRowid] = sel + " WHERE rowid > :rowid ORDER BY rowid LIMIT 1";
    sql_[kPrevRowid] = sel + " WHERE rowid < :rowid ORDER BY rowid DESC LIMIT 1";
    sql_[kRow] = sel + " WHERE rowid = :rowid";
    sql_[kCount] = "SELECT count(*) FROM " + quoted_;
    sql_[kSeekEq] = sel + " WHERE " + k + " = :key" + asc;
    sql_[kSeekNull] = sel + " WHERE " + k + " IS NULL" + asc;
    // Of several equal keys the upward seeks land on the lowest rowid and the downward ones on the
    // highest: with the keys 10, 20, 20, 30, >= 20 finds the first 20 and <= 20 the second. NULL
    // keys are never found by these four.
    sql_[kSeekGe] = sel + " WHERE " + k + " >= :key" + asc;
    sql_[kSeekGt] = sel + " WHERE " + k + " > :key" + asc;
    sql_[kSeekLe] = sel + " WHERE " + k + " <= :key" + desc;
    sql_[kSeekLt] = sel + " WHERE " + k + " < :key" + desc;
    sql_[kDelete] = "DELETE FROM " + quoted_ + " WHERE rowid = :rowid";
}

sqlite3_stmt* SqliteCursor::Prepare(int query) {
    static_cast<SqliteDatabase*>(db_)->Require();
    // Compiled at first use and then kept. When compiling fails SQLite leaves the slot null, so a
    // later call tries again.
    if (stmts_[query] == nullptr) {
        sqlite3* db = Connection();
        const std::string& sql = sql_[query];
        int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmts_[query],
                                    nullptr);
        if (rc != SQLITE_OK) Throw(db, rc, table_);
    }
    return stmts_[query];
}

void SqliteCursor::PrepareAll() {
    Require();
    // Compiling alone shows whether each text fits the schema; no row is read. The text of kWrite
    // is empty until the first Write and is passed over.
    for (int query = 0; query < kQueryCount; ++query)
        if (!sql_[static_cast<std::size_t>(query)].empty()) Prepare(query);
}

// Steps a positioning query once and returns whether it found a record. Without one, current_ and
// row_ keep the old record. The caller must pass just the parameters the text names: kSeekEq takes
// the key, kNextRowid the rowid, kNext both.
bool SqliteCursor::Run(int query, const Value* key, std::optional<std::int64_t> rowid) {
    sqlite3* db = Connection();
    sqlite3_stmt* st = Prepare(query);
    if (key != nullptr) Bind(db, st, sqlite3_bind_parameter_index(st, ":key"), *key);
    if (rowid) sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, ":rowid"), *rowid);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        ReadRow(st);
        // The row is copied before the reset, which makes the column pointers invalid. The reset
        // itself ends the statement's read and must happen on every way out, or its lock would
        // stay.
        sqlite3_reset(st);
        return true;
    }
    if (rc == SQLITE_DONE) {
        sqlite3_reset(st);
        return false;
    }
    // The error is taken before the reset, while the connection still describes the failed step.
    EngineError e = SqliteError(db, rc, table_);
    sqlite3_reset(st);
    throw e;
}

void SqliteCursor::ReadRow(sqlite3_stmt* st) {
    current_ = sqlite3_column_int64(st, 0);
    for (size_t i = 0; i < columns_.size(); ++i) {
        const int c = static_cast<int>(i + 1);
        Value& v = row_[i];
        const int type = sqlite3_column_type(st, c);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            // The text is fetched before the byte count, so that the count is that of the UTF-8
            // form; a blob is read as text too.
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            const auto n = static_cast<size_t>(sqlite3_column_bytes(st, c));
            // Reuse the text's buffer: stepping through a table then allocates (almost) nothing.
            if (auto* s = TextSlot(v)) {
                s->assign(p ? p : "", n);
            } else {
                v = Value(std::string(p ? p : "", n));
            }
        } else {
            v = ColumnValue(st, c);
        }
    }
    Moved();
}

// Looks for the index among those of the table, then tries the name of the primary key constraint.
// Only the first key column counts: records with equal values there are ordered by rowid, whatever
// further columns the index has.
bool SqliteCursor::ChooseIndex(const std::string& index) {
    sqlite3* db = Connection();
    std::string found, column, collation;
    {
        Statement list(db, "PRAGMA index_list(" + quoted_ + ")");
        while (list.Step()) {
            std::string name = ColumnValue(list.get(), 1).ToText();
            if (SameName(name, index)) {
                found = name;
                break;
            }
        }
    }
    if (!found.empty()) {
        Statement info(db, "PRAGMA index_xinfo(" + QuoteIdentifier(found) + ")");
        while (info.Step()) {
            if (ColumnValue(info.get(), 5).ToInt() == 1) {  // first key column
                column = ColumnValue(info.get(), 2).ToText();
                collation = ColumnValue(info.get(), 4).ToText();
                break;
            }
        }
        if (column.empty() || ColumnIndex(column) < 0) found.clear();
    } else if (!primaryName_.empty() && SameName(primaryName_, index)) {
        found = primaryName_;  // the rowid itself
    }
    // Nothing has been changed up to here, so after an unknown name the former index and its
    // statements stay in use.
    if (found.empty()) return false;
    DropStatements();
    indexName_ = found;
    keyColumn_ = column;
    keyIndex_ = column.empty() ? -1 : ColumnIndex(column);
    keyIsText_ = keyIndex_ >= 0 && fields_[static_cast<size_t>(keyIndex_)].type == FieldType::Text;
    keyExpr_ = column.empty() ? std::string() : QuoteIdentifier(column);
    // The index can serve comparisons and ORDER BY only under its own collation, so one other than
    // BINARY becomes part of the expression, as in "Name" COLLATE "NOCASE".
    if (!column.empty() && !collation.empty() && Upper(collation) != "BINARY")
        keyExpr_ += " COLLATE " + QuoteIdentifier(collation);
    return true;
}

std::int64_t SqliteCursor::RecordCount() {
    Require();
    sqlite3_stmt* st = Prepare(kCount);
    int rc = sqlite3_step(st);
    // A count gives one row even for an empty table, so any other result is an error.
    if (rc != SQLITE_ROW) {
        EngineError e = SqliteError(Connection(), rc, table_);
        sqlite3_reset(st);
        throw e;
    }
    std::int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return n;
}

// Stores the buffered fields and returns the new rowid for an added record, or the number of
// changed rows for an edited one. The set must list exactly the fields that have a value in
// buffer_, in the same order each time, since the kept statement is recognised by buffer_ alone.
// An edit needs at least one field.
std::int64_t SqliteCursor::Write(const std::vector<size_t>& set) {
    sqlite3* db = Connection();
    // The statement is kept while the same fields are written (an import writes a million
    // rows with the same fields): no statement text is built for a row.
    bool same =
        stmts_[kWrite] != nullptr && writeMode_ == mode_ && writeFields_.size() == buffer_.size();
    for (size_t i = 0; same && i < buffer_.size(); ++i)
        same = writeFields_[i] == buffer_[i].has_value();
    if (!same) {
        std::string sql;
        if (mode_ == Mode::Add) {
            if (set.empty()) {
                sql = "INSERT INTO " + quoted_ + " DEFAULT VALUES";
            } else {
                std::string names, marks;
                for (size_t k = 0; k < set.size(); ++k) {
                    names += (k ? ", " : "") + QuoteIdentifier(columns_[set[k]]);
                    marks += k ? ", ?" : "?";
                }
                sql = "INSERT INTO " + quoted_ + " (" + names + ") VALUES (" + marks + ")";
            }
        } else {
            sql = "UPDATE " + quoted_ + " SET ";
            for (size_t k = 0; k < set.size(); ++k)
                sql += (k ? ", " : "") + QuoteIdentifier(columns_[set[k]]) + " = ?";
            sql += " WHERE rowid = ?";
        }
        sqlite3_finalize(stmts_[kWrite]);
        stmts_[kWrite] = nullptr;
        writeFields_.clear();
        sql_[kWrite] = sql;
        Prepare(kWrite);
        // What the statement was built for is noted only after it has compiled; if Prepare throws,
        // the empty slot already rules out its reuse.
        writeMode_ = mode_;
        writeFields_.resize(buffer_.size());
        for (size_t i = 0; i < buffer_.size(); ++i) writeFields_[i] = buffer_[i].has_value();
    }
    sqlite3_stmt* st = stmts_[kWrite];
    int n = 0;
    for (size_t i : set) {
        ++n;
        // The buffer outlives the step: its texts are bound without a copy.
        if (const std::string* text = TextSlot(*buffer_[i])) {
            const int rc =
                sqlite3_bind_text64(st, n, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
            if (rc != SQLITE_OK) Throw(db, rc);
        } else {
            Bind(db, st, n, *buffer_[i]);
        }
    }
    // The rowid is the last parameter: with two fields set, they are 1 and 2 and the rowid is 3.
    if (mode_ == Mode::Edit) sqlite3_bind_int64(st, ++n, *current_);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        EngineError e = SqliteError(db, rc, table_);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        throw e;
    }
    sqlite3_reset(st);
    // The texts were bound by pointer into buffer_, so the kept statement must let go of them
    // before the buffer changes.
    sqlite3_clear_bindings(st);
    return mode_ == Mode::Add ? sqlite3_last_insert_rowid(db) : sqlite3_changes(db);
}

// Changes or deletes the current record only if every column still holds what was read; false
// means that it was changed or deleted meanwhile. asRead needs one value for each column in column
// order, and values must match set, so it is empty for a deletion.
bool SqliteCursor::WriteGuarded(const std::vector<size_t>& set, const std::vector<Value>& values,
                                bool remove, const std::vector<Value>& asRead) {
    // One statement: the comparison and the write happen under the same write lock. Texts are
    // compared exactly (BINARY), not under the columns' case-insensitive collation.
    std::string sql;
    if (remove) {
        sql = "DELETE FROM " + quoted_;
    } else if (set.empty()) {
        // Nothing to store still tells whether the record is as it was read.
        sql = "UPDATE " + quoted_ + " SET rowid = rowid";
    } else {
        sql = "UPDATE " + quoted_ + " SET ";
        for (size_t k = 0; k < set.size(); ++k)
            sql += (k ? ", " : "") + QuoteIdentifier(columns_[set[k]]) + " = ?";
    }
    sql += " WHERE rowid = ?";
    for (size_t i = 0; i < columns_.size(); ++i) {
        // IS treats two NULLs as equal; with = a record holding a NULL would never be found again.
        sql += " AND " + QuoteIdentifier(columns_[i]) + " IS ?";
        // A name read as "Meier" that is now "MEIER" thus counts as changed.
        if (fields_[i].type == FieldType::Text) sql += " COLLATE BINARY";
    }
    sqlite3* db = Connection();
    Statement st(db, sql);
    int n = 0;
    // The parameters have no numbers, so they are bound in the order of the text: new values,
    // rowid, values as read.
    for (const Value& v : values) Bind(db, st.get(), ++n, v);
    sqlite3_bind_int64(st.get(), ++n, *current_);
    for (const Value& v : asRead) Bind(db, st.get(), ++n, v);
    st.Step();
    return sqlite3_changes(db) > 0;
}

void SqliteCursor::DeleteRow(std::int64_t rowid) {
    sqlite3_stmt* st = Prepare(kDelete);
    sqlite3_bind_int64(st, 1, rowid);
    int rc = sqlite3_step(st);
    // Deleting a rowid that no longer exists also ends with SQLITE_DONE and is no error.
    if (rc != SQLITE_DONE) {
        EngineError e = SqliteError(Connection(), rc, table_);
        sqlite3_reset(st);
        throw e;
    }
    sqlite3_reset(st);
}

// Gives the position of the current record in the chosen order, counted from 1, or 0 without a
// current record. It counts the records before it on each call, in the same order that
// BuildQueries uses for moving.
std::int64_t SqliteCursor::CurrentPlace() {
    Require();
    if (!HasCurrent()) return 0;
    RequireCurrent();
    const std::int64_t rowid = *current_;
    const std::string count = "SELECT count(*) FROM " + quoted_ + " WHERE ";
    // Rowids may have gaps, so they are counted and not used directly: with 2, 5 and 9 the record
    // 9 has place 3.
    if (Keyless()) return db_->QueryInt(count + "rowid < ?1", {rowid}) + 1;
    // Null keys first (by rowid), then the key under its collation, equal keys by rowid.
    const std::string k = keyExpr_;
    if (currentKey_.IsNull())
        return db_->QueryInt(count + k + " IS NULL AND rowid < ?1", {rowid}) + 1;
    // With the keys NULL, a (rowid 1), a (rowid 4) and b, the record a/4 has one NULL key, no
    // smaller key and one equal key with a lower rowid before it: 1 + 0 + 1, so its place is 3.
    const std::string sql = "SELECT (" + count + k + " IS NULL) + (" + count + k + " < ?1) + (" +
                            count + k + " = ?1 AND rowid < ?2)";
    return db_->QueryInt(sql, {currentKey_, rowid}) + 1;
}

}  // namespace qv
