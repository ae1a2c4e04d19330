// TableCursor: the position is (key, rowid) in the order of the current index; every move is
// one or two keyed queries with LIMIT 1, so no move ever reads the whole table. The moves, the
// edit buffer and the checks of field values are the same for every engine.
#include <algorithm>

#include "storage/Database.h"
#include "storage/GeneralCollation.h"

namespace qv {

TableCursor::TableCursor(Database* db, std::string table) : db_(db), table_(std::move(table)) {}

TableCursor::~TableCursor() {
    // After CloseTable or Detach db_ is null, and there is nothing left to unregister from.
    if (db_ != nullptr) db_->Unregister(this);
}

void TableCursor::CloseTable() {
    if (db_ == nullptr) return;
    // The statements go while db_ is still set. Afterwards Require refuses further use, and a
    // second CloseTable does nothing.
    DropStatements();
    db_->Unregister(this);
    db_ = nullptr;
    mode_ = Mode::None;
    current_.reset();
}

// Like CloseTable, but without Unregister: the database's list of cursors is left to the caller.
void TableCursor::Detach() {
    DropStatements();
    db_ = nullptr;
    mode_ = Mode::None;
    current_.reset();
}

void TableCursor::Require() const {
    if (db_ == nullptr || !db_->IsOpen())
        throw EngineError(kErrClosed, "Die Tabelle " + Quote(table_) + " ist nicht geöffnet.");
}

// Makes the row in current_ and row_ the position, so both must be filled before. The key is kept
// apart from the row because the next move starts from it; without an index key the row id takes
// its place.
void TableCursor::Moved() {
    served_.assign(columns_.size(), 0);
    touched_ = std::chrono::steady_clock::now();
    currentKey_ = Keyless() ? Value(*current_) : row_[static_cast<size_t>(keyIndex_)];
    rowStamp_ = db_->ChangeStamp();
    deleted_ = false;
    eof_ = bof_ = false;
}

bool TableCursor::Reload() { return Run(kRow, nullptr, *current_); }

// Leaves the cursor past one end with no current row. Exactly one flag is set, which lets the
// opposite move come back in; both flags together mean an empty table.
void TableCursor::SetEnd(bool atEnd) {
    current_.reset();
    deleted_ = false;
    eof_ = atEnd;
    bof_ = !atEnd;
}

// An empty table is no error here, unlike in MoveFirst, so an index can be set on it.
void TableCursor::Start() {
    if (!Run(kFirst, nullptr, std::nullopt)) {
        current_.reset();
        deleted_ = false;
        eof_ = bof_ = true;
    }
}

int TableCursor::ColumnIndex(const std::string& column) const {
    // An exact spelling wins over a looser match, even when the looser one stands earlier in the
    // table.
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
    // An unknown index is refused before the queries are rebuilt. After a change the old position
    // means nothing in the new order, so the cursor starts at the first row and an open edit is
    // dropped.
    if (!ChooseIndex(index))
        throw EngineError(
            kErrUnknownIndex,
            "Den Index " + Quote(index) + " gibt es in der Tabelle " + Quote(table_) + " nicht.");
    BuildQueries();
    mode_ = Mode::None;
    Start();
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
    // NULL can only be sought with "=". The other comparisons match nothing, and the cursor stays
    // where it was.
    if (key.IsNull() && query != kSeekNull) {
        noMatch_ = true;
        return;
    }
    Value k = key;
    if (Keyless()) {  // the rowid: only whole numbers can match
        std::int64_t n = key.ToInt(0);
        // A text must read exactly like the number taken from it. "12.5" or "007" finds nothing,
        // because no whole number is written that way.
        if (!key.IsInt() && Value(n).ToText() != key.ToText()) {
            noMatch_ = true;
            return;
        }
        k = Value(n);
    }
    noMatch_ = !Run(query, query == kSeekNull ? nullptr : &k, std::nullopt);
}

// The row id goes along with the key, so that rows with equal keys are passed one by one. A NULL
// key needs a query of its own, since comparing with NULL is never true in SQL.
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
        // The flags are set before the throw, so a caller that catches it finds the cursor marked
        // as empty.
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
        // A copy, because Moved overwrites currentKey_. A deleted row still has its key and row id
        // here, so the move goes on from its old place.
        const Value key = currentKey_;
        if (!NextFrom(key, *current_)) SetEnd(true);
    } else if (bof_ && !eof_) {  // before the first record
        // No first row either: both flags are now set, and the next move throws.
        if (!Run(kFirst, nullptr, std::nullopt)) eof_ = true;
    } else {
        throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    }
}

// Mirror of MoveNext: from past the end it returns to the last row, and going before the first row
// sets only bof_.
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

void TableCursor::RequireCurrent() {
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    // The row is read again only when the database's change stamp differs from the one noted in
    // Moved.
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
    // Reading each column once counts as one look and is served from row_. Asking for the same
    // column again, or after more than kLookGapMs, begins a new look and reloads. Columns 0, 1, 2
    // and then 0 again reload at the second 0.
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
    // Taken anew, because the reload may have used up time that would count towards the gap.
    touched_ = std::chrono::steady_clock::now();
    return row_[i];
}

// The copy is what UpdateIfUnchanged and DeleteIfUnchanged expect as asRead: one value for each
// column, in column order.
std::vector<Value> TableCursor::RowAsRead() {
    Require();
    RequireCurrent();
    return row_;
}

