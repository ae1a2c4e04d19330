// The database engine interface: a small set of operations (create, open, append tables, table
// cursors, SQL without result rows), with two engines below it: book files on SQLCipher
// (SqliteEngine.h) and server books on PostgreSQL (PgEngine.h). Books are opened through
// BookOpening.h, which chooses the engine; above src/storage only this interface is used.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "storage/EngineErrors.h"

namespace qv {

// Locale string every database is created with (general sort order, code page 1252).
inline constexpr const char* DatabaseLocale = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Fields asked for within this time of each other belong to one look at a row.
inline constexpr int kLookGapMs = 100;

// How long a statement waits for another program's lock before it fails as busy.
inline constexpr int kBusyWaitMs = 2000;

// Name of the case-insensitive collation (ICU, secondary strength) registered on every
// connection and declared on every text column.
inline constexpr const char* kCollation = "GENERAL";

// A field value: null, an integer or a UTF-8 text.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(std::int64_t v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsInt() const { return std::holds_alternative<std::int64_t>(v_); }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }
    // Integer value; a text is parsed, null gives the fallback.
    std::int64_t ToInt(std::int64_t fallback = 0) const;
    // Text value; an integer is written in decimal, null gives "".
    std::string ToText() const;
    bool operator==(const Value&) const = default;

private:
    friend class TableCursor;
    std::variant<std::monostate, std::int64_t, std::string> v_;
};

enum class FieldType { Text, Int32, UInt8 };

struct FieldSpec {
    std::string name;
    FieldType type = FieldType::Text;
    int size = 0;  // characters, for Text; 0 means unlimited
    bool autoIncrement = false;
    bool allowZeroLength = true;
};

struct IndexSpec {
    std::string name;
    std::string field;
    bool unique = false;
    bool primary = false;
};

struct TableSpec {
    std::string name;
    std::vector<FieldSpec> fields;
    std::vector<IndexSpec> indexes;
};

class TableCursor;
class RowReader;

// Outcome of a write made only when the stored record still holds what the caller read.
enum class CheckedWrite {
    Done,     // stored (or deleted)
    Changed,  // someone changed the record meanwhile: nothing written, the cursor holds the
              // newer version
    Gone      // someone deleted the record meanwhile: nothing written
};

// The few pieces of a statement in which the engines' SQL differs; each engine gives its own
// (Database::Dialect()), so that statements written above storage suit both.
struct SqlDialect {
    // Put before an ORDER BY term when one sort after a scan is cheaper than walking an index
    // and reading every row at a random place ("+" for the file engine, whose planner would
    // otherwise take the index; the server's planner weighs that itself).
    const char* sortWithoutIndex;
    // Put after a term sorted upwards so that nulls come first, as in the file engine.
    const char* nullsFirst;
    // Comparison that is true for two nulls: "a <nullSafeEquals> ?1".
    const char* nullSafeEquals;

    // " ORDER BY t1, t2, ..." with every term sorted upwards, nulls first, without an index.
    std::string SortedScan(const std::vector<std::string>& terms) const;
};

// One open database. Closing it (or destroying it) closes every cursor opened on it.
// Who may use a new database file besides its owner.
enum class FileSharing {
    Private,     // the owner only (SYSTEM.ADM: it holds the start password)
    FolderGroup  // also the folder's group when the folder is shared with one (books)
};

