// The database engine: encrypted book files on SQLCipher, reached through a small set of
// operations (create, open, append tables, table cursors, SQL without result rows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

// Locale string every database is created with (general sort order, code page 1252).
inline constexpr const char* DatabaseLocale = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Own error numbers for cursor states SQLite knows nothing of (outside SQLite's code range).
inline constexpr int kErrNoCurrentRecord = 3021;  // move or read without a current record
inline constexpr int kErrNoEditMode = 3020;       // Update/SetField without AddNew or Edit
inline constexpr int kErrUnknownField = 3265;     // column name not in the table
inline constexpr int kErrUnknownIndex = 3800;     // SetIndex with a name the table lacks
inline constexpr int kErrTextTooLong = 3163;      // SetField with text longer than its field
inline constexpr int kErrZeroLength = 3315;       // empty text in a field that forbids it
inline constexpr int kErrFileExists = 3204;       // CreateDatabase on an existing file
inline constexpr int kErrFieldReadOnly = 3164;    // SetField on an auto-increment field
inline constexpr int kErrClosed = 3420;           // operation on a closed cursor or database

// Name of the case-insensitive collation (ICU, secondary strength) registered on every
// connection and declared on every text column.
inline constexpr const char* kCollation = "GENERAL";

// A failure of the engine: the SQLite extended result code (or one of the numbers above)
// and a German description for the user.
class EngineError : public std::runtime_error {
public:
    EngineError(int number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}
    int Number() const { return number_; }
    const std::string& Description() const { return description_; }

private:
    int number_;
    std::string description_;
};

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

// One open database file. Closing it (or destroying it) closes every cursor opened on it.
class Database {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A new, empty file without password. Fails when the file exists.
    static std::unique_ptr<Database> CreateDatabase(const std::string& path,
                                                    const std::string& locale = DatabaseLocale);
    // Shared, read-write. Empty password: a plain file. Fails on a missing file, a wrong or
    // missing password, a file that is no database and an empty (0-byte) file.
    static std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                                  const std::string& password);

    void AppendTable(const TableSpec& spec);
    // Sets, changes or removes the password. From empty to a password the file is rewritten
    // encrypted beside itself and then replaced atomically.
    void SetDatabasePassword(const std::string& oldPassword, const std::string& newPassword);

    // Cursor on the first record, in insertion (rowid) order until SetIndex.
    std::unique_ptr<TableCursor> OpenTable(const std::string& table);

    // One statement without result rows; values are bound to ?1, ?2, ...
    void ExecuteSql(const std::string& statement, const std::vector<Value>& params = {});
    // One statement giving one integer (for counts); null or no row gives 0.
    std::int64_t QueryInt(const std::string& statement, const std::vector<Value>& params = {});

    bool HasTable(const std::string& table);

    // Many-row writes run inside one transaction.
    void BeginTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const;

    // Called now and then from inside long statements (every few thousand engine steps) with
    // the rows the running statements have walked in table scans so far: a set-based copy or
    // a sort gives nothing back before it ends, and a progress display needs a measure and
    // the chance to repaint. No cancel. An empty function removes it.
    void SetProgressHandler(std::function<void(std::int64_t scanned)> handler);

    void CloseDatabase();
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }

    // Bumped by every write through this database; cursors re-read their row when it moved.
    std::uint64_t ChangeStamp() const { return changeStamp_; }

    sqlite3* Handle() const { return db_; }

    // Rowid of the record the last AddNew..Update of any cursor on this database stored.
    std::int64_t LastInsertedId() const { return lastInserted_; }

private:
    friend class TableCursor;
    Database() = default;
    void Require() const;
    void Register(TableCursor* c);
    void Unregister(TableCursor* c);
    void Touch() { ++changeStamp_; }
    void DropCursorStatements();
    void ExportTo(const std::string& target, const std::string& key);
    std::string ResolveTable(const std::string& table);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::vector<TableCursor*> cursors_;
    std::uint64_t changeStamp_ = 0;
    std::int64_t lastInserted_ = 0;
    bool encrypted_ = false;
    std::function<void(std::int64_t)> progress_;
};

// Quotes an identifier for SQL ("a""b"), whatever it holds.
std::string QuoteIdentifier(const std::string& name);

// A cursor over a whole table with a current record and an edit buffer. Never loads the
// table: the position is a (key, rowid) pair and every move is one keyed query.
class TableCursor {
public:
    ~TableCursor();
    TableCursor(const TableCursor&) = delete;
    TableCursor& operator=(const TableCursor&) = delete;

    const std::string& TableName() const { return table_; }
    const std::vector<std::string>& Columns() const { return columns_; }
    int ColumnIndex(const std::string& column) const;  // -1 when unknown (case-insensitive)

    // Orders by the named index (case-insensitive) and moves to the first record.
    void SetIndex(const std::string& index);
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

    std::int64_t RecordCount();

    // Every row of the table in the cursor's order, the named columns (none: the rowid), from
    // one statement; the cursor does not move (RowReader.h).
    std::unique_ptr<RowReader> ReadAll(const std::vector<std::string>& columns);

    Value GetField(const std::string& column);
    Value GetField(int columnIndex);

    void AddNew();
    void Edit();
    void SetField(const std::string& column, const Value& value);
    void Update();
    void CancelUpdate();
    bool EditPending() const { return mode_ != Mode::None; }

    void Delete();

    std::int64_t GetBookmark() const;
    void SetBookmark(std::int64_t bookmark);

    void CloseTable();
    bool IsOpen() const { return db_ != nullptr; }

private:
    friend class Database;
    enum class Mode { None, Add, Edit };

    TableCursor(Database* db, std::string table);
    void Detach();          // the database closes: statements go, the cursor is closed
    void DropStatements();  // the connection changes: statements are prepared again
    void LoadMeta();
    void BuildQueries();
    void Start();  // first record, or no current record when the table is empty
    void Require() const;
    void RequireCurrent();
    int FieldIndex(const std::string& column) const;  // throws when unknown
    sqlite3_stmt* Prepare(int query);
    // Runs a positioning query; on a row the cursor moves there and true is returned.
    bool Run(int query, const Value* key, std::optional<std::int64_t> rowid);
    void ReadRow(sqlite3_stmt* st);
    bool Reload();  // re-reads the current row; false when it is gone
    void SetEnd(bool atEnd);
    bool Keyless() const { return keyColumn_.empty(); }
    bool NextFrom(const Value& key, std::int64_t rowid);
    bool PreviousFrom(const Value& key, std::int64_t rowid);
    void PrepareWrite(const std::vector<size_t>& set);

    Database* db_;
    std::string table_;
    std::string quoted_;
    std::vector<std::string> columns_;
    std::vector<FieldSpec> fields_;
    std::string indexName_;    // current index; empty: none set
    std::string primaryName_;  // name of the INTEGER PRIMARY KEY constraint, if any
    std::string keyColumn_;    // empty: rowid order
    std::string keyExpr_;      // the key column with its collation
    int keyIndex_ = -1;
    bool keyIsText_ = false;
    std::vector<std::string> sql_;
    std::vector<sqlite3_stmt*> stmts_;

    std::optional<std::int64_t> current_;  // rowid of the current record (or of the deleted one)
    Value currentKey_;
    std::vector<Value> row_;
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
