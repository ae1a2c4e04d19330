/*
 * Decides whether a file on disk may be opened as a book. Path, type and access rights are looked
 * at first, then the leading bytes, from which a raw key can be derived. InspectDatabase compares
 * the schema with one the program builds itself in memory, and compiles the program's statements
 * only when nothing differs. RunFileChecker hands such a check to a separate process: the key goes
 * to its standard input, the answer comes back on its standard output. CheckerMain speaks the
 * other end of that exchange, so both must agree on the answer's format.
 */
#include "storage/file/FileCheck.h"

#include <fcntl.h>
#include <grp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "search/core/Query.h"
#include "storage/BookSchema.h"
#include "storage/file/EngineSupport.h"
#include "storage/file/SqliteEngine.h"

extern char** environ;

namespace qv {

namespace {

constexpr char kPlainHeader[] = "SQLite format 3";  // and its NUL: 16 bytes

}  // namespace

// Empty result means a regular file. stat follows symbolic links, so a link to a regular file
// passes as well. The number in a problem is an errno value, the text is meant for the user.
std::optional<FileProblem> OrdinaryFileProblem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        switch (error) {
            case ELOOP:
                return FileProblem{error, "Der Name " + Quote(path) +
                                              " führt über zu viele symbolische Verknüpfungen "
                                              "(eine Verknüpfung zeigt im Kreis)."};
            case EACCES:  // a folder on the way may not be searched
                return FileProblem{error, AccessRefused(path, false)};
            case ENAMETOOLONG:
                return FileProblem{error, "Der Dateiname " + Quote(path) + " ist zu lang."};
            // Failures not listed above, for example ENOTDIR, are all reported as a file that was
            // not found.
            default:
                return FileProblem{ENOENT, "Die Datei " + Quote(path) + " wurde nicht gefunden."};
        }
    }
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return FileProblem{EISDIR, Quote(path) + " ist ein Ordner und keine Datei."};
    if (S_ISFIFO(st.st_mode))
        return FileProblem{EINVAL,
                           Quote(path) + " ist eine Pipe (FIFO) und keine gewöhnliche Datei."};
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return FileProblem{EINVAL, Quote(path) + " ist ein Gerät und keine gewöhnliche Datei."};
    if (S_ISSOCK(st.st_mode))
        return FileProblem{EINVAL, Quote(path) + " ist ein Socket und keine gewöhnliche Datei."};
    return FileProblem{EINVAL, Quote(path) + " ist keine gewöhnliche Datei."};
}

void RequireDatabaseFile(const std::string& path) {
    if (auto problem = OrdinaryFileProblem(path))
        throw EngineError(SQLITE_CANTOPEN, problem->description);
    struct stat st {};
    // SQLite takes an empty file for an empty database; it holds no book.
    if (::stat(path.c_str(), &st) == 0 && st.st_size == 0)
        throw EngineError(SQLITE_NOTADB,
                          "Die Datei " + Quote(path) + " ist leer (0 Byte) und keine Datenbank.");
}

// Names the owner and group of the file so the user knows whom to ask. If stat fails, both stay
// empty.
std::string AccessRefused(const std::string& path, bool change) {
    std::string owner, groupName;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        std::vector<char> buffer(16384);
        passwd pw{};
        passwd* user = nullptr;
        // A return of 0 with a null user means that no such account exists, so both are tested.
        // Without an entry the bare id is used, for example "1000". The name is copied into a
        // string here because the group lookup below overwrites the same buffer.
        owner = getpwuid_r(st.st_uid, &pw, buffer.data(), buffer.size(), &user) == 0 && user
                    ? user->pw_name
                    : std::to_string(st.st_uid);
        group gr{};
        group* found = nullptr;
        groupName = getgrgid_r(st.st_gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found
                        ? found->gr_name
                        : std::to_string(st.st_gid);
    }
    return NotAllowed(path, change, owner, groupName);
}

