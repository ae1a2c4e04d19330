// TableCursor: the position is (key, rowid) in the order of the current index; every move is
// one or two keyed queries with LIMIT 1, so no move ever reads the whole table.
#include <algorithm>
#include <cctype>

#include "storage/Database.h"
#include "storage/EngineSupport.h"
#include "storage/GeneralCollation.h"
#include "storage/SqliteEngine.h"

namespace qv {

using namespace detail;

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Name of the constraint written as CONSTRAINT "<name>" PRIMARY KEY in a CREATE TABLE text.
std::string PrimaryConstraintName(const std::string& sql) {
    const std::string upper = Upper(sql);
    size_t at = 0;
    while ((at = upper.find("CONSTRAINT \"", at)) != std::string::npos) {
        size_t i = at + 12;
        std::string name;
        while (i < sql.size()) {
            if (sql[i] == '"') {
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
        at = i;
    }
    return {};
}

}  // namespace

TableCursor::TableCursor(Database* db, std::string table) : db_(db), table_(std::move(table)) {}

TableCursor::~TableCursor() {
    if (db_ != nullptr) db_->Unregister(this);
}

SqliteCursor::SqliteCursor(SqliteDatabase* db, std::string table)
    : TableCursor(db, std::move(table)),
      quoted_(QuoteIdentifier(table_)),
      sql_(kQueryCount),
      stmts_(kQueryCount, nullptr) {}

SqliteCursor::~SqliteCursor() { CloseTable(); }

sqlite3* SqliteCursor::Connection() const { return static_cast<SqliteDatabase*>(db_)->db_; }

void TableCursor::CloseTable() {
    if (db_ == nullptr) return;
    DropStatements();
    db_->Unregister(this);
    db_ = nullptr;
    mode_ = Mode::None;
    current_.reset();
}

void TableCursor::Detach() {
    DropStatements();
    db_ = nullptr;
    mode_ = Mode::None;
    current_.reset();
}

void SqliteCursor::DropStatements() {
    for (auto& st : stmts_) {
        sqlite3_finalize(st);
        st = nullptr;
    }
}

void TableCursor::Require() const {
    if (db_ == nullptr || !db_->IsOpen())
        throw EngineError(kErrClosed, "Die Tabelle " + Quote(table_) + " ist nicht geöffnet.");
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
            if (open != std::string::npos) f.size = std::atoi(type.c_str() + open + 1);
        }
        f.allowZeroLength =
            create.find("CONSTRAINT " + QuoteIdentifier(CheckName(CheckKind::NonEmpty, f.name))) ==
            std::string::npos;
        columns_.push_back(f.name);
        fields_.push_back(std::move(f));
    }
    row_.assign(columns_.size(), Value());
    served_.assign(columns_.size(), 0);
}

void SqliteCursor::BuildQueries() {
    std::string sel = "SELECT rowid";
    for (const auto& c : columns_) sel += ", " + QuoteIdentifier(c);
    sel += " FROM " + quoted_;
    const std::string k = Keyless() ? std::string("rowid") : keyExpr_;
    const std::string asc = " ORDER BY " + k + ", rowid LIMIT 1";
    const std::string desc = " ORDER BY " + k + " DESC, rowid DESC LIMIT 1";
    // One statement per move: every statement is a read transaction of its own, with its file
    // locking. Each branch is a LIMIT 1 subquery that seeks on the index (a row-value
    // comparison would not seek with a custom collation); the outer LIMIT skips the later
    // branches once one has a row. NULL keys never reach the collation: their own branch.
    auto branch = [&](const std::string& where, const std::string& order) {
        return "SELECT * FROM (" + sel + " WHERE " + where + order + ")";
    };
    sql_[kFirst] = sel + asc;
    sql_[kLast] = sel + desc;
    sql_[kNext] = branch(k + " = :key AND rowid > :rowid", asc) + " UNION ALL " +
                  branch(k + " > :key", asc) + " LIMIT 1";
    // A range from the smallest value seeks past the NULL keys; IS NOT NULL would walk them.
    sql_[kNextFromNull] = branch(k + " IS NULL AND rowid > :rowid", asc) + " UNION ALL " +
                          branch(k + (keyIsText_ ? " >= ''" : " >= -9223372036854775808"), asc) +
                          " LIMIT 1";
    sql_[kPrev] = branch(k + " = :key AND rowid < :rowid", desc) + " UNION ALL " +
                  branch(k + " < :key", desc) + " UNION ALL " + branch(k + " IS NULL", desc) +
                  " LIMIT 1";
    sql_[kPrevFromNull] = sel + " WHERE " + k + " IS NULL AND rowid < :rowid" + desc;
    sql_[kNextRowid] = sel + " WHERE rowid > :rowid ORDER BY rowid LIMIT 1";
    sql_[kPrevRowid] = sel + " WHERE rowid < :rowid ORDER BY rowid DESC LIMIT 1";
    sql_[kRow] = sel + " WHERE rowid = :rowid";
    sql_[kCount] = "SELECT count(*) FROM " + quoted_;
    sql_[kSeekEq] = sel + " WHERE " + k + " = :key" + asc;
    sql_[kSeekNull] = sel + " WHERE " + k + " IS NULL" + asc;
    sql_[kSeekGe] = sel + " WHERE " + k + " >= :key" + asc;
    sql_[kSeekGt] = sel + " WHERE " + k + " > :key" + asc;
    sql_[kSeekLe] = sel + " WHERE " + k + " <= :key" + desc;
    sql_[kSeekLt] = sel + " WHERE " + k + " < :key" + desc;
    sql_[kDelete] = "DELETE FROM " + quoted_ + " WHERE rowid = :rowid";
}

