// The file engine's database: SQLCipher connections, tables, passwords and transactions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "storage/Database.h"
#include "storage/GeneralCollation.h"
#include "storage/file/EngineSupport.h"
#include "storage/file/FileCheck.h"
#include "storage/file/FileIdentity.h"
#include "storage/file/SqliteEngine.h"

namespace qv {

using namespace detail;
namespace fs = std::filesystem;

namespace {

// Runs sql for its effect; rows it may give are dropped, since no callback is passed. The subject
// goes along to Throw for the message.
void Exec(sqlite3* db, const std::string& sql, const std::string& subject = {}) {
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Throw(db, rc, subject);
}

// Opens and configures one connection. With verify, one statement reads the schema, so that a
// wrong password or a file that is no database fails here and not at the first use.
// With expected, the main file must be that file, unchanged (FileIdentity.h).
sqlite3* Connect(const std::string& path, int flags, const std::string& password, bool verify,
                 const FileIdentity* expected = nullptr) {
    // Before the library starts (its first open): no memory mapping. The sorter maps its
    // temporary files whole to merge them, and every mapped page read stays resident: a
    // sorted export of a million addresses would hold the whole sort in memory after all.
    [[maybe_unused]] static const int unmapped =
        sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64{0}, sqlite3_int64{0});
    sqlite3* db = nullptr;
    const char* vfs = nullptr;
    // The check against expected happens inside a VFS of its own. If that one cannot be had, the
    // open is refused, and the file is not opened without the check.
    if (expected != nullptr) {
        vfs = VerifyingVfsName();
        if (vfs == nullptr) throw EngineError(SQLITE_CANTOPEN, FileNotVerifiable(path));
    }
    // The expectation is set for this one open and cleared right after it, so that a later open
    // does not inherit it. What the open found is read afterwards through LastOpenedFile.
    ExpectFile(expected);
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
    ExpectFile(nullptr);
    if (rc != SQLITE_OK) {
        const OpenedFile found = LastOpenedFile();
        EngineError e =
            found == OpenedFile::Other     ? EngineError(kErrFileReplaced, FileReplaced(path))
            : found == OpenedFile::Changed ? EngineError(kErrFileChanged, FileReplaced(path))
                                           : SqliteError(db, rc, path);
        // A failed open usually still leaves a handle, which must be closed. The error is built
        // first, since SqliteError is given that handle.
        sqlite3_close_v2(db);
        throw e;
    }
    // Until the return the handle belongs to this function: whatever fails below closes it and
    // passes the error on.
    try {
        ConfigureConnection(db);
        // The key has to be set before the first statement that reads the file. An empty password
        // means a plain file, and then no key is set at all.
        if (!password.empty()) {
            rc = sqlite3_key(db, password.data(), static_cast<int>(password.size()));
            if (rc != SQLITE_OK) Throw(db, rc, path);
            // Must match on every open: the page size is not stored in an encrypted file.
            Exec(db, "PRAGMA cipher_page_size = 4096", path);
        }
        if (verify) Exec(db, "SELECT count(*) FROM sqlite_master", path);
        Exec(db, kSessionPragmas, path);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

// Gives one column definition for CREATE TABLE. SQLite does not enforce a declared size or range,
// so the limits are CHECK constraints named by CheckName. A Text field of size 40 without
// allowZeroLength becomes VARCHAR(40) with the collation, a check for length <= 40 and one for
// length > 0. NULL passes these checks, because a comparison with NULL is not false.
std::string ColumnSql(const FieldSpec& f, const IndexSpec* primary) {
    const std::string q = QuoteIdentifier(f.name);
    std::string sql = q;
    switch (f.type) {
        case FieldType::Int32:
            // The type must be exactly INTEGER here: with any other type name the primary key
            // would not be the rowid, and AUTOINCREMENT would be refused.
            if (primary != nullptr || f.autoIncrement) {
                // The rowid itself; the constraint name is how SetIndex finds the index again.
                sql += " INTEGER";
                if (primary != nullptr) sql += " CONSTRAINT " + QuoteIdentifier(primary->name);
                sql += " PRIMARY KEY";
                if (f.autoIncrement) sql += " AUTOINCREMENT";
            } else {
                // An INTEGER column holds 64 bits in SQLite, so the check keeps it to 32:
                // 2147483647 is stored, 2147483648 refused.
                sql += " INTEGER CONSTRAINT " +
                       QuoteIdentifier(CheckName(CheckKind::Range, f.name)) + " CHECK (" + q +
                       " BETWEEN -2147483648 AND 2147483647)";
            }
            break;
        case FieldType::UInt8:
            sql += " TINYINT CONSTRAINT " + QuoteIdentifier(CheckName(CheckKind::Range, f.name)) +
                   " CHECK (" + q + " BETWEEN 0 AND 255)";
            break;
        case FieldType::Text:
            // A size of 0 stands for a text without a limit; it gets neither a length in its type
            // nor a length check.
            sql += f.size > 0 ? " VARCHAR(" + std::to_string(f.size) + ")" : " TEXT";
            sql += std::string(" COLLATE ") + kCollation;
            // For texts length() counts characters and not bytes, so an umlaut takes up one of the
            // places.
            if (f.size > 0)
                sql += " CONSTRAINT " + QuoteIdentifier(CheckName(CheckKind::Length, f.name)) +
                       " CHECK (length(" + q + ") <= " + std::to_string(f.size) + ")";
            if (!f.allowZeroLength)
                sql += " CONSTRAINT " + QuoteIdentifier(CheckName(CheckKind::NonEmpty, f.name)) +
                       " CHECK (length(" + q + ") > 0)";
            break;
    }
    return sql;
}

}  // namespace

SqliteDatabase::~SqliteDatabase() { CloseDatabase(); }

// The new database is plain, as no password is handed to Connect. SetDatabasePassword can encrypt
// it afterwards.
std::unique_ptr<Database> Database::CreateDatabase(const std::string& path,
                                                   const std::string& /*locale*/,
                                                   FileSharing sharing) {
    std::error_code ec;
    // symlink_status does not follow links, so a link that points nowhere also counts as an
    // existing file.
    if (fs::exists(fs::symlink_status(path, ec)))
        throw EngineError(kErrFileExists, "Die Datei " + Quote(path) + " ist bereits vorhanden.");
    // The file exists with its mode before SQLite opens it (SQLite would make it 0644, and its
    // journals follow the file's mode). A book is shared with the group of a folder that is
    // shared with one; nothing is ever granted to others: a book holds personal data.
    if (path != ":memory:") {
        // Owner only, unless the caller asks for FolderGroup and the folder is writable for its
        // group or hands its group on; one of the two bits is enough. A folder with mode 0775
        // gives 0660, one with 0755 leaves 0600. A bare file name has no parent path, and then the
        // current folder is looked at.
        mode_t mode = 0600;
        struct stat folder {};
        const fs::path parent = fs::path(path).parent_path();
        if (sharing == FileSharing::FolderGroup &&
            ::stat(parent.empty() ? "." : parent.c_str(), &folder) == 0 &&
            (folder.st_mode & (S_IWGRP | S_ISGID)) != 0)
            mode = 0660;
        // O_EXCL makes the look and the creation one step: a file that appeared since the test
        // above makes this fail and is not taken over.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            const int err = errno;
            throw EngineError(err == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN,
                              "Die Datei " + Quote(path) + " kann nicht angelegt werden.");
        }
        ::close(fd);
    }
    std::unique_ptr<SqliteDatabase> d(new SqliteDatabase());
    d->db_ = Connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "", false);
    d->path_ = path;
    return d;
}

