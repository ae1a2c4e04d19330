// The server engine: a book in a schema of a PostgreSQL database, reached through libpq.
// Every table has a row id: its auto-increment key, or a hidden identity column qv_rowid that
// keeps the order in which rows were inserted (result tables). Text columns use the schema's
// collation "general" (ICU de-u-ks-level2, nondeterministic), the search pattern is the
// schema's function qv_match.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/Database.h"

struct pg_conn;
struct pg_result;

namespace qv {

// The hidden row-id column of tables without an auto-increment key.
inline constexpr const char* kPgRowId = "qv_rowid";

// A connection in libpq's keywords (never a password) and the book's schema.
struct ServerLink {
    std::vector<std::pair<std::string, std::string>> keywords;
    std::string schema = "public";
    // The administrator allowed a server on another computer without a verified certificate
    // ("unverified = yes", written only by "quorvane-server verknuepfen --ohne-pruefung").
    bool unverified = false;
    // The book's users sign in to the server with their own roles ("guarded = yes", written
    // by the administration tool for a book it set up so).
    bool guarded = false;
    // The signed-in user's password, given to libpq only; never read from or written to a
    // link file.
    std::string password;
    // A role the connection takes on at once (SET ROLE), for the administration tool that sets
    // up a book as its owner role; never read from a link file.
    std::string role;

    // The value the link gives a keyword (the last one), or empty; whether it gives one.
    std::string Get(const std::string& keyword) const;
    bool Has(const std::string& keyword) const;
};

// The first of a connection's hosts that is on another computer, or empty when each is this
// computer (a Unix socket, localhost or a loopback address). hostaddrs, when given, is where
// the connection really goes; both are libpq's comma-separated lists.
std::string RemoteHost(const std::string& hosts, const std::string& hostaddrs);
// Refuses (kErrServerUnverified) a connection to a server on another computer whose certificate
// and name libpq is not told to verify, unless the administrator allowed it in the link.
void RequireVerified(const ServerLink& link, const std::string& hosts, const std::string& hostaddrs,
                     const std::string& sslmode);

// Reads a link file (*.QVS): lines "keyword = value", "#" comments. Refuses a password and
// keywords libpq does not know, with a German message.
ServerLink ReadLinkFile(const std::string& path);
ServerLink ParseLink(const std::string& text, const std::string& source);
std::string FormatLink(const ServerLink& link);
bool IsLinkFileName(const std::string& path);

class PgDatabase final : public Database {
public:
    ~PgDatabase() override;
    // Connects and selects the schema. The schema must exist unless create is set; with create
    // the schema, its collation and its pattern function are made when missing.
    static std::unique_ptr<PgDatabase> Connect(const ServerLink& link, bool create = false);

    void AppendTable(const TableSpec& spec) override;
    // A server book has no database password: the server's own credentials guard it.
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
    // The server tells nothing of a running statement: while it works the handler is called
    // every few milliseconds with 0, so that a window can repaint.
    void SetProgressHandler(std::function<void(std::int64_t scanned)> handler) override;
    void DeleteAllRows(const std::string& table,
                       const std::function<void(double done)>& progress) override;
    void CloseDatabase() override;
    bool IsOpen() const override { return conn_ != nullptr; }
    void SetBookUser(const std::string& name) override;
    // Every connection to the book listens on the book's channel; a write announces itself
    // there (at its commit, inside a transaction). Asking costs one round trip.
    bool ChangedElsewhere() override;
    const SqlDialect& Dialect() const override;
    bool ServerKeepsUsers() const override { return link_.guarded; }
    void AddUser(const std::string& name, const std::string& password) override;
    void RemoveUser(const std::string& name) override;
    void SetUserLevel(const std::string& name, int level) override;
    void SetOwnPassword(const std::string& password) override;

    const std::string& Schema() const { return link_.schema; }
    // A password in the form the server stores (SCRAM-SHA-256), made here, so that the clear
    // text never reaches the server or its log.
    std::string EncryptPassword(const std::string& role, const std::string& password);
    // In a transaction that a failed statement spoiled: only a rollback ends it.
    bool TransactionFailed() const;
    // Names of the schema's tables, in name order.
    std::vector<std::string> TableNames();

