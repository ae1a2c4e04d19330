/*
 * Offers the pattern match in two ways: MatchesPattern compiles a matcher for one call, and the
 * SQL function registered by RegisterPatternFunction keeps its matcher between rows. Both hand the
 * work to PatternMatcher. C++ exceptions end inside the SQL function and become SQLite errors,
 * because they must not pass through SQLite's C code.
 */
#include "storage/file/Pattern.h"

#include <memory>
#include <new>

#include "storage/file/EngineSupport.h"
#include "storage/file/PatternMatcher.h"

namespace qv {

bool MatchesPattern(const std::string& text, const std::string& pattern) {
    PatternMatcher m(pattern);
    return m.Matches(text);
}

namespace detail {

namespace {

void DeleteMatcher(void* p) { delete static_cast<PatternMatcher*>(p); }

// qv_match(value, pattern): the pattern is compiled once per statement and kept as the
// argument's auxiliary data, so a search over many rows compiles it once.
void MatchFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        // The text is fetched before its byte count, because the fetch may convert the value and
        // the count then belongs to the UTF-8 form.
        const std::string_view pattern(p ? p : "",
                                       static_cast<size_t>(sqlite3_value_bytes(argv[1])));
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const std::string_view text(t ? t : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
        auto* m = static_cast<PatternMatcher*>(sqlite3_get_auxdata(ctx, 1));
        std::unique_ptr<PatternMatcher> fresh;
        // A kept matcher serves only the very pattern it was compiled from; otherwise a new one is
        // made for this row.
        if (m == nullptr || m->Source() != pattern) {
            fresh = std::make_unique<PatternMatcher>(pattern);
            m = fresh.get();
        }
        const bool match = m->Matches(text);
        // SQLite may free auxiliary data as soon as it is handed over, so the match has to be
        // finished before this call.
        if (fresh) sqlite3_set_auxdata(ctx, 1, fresh.release(), DeleteMatcher);
        sqlite3_result_int(ctx, match ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(ctx);
    } catch (...) {
        sqlite3_result_error(ctx, "qv_match failed", -1);
    }
}

}  // namespace

void RegisterPatternFunction(sqlite3* db) {
    int rc = sqlite3_create_function_v2(db, kPatternFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        nullptr, MatchFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Throw(db, rc);
}

}  // namespace detail

}  // namespace qv