std::unique_ptr<Database> SqliteDatabase::OpenFile(const std::string& path,
                                                   const std::string& password, bool readOnly,
                                                   const FileIdentity* expected) {
    // Looked at before SQLite opens it: a FIFO would block, a loop or a folder needs its words.
    RequireDatabaseFile(path);
    std::unique_ptr<SqliteDatabase> d(new SqliteDatabase());
    // verify is true here, so a returned database has had its schema read with this password. If
    // Connect throws, d is destroyed with db_ still null.
    d->db_ = Connect(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, password, true,
                     expected);
    d->path_ = path;
    // Follows from the password alone: with one given, Connect has just read the file through that
    // key. SetDatabasePassword chooses its way by this flag.
    d->encrypted_ = !password.empty();
    return d;
}

// Comes first in the methods that use the connection, since db_ is null once the database has been
// closed.
void SqliteDatabase::Require() const {
    if (db_ == nullptr) throw EngineError(kErrClosed, "Die Datenbank ist nicht geöffnet.");
    RequireIdle();
}

// Gives the table's name as it is stored, or an empty string if there is none. Names are compared
// under kCollation, so several could match; name = ?1 in the ORDER BY is 1 for the exact spelling,
// and DESC puts that one first.
std::string SqliteDatabase::ResolveTable(const std::string& table) {
    Require();
    Statement st(db_,
                 std::string("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                             "COLLATE ") +
                     kCollation + " ORDER BY name = ?1 DESC LIMIT 1");
    Bind(db_, st.get(), 1, Value(table));
    if (!st.Step()) return {};
    return ColumnValue(st.get(), 0).ToText();
}

bool SqliteDatabase::HasTable(const std::string& table) { return !ResolveTable(table).empty(); }

// Creates the table and its indexes together or not at all. A primary index on an Int32 field goes
// into the column definition as the rowid; the others follow as CREATE INDEX statements. The
// specification is checked before the first change.
void SqliteDatabase::AppendTable(const TableSpec& spec) {
    Require();
    if (spec.name.empty() || spec.fields.empty())
        throw EngineError(SQLITE_MISUSE, "Eine Tabelle braucht einen Namen und Felder.");
    if (HasTable(spec.name))
        throw EngineError(SQLITE_ERROR,
                          "Die Tabelle " + Quote(spec.name) + " ist bereits vorhanden.");
    // Index and field are matched by SameName, so they may be spelled differently. The SQL below
    // uses the field's own spelling.
    auto fieldOf = [&](const IndexSpec& ix) -> const FieldSpec* {
        for (const auto& f : spec.fields)
            if (SameName(f.name, ix.field)) return &f;
        return nullptr;
    };
    std::string create = "CREATE TABLE " + QuoteIdentifier(spec.name) + " (";
    std::vector<const IndexSpec*> separate;
    for (const auto& ix : spec.indexes) {
        const FieldSpec* f = fieldOf(ix);
        if (f == nullptr)
            throw EngineError(kErrUnknownField, "Das Feld " + Quote(ix.field) + " des Index " +
                                                    Quote(ix.name) + " fehlt in der Tabelle.");
        // The rowid needs no index of its own. A primary index on a field of another type becomes
        // a UNIQUE index.
        if (!(ix.primary && f->type == FieldType::Int32)) separate.push_back(&ix);
    }
    for (size_t i = 0; i < spec.fields.size(); ++i) {
        const FieldSpec& f = spec.fields[i];
        const IndexSpec* primary = nullptr;
        for (const auto& ix : spec.indexes)
            if (ix.primary && f.type == FieldType::Int32 && SameName(ix.field, f.name))
                primary = &ix;
        create += (i ? ", " : "") + ColumnSql(f, primary);
    }
    create += ")";
    // A savepoint also works inside a transaction the caller has begun, where BEGIN would fail.
    // Outside of one it starts a transaction, and its RELEASE commits.
    Exec(db_, "SAVEPOINT qv_append");
    try {
        Exec(db_, create);
        for (const IndexSpec* ix : separate) {
            // Not null here: the first loop has refused an index whose field is missing.
            const FieldSpec* f = fieldOf(*ix);
            std::string sql = std::string("CREATE ") +
                              (ix->unique || ix->primary ? "UNIQUE " : "") + "INDEX " +
                              QuoteIdentifier(ix->name) + " ON " + QuoteIdentifier(spec.name) +
                              " (" + QuoteIdentifier(f->name);
            // SQLite uses an index for a comparison only if both have the same collation, so the
            // index is given the one of the column.
            if (f->type == FieldType::Text) sql += std::string(" COLLATE ") + kCollation;
            Exec(db_, sql + ")");
        }
        Exec(db_, "RELEASE qv_append");
    } catch (...) {
        // ROLLBACK TO undoes the work but keeps the savepoint, hence the RELEASE after it. The
        // result is ignored, so that the first error is the one reported.
        sqlite3_exec(db_, "ROLLBACK TO qv_append; RELEASE qv_append", nullptr, nullptr, nullptr);
        throw;
    }
    Touch();
}

// Writes the whole database to target under the given key, or plain if the key is empty. On a
// failed export the target is removed again, while the open database stays as it was.
void SqliteDatabase::ExportTo(const std::string& target, const std::string& key) {
    // A copy left by an interrupted run would make the O_EXCL below fail.
    std::remove(target.c_str());
    // ATTACH inherits the open flags of the connection, which may not create files: start
    // from an empty one, with the permissions of the file it is to replace.
    struct stat original {};
    const mode_t mode = ::stat(path_.c_str(), &original) == 0 ? (original.st_mode & 07777) : 0600;
    // The umask may take bits away here: 0660 under a umask of 022 would become 0640. The fchmod
    // after it restores the full mode.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd < 0) {
        int err = errno;
        throw EngineError(err == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN,
                          "Die Datei " + Quote(target) + " kann nicht angelegt werden.");
    }
    ::fchmod(fd, mode);
    ::close(fd);
    {
        // An empty key must be the literal '' for a plain copy; a bound empty text fails.
        Statement attach(db_, key.empty() ? "ATTACH DATABASE ?1 AS qv_export KEY ''"
                                          : "ATTACH DATABASE ?1 AS qv_export KEY ?2");
        Bind(db_, attach.get(), 1, Value(target));
        if (!key.empty()) Bind(db_, attach.get(), 2, Value(key));
        // The attached database outlives the statement, which is finalized at the end of this
        // block, before the export begins.
        attach.Step();
    }
    try {
        // Must come before the first page is written. Connect reads keyed files with 4096, so a
        // copy with another page size could not be opened again.
        if (!key.empty()) Exec(db_, "PRAGMA qv_export.cipher_page_size = 4096");
        Exec(db_, "SELECT sqlcipher_export('qv_export')", path_);
        Exec(db_, "DETACH DATABASE qv_export");
    } catch (...) {
        // The target is detached before it is deleted. A failure of the DETACH is ignored in
        // favour of the error being passed on.
        sqlite3_exec(db_, "DETACH DATABASE qv_export", nullptr, nullptr, nullptr);
        std::remove(target.c_str());
        throw;
    }
}