sqlite3_stmt* SqliteCursor::Prepare(int query) {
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
    for (int query = 0; query < kQueryCount; ++query)
        if (!sql_[static_cast<std::size_t>(query)].empty()) Prepare(query);
}

bool SqliteCursor::Run(int query, const Value* key, std::optional<std::int64_t> rowid) {
    sqlite3* db = Connection();
    sqlite3_stmt* st = Prepare(query);
    if (key != nullptr) Bind(db, st, sqlite3_bind_parameter_index(st, ":key"), *key);
    if (rowid) sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, ":rowid"), *rowid);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        ReadRow(st);
        sqlite3_reset(st);
        return true;
    }
    if (rc == SQLITE_DONE) {
        sqlite3_reset(st);
        return false;
    }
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

void TableCursor::Moved() {
    served_.assign(columns_.size(), 0);
    touched_ = std::chrono::steady_clock::now();
    currentKey_ = Keyless() ? Value(*current_) : row_[static_cast<size_t>(keyIndex_)];
    rowStamp_ = db_->ChangeStamp();
    deleted_ = false;
    eof_ = bof_ = false;
}

bool TableCursor::Reload() { return Run(kRow, nullptr, *current_); }

void TableCursor::SetEnd(bool atEnd) {
    current_.reset();
    deleted_ = false;
    eof_ = atEnd;
    bof_ = !atEnd;
}

void TableCursor::Start() {
    if (!Run(kFirst, nullptr, std::nullopt)) {
        current_.reset();
        deleted_ = false;
        eof_ = bof_ = true;
    }
}

int TableCursor::ColumnIndex(const std::string& column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == column) return static_cast<int>(i);
    for (size_t i = 0; i < columns_.size(); ++i)
        if (SameName(columns_[i], column)) return static_cast<int>(i);
    return -1;
}

int TableCursor::FieldIndex(const std::string& column) const {
    int i = ColumnIndex(column);
    if (i < 0)
        throw EngineError(
            kErrUnknownField,
            "Das Feld " + Quote(column) + " gibt es in der Tabelle " + Quote(table_) + " nicht.");
    return i;
}

void TableCursor::SetIndex(const std::string& index) {
    Require();
    if (!ChooseIndex(index))
        throw EngineError(
            kErrUnknownIndex,
            "Den Index " + Quote(index) + " gibt es in der Tabelle " + Quote(table_) + " nicht.");
    BuildQueries();
    mode_ = Mode::None;
    Start();
}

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
    if (found.empty()) return false;
    DropStatements();
    indexName_ = found;
    keyColumn_ = column;
    keyIndex_ = column.empty() ? -1 : ColumnIndex(column);
    keyIsText_ = keyIndex_ >= 0 && fields_[static_cast<size_t>(keyIndex_)].type == FieldType::Text;
    keyExpr_ = column.empty() ? std::string() : QuoteIdentifier(column);
    if (!column.empty() && !collation.empty() && Upper(collation) != "BINARY")
        keyExpr_ += " COLLATE " + QuoteIdentifier(collation);
    return true;
}

