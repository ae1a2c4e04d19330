// The file engine: encrypted book files on SQLCipher behind the engine interface.
#pragma once

#include "storage/Database.h"
#include "storage/file/FileIdentity.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

// The file engine's SQL for the statements in which the engines differ (also for the file
// checker, which works below Database).
extern const SqlDialect kFileSqlDialect;

class SqliteDatabase final : public Database {
public:
    ~SqliteDatabase() override;
    // OpenDatabase for a book file, without the server engine (the file checker needs no more).
    // With expected, only that very file is opened (FileIdentity.h): another one named by the
    // path fails with kErrFileReplaced, the same one written to since with kErrFileChanged.
    static std::unique_ptr<Database> OpenFile(const std::string& path, const std::string& password,
                                              bool readOnly = false,
                                              const FileIdentity* expected = nullptr);

    void AppendTable(const TableSpec& spec) override;
    // From empty to a password the file is rewritten encrypted beside itself and then replaced
    // atomically.
    void SetDatabasePassword(const std::string& oldPassword,
                             const std::string& newPassword) override;
    std::unique_ptr<TableCursor> OpenTable(const std::string& table) override;
    void ExecuteSql(const std::string& statement, const std::vector<Value>& params = {}) override;
    std::int64_t QueryInt(const std::string& statement,
                          const std::vector<Value>& params = {}) override;
    bool HasTable(const std::string& table) override;
    void BeginTransaction() override;
    void BeginRead() override;
    void CommitTransaction() override;
    void RollbackTransaction() override;
    bool InTransaction() const override;
    void SetProgressHandler(std::function<void(std::int64_t scanned)> handler) override;
    void DeleteAllRows(const std::string& table,
                       const std::function<void(double done)>& progress) override;
    void CloseDatabase() override;
    bool IsOpen() const override { return db_ != nullptr; }
    bool ChangedElsewhere() override;
    const SqlDialect& Dialect() const override;

    sqlite3* Handle() const { return db_; }

private:
    friend class Database;
    friend class SqliteCursor;
    SqliteDatabase() = default;
    void Require() const;
    void ExportTo(const std::string& target, const std::string& key);
    std::string ResolveTable(const std::string& table);

    sqlite3* db_ = nullptr;
    bool encrypted_ = false;
    std::int64_t dataVersion_ = -1;  // PRAGMA data_version when last asked
};

// The position is (key, rowid) in the order of the current index.
class SqliteCursor final : public TableCursor {
public:
    ~SqliteCursor() override;
    std::int64_t RecordCount() override;
    std::int64_t CurrentPlace() override;
    void PrepareAll() override;
    std::unique_ptr<RowReader> ReadAll(const std::vector<std::string>& columns) override;

private:
    friend class SqliteDatabase;
    SqliteCursor(SqliteDatabase* db, std::string table);
    sqlite3* Connection() const;
    void DropStatements() override;
    void LoadMeta() override;
    void BuildQueries() override;
    bool ChooseIndex(const std::string& index) override;
    bool Run(int query, const Value* key, std::optional<std::int64_t> rowid) override;
    std::int64_t Write(const std::vector<size_t>& set) override;
    void DeleteRow(std::int64_t rowid) override;
    bool WriteGuarded(const std::vector<size_t>& set, const std::vector<Value>& values, bool remove,
                      const std::vector<Value>& asRead) override;
    sqlite3_stmt* Prepare(int query);
    void ReadRow(sqlite3_stmt* st);

    std::string quoted_;
    std::string primaryName_;  // name of the INTEGER PRIMARY KEY constraint, if any
    std::string keyExpr_;      // the key column with its collation
    std::vector<std::string> sql_;
    std::vector<sqlite3_stmt*> stmts_;
    // Which fields the prepared write statement sets, and whether it adds or changes.
    std::vector<bool> writeFields_;
    Mode writeMode_ = Mode::None;
};

}  // namespace qv