// There are four cases. From one password to another the file is re-keyed in place; from plain to
// a password, and from a password to plain, a copy replaces it; from plain to plain nothing
// happens. The copy way closes the connection and opens a new one, so a handle taken from Handle()
// before the call must not be used after it.
void SqliteDatabase::SetDatabasePassword(const std::string& oldPassword,
                                         const std::string& newPassword) {
    Require();
    // The copy way closes the connection, which would roll back whatever is not committed.
    if (InTransaction())
        throw EngineError(SQLITE_MISUSE,
                          "Das Kennwort kann während einer Transaktion nicht geändert werden.");
    const std::string wrongOld = "Das bisherige Datenbank-Kennwort ist falsch.";
    if (encrypted_) {
        // The connection does not tell its key; a second one proves the old password.
        try {
            // Connect reads the schema, which fails with SQLITE_NOTADB under a wrong key. The
            // probe is read-only and is closed at once.
            sqlite3* probe = Connect(path_, SQLITE_OPEN_READONLY, oldPassword, true);
            sqlite3_close_v2(probe);
        } catch (const EngineError& e) {
            // The low byte of an extended result code is the primary one: 266, a read error, gives
            // 10 (SQLITE_IOERR). Errors other than SQLITE_NOTADB say nothing about the password
            // and go on unchanged.
            if ((e.Number() & 0xff) == SQLITE_NOTADB) throw EngineError(SQLITE_NOTADB, wrongOld);
            throw;
        }
        if (!newPassword.empty()) {
            // Encrypts the existing pages anew within the same connection; encrypted_ stays true.
            int rc = sqlite3_rekey(db_, newPassword.data(), static_cast<int>(newPassword.size()));
            if (rc != SQLITE_OK) Throw(db_, rc, path_);
            Touch();
            return;
        }
    } else {
        // A plain file has no password, so a non-empty old one cannot be right.
        if (!oldPassword.empty()) throw EngineError(SQLITE_NOTADB, wrongOld);
        if (newPassword.empty()) return;
    }
    // Keying a plain file does not encrypt what is written already (and removing a key works the
    // same way): write a copy with the new key beside the file, then replace it in one step.
    const std::string temp = path_ + ".qvneu";
    ExportTo(temp, newPassword);
    {
        // The copy's contents go to disk before the rename. Otherwise a crash could leave the
        // book's name on a file that is not fully written.
        int fd = ::open(temp.c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    // sqlite3_close_v2 keeps a connection alive as long as it has open statements, so those of the
    // cursors go first. Otherwise the old file would stay open behind the new one.
    DropCursorStatements();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // If this fails the original is still in place. errno is saved before remove can overwrite it,
    // and the original is opened again with the old password, so the database stays usable.
    if (std::rename(temp.c_str(), path_.c_str()) != 0) {
        int err = errno;
        std::remove(temp.c_str());
        db_ = Connect(path_, SQLITE_OPEN_READWRITE, oldPassword, true);
        throw EngineError(err == ENOSPC ? SQLITE_FULL : SQLITE_IOERR,
                          "Die Datei " + Quote(path_) +
                              " konnte nicht durch die verschlüsselte Fassung ersetzt werden.");
    }
    const std::string folder = fs::path(path_).parent_path().string();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {  // the rename itself must survive a crash
        ::fsync(dir);
        ::close(dir);
    }
    // db_ has been null since the close, so if this throws the database counts as closed and holds
    // no dead handle.
    db_ = Connect(path_, SQLITE_OPEN_READWRITE, newPassword, true);
    encrypted_ = !newPassword.empty();
    Touch();
}

// The cursor gets the name as stored, whatever spelling was asked for. An unknown table throws
// before there is a cursor.
std::unique_ptr<TableCursor> SqliteDatabase::OpenTable(const std::string& table) {
    Require();
    std::string real = ResolveTable(table);
    if (real.empty())
        throw EngineError(SQLITE_ERROR, "Die Tabelle " + Quote(table) + " ist nicht vorhanden.");
    std::unique_ptr<SqliteCursor> c(new SqliteCursor(this, real));
    Register(c.get());
    c->LoadMeta();
    c->BuildQueries();
    c->Start();
    return c;
}

namespace {

// Compiles exactly one statement; the caller has to finalize it. SQLite gives success and no
// statement for a text that is empty or just a comment, so that case is tested on its own.
sqlite3_stmt* PrepareOne(sqlite3* db, const std::string& statement) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc =
        sqlite3_prepare_v2(db, statement.c_str(), static_cast<int>(statement.size()), &st, &tail);
    if (rc != SQLITE_OK) Throw(db, rc);
    if (st == nullptr) throw EngineError(SQLITE_MISUSE, "Die SQL-Anweisung ist leer.");
    sqlite3_stmt* rest = nullptr;
    // What follows the first statement is compiled but not run. Spaces, semicolons and comments
    // give no statement and are accepted; in "DELETE FROM a; DELETE FROM b" the second one is
    // found, and the whole text is refused before anything has run.
    rc = sqlite3_prepare_v2(db, tail, -1, &rest, nullptr);
    sqlite3_finalize(rest);
    if (rc != SQLITE_OK || rest != nullptr) {
        sqlite3_finalize(st);
        throw EngineError(SQLITE_MISUSE, "Es ist nur eine SQL-Anweisung auf einmal erlaubt.");
    }
    return st;
}

}  // namespace

void SqliteDatabase::ExecuteSql(const std::string& statement, const std::vector<Value>& params) {
    Require();
    // The pointer finalizes the statement on every way out, also when Bind throws.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(PrepareOne(db_, statement),
                                                             sqlite3_finalize);
    for (size_t i = 0; i < params.size(); ++i)
        Bind(db_, st.get(), static_cast<int>(i + 1), params[i]);
    const bool writes = !sqlite3_stmt_readonly(st.get());
    int rc;
    // Rows are passed over, but the statement has to be stepped to its end for all its work to be
    // done.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    // Comes before the error is thrown, so Touch is also called for a write that failed.
    if (writes) Touch();
    if (rc != SQLITE_DONE) Throw(db_, rc);
}