    // Runs a statement in libpq's own form ($1, $2, ...) and gives its result (owned).
    using Result = std::unique_ptr<pg_result, void (*)(pg_result*)>;
    Result Exec(const std::string& sql, const std::vector<Value>& params,
                const std::string& subject = {});
    // The same for a statement run again and again (moves, reads of a row): parsed and planned
    // once per connection.
    Result ExecPrepared(const std::string& sql, const std::vector<Value>& params,
                        const std::string& subject = {});
    // A prepared statement that only reads: outside a transaction, a connection found lost
    // (the server was restarted) is made anew and the statement asked once more.
    Result Read(const std::string& sql, const std::vector<Value>& params,
                const std::string& subject = {});
    // Tells the book's other connections that this one stored a change (outside a
    // transaction at once; inside one at its commit). Never fails: it only informs.
    void Announce();
    // Bumped at every transaction boundary and new connection: rows read before are of another
    // state of the book.
    std::uint64_t Epoch() const { return epoch_; }
    std::string ResolveTable(const std::string& table);
    // Table, index and column names of the schema by their lower-case form.
    const std::map<std::string, std::string>& Names();

    // A COPY ... TO STDOUT whose rows a reader takes one at a time, so that the server produces
    // rows while the reader writes them. Meanwhile the connection serves nothing else: any
    // other statement first reads the rest of the COPY away and tells its reader, which then
    // starts over after the rows it has handed out.
    class Stream {
    public:
        virtual void Interrupted() = 0;

    protected:
        ~Stream() = default;
    };
    void StartCopyOut(const std::string& sql, Stream* owner);
    // The next row of the running COPY in its text form, to be freed with PQfreemem; nullptr
    // after the last one.
    char* NextCopyRow(int& length);
    // Ends the owner's COPY if it still runs.
    void EndStream(const Stream* owner);

    // One row for a table, every value as given (the row id included), streamed with
    // COPY ... FROM STDIN inside the running transaction: the rows go while the next ones are
    // read and are stored by the next other statement or the commit. table and columns are
    // quoted (columns separated by commas); row is in their order.
    void QueueRow(const std::string& table, const std::string& columns, std::vector<Value>& row);

private:
    friend class PgCursor;
    PgDatabase() = default;
    void Require() const;
    void Begin(const char* statement);
    void EnsureConnected();
    void Session(bool create);
    // What the server shows for this connection: program, computer and book user.
    std::string ApplicationName() const;

    // Waits for the answer of a statement sent, calling the progress handler meanwhile.
    pg_result* AwaitResult();
    Result Run(const std::string& sql, const std::vector<Value>& params, const std::string& subject,
               bool prepare);

    // New rows of one table and column list go to the server through one COPY that stays
    // open while they come: inside a transaction an import's rows stream to the server, which
    // stores them while the next lines are read. Every other statement ends the COPY first,
    // so nothing can read past them.
    struct PendingRows {
        std::string table;    // quoted
        std::string columns;  // quoted, the row id first
        std::string subject;
        std::string data;   // COPY's text form, not yet sent
        size_t rows = 0;    // queued since the COPY began
        bool open = false;  // the COPY runs on the server
    };
    // A queued row is written straight into the COPY text: BeginRow gives the text to append
    // the row's values to, EndRow ends the row.
    std::string& BeginRow(const std::string& table, const std::string& columns,
                          const std::string& subject);
    void EndRow();
    void PutPending();   // sends the text queued so far, starting the COPY if need be
    void SendPending();  // ends the COPY: the rows are stored or the failure thrown
    void DropPending();  // the rows go with their transaction
    EngineError Failure(pg_result* result, const std::string& subject);  // takes the result
    // Waits for more of the server's answer, calling the progress handler meanwhile.
    void AwaitInput();
    // Refuses a statement from inside the progress handler: the connection is still busy with
    // the answer the handler was called for.
    // Ends a running COPY to a reader before the connection is used otherwise.
    void Quiet();

