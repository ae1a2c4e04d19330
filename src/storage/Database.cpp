// What every engine shares: values, identifier quoting, the cursors' registry and clearing a
// table in slices.
#include "storage/Database.h"

#include <charconv>

namespace qv {

// A text counts only when all of it is a number: outer spaces are trimmed, then " +42 " gives 42,
// while "12a", an empty text or a number beyond 64 bits gives the fallback.
std::int64_t Value::ToInt(std::int64_t fallback) const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    if (const auto* s = std::get_if<std::string>(&v_)) {
        const char* b = s->data();
        const char* e = b + s->size();
        while (b < e && *b == ' ') ++b;
        while (e > b && e[-1] == ' ') --e;
        // from_chars accepts a minus sign but no plus.
        if (b < e && *b == '+') ++b;
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(b, e, v);
        if (ec == std::errc() && p == e && b != e) return v;
    }
    return fallback;
}

std::string Value::ToText() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
    if (const auto* s = std::get_if<std::string>(&v_)) return *s;
    return {};
}

std::string QuoteIdentifier(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        q += c;
        if (c == '"') q += '"';
    }
    return q + "\"";
}

// With "+" as sortWithoutIndex and an empty nullsFirst, the terms a and b give " ORDER BY +a, +b".
// No terms give an empty string, so the result can be appended either way.
std::string SqlDialect::SortedScan(const std::vector<std::string>& terms) const {
    std::string sql;
    for (const std::string& term : terms) {
        sql += sql.empty() ? " ORDER BY " : ", ";
        sql += sortWithoutIndex + term + nullsFirst;
    }
    return sql;
}

void Database::ReportProgress(std::int64_t scanned) {
    if (!progress_ || reporting_) return;
    reporting_ = true;
    try {
        progress_(scanned);
    } catch (...) {
        // A display that fails must not stop the work.
    }
    // Reached after a throwing handler too; left set, the flag would make RequireIdle refuse all
    // later statements.
    reporting_ = false;
}

void Database::RequireIdle() const {
    if (reporting_)
        throw EngineError(kErrMisuse,
                          "Während ein Befehl läuft, kann kein weiterer ausgeführt werden.");
}

void Database::DeleteInSlices(const std::string& table, const std::string& rowId,
                              const std::function<void(double done)>& progress) {
    const std::string quoted = QuoteIdentifier(table);
    constexpr std::int64_t kSlices = 50;
    constexpr std::int64_t kSmall = 50000;  // rows that go in well under a second
    const std::int64_t first = QueryInt("SELECT min(" + rowId + ") FROM " + quoted);
    const std::int64_t last = QueryInt("SELECT max(" + rowId + ") FROM " + quoted);
    // The span of row ids stands in for the row count, so a few rows with distant ids are sliced
    // as well. An empty table gives 0 for both ends and takes the short way. So does a call inside
    // a transaction, because the slices begin and commit their own; progress is not called then.
    if (last - first < kSmall || InTransaction()) {
        ExecuteSql("DELETE FROM " + quoted);
        return;
    }
    // Ids 1 to 100000 give 99999 / 50 + 1 = 2000, so 50 slices; the first covers 1 to 2000 and
    // reports 0.02. The + 1 makes up for the rounding down, so there are never more than 50.
    const std::int64_t slice = (last - first) / kSlices + 1;
    BeginTransaction();
    try {
        for (std::int64_t from = first; from <= last; from += slice) {
            ExecuteSql(
                "DELETE FROM " + quoted + " WHERE " + rowId + " >= ?1 AND " + rowId + " < ?2",
                {Value(from), Value(from + slice)});
            const double done = static_cast<double>(from + slice - first) / (last - first + 1);
            if (progress) progress(std::min(done, 1.0));
        }
        // Rows outside the range (none unless another writer came first) go too.
        ExecuteSql("DELETE FROM " + quoted);
        CommitTransaction();
    } catch (...) {
        // An exception from progress also ends here and undoes all slices. A failed rollback is
        // swallowed so that the caller gets the first error.
        try {
            RollbackTransaction();
        } catch (const EngineError&) {
        }
        throw;
    }
}

void Database::DetachCursors() {
    std::vector<TableCursor*> cursors;
    // Emptied before the loop, so an Unregister during Detach cannot change the list being walked.
    cursors.swap(cursors_);
    for (TableCursor* c : cursors) c->Detach();
}

void Database::Register(TableCursor* c) { cursors_.push_back(c); }

void Database::Unregister(TableCursor* c) {
    cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), c), cursors_.end());
}

// Unlike DetachCursors, this keeps the cursors registered and open.
void Database::DropCursorStatements() {
    for (TableCursor* c : cursors_) c->DropStatements();
}

namespace {
// The default for engines that do not keep user accounts: throwing keeps a caller from taking an
// ignored change for a stored one.
[[noreturn]] void NoServerUsers() {
    throw EngineError(kErrMisuse, "Dieses Adreßbuch verwaltet seine Benutzer selbst.");
}
}  // namespace

void Database::AddUser(const std::string&, const std::string&) { NoServerUsers(); }
void Database::RemoveUser(const std::string&) { NoServerUsers(); }
void Database::SetUserLevel(const std::string&, int) { NoServerUsers(); }
void Database::SetOwnPassword(const std::string&) { NoServerUsers(); }

}  // namespace qv
