// Loadable extension for the sqlcipher command-line tool: the GENERAL collation and the
// qv_match function of our own connections, so that the tool can do the same work on a book
// file (ORDER BY Zuname, count(*) over the surname index, "enthält" searches) as the engine.
// Used as the benchmark's anchor: `.load qv_cli_ext`. qv_cp1252(text) gives the text in code
// page 1252 as a blob, so that the tool can write the same bytes as the program's files.
#include <sqlcipher/sqlite3ext.h>
#include <unicode/ucnv.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "storage/GeneralCollation.h"
#include "storage/file/PatternMatcher.h"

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

// UTF-16 unit -> byte ('?' for what the code page lacks, 0x100 for what ICU drops), from
// ICU's windows-1252 converter like the program's own table.
const std::array<std::uint16_t, 0x10000>& Cp1252() {
    static const auto table = [] {
        auto t = std::make_unique<std::array<std::uint16_t, 0x10000>>();
        UErrorCode err = U_ZERO_ERROR;
        UConverter* conv = ucnv_open("windows-1252", &err);
        ucnv_setSubstChars(conv, "?", 1, &err);
        for (char32_t u = 0; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF) {
                (*t)[u] = '?';
                continue;
            }
            UChar unit = static_cast<UChar>(u);
            char out[8];
            err = U_ZERO_ERROR;
            const int32_t n = ucnv_fromUChars(conv, out, sizeof out, &unit, 1, &err);
            (*t)[u] = U_FAILURE(err) ? '?' : n == 0 ? 0x100 : static_cast<unsigned char>(out[0]);
        }
        ucnv_close(conv);
        return t;
    }();
    return *table;
}

void ToCp1252(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* p = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    const auto& table = Cp1252();
    std::string out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n;) {
        const unsigned char c = p[i];
        char32_t cp;
        int len;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xF0) {
            len = 4;
            cp = 0x10000;
        } else if (c >= 0xE0) {
            len = 3;
            cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
        } else {
            len = 2;
            cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
        }
        i += len;
        if (cp >= 0x10000) {
            out += '?';
        } else if (table[cp] != 0x100) {
            out += static_cast<char>(table[cp]);
        }
    }
    sqlite3_result_blob(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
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
    const int rc =
        sqlite3_create_function_v2(db, "qv_cp1252", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   ToCp1252, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "qv_match", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      nullptr, Match, nullptr, nullptr, nullptr);
}