void TableCursor::AddNew() {
    Require();
    mode_ = Mode::Add;
    // An empty slot means the field was not set; a slot holding a NULL value means it is to be
    // written as NULL. No current row is needed for adding.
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
    // Hands over a copy, because the other SetField may empty the value it is given.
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
    // NULL passes without a check of its own and is stored as a set field.
    if (!value.IsNull()) {
        if (f.type == FieldType::Text) {
            // A text given is taken over once it passed, not copied (an import sets a million
            // of them); a refused one stays with the caller.
            std::string converted;
            std::string* text = TextSlot(value);
            if (text == nullptr) text = &(converted = value.ToText());
            // A size of 0 means no limit.
            if (f.size > 0 && CountChars(*text) > static_cast<size_t>(f.size))
                throw EngineError(kErrTextTooLong, TextTooLong(f.name, f.size));
            if (text->empty() && !f.allowZeroLength)
                throw EngineError(kErrZeroLength, EmptyText(f.name));
            stored = Value(std::move(*text));
        } else {
            // INT64_MIN serves as the mark for "not a number". A value that really is INT64_MIN
            // gets past this test and is refused by the range check instead, with the fitting
            // message.
            const std::int64_t none = INT64_MIN;
            std::int64_t n = value.ToInt(none);
            if (n == none && !(value.IsInt() && value.ToInt() == none))
                throw EngineError(kErrMismatch, "Der Wert " + Quote(value.ToText()) +
                                                    " ist keine Zahl (Feld " + Quote(f.name) +
                                                    ").");
            const bool byte = f.type == FieldType::UInt8;
            // A UInt8 field takes 0 to 255, other number fields the 32-bit range: 256 is refused
            // in the first and accepted in the second.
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
    // Only the fields set since AddNew or Edit are written.
    std::vector<size_t> set;
    for (size_t i = 0; i < buffer_.size(); ++i)
        if (buffer_[i]) set.push_back(i);
    if (mode_ == Mode::Edit) {
        if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
        // An edit that set nothing ends without a write. A new row goes on to Write even with no
        // field set.
        if (set.empty()) {
            mode_ = Mode::None;
            return;
        }
    }
    // The buffer stays on failure, so the caller may correct it and try again.
    const std::int64_t written = Write(set);
    db_->Touch();
    // Noted before mode_ is reset, since the result means different things: the new row's id after
    // adding, and 0 after an edit that found no row.
    const bool edit = mode_ == Mode::Edit;
    mode_ = Mode::None;
    buffer_.clear();
    if (!edit) {
        db_->lastInserted_ = written;
        return;
    }
    // Reads the row back, so that row_ holds what the database stored.
    if (written == 0 || !Reload()) {
        deleted_ = true;
        throw EngineError(kErrNoCurrentRecord, "Der Datensatz ist nicht mehr vorhanden.");
    }
}

CheckedWrite TableCursor::WriteIfUnchanged(const std::vector<size_t>& set,
                                           const std::vector<Value>& values, bool remove,
                                           const std::vector<Value>& asRead) {
    // The values are matched to the columns by position, so a list of another length cannot be
    // compared.
    if (asRead.size() != columns_.size())
        throw EngineError(kErrMisuse,
                          "Die gelesenen Werte passen nicht zur Tabelle " + Quote(table_) + ".");
    const bool written = WriteGuarded(set, values, remove, asRead);
    db_->Touch();
    if (written) {
        // After a removal there is nothing to read back. After an update the write counts as done
        // even if the row has vanished by the time of the reload.
        if (remove || !Reload()) deleted_ = true;
        return CheckedWrite::Done;
    }
    // Nothing was written: if the row can still be read, someone changed it, and row_ now shows
    // the new state; otherwise it is gone.
    if (Reload()) return CheckedWrite::Changed;
    deleted_ = true;
    return CheckedWrite::Gone;
}

CheckedWrite TableCursor::UpdateIfUnchanged(const std::vector<Value>& asRead) {
    Require();
    if (mode_ != Mode::Edit)
        throw EngineError(kErrNoEditMode, "Es wird gerade kein Datensatz bearbeitet.");
    // Checks only what the cursor already knows, without RequireCurrent's reload; the comparison
    // with asRead decides whether the row is still the same.
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    std::vector<size_t> set;
    std::vector<Value> values;
    for (size_t i = 0; i < buffer_.size(); ++i) {
        if (!buffer_[i]) continue;
        set.push_back(i);
        values.push_back(*buffer_[i]);
    }
    // The edit ends before the write, unlike in Update. After Changed or an error the caller has
    // to call Edit and set the fields again.
    mode_ = Mode::None;
    buffer_.clear();
    return WriteIfUnchanged(set, values, false, asRead);
}

CheckedWrite TableCursor::DeleteIfUnchanged(const std::vector<Value>& asRead) {
    Require();
    mode_ = Mode::None;
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    // No fields and no values: with remove set, only the comparison with asRead matters.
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
    // Touch is called on both ways out, after success and after failure.
    try {
        DeleteRow(*current_);
    } catch (...) {
        db_->Touch();
        throw;
    }
    db_->Touch();
    // current_ and its key stay, so MoveNext and MovePrevious go on from the place of the deleted
    // row.
    deleted_ = true;
}

// The bookmark is the row id, which does not depend on the index, so it can still be used after
// SetIndex. No query is made here.
std::int64_t TableCursor::GetBookmark() const {
    Require();
    if (!current_ || deleted_) throw EngineError(kErrNoCurrentRecord, NoCurrentRecord());
    return *current_;
}

void TableCursor::SetBookmark(std::int64_t bookmark) {
    Require();
    mode_ = Mode::None;
    // An open edit has already been dropped at this point, even if the row is not found.
    if (!Run(kRow, nullptr, bookmark))
        throw EngineError(kErrNoCurrentRecord, "Der gemerkte Datensatz ist nicht mehr vorhanden.");
}

}  // namespace qv