// Reports refused access only. An empty result does not prove that the file exists: a stat failure
// other than EACCES also gives nullopt.
std::optional<std::string> AccessProblem(const std::string& path, bool change) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == EACCES) return AccessRefused(path, false);
        return std::nullopt;
    }
    // AT_EACCESS tests with the effective user and group, as open does; plain access() would use
    // the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES)
        return AccessRefused(path, false);
    // EROFS counts as a refused change too: on a read-only file system the mode bits may allow
    // writing and it still fails.
    if (change && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EROFS))
        return AccessRefused(path, true);
    return std::nullopt;
}

// The size is tested first, so memcmp never reads past a shorter header. The 16th byte compared is
// the literal's closing NUL.
bool IsPlainSqliteHeader(const std::string& first16) {
    return first16.size() == 16 && std::memcmp(first16.data(), kPlainHeader, 16) == 0;
}

// Returns at most 16 bytes, and fewer for a shorter file: one of 10 bytes gives 10. A read error
// ends the loop like the end of the file, so callers must check the length.
std::string ReadFileHeader(const std::string& path) {
    // O_NONBLOCK: should the path have become a FIFO since it was looked at, do not hang.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EngineError(SQLITE_CANTOPEN,
                          "Die Datei " + Quote(path) + " kann nicht gelesen werden.");
    char buffer[16];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::string(buffer, got);
}

// Runs PBKDF2 here and returns the key as SQLCipher's raw key literal, which spares the library
// its own derivation from a passphrase. The result has 67 characters: x, two quotes and 64 hex
// digits. Rounds, hash and key length must equal those the file was encrypted with, otherwise the
// key does not open it.
std::string DeriveRawKey(const std::string& salt, const std::string& passphrase) {
    unsigned char saltBytes[16] = {};
    // A salt shorter than 16 bytes is filled up with zeros, a longer one is cut.
    std::memcpy(saltBytes, salt.data(), std::min<std::size_t>(salt.size(), 16));
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), saltBytes, 16,
                          64000, EVP_sha1(), 32, key) != 1)
        throw EngineError(SQLITE_ERROR, "Der Schlüssel der Datei konnte nicht berechnet werden.");
    static const char* hex = "0123456789ABCDEF";
    std::string out = "x'";
    for (unsigned char b : key) {
        // High half first: the byte 0xAF becomes "AF".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out + "'";
}

namespace {

// One row of sqlite_master. SQLite stores no sql text for the indexes it creates itself for UNIQUE
// or PRIMARY KEY.
struct SchemaRow {
    std::string type, name, table, sql;
};

std::vector<SchemaRow> ReadSchema(sqlite3* db) {
    std::vector<SchemaRow> rows;
    detail::Statement st(db, "SELECT type, name, tbl_name, sql FROM sqlite_master");
    while (st.Step()) {
        rows.push_back(
            {detail::ColumnValue(st.get(), 0).ToText(), detail::ColumnValue(st.get(), 1).ToText(),
             detail::ColumnValue(st.get(), 2).ToText(), detail::ColumnValue(st.get(), 3).ToText()});
    }
    return rows;
}

std::string Describe(const SchemaRow& row) {
    std::string kind = row.type == "table"     ? "Tabelle"
                       : row.type == "index"   ? "Index"
                       : row.type == "trigger" ? "Trigger"
                       : row.type == "view"    ? "Sicht (View)"
                                               : "Objekt der Art " + Quote(row.type);
    // sqlite_master lists virtual tables with type "table" too, so only the sql text tells them
    // apart. This affects the wording of a finding, not whether there is one.
    if (row.type == "table" && row.sql.find("VIRTUAL") != std::string::npos)
        kind = "virtuelle Tabelle";
    return kind + " " + Quote(row.name);
}

// Every object the program would create in a file with these result tables, by (type, name).
std::map<std::pair<std::string, std::string>, SchemaRow> Expected(
    const std::vector<std::string>& resultTables) {
    // Created through the same AppendTable calls and specs as real tables, so the sql text comes
    // from the program itself and need not be kept here as a second copy.
    auto mem = Database::CreateDatabase(":memory:");
    mem->AppendTable(DatenSpec());
    mem->AppendTable(UsersSpec());
    mem->AppendTable(SystemItemsSpec());
    mem->AppendTable(CardDavSpec());
    mem->AppendTable(CardDavKartenSpec());
    for (const std::string& table : resultTables) {
        // These were already created above.
        if (table == "Daten" || table == "Users" || table == "Items" || table == kTableCardDav ||
            table == kTableCardDavKarten)
            continue;
        // The spec takes the name without its last five characters. The table it creates must
        // carry the full name again, otherwise the file's own result table would not be found in
        // the map.
        mem->AppendTable(ResultTableSpec(table.substr(0, table.size() - 5)));
    }
    std::map<std::pair<std::string, std::string>, SchemaRow> expected;
    // The key copies type and name before the assignment moves the row's strings, so it does not
    // see emptied ones.
    for (SchemaRow& row : ReadSchema(static_cast<SqliteDatabase&>(*mem).Handle()))
        expected[{row.type, row.name}] = std::move(row);
    return expected;
}

// Compiles the statement without stepping it, so the file is not changed. When compiling fails st
// is null and finalize does nothing, which leaves sqlite3_errmsg with the text of that failure.
void Prepare(sqlite3* db, const std::string& sql, std::vector<std::string>& findings,
             const std::string& what) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK)
        findings.push_back(what + " lässt sich nicht vorbereiten (" + sqlite3_errmsg(db) + ")");
}

}  // namespace

