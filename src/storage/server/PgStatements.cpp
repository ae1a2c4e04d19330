// Running statements on the server: plain and prepared, with the progress handler while the
// server works, and the rows an import queued, sent with COPY.
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <utility>

#include "storage/server/PgEngine.h"

namespace qv {

EngineError ServerError(pg_conn* conn, const pg_result* res, const std::string& subject);

namespace {

// The last result of a statement is its answer; an error stays the answer.
pg_result* LastResult(pg_conn* conn) {
    pg_result* last = nullptr;
    while (pg_result* next = PQgetResult(conn)) {
        if (last != nullptr && PQresultStatus(last) == PGRES_FATAL_ERROR) {
            PQclear(next);
            continue;
        }
        PQclear(last);
        last = next;
    }
    return last;
}

}  // namespace

PgDatabase::Result PgDatabase::Exec(const std::string& sql, const std::vector<Value>& params,
                                    const std::string& subject) {
    return Run(sql, params, subject, false);
}

PgDatabase::Result PgDatabase::ExecPrepared(const std::string& sql,
                                            const std::vector<Value>& params,
                                            const std::string& subject) {
    return Run(sql, params, subject, true);
}

PgDatabase::Result PgDatabase::Run(const std::string& sql, const std::vector<Value>& params,
                                   const std::string& subject, bool prepare) {
    RequireIdle();
    Quiet();
    EnsureConnected();
    if (pending_.rows > 0) SendPending();
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].IsNull()) continue;
        texts[i] = params[i].ToText();
        values[i] = texts[i].c_str();
    }
    const int count = static_cast<int>(params.size());
    auto fail = [&](pg_result* raw) { return Failure(raw, subject); };
    const char* name = nullptr;
    if (prepare) {
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            const std::string made = "qv_s" + std::to_string(prepared_.size() + 1);
            pg_result* raw = PQprepare(conn_, made.c_str(), sql.c_str(), count, nullptr);
            if (raw == nullptr || PQresultStatus(raw) != PGRES_COMMAND_OK) throw fail(raw);
            PQclear(raw);
            it = prepared_.emplace(sql, made).first;
        }
        name = it->second.c_str();
    }
    pg_result* raw = nullptr;
    if (!HasProgress()) {
        raw = name ? PQexecPrepared(conn_, name, count, values.data(), nullptr, nullptr, 0)
                   : PQexecParams(conn_, sql.c_str(), count, nullptr, values.data(), nullptr,
                                  nullptr, 0);
    } else if ((name ? PQsendQueryPrepared(conn_, name, count, values.data(), nullptr, nullptr, 0)
                     : PQsendQueryParams(conn_, sql.c_str(), count, nullptr, values.data(), nullptr,
                                         nullptr, 0)) == 1) {
        raw = AwaitResult();
    }
    const auto status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw fail(raw);
    return Result(raw, PQclear);
}

PgDatabase::Result PgDatabase::Read(const std::string& sql, const std::vector<Value>& params,
                                    const std::string& subject) {
    // Inside a transaction the loss is the commit's to report: its work went with it.
    const bool alone = !inTransaction_ && pending_.rows == 0 && stream_ == nullptr;
    try {
        return Run(sql, params, subject, true);
    } catch (const EngineError& e) {
        if (!alone || e.Number() != kErrServerLost) throw;
    }
    return Run(sql, params, subject, true);
}

EngineError PgDatabase::Failure(pg_result* raw, const std::string& subject) {
    Result res(raw, PQclear);
    EngineError e = ServerError(conn_, res.get(), subject);
    if (e.Number() == kErrServerLost) broken_ = true;
    return e;
}

namespace {
constexpr size_t kCopyPiece = 64 * 1024;  // bytes of queued rows handed to libpq at a time
}  // namespace

std::string& PgDatabase::BeginRow(const std::string& table, const std::string& columns,
                                  const std::string& subject) {
    if (pending_.rows > 0 && (pending_.table != table || pending_.columns != columns))
        SendPending();
    if (pending_.rows == 0) {
        pending_.table = table;
        pending_.columns = columns;
        pending_.subject = subject;
    }
    return pending_.data;
}

void PgDatabase::QueueRow(const std::string& table, const std::string& columns,
                          std::vector<Value>& row) {
    Require();
    std::string& out = BeginRow(table, columns, table);
    for (size_t i = 0; i < row.size(); ++i) {
        if (i) out += '\t';
        PgCursor::AppendCopyValue(out, row[i]);
    }
    EndRow();
}

void PgDatabase::EndRow() {
    pending_.data += '\n';
    ++pending_.rows;
    if (pending_.data.size() >= kCopyPiece) PutPending();
}