class Database {
public:
    virtual ~Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A new, empty file without password. Fails when the file exists. The file is readable and
    // writable by its owner; with FolderGroup also by the group when the folder is
    // group-writable or setgid; never by others. The umask can only take bits away.
    static std::unique_ptr<Database> CreateDatabase(const std::string& path,
                                                    const std::string& locale = DatabaseLocale,
                                                    FileSharing sharing = FileSharing::Private);
    // Shared, read-write. Empty password: a plain file. Fails on a missing file, a wrong or
    // missing password, a file that is no database and an empty (0-byte) file. A password
    // of the form x'<64 hex digits>' is the raw key. readOnly: for the file checker.
    static std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                                  const std::string& password,
                                                  bool readOnly = false);

    virtual void AppendTable(const TableSpec& spec) = 0;
    // Sets, changes or removes the password.
    virtual void SetDatabasePassword(const std::string& oldPassword,
                                     const std::string& newPassword) = 0;

    // Cursor on the first record, in insertion order until SetIndex.
    virtual std::unique_ptr<TableCursor> OpenTable(const std::string& table) = 0;

    // One statement without result rows; values are bound to ?1, ?2, ...
    virtual void ExecuteSql(const std::string& statement,
                            const std::vector<Value>& params = {}) = 0;
    // One statement giving one integer (for counts); null or no row gives 0.
    virtual std::int64_t QueryInt(const std::string& statement,
                                  const std::vector<Value>& params = {}) = 0;

    virtual bool HasTable(const std::string& table) = 0;

    // Many-row writes run inside one transaction.
    virtual void BeginTransaction() = 0;
    // A transaction that only reads: one state of the book for a whole export, without
    // holding off other writers longer than the engine must. Ended by Commit or Rollback.
    virtual void BeginRead() = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
    virtual bool InTransaction() const = 0;

    // Called now and then during long statements with the rows the running statements have
    // walked so far (the file engine: every few thousand engine steps, in table scans; the
    // server: while it waits for the answer, with what it knows): a set-based copy or a sort
    // gives nothing back before it ends, and a progress display needs a measure and the
    // chance to repaint. No cancel. An empty function removes it.
    // A statement started from inside the handler is refused on either engine.
    virtual void SetProgressHandler(std::function<void(std::int64_t scanned)> handler) = 0;

    virtual const SqlDialect& Dialect() const = 0;

    // Deletes every row of a table. One DELETE without WHERE clears the table in a single
    // engine step that reports nothing and lets no window repaint for seconds on a large
    // table; so a large table goes in slices of row ids inside one transaction, with the
    // share done reported between them. A small table goes in one statement.
    virtual void DeleteAllRows(const std::string& table,
                               const std::function<void(double done)>& progress) = 0;

    virtual void CloseDatabase() = 0;
    virtual bool IsOpen() const = 0;
    const std::string& Path() const { return path_; }
    // The book user signed in on this connection, for a server's list of its connections.
    virtual void SetBookUser(const std::string& /*name*/) {}
    // Whether the server keeps the book's user accounts (its users sign in to the server with
    // their own name and password): accounts then change only through the four calls below,
    // which the server checks against the signed-in user's rights. A book file keeps its
    // accounts in its table Users and refuses them.
    virtual bool ServerKeepsUsers() const { return false; }
    // A new user of level 3 with his result table; the password must not be empty.
    virtual void AddUser(const std::string& name, const std::string& password);
    // Removes a user and his result table.
    virtual void RemoveUser(const std::string& name);
    virtual void SetUserLevel(const std::string& name, int level);
    // The signed-in user's own password.
    virtual void SetOwnPassword(const std::string& password);
    // Whether another connection (another program or computer) stored a change in the book
    // since the last call; the first call starts watching. Cheap enough for every step.
    virtual bool ChangedElsewhere() = 0;

    // Bumped by every write through this database; cursors re-read their row when it moved.
    std::uint64_t ChangeStamp() const { return changeStamp_; }

    // Row id of the record the last AddNew..Update of any cursor on this database stored.
    std::int64_t LastInsertedId() const { return lastInserted_; }