// Gives the first column of the first row, or 0 if there is no row. Further rows are not fetched.
std::int64_t SqliteDatabase::QueryInt(const std::string& statement,
                                      const std::vector<Value>& params) {
    Require();
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(PrepareOne(db_, statement),
                                                             sqlite3_finalize);
    for (size_t i = 0; i < params.size(); ++i)
        Bind(db_, st.get(), static_cast<int>(i + 1), params[i]);
    if (!sqlite3_stmt_readonly(st.get())) Touch();
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) Throw(db_, rc);
    return ColumnValue(st.get(), 0).ToInt(0);
}

void SqliteDatabase::BeginTransaction() {
    Require();
    // Takes the write lock at once, so a conflict with another writer shows here and not in the
    // middle of the work.
    Exec(db_, "BEGIN IMMEDIATE");
}

void SqliteDatabase::BeginRead() {
    Require();
    // Deferred: the shared lock comes with the first read and lets other writers go on
    // (write-ahead log) until the end.
    Exec(db_, "BEGIN");
}

void SqliteDatabase::CommitTransaction() {
    Require();
    Exec(db_, "COMMIT");
}

void SqliteDatabase::RollbackTransaction() {
    Require();
    // Done before the ROLLBACK, and so also when that one fails.
    Touch();
    Exec(db_, "ROLLBACK");
}