// Returns one text for each deviation; an empty list means the book passed. The db must really be
// a SqliteDatabase, because the cast below is unchecked.
std::vector<std::string> InspectDatabase(Database& db) {
    // Only book files are checked; server books have no file to craft.
    sqlite3* h = static_cast<SqliteDatabase&>(db).Handle();
    const std::vector<SchemaRow> rows = ReadSchema(h);
    std::vector<std::string> resultTables;
    for (const SchemaRow& row : rows)
        if (row.type == "table" && IsResultTableName(row.name)) resultTables.push_back(row.name);
    // The result tables found in the file decide which ones are expected; their structure is still
    // compared below.
    const auto expected = Expected(resultTables);

    std::vector<std::string> findings;
    std::vector<std::string> tables;
    // Only what the file contains is judged. An expected object that the file lacks is not a
    // finding.
    for (const SchemaRow& row : rows) {
        auto it = expected.find({row.type, row.name});
        if (it == expected.end()) {
            findings.push_back(Describe(row));
        } else if (it->second.sql != row.sql || it->second.table != row.table) {
            // A known name is not enough: the sql text must match character for character, and an
            // index must belong to the same table.
            findings.push_back(Describe(row) + " mit fremdem Aufbau");
        } else if (row.type == "table" && row.name != "sqlite_sequence") {
            // sqlite_sequence is SQLite's own bookkeeping for AUTOINCREMENT. It is compared like
            // the others, but no cursor is opened on it.
            tables.push_back(row.name);
        }
    }
    // Statements are compiled only against a schema that matched completely.
    if (!findings.empty()) return findings;

    // Every statement the program prepares on these tables: the cursors' moves, seeks, count,
    // the write of a new row and the search's copy into a result table.
    const std::map<std::string, std::string> indexOf = {
        {kTableDaten, kIndexZuname}, {kTableUsers, kIndexUserName}, {kTableItems, kIndexItems}};
    for (const std::string& table : tables) {
        try {
            auto cursor = db.OpenTable(table);
            cursor->PrepareAll();
            // Tables with an entry in the map are prepared a second time with their index set.
            auto index = indexOf.find(table);
            if (index != indexOf.end()) {
                cursor->SetIndex(index->second);
                cursor->PrepareAll();
            }
            std::string columns, values;
            for (std::size_t i = 0; i < cursor->Columns().size(); ++i) {
                columns += (i ? ", " : "") + QuoteIdentifier(cursor->Columns()[i]);
                // Parameters are numbered from 1: three columns give "?1, ?2, ?3".
                values += (i ? ", ?" : "?") + std::to_string(i + 1);
            }
            Prepare(h,
                    "INSERT INTO " + QuoteIdentifier(table) + " (" + columns + ") VALUES (" +
                        values + ")",
                    findings, "Das Schreiben in " + Quote(table));
        } catch (const EngineError& e) {
            // Kept as a finding instead of ending the inspection, so the remaining tables are
            // still looked at.
            findings.push_back("Tabelle " + Quote(table) + ": " + e.Description());
        }
    }
    if (std::find(tables.begin(), tables.end(), "Daten") != tables.end()) {
        // Sample criteria with differing flags, one of them with an asterisk in its value. The
        // statement built from them is only compiled, so no rows are copied.
        SearchCriteria criteria;
        criteria.rows = {{"Zuname", "M*er", false, true, false},
                         {"Ort", "Wien", false, false, true},
                         {"Firma", "x", true, true, false}};
        criteria.ignoreGender = false;
        for (const std::string& table : tables) {
            if (!IsResultTableName(table)) continue;
            Prepare(h, BuildSearchCopy(criteria, table, kFileSqlDialect).sql, findings,
                    "Die Suche in " + Quote(table));
            Prepare(h, "DELETE FROM " + QuoteIdentifier(table), findings,
                    "Das Leeren von " + Quote(table));
        }
    }
    return findings;
}