void TableCursor::Seek(const std::string& op, const Value& key) {
    Require();
    if (indexName_.empty())
        throw EngineError(kErrUnknownIndex, "Für die Suche in der Tabelle " + Quote(table_) +
                                                " ist kein Index gesetzt.");
    int query;
    if (op == "=") {
        query = key.IsNull() ? kSeekNull : kSeekEq;
    } else if (op == ">=") {
        query = kSeekGe;
    } else if (op == ">") {
        query = kSeekGt;
    } else if (op == "<=") {
        query = kSeekLe;
    } else if (op == "<") {
        query = kSeekLt;
    } else {
        throw EngineError(kErrMisuse, "Unbekannter Vergleich " + Quote(op) + " beim Suchen.");
    }
    mode_ = Mode::None;
    if (key.IsNull() && query != kSeekNull) {
        noMatch_ = true;
        return;
    }
    Value k = key;
    if (Keyless()) {  // the rowid: only whole numbers can match
        std::int64_t n = key.ToInt(0);
        if (!key.IsInt() && Value(n).ToText() != key.ToText()) {
            noMatch_ = true;
            return;
        }
        k = Value(n);
    }
    noMatch_ = !Run(query, query == kSeekNull ? nullptr : &k, std::nullopt);
}

bool TableCursor::NextFrom(const Value& key, std::int64_t rowid) {
    if (Keyless()) return Run(kNextRowid, nullptr, rowid);
    if (key.IsNull()) return Run(kNextFromNull, nullptr, rowid);
    return Run(kNext, &key, rowid);
}

bool TableCursor::PreviousFrom(const Value& key, std::int64_t rowid) {
    if (Keyless()) return Run(kPrevRowid, nullptr, rowid);
    if (key.IsNull()) return Run(kPrevFromNull, nullptr, rowid);
    return Run(kPrev, &key, rowid);
}

void TableCursor::MoveFirst() {
    Require();
    mode_ = Mode::None;
    if (!Run(kFirst, nullptr, std::nullopt)) {
        current_.reset();
        deleted_ = false;
        eof_ = bof_ = true;
        throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    }
}

void TableCursor::MoveLast() {
    Require();
    mode_ = Mode::None;
    if (!Run(kLast, nullptr, std::nullopt)) {
        current_.reset();
        deleted_ = false;
        eof_ = bof_ = true;
        throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    }
}

void TableCursor::MoveNext() {
    Require();
    mode_ = Mode::None;
    if (current_) {
        const Value key = currentKey_;
        if (!NextFrom(key, *current_)) SetEnd(true);
    } else if (bof_ && !eof_) {  // before the first record
        if (!Run(kFirst, nullptr, std::nullopt)) eof_ = true;
    } else {
        throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    }
}

void TableCursor::MovePrevious() {
    Require();
    mode_ = Mode::None;
    if (current_) {
        const Value key = currentKey_;
        if (!PreviousFrom(key, *current_)) SetEnd(false);
    } else if (eof_ && !bof_) {  // after the last record
        if (!Run(kLast, nullptr, std::nullopt)) bof_ = true;
    } else {
        throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    }
}

std::int64_t SqliteCursor::RecordCount() {
    Require();
    sqlite3_stmt* st = Prepare(kCount);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        EngineError e = SqliteError(Connection(), rc, table_);
        sqlite3_reset(st);
        throw e;
    }
    std::int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return n;
}

void TableCursor::RequireCurrent() {
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    if (rowStamp_ != db_->ChangeStamp() && !Reload()) {
        deleted_ = true;  // removed meanwhile; the place stays for the next move
        throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    }
}

Value TableCursor::GetField(const std::string& column) {
    Require();
    return GetField(FieldIndex(column));
}

Value TableCursor::GetField(int columnIndex) {
    Require();
    if (columnIndex < 0 || columnIndex >= static_cast<int>(columns_.size()))
        throw EngineError(kErrUnknownField, "Das Feld Nr." + std::to_string(columnIndex) +
                                                " gibt es in der Tabelle " + Quote(table_) +
                                                " nicht.");
    RequireCurrent();
    const auto i = static_cast<size_t>(columnIndex);
    // A new look: another program may have stored a change since the row was read.
    const auto now = std::chrono::steady_clock::now();
    if (served_[i] || now - touched_ > std::chrono::milliseconds(kLookGapMs)) {
        bool found = true;
        try {
            found = Reload();
        } catch (const EngineError&) {
            // The book is busy: the row read last serves this look, without a wait per column.
            std::fill(served_.begin(), served_.end(), 0);
        }
        if (!found) {
            deleted_ = true;
            throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
        }
    }
    served_[i] = 1;
    touched_ = std::chrono::steady_clock::now();
    return row_[i];
}