void SqliteDatabase::SetProgressHandler(std::function<void(std::int64_t scanned)> handler) {
    Require();
    SetProgress(std::move(handler));
    if (!HasProgress()) {
        // An empty handler switches the callback off.
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        return;
    }
    // SQLite calls back about every 4000 steps of its virtual machine while a statement runs. The
    // callback is a plain C function without captures, so the object comes in as its argument.
    sqlite3_progress_handler(
        db_, 4000,
        [](void* arg) -> int {
            auto* self = static_cast<SqliteDatabase*>(arg);
            std::int64_t scanned = 0;
            // Adds up the full-scan steps of the statements running on this connection: two with
            // 3000 and 500 report 3500. The final 0 leaves the counters as they are, so the figure
            // grows during a statement. Rows found through an index do not count.
            for (sqlite3_stmt* s = sqlite3_next_stmt(self->db_, nullptr); s != nullptr;
                 s = sqlite3_next_stmt(self->db_, s)) {
                if (sqlite3_stmt_busy(s))
                    scanned += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
            }
            self->ReportProgress(scanned);
            // A value other than 0 would interrupt the running statement.
            return 0;
        },
        this);
}

const SqlDialect kFileSqlDialect{"+", "", "IS"};

const SqlDialect& SqliteDatabase::Dialect() const { return kFileSqlDialect; }

void SqliteDatabase::DeleteAllRows(const std::string& table,
                                   const std::function<void(double done)>& progress) {
    // AppendTable makes ordinary tables, which have a rowid whatever their fields are.
    DeleteInSlices(table, "rowid", progress);
}

// The first call has nothing to compare with and gives false. If the version goes from 3 to 5, the
// next call gives true and the one after it false again: a change is told once.
bool SqliteDatabase::ChangedElsewhere() {
    Require();
    // Changes only when another connection committed to the file.
    const std::int64_t version = QueryInt("PRAGMA data_version");
    const bool changed = dataVersion_ >= 0 && version != dataVersion_;
    dataVersion_ = version;
    return changed;
}

// Autocommit is also off inside a savepoint opened on its own, so that counts as a transaction
// too. A closed database gives false.
bool SqliteDatabase::InTransaction() const {
    return db_ != nullptr && !sqlite3_get_autocommit(db_);
}

// The cursors are detached while the connection still exists. A second call, such as the
// destructor's after an explicit close, finds db_ null and closes nothing.
void SqliteDatabase::CloseDatabase() {
    DetachCursors();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

}  // namespace qv