protected:
    friend class TableCursor;
    Database() = default;
    void Register(TableCursor* c);
    void Unregister(TableCursor* c);
    void Touch() { ++changeStamp_; }
    void DetachCursors();
    // Hands the engine's measure to the progress handler; statements started by the handler
    // itself re-enter an engine that is in the middle of another one, so every statement
    // asks RequireIdle() first.
    void SetProgress(std::function<void(std::int64_t scanned)> handler) {
        progress_ = std::move(handler);
    }
    bool HasProgress() const { return static_cast<bool>(progress_); }
    void ReportProgress(std::int64_t scanned);
    void RequireIdle() const;
    void DropCursorStatements();

    std::string path_;
    std::vector<TableCursor*> cursors_;
    std::uint64_t changeStamp_ = 0;
    std::int64_t lastInserted_ = 0;
    std::function<void(std::int64_t)> progress_;
    bool reporting_ = false;  // inside the progress handler

    // DeleteAllRows for an engine whose row id column (quoted) is rowId.
    void DeleteInSlices(const std::string& table, const std::string& rowId,
                        const std::function<void(double done)>& progress);
};

// Quotes an identifier for SQL ("a""b"), whatever it holds.
std::string QuoteIdentifier(const std::string& name);

// A cursor over a whole table with a current record and an edit buffer. Never loads the
// table: the position is a (key, row id) pair and every move is one keyed query. The moves,
// the edit buffer and the checks of field values are the same for every engine; an engine
// supplies the queries (Run, RecordCount, Write, DeleteRow) and reads its own schema.
class TableCursor {
public:
    virtual ~TableCursor();
    TableCursor(const TableCursor&) = delete;
    TableCursor& operator=(const TableCursor&) = delete;

    const std::string& TableName() const { return table_; }
    const std::vector<std::string>& Columns() const { return columns_; }
    int ColumnIndex(const std::string& column) const;  // -1 when unknown (case-insensitive)

    // Orders by the named index (case-insensitive) and moves to the first record.
    void SetIndex(const std::string& index);
    // Prepares every statement of the current order now (the file checker's test).
    virtual void PrepareAll() {}
    // First record whose key equals the value under the index's collation.
    void Seek(const std::string& op, const Value& key);
    bool NoMatch() const { return noMatch_; }

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    bool AtEnd() const { return eof_; }
    bool AtStart() const { return bof_; }
    bool HasCurrent() const { return current_.has_value() && !deleted_; }

    virtual std::int64_t RecordCount() = 0;
    // 1-based place of the current record in the cursor's order (0 without one): the number of
    // records before it plus one, counted by the database.
    virtual std::int64_t CurrentPlace() = 0;

    // Every row of the table in the cursor's order, the named columns (none: the row id),
    // from one statement; the cursor does not move (RowReader.h).
    virtual std::unique_ptr<RowReader> ReadAll(const std::vector<std::string>& columns) = 0;

    // A row read by a move answers one look: the columns asked for one after another. A new
    // look (a column asked for a second time, or a pause of more than kLookGapMs since the
    // last field) reads the row again, so the change window or a print shows what other
    // programs stored meanwhile.
    Value GetField(const std::string& column);
    Value GetField(int columnIndex);
    // The current record's values as last read, in Columns() order: what the caller showed.
    std::vector<Value> RowAsRead();

    void AddNew();
    void Edit();
    void SetField(const std::string& column, const Value& value);
    // The same by column number (Columns() order); the value is taken over when it is
    // stored and left as it was when it is refused.
    void SetField(int columnIndex, Value&& value);
    void Update();
    void CancelUpdate();
    bool EditPending() const { return mode_ != Mode::None; }

    void Delete();

    // The edit buffer (after Edit) is stored only when the stored record still equals asRead
    // (from RowAsRead), compared exactly; check and write are one step of the engine. The
    // buffer is dropped whatever the outcome.
    CheckedWrite UpdateIfUnchanged(const std::vector<Value>& asRead);
    // Deletes the current record only when it still equals asRead.
    CheckedWrite DeleteIfUnchanged(const std::vector<Value>& asRead);

    std::int64_t GetBookmark() const;
    void SetBookmark(std::int64_t bookmark);