    pg_conn* conn_ = nullptr;
    ServerLink link_;
    std::string bookUser_;
    std::uint64_t stampAtBegin_ = 0;  // ChangeStamp when the transaction began
    int reconnects_ = 0;              // new connections after a lost one
    int reconnectsSeen_ = 0;          // as ChangedElsewhere last saw them
    bool inTransaction_ = false;      // BEGIN done, no COMMIT or ROLLBACK yet
    bool lostTransaction_ = false;    // the connection broke inside it: the server dropped it
    bool failedTransaction_ = false;  // its COMMIT was a rollback: committing again stores nothing
    bool broken_ = false;  // a statement failed for the connection (libpq may still say OK)
    std::map<std::string, std::string> names_;
    bool namesStale_ = true;
    std::map<std::string, std::string> prepared_;  // statement text -> name on this connection
    std::uint64_t epoch_ = 0;
    PendingRows pending_;
    Stream* stream_ = nullptr;          // the reader of a running COPY
    bool streamInTransaction_ = false;  // whether one was open when it began
};

// Turns "?1", "?" and ":name" parameters into "$n" and bare names of the schema (any letter
// case) into their quoted real names, outside of quoted texts and names. Nothing else: where
// the engines' SQL differs, the statement takes the piece from Dialect().
std::string ToServerSql(const std::string& sql, const std::map<std::string, std::string>& names);

namespace detail {
std::string Lower(std::string s);        // ASCII letters only
std::string Trim(const std::string& s);  // blanks and line ends at both ends
}  // namespace detail

class PgCursor final : public TableCursor {
public:
    ~PgCursor() override;
    std::int64_t RecordCount() override;
    std::int64_t CurrentPlace() override;
    std::unique_ptr<RowReader> ReadAll(const std::vector<std::string>& columns) override;

private:
    friend class PgDatabase;
    PgCursor(PgDatabase* db, std::string table);
    PgDatabase* Db() const { return static_cast<PgDatabase*>(db_); }
    void DropStatements() override {}
    void LoadMeta() override;
    void BuildQueries() override;
    bool ChooseIndex(const std::string& index) override;
    bool Run(int query, const Value* key, std::optional<std::int64_t> rowid) override;
    std::int64_t Write(const std::vector<size_t>& set) override;
    void DeleteRow(std::int64_t rowid) override;
    // Reads row i of a result (row id first, then the columns) into the cursor.
    void Fill(const pg_result* r, int i);
    // An added row inside a transaction: queued with a row id taken ahead from the sequence.
    bool CanQueue(const std::vector<size_t>& set) const;
    std::int64_t QueueAdd(const std::vector<size_t>& set);
    static void AppendCopyValue(std::string& out, Value& value);  // in COPY's text form
    bool WriteGuarded(const std::vector<size_t>& set, const std::vector<Value>& values, bool remove,
                      const std::vector<Value>& asRead) override;

    static int Direction(int query);  // 1 a move forward, -1 backward, 0 no move

    std::string quoted_;
    std::string rowId_;  // quoted row-id column
    std::string rowIdName_;
    std::string sel_;
    std::vector<std::string> sql_;          // with "{k}" and "{r}" for key and row id
    std::vector<std::string> server_;       // sql_ with $n
    std::vector<std::vector<char>> order_;  // which of key and row id each $n is
    bool uniqueColumn_ = false;      // a unique index besides the row id: added rows go at once
    std::string sequence_;           // of the row id, for ids taken ahead
    std::vector<std::int64_t> ids_;  // taken ahead, smallest last
    std::vector<size_t> queuedSet_;  // the fields of the last queued row and their names
    std::string queuedColumns_;
    std::uint64_t idsEpoch_ = 0;
    int idsBlock_ = 0;  // how many to take next

    // The rows after (or before) the one a move read, read with it: a walk through the table
    // costs one round trip per batch. A batch serves only the moves that follow on from its
    // rows, while this database wrote nothing and within kLookGapMs of its reading, the time
    // in which the fields of one row count as one look: a row handed out is never older.
    PgDatabase::Result batch_;
    int batchPos_ = 0;
    int batchDirection_ = 0;      // 1 forward, -1 backward
    std::int64_t batchFrom_ = 0;  // row id of the row handed out last
    std::uint64_t batchStamp_ = 0;
    std::uint64_t batchEpoch_ = 0;
    std::chrono::steady_clock::time_point batchTime_;
};

}  // namespace qv