std::vector<Value> TableCursor::RowAsRead() {
    Require();
    RequireCurrent();
    return row_;
}

void TableCursor::AddNew() {
    Require();
    mode_ = Mode::Add;
    buffer_.assign(columns_.size(), std::nullopt);
}

void TableCursor::Edit() {
    Require();
    RequireCurrent();
    mode_ = Mode::Edit;
    buffer_.assign(columns_.size(), std::nullopt);
}

void TableCursor::SetField(const std::string& column, const Value& value) {
    Require();
    if (mode_ == Mode::None)
        throw EngineError(kErrNoEditMode,
                          "Es wird gerade kein Datensatz hinzugefügt oder bearbeitet.");
    SetField(FieldIndex(column), Value(value));
}

void TableCursor::SetField(int i, Value&& value) {
    Require();
    if (mode_ == Mode::None)
        throw EngineError(kErrNoEditMode,
                          "Es wird gerade kein Datensatz hinzugefügt oder bearbeitet.");
    if (i < 0 || i >= static_cast<int>(fields_.size()))
        throw EngineError(kErrUnknownField, "Das Feld Nr." + std::to_string(i) +
                                                " gibt es in der Tabelle " + Quote(table_) +
                                                " nicht.");
    const FieldSpec& f = fields_[static_cast<size_t>(i)];
    if (f.autoIncrement)
        throw EngineError(kErrFieldReadOnly, "Das Feld " + Quote(f.name) +
                                                 " wird von der Datenbank vergeben und kann "
                                                 "nicht geändert werden.");
    Value stored;
    if (!value.IsNull()) {
        if (f.type == FieldType::Text) {
            // A text given is taken over once it passed, not copied (an import sets a million
            // of them); a refused one stays with the caller.
            std::string converted;
            std::string* text = TextSlot(value);
            if (text == nullptr) text = &(converted = value.ToText());
            if (f.size > 0 && CountChars(*text) > static_cast<size_t>(f.size))
                throw EngineError(kErrTextTooLong, TextTooLong(f.name, f.size));
            if (text->empty() && !f.allowZeroLength)
                throw EngineError(kErrZeroLength, EmptyText(f.name));
            stored = Value(std::move(*text));
        } else {
            const std::int64_t none = INT64_MIN;
            std::int64_t n = value.ToInt(none);
            if (n == none && !(value.IsInt() && value.ToInt() == none))
                throw EngineError(kErrMismatch, "Der Wert " + Quote(value.ToText()) +
                                                    " ist keine Zahl (Feld " + Quote(f.name) +
                                                    ").");
            const bool byte = f.type == FieldType::UInt8;
            const std::int64_t lo = byte ? 0 : INT32_MIN, hi = byte ? 255 : INT32_MAX;
            if (n < lo || n > hi)
                throw EngineError(kErrOutOfRange, "Der Wert im Feld " + Quote(f.name) +
                                                      " liegt außerhalb des erlaubten Bereichs (" +
                                                      std::to_string(lo) + " bis " +
                                                      std::to_string(hi) + ").");
            stored = Value(n);
        }
    }
    buffer_[static_cast<size_t>(i)] = std::move(stored);
}

void TableCursor::Update() {
    Require();
    if (mode_ == Mode::None)
        throw EngineError(kErrNoEditMode,
                          "Es wird gerade kein Datensatz hinzugefügt oder bearbeitet.");
    std::vector<size_t> set;
    for (size_t i = 0; i < buffer_.size(); ++i)
        if (buffer_[i]) set.push_back(i);
    if (mode_ == Mode::Edit) {
        if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
        if (set.empty()) {
            mode_ = Mode::None;
            return;
        }
    }
    // The buffer stays on failure, so the caller may correct it and try again.
    const std::int64_t written = Write(set);
    db_->Touch();
    const bool edit = mode_ == Mode::Edit;
    mode_ = Mode::None;
    buffer_.clear();
    if (!edit) {
        db_->lastInserted_ = written;
        return;
    }
    if (written == 0 || !Reload()) {
        deleted_ = true;
        throw EngineError(kErrNoCurrentRecord, "Der Datensatz ist nicht mehr vorhanden.");
    }
}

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
    if (mode_ == Mode::Edit) sqlite3_bind_int64(st, ++n, *current_);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        EngineError e = SqliteError(db, rc, table_);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        throw e;
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return mode_ == Mode::Add ? sqlite3_last_insert_rowid(db) : sqlite3_changes(db);
}