    void CloseTable();
    bool IsOpen() const { return db_ != nullptr; }

protected:
    friend class Database;
    enum class Mode { None, Add, Edit };
    // The positioning queries every engine answers.
    enum Query {
        kFirst,
        kLast,
        kNext,          // same key and greater row id, else the next greater key
        kNextFromNull,  // NULL key and greater row id, else the first non-NULL key
        kPrev,  // same key and smaller row id, else the next smaller key, else the last NULL
        kPrevFromNull,  // NULL key and smaller row id
        kNextRowid,     // row id order (no index)
        kPrevRowid,
        kRow,
        kCount,
        kSeekEq,
        kSeekNull,
        kSeekGe,
        kSeekGt,
        kSeekLe,
        kSeekLt,
        kDelete,
        kWrite,  // the last INSERT or UPDATE of the edit buffer
        kQueryCount
    };

    TableCursor(Database* db, std::string table);
    void Detach();                      // the database closes: statements go, the cursor is closed
    virtual void DropStatements() = 0;  // the connection changes: statements are prepared again
    virtual void LoadMeta() = 0;
    virtual void BuildQueries() = 0;
    // Looks the index up and makes it the current order; false when the table has no such index.
    virtual bool ChooseIndex(const std::string& index) = 0;
    // Runs a positioning query; on a row the cursor moves there and true is returned.
    virtual bool Run(int query, const Value* key, std::optional<std::int64_t> rowid) = 0;
    // Writes the set fields of the buffer: a new row (gives its row id) or the current row
    // (gives the number of rows changed). Throws and keeps the buffer on failure.
    virtual std::int64_t Write(const std::vector<size_t>& set) = 0;
    virtual void DeleteRow(std::int64_t rowid) = 0;
    void Start();  // first record, or no current record when the table is empty
    void Require() const;
    void RequireCurrent();
    int FieldIndex(const std::string& column) const;  // throws when unknown
    bool Reload();  // re-reads the current row; false when it is gone
    void SetEnd(bool atEnd);
    bool Keyless() const { return keyColumn_.empty(); }
    bool NextFrom(const Value& key, std::int64_t rowid);
    // Runs an UPDATE or DELETE of the current record guarded by "every column as read".
    CheckedWrite WriteIfUnchanged(const std::vector<size_t>& set, const std::vector<Value>& values,
                                  bool remove, const std::vector<Value>& asRead);
    // The engine's half: one statement that writes (or, with remove, deletes) the current
    // record only where every column still holds asRead; true when a row was written.
    virtual bool WriteGuarded(const std::vector<size_t>& set, const std::vector<Value>& values,
                              bool remove, const std::vector<Value>& asRead) = 0;
    bool PreviousFrom(const Value& key, std::int64_t rowid);
    // Value storage, so that an engine can refill a row without allocating.
    static std::string* TextSlot(Value& v) { return std::get_if<std::string>(&v.v_); }
    void Moved();  // after an engine read a row into row_ and current_

    Database* db_;
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<FieldSpec> fields_;
    std::string indexName_;  // current index; empty: none set
    std::string keyColumn_;  // empty: row id order
    int keyIndex_ = -1;
    bool keyIsText_ = false;

    std::optional<std::int64_t> current_;  // row id of the current record (or of the deleted one)
    Value currentKey_;
    std::vector<Value> row_;
    std::vector<char> served_;  // columns of row_ already handed out by GetField
    std::chrono::steady_clock::time_point touched_;  // row_ last read or handed out
    std::uint64_t rowStamp_ = 0;
    bool eof_ = true;
    bool bof_ = true;
    bool deleted_ = false;
    bool noMatch_ = false;

    Mode mode_ = Mode::None;
    std::vector<std::optional<Value>> buffer_;
    // Which fields the prepared write statement sets, and whether it adds or changes: an
    // import writes the same fields a million times.
    std::vector<bool> writeFields_;
    Mode writeMode_ = Mode::None;
};

}  // namespace qv