void PgDatabase::PutPending() {
    if (!pending_.open) {
        RequireIdle();
        Quiet();
        const std::uint64_t epoch = epoch_;
        EnsureConnected();
        if (epoch != epoch_) return;  // a new connection: they went with the old transaction
        const std::string sql =
            "COPY " + pending_.table + " (" + pending_.columns + ") FROM STDIN";  // ids as given
        pg_result* start = PQexec(conn_, sql.c_str());
        if (start == nullptr || PQresultStatus(start) != PGRES_COPY_IN) {
            const std::string subject = pending_.subject;
            DropPending();
            throw Failure(start, subject);
        }
        PQclear(start);
        pending_.open = true;
    }
    if (pending_.data.empty()) return;
    if (PQputCopyData(conn_, pending_.data.data(), static_cast<int>(pending_.data.size())) != 1) {
        const std::string subject = pending_.subject;
        pending_.open = false;  // the connection failed: the COPY is gone with it
        DropPending();
        throw Failure(nullptr, subject);
    }
    pending_.data.clear();
}

void PgDatabase::SendPending() {
    if (pending_.rows == 0) return;
    PutPending();
    if (!pending_.open) return;
    // Taken out first: a failure loses them with the transaction the server rolls back.
    const std::string subject = pending_.subject;
    pending_.open = false;
    pending_.rows = 0;
    const bool ended = PQputCopyEnd(conn_, nullptr) == 1;
    pg_result* last = LastResult(conn_);
    if (!ended || last == nullptr || PQresultStatus(last) != PGRES_COMMAND_OK)
        throw Failure(last, subject);
    PQclear(last);
}

void PgDatabase::DropPending() {
    pending_.data.clear();
    pending_.rows = 0;
    if (!std::exchange(pending_.open, false)) return;
    // A COPY ended with an error message stores none of its rows.
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK &&
        PQputCopyEnd(conn_, "abgebrochen") == 1)
        PQclear(LastResult(conn_));
}

void PgDatabase::AwaitInput() {
    pollfd wait{PQsocket(conn_), POLLIN, 0};
    // Short waits: the display looks at the clock only on some of its calls.
    const int ready = ::poll(&wait, 1, 2);
    if (ready < 0 && errno == EINTR) return;
    if (ready < 0 || PQconsumeInput(conn_) == 0) {
        broken_ = true;
        return;
    }
    ReportProgress(0);
}

pg_result* PgDatabase::AwaitResult() {
    while (PQisBusy(conn_) && !broken_) AwaitInput();
    return LastResult(conn_);
}

void PgDatabase::StartCopyOut(const std::string& sql, Stream* owner) {
    RequireIdle();
    Quiet();
    EnsureConnected();
    if (pending_.rows > 0) SendPending();
    const bool inTransaction = InTransaction();
    if (PQsendQuery(conn_, sql.c_str()) != 1) throw Failure(nullptr, {});
    while (PQisBusy(conn_) && !broken_) AwaitInput();
    // Not LastResult: while a COPY runs, libpq hands out its start again and again.
    pg_result* start = PQgetResult(conn_);
    if (start == nullptr || PQresultStatus(start) != PGRES_COPY_OUT) {
        if (start != nullptr && PQresultStatus(start) == PGRES_FATAL_ERROR)
            PQclear(LastResult(conn_));
        throw Failure(start, {});
    }
    PQclear(start);
    stream_ = owner;
    streamInTransaction_ = inTransaction;
}

char* PgDatabase::NextCopyRow(int& length) {
    for (;;) {
        char* row = nullptr;
        const int n = PQgetCopyData(conn_, &row, 1);
        if (n > 0) {
            length = n;
            return row;
        }
        if (n == 0 && !broken_) {
            AwaitInput();
            continue;
        }
        // The COPY has ended; its result says how.
        stream_ = nullptr;
        pg_result* last = n == -1 ? LastResult(conn_) : nullptr;
        if (last != nullptr && PQresultStatus(last) == PGRES_COMMAND_OK) {
            PQclear(last);
            return nullptr;
        }
        throw Failure(last, {});
    }
}

void PgDatabase::EndStream(const Stream* owner) {
    if (stream_ == owner) Quiet();
}

void PgDatabase::Quiet() {
    if (stream_ == nullptr) return;
    std::exchange(stream_, nullptr)->Interrupted();
    if (conn_ == nullptr) return;
    // A COPY cannot be stopped without failing the transaction around it: the rest is read
    // away. Its failure, if any, is the reader's to meet when it starts over.
    char* row = nullptr;
    while (PQgetCopyData(conn_, &row, 0) > 0) PQfreemem(row);
    PQclear(LastResult(conn_));
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
}

}  // namespace qv
