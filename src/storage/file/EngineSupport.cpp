#include "storage/file/EngineSupport.h"

#include <unistd.h>

#include <memory>

#include "storage/GeneralCollation.h"

namespace qv::detail {

namespace {

int CompareGeneral(void* arg, int na, const void* a, int nb, const void* b) {
    return static_cast<GeneralCollator*>(arg)->Compare(
        std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
        std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

void DestroyCollator(void* arg) { delete static_cast<GeneralCollator*>(arg); }

// "UNIQUE constraint failed: Users.Name" -> "Name"; "CHECK constraint failed: len:Name" ->
// "len:Name".
std::string AfterColon(const std::string& msg) {
    auto p = msg.find(": ");
    return p == std::string::npos ? std::string() : msg.substr(p + 2);
}

std::string ConstraintText(int ext, const std::string& msg) {
    std::string what = AfterColon(msg);
    if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
        auto comma = what.find(',');
        if (comma != std::string::npos) what.resize(comma);
        auto dot = what.find('.');
        std::string table = dot == std::string::npos ? std::string() : what.substr(0, dot);
        std::string column = dot == std::string::npos ? what : what.substr(dot + 1);
        if (table == "Users" && column == "Name") return DuplicateUserName();
        return DuplicateValue(column);
    }
    if (ext == SQLITE_CONSTRAINT_CHECK) {
        if (auto text = CheckText(what)) return *text;
    }
    if (ext == SQLITE_CONSTRAINT_NOTNULL) {
        auto dot = what.find('.');
        return MustHaveValue(dot == std::string::npos ? what : what.substr(dot + 1));
    }
    return BrokenRule();
}

}  // namespace

void ConfigureConnection(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    // A short write of another program (one address: milliseconds) delays a command instead
    // of failing it. A longer lock is a long command elsewhere (an import holds the book for
    // its whole file): waiting on it would freeze the window without a word, so after 2 s the
    // caller reports the busy book and the user chooses Retry or Cancel.
    sqlite3_busy_timeout(db, kBusyWaitMs);
    // Books keep the rollback journal. WAL would let others read during a long import, but it
    // keeps committed data in a -wal file beside the book while it is open (and after a
    // crash): a book copied or backed up then is not the whole book. With the rollback journal
    // the .MDB alone is the book whenever nobody is writing.
    // Our schema has no triggers; a crafted file's triggers must not run inside our statements.
    int state = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &state);
    auto collator = std::make_unique<GeneralCollator>();
    int rc = sqlite3_create_collation_v2(db, kCollation, SQLITE_UTF8, collator.get(),
                                         CompareGeneral, DestroyCollator);
    if (rc != SQLITE_OK) Throw(db, rc);  // the destructor was already called by SQLite
    collator.release();
    RegisterPatternFunction(db);
}

namespace {

// On an open book a file that cannot be opened is the journal beside it (subject is then only
// a table): name the book, and the folder when that is what this user may not write to.
std::string CannotOpen(sqlite3* db, const std::string& subject) {
    const char* name = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    if (name == nullptr || *name == '\0') return FileNotFound(subject);
    const std::string book = name;
    const std::string::size_type slash = book.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : book.substr(0, slash + !slash);
    if (::access(book.c_str(), F_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) != 0)
        return "Die Datei " + Quote(book) + " kann nicht geändert werden: Sie dürfen im Ordner " +
               Quote(folder) +
               " keine Dateien anlegen, und beim Speichern braucht die Datenbank dort eine "
               "Hilfsdatei.";
    return FileNotFound(book);
}

}  // namespace

EngineError SqliteError(sqlite3* db, int rc, const std::string& subject) {
    int ext = rc;
    std::string msg = sqlite3_errstr(rc);
    if (db != nullptr) {
        int e = sqlite3_extended_errcode(db);
        if ((e & 0xff) == (rc & 0xff)) ext = e;
        msg = sqlite3_errmsg(db);
    }
    std::string text;
    switch (rc & 0xff) {
        case SQLITE_CANTOPEN:
            text = CannotOpen(db, subject);
            break;
        case SQLITE_NOTADB:
            text = "Die Datei " + Quote(subject) +
                   " ist keine gültige Datenbank, oder das Datenbank-Kennwort ist falsch.";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            text = BookLocked();
            break;
        case SQLITE_READONLY:
            text =
                "Die Datenbank ist schreibgeschützt. Änderungen können nicht gespeichert "
                "werden.";
            break;
        case SQLITE_FULL:
            text = "Der Datenträger ist voll. Die Änderung konnte nicht gespeichert werden.";
            break;
        case SQLITE_IOERR:
            text = "Beim Lesen oder Schreiben der Datenbank-Datei ist ein Fehler aufgetreten.";
            break;
        case SQLITE_CORRUPT:
            text = "Die Datenbank-Datei ist beschädigt.";
            break;
        case SQLITE_NOMEM:
            text = "Nicht genügend Arbeitsspeicher.";
            break;
        case SQLITE_CONSTRAINT:
            text = ConstraintText(ext, msg);
            break;
        case SQLITE_MISMATCH:
            text = "Der Wert passt nicht zum Datentyp des Feldes.";
            break;
        case SQLITE_TOOBIG:
            text = "Der Wert ist zu groß.";
            break;
        case SQLITE_ERROR:
            if (msg.rfind("no such table: ", 0) == 0) {
                text = TableMissing(msg.substr(15));
            } else if (msg.rfind("no such column: ", 0) == 0) {
                text = "Das Feld " + Quote(msg.substr(16)) + " ist nicht vorhanden.";
            } else if (msg.rfind("object name reserved for internal use: ", 0) == 0) {
                text = "Der Name " + Quote(msg.substr(39)) +
                       " ist der Datenbank selbst vorbehalten und kann nicht verwendet werden.";
            } else {
                text = UnknownEngineError(msg);
            }
            break;
        default:
            text = UnknownEngineError(msg);
    }
    return EngineError(ext, text);
}

void Throw(sqlite3* db, int rc, const std::string& subject) { throw SqliteError(db, rc, subject); }

void Bind(sqlite3* db, sqlite3_stmt* st, int index, const Value& v) {
    int rc;
    if (v.IsNull()) {
        rc = sqlite3_bind_null(st, index);
    } else if (v.IsInt()) {
        rc = sqlite3_bind_int64(st, index, v.ToInt());
    } else {
        std::string t = v.ToText();
        rc = sqlite3_bind_text64(st, index, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) Throw(db, rc);
}

Value ColumnValue(sqlite3_stmt* st, int column) {
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            return Value();
        case SQLITE_INTEGER:
            return Value(static_cast<std::int64_t>(sqlite3_column_int64(st, column)));
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            int n = sqlite3_column_bytes(st, column);
            return Value(std::string(p ? p : "", static_cast<size_t>(n)));
        }
    }
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) Throw(db, rc);
}

bool Statement::Step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    EngineError error = SqliteError(db_, rc);
    sqlite3_reset(st_);
    throw error;
}

}  // namespace qv::detail
