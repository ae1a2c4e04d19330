// Running statements on the server: plain and prepared, with the progress handler while the
// server works, and the rows an import queued, sent with COPY.
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

#include "storage/PgEngine.h"

namespace qv {

EngineError ServerError(pg_conn* conn, const pg_result* res, const std::string& subject);

namespace {

// The last result of a statement is its answer; an error stays the answer.
pg_result* LastResult(pg_conn* conn) {
    pg_result* last = nullptr;
    // Reads until PQgetResult gives null: before that libpq does not accept the next command on
    // this connection. The caller must clear the result returned, which is null when there was
    // none.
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

// The server-side statement is found again by the exact SQL text, so values belong in params;
// written into the text, each new value would prepare another statement.
PgDatabase::Result PgDatabase::ExecPrepared(const std::string& sql,
                                            const std::vector<Value>& params,
                                            const std::string& subject) {
    return Run(sql, params, subject, true);
}

PgDatabase::Result PgDatabase::Run(const std::string& sql, const std::vector<Value>& params,
                                   const std::string& subject, bool prepare) {
    EnsureConnected();
    // Queued rows go out first, so that this statement sees them and the order of writes holds.
    // SendPending talks to libpq directly and does not come back into Run.
    if (pending_.rows > 0) SendPending();
    // Owns the characters that values points to. It has its full size from the start, so no string
    // moves while the pointers are in use. A pointer left null is sent as SQL NULL.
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
            // Entered only once the server has accepted it; a failed prepare leaves no entry
            // behind, and the same name is tried again next time.
            it = prepared_.emplace(sql, made).first;
        }
        name = it->second.c_str();
    }
    pg_result* raw = nullptr;
    // Without a handler the blocking call is enough. With one, the statement is only sent, and
    // AwaitResult calls the handler while waiting. If sending fails, raw stays null and counts as
    // a fatal error below.
    if (!progress_) {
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

EngineError PgDatabase::Failure(pg_result* raw, const std::string& subject) {
    // Takes over raw, which may be null, and frees it once the error has been built from it.
    Result res(raw, PQclear);
    EngineError e = ServerError(conn_, res.get(), subject);
    if (e.Number() == kErrServerLost) broken_ = true;
    return e;
}

namespace {
constexpr size_t kCopyRows = 1000;  // rows per COPY of queued rows
}  // namespace

std::string& PgDatabase::BeginRow(const std::string& table, const std::string& columns,
                                  const std::string& subject) {
    // The queue holds rows of one table and one column list, since they become a single COPY. The
    // caller appends its row to the returned text and then calls EndRow.
    if (pending_.rows > 0 && (pending_.table != table || pending_.columns != columns))
        SendPending();
    if (pending_.rows == 0) {
        pending_.table = table;
        pending_.columns = columns;
        pending_.subject = subject;
    }
    return pending_.data;
}

void PgDatabase::EndRow() {
    pending_.data += '\n';
    // The 1000th row sends the queue. Fewer rows wait until the next statement in Run, a BeginRow
    // for other columns or a direct SendPending.
    if (++pending_.rows >= kCopyRows) SendPending();
}

void PgDatabase::SendPending() {
    if (pending_.rows == 0) return;
    // Taken out first: a failure loses them with the transaction the server rolls back.
    const std::string data = std::move(pending_.data);
    const std::string subject = pending_.subject;
    const std::string sql =
        "COPY " + pending_.table + " (" + pending_.columns + ") FROM STDIN";  // ids as given
    DropPending();
    // EnsureConnected may replace the connection; a changed epoch shows that it did.
    const std::uint64_t epoch = epoch_;
    EnsureConnected();
    if (epoch != epoch_) return;  // a new connection: they went with the old transaction
    pg_result* start = PQexec(conn_, sql.c_str());
    if (start == nullptr || PQresultStatus(start) != PGRES_COPY_IN) throw Failure(start, subject);
    PQclear(start);
    const bool sent = PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1 &&
                      PQputCopyEnd(conn_, nullptr) == 1;
    // The server reports refused rows only in the final result, so accepted data alone is no
    // success.
    pg_result* last = LastResult(conn_);
    if (!sent || last == nullptr || PQresultStatus(last) != PGRES_COMMAND_OK)
        throw Failure(last, subject);
    PQclear(last);
}

pg_result* PgDatabase::AwaitResult() {
    const int socket = PQsocket(conn_);
    while (PQisBusy(conn_)) {
        pollfd wait{socket, POLLIN, 0};
        // Short waits: the display looks at the clock only on some of its calls.
        if (::poll(&wait, 1, 2) < 0 && errno != EINTR) break;
        if (PQconsumeInput(conn_) == 0) break;
        try {
            if (progress_) progress_(0);
        } catch (...) {
            // A display that fails must not stop the work.
        }
    }
    return LastResult(conn_);
}

}  // namespace qv
