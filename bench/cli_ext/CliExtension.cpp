// Loadable extension for the sqlcipher command-line tool: the GENERAL collation and the
// qv_match function of our own connections, so that the tool can do the same work on a book
// file (ORDER BY Zuname, count(*) over the surname index, "enthält" searches) as the engine.
// Used as the benchmark's anchor: `.load qv_cli_ext`.
#include <sqlcipher/sqlite3ext.h>

#include <memory>
#include <string_view>

#include "storage/GeneralCollation.h"
#include "storage/PatternMatcher.h"

SQLITE_EXTENSION_INIT1

namespace {

int Compare(void* arg, int na, const void* a, int nb, const void* b) {
    return static_cast<qv::GeneralCollator*>(arg)->Compare(
        std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
        std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)));
}

void DestroyCollator(void* arg) { delete static_cast<qv::GeneralCollator*>(arg); }

void DeleteMatcher(void* p) { delete static_cast<qv::PatternMatcher*>(p); }

void Match(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        std::string_view pattern(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(argv[1])));
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        std::string_view text(t ? t : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
        auto* m = static_cast<qv::PatternMatcher*>(sqlite3_get_auxdata(ctx, 1));
        std::unique_ptr<qv::PatternMatcher> fresh;
        if (m == nullptr || m->Source() != pattern) {
            fresh = std::make_unique<qv::PatternMatcher>(pattern);
            m = fresh.get();
        }
        bool r = m->Matches(text);
        if (fresh) sqlite3_set_auxdata(ctx, 1, fresh.release(), DeleteMatcher);
        sqlite3_result_int(ctx, r ? 1 : 0);
    } catch (...) {
        sqlite3_result_error_nomem(ctx);
    }
}

}  // namespace

extern "C" int sqlite3_qvcliext_init(sqlite3* db, char** /*error*/,
                                     const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    try {
        auto collator = std::make_unique<qv::GeneralCollator>();
        int rc = sqlite3_create_collation_v2(db, "GENERAL", SQLITE_UTF8, collator.get(), Compare,
                                             DestroyCollator);
        if (rc != SQLITE_OK) return rc;
        collator.release();
    } catch (...) {
        return SQLITE_NOMEM;
    }
    return sqlite3_create_function_v2(db, "qv_match", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      nullptr, Match, nullptr, nullptr, nullptr);
}