namespace {

// Tabs and line breaks separate the parts of the checker's answer. An object name or message
// containing one would otherwise shift the fields the caller splits.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return s;
}

// Continues after partial writes. On an error it gives up silently; the reader then finds an
// answer without its closing line break and refuses it.
void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A check that could not be completed counts as a refusal, with the same number as unknown
// objects.
CheckAnswer Failed(const std::string& why) {
    return {false, kErrUnknownObjects, std::string(kUnknownObjectsText) + why};
}

}  // namespace

CheckAnswer RunFileChecker(const std::string& checker, const std::string& path,
                           const std::string& rawKey, std::chrono::milliseconds timeout) {
    return RunFileChecker(
        checker, path, [&] { return rawKey; }, timeout);
}

// Blocks until the checker has ended. Success needs both exit code 0 and exactly "OK\n". Process
// failures come back as a refused answer, while an exception from makeKey is passed on to the
// caller.
CheckAnswer RunFileChecker(const std::string& checker, const std::string& path,
                           const std::function<std::string()>& makeKey,
                           std::chrono::milliseconds timeout, const FileIdentity* expected) {
    if (::access(checker.c_str(), X_OK) != 0)
        return Failed("das Prüfprogramm " + Quote(checker) + " fehlt.");
    int keyPair[2], answerPipe[2];
    // A socket pair, not a pipe, for the key: sending to a checker that died early must not
    // raise SIGPIPE in the program.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, keyPair) != 0)
        return Failed("das Prüfprogramm kann nicht gestartet werden.");
    if (::pipe2(answerPipe, O_CLOEXEC) != 0) {
        ::close(keyPair[0]);
        ::close(keyPair[1]);
        return Failed("das Prüfprogramm kann nicht gestartet werden.");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves descriptors 0 and 1 open across exec, while the originals close through their
    // CLOEXEC flags. The checker therefore holds no copy of the program's end of the key socket
    // and can see its input end.
    posix_spawn_file_actions_adddup2(&actions, keyPair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, answerPipe[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {checker, path};
    if (expected != nullptr) args.push_back(expected->ToText());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete by now and stay unchanged
    // until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, checker.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(keyPair[1]);
    ::close(answerPipe[1]);
    // No process to wait for here. A failed exec may also show up later as a nonzero exit code,
    // which is handled below.
    if (spawned != 0) {
        ::close(keyPair[0]);
        ::close(answerPipe[0]);
        return Failed("das Prüfprogramm kann nicht gestartet werden.");
    }
    // The checker loads while the key is derived here.
    std::string keyLine;
    try {
        keyLine = makeKey() + "\n";
    } catch (...) {
        // Stopped before its input closes: it must not go on to check without a key.
        ::kill(pid, SIGKILL);
        int status = 0;
        // Collects the killed process, which would otherwise remain as a zombie.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(keyPair[0]);
        ::close(answerPipe[0]);
        throw;
    }
    ::send(keyPair[0], keyLine.data(), keyLine.size(), MSG_NOSIGNAL);
    ::shutdown(keyPair[0], SHUT_WR);

    std::string answer;
    bool timedOut = false;
    // The clock starts after the key was derived and sent, so a slow derivation does not use up
    // the checker's time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Computed anew in each round, so signals or an answer arriving in small pieces cannot
        // extend the deadline. The cast cuts fractions: 0.6 ms left counts as 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{answerPipe[0], POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(answerPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past 64 KiB the output is still read but dropped, so the checker does not block on a
        // full pipe and memory stays bounded.
        if (answer.size() < 64 * 1024) answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(keyPair[0]);
    ::close(answerPipe[0]);

    // Tested before the signal: our own SIGKILL would otherwise be reported as a crash.
    if (timedOut) return Failed("die Prüfung der Datei dauerte zu lange.");
    if (WIFSIGNALED(status))
        return Failed("die Prüfung der Datei ist abgestürzt (Signal " +
                      std::to_string(WTERMSIG(status)) + ").");
    // CheckerMain returns 0 for a refused file too, so another code means that the checker itself
    // failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failed("die Prüfung der Datei ist mit Fehler " +
                      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                      " abgebrochen.");
    if (answer == "OK\n") return {true, 0, {}};
    // "FEHLER\t<number>\t<description>\n"
    const std::string prefix = "FEHLER\t";
    // For "FEHLER\t26\tText\n" the prefix has 7 characters and the second tab is at 9. The number
    // is "26", and the description starts at 10 with 15 - 9 - 2 = 4 characters, leaving out the
    // final line break.
    const auto tab = answer.find('\t', prefix.size());
    if (answer.rfind(prefix, 0) == 0 && tab != std::string::npos && answer.back() == '\n') {
        const std::string number = answer.substr(prefix.size(), tab - prefix.size());
        char* end = nullptr;
        const long n = std::strtol(number.c_str(), &end, 10);
        // The field must be a number to its end; "12x" falls through to the unintelligible answer.
        if (!number.empty() && end && *end == '\0')
            return {false, static_cast<int>(n), answer.substr(tab + 1, answer.size() - tab - 2)};
    }
    return Failed("das Prüfprogramm gab keine verständliche Antwort.");
}

// Reads the key, opens and inspects the file, and writes a single answer. The verdict is in that
// text, not in the return value.
int CheckerMain(const std::string& path, int keyFd, int answerFd, const FileIdentity* expected) {
    std::string key;
    char c;
    // Reading stops at the line break, at the end of input or after 256 bytes; a raw key of 67
    // characters fits well within that.
    while (key.size() < 256) {
        const ssize_t n = ::read(keyFd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        key += c;
    }
    ::close(keyFd);
    std::string answer;
    try {
        auto db = SqliteDatabase::OpenFile(path, key, true, expected);
        std::vector<std::string> findings = InspectDatabase(*db);
        db->CloseDatabase();
        if (findings.empty()) {
            answer = "OK\n";
        } else {
            std::string text = kUnknownObjectsText;
            // At most eight findings are named; with ten, the first eight are followed by " und
            // weitere".
            for (std::size_t i = 0; i < findings.size() && i < 8; ++i)
                text += (i ? ", " : "") + findings[i];
            if (findings.size() > 8) text += " und weitere";
            answer = "FEHLER\t" + std::to_string(kErrUnknownObjects) + "\t" + OneLine(text) + ".\n";
        }
    } catch (const EngineError& e) {
        // Keeps the engine's own number, so the caller can tell a wrong password or a busy book
        // from unknown objects.
        answer = "FEHLER\t" + std::to_string(e.Number()) + "\t" + OneLine(e.Description()) + "\n";
    } catch (const std::exception& e) {
        answer = "FEHLER\t" + std::to_string(kErrUnknownObjects) + "\t" + kUnknownObjectsText +
                 OneLine(e.what()) + "\n";
    }
    WriteAll(answerFd, answer);
    return 0;
}

}  // namespace qv