CheckedWrite TableCursor::WriteIfUnchanged(const std::vector<size_t>& set,
                                           const std::vector<Value>& values, bool remove,
                                           const std::vector<Value>& asRead) {
    if (asRead.size() != columns_.size())
        throw EngineError(kErrMisuse,
                          "Die gelesenen Werte passen nicht zur Tabelle " + Quote(table_) + ".");
    const bool written = WriteGuarded(set, values, remove, asRead);
    db_->Touch();
    if (written) {
        if (remove || !Reload()) deleted_ = true;
        return CheckedWrite::Done;
    }
    if (Reload()) return CheckedWrite::Changed;
    deleted_ = true;
    return CheckedWrite::Gone;
}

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
        sql += " AND " + QuoteIdentifier(columns_[i]) + " IS ?";
        if (fields_[i].type == FieldType::Text) sql += " COLLATE BINARY";
    }
    sqlite3* db = Connection();
    Statement st(db, sql);
    int n = 0;
    for (const Value& v : values) Bind(db, st.get(), ++n, v);
    sqlite3_bind_int64(st.get(), ++n, *current_);
    for (const Value& v : asRead) Bind(db, st.get(), ++n, v);
    st.Step();
    return sqlite3_changes(db) > 0;
}

CheckedWrite TableCursor::UpdateIfUnchanged(const std::vector<Value>& asRead) {
    Require();
    if (mode_ != Mode::Edit)
        throw EngineError(kErrNoEditMode, "Es wird gerade kein Datensatz bearbeitet.");
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    std::vector<size_t> set;
    std::vector<Value> values;
    for (size_t i = 0; i < buffer_.size(); ++i) {
        if (!buffer_[i]) continue;
        set.push_back(i);
        values.push_back(*buffer_[i]);
    }
    mode_ = Mode::None;
    buffer_.clear();
    return WriteIfUnchanged(set, values, false, asRead);
}

CheckedWrite TableCursor::DeleteIfUnchanged(const std::vector<Value>& asRead) {
    Require();
    mode_ = Mode::None;
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    return WriteIfUnchanged({}, {}, true, asRead);
}

void TableCursor::CancelUpdate() {
    mode_ = Mode::None;
    buffer_.clear();
}

void TableCursor::Delete() {
    Require();
    RequireCurrent();
    mode_ = Mode::None;
    try {
        DeleteRow(*current_);
    } catch (...) {
        db_->Touch();
        throw;
    }
    db_->Touch();
    deleted_ = true;
}

void SqliteCursor::DeleteRow(std::int64_t rowid) {
    sqlite3_stmt* st = Prepare(kDelete);
    sqlite3_bind_int64(st, 1, rowid);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        EngineError e = SqliteError(Connection(), rc, table_);
        sqlite3_reset(st);
        throw e;
    }
    sqlite3_reset(st);
}

std::int64_t SqliteCursor::CurrentPlace() {
    Require();
    if (!HasCurrent()) return 0;
    RequireCurrent();
    const std::int64_t rowid = *current_;
    const std::string count = "SELECT count(*) FROM " + quoted_ + " WHERE ";
    if (Keyless()) return db_->QueryInt(count + "rowid < ?1", {rowid}) + 1;
    // Null keys first (by rowid), then the key under its collation, equal keys by rowid.
    const std::string k = keyExpr_;
    if (currentKey_.IsNull())
        return db_->QueryInt(count + k + " IS NULL AND rowid < ?1", {rowid}) + 1;
    const std::string sql = "SELECT (" + count + k + " IS NULL) + (" + count + k + " < ?1) + (" +
                            count + k + " = ?1 AND rowid < ?2)";
    return db_->QueryInt(sql, {currentKey_, rowid}) + 1;
}

std::int64_t TableCursor::GetBookmark() const {
    Require();
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    return *current_;
}

void TableCursor::SetBookmark(std::int64_t bookmark) {
    Require();
    mode_ = Mode::None;
    if (!Run(kRow, nullptr, bookmark))
        throw EngineError(kErrNoCurrentRecord, "Der gemerkte Datensatz ist nicht mehr vorhanden.");
}

}  // namespace qv
