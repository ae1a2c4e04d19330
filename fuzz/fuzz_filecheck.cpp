// The format check on any file: the checker process answers, whatever it meets, and a file it
// lets through opens in this process and can be read without a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "storage/BookSchema.h"
#include "storage/file/FileCheck.h"

namespace {

// The static initializer runs once per process: mkdtemp replaces the six X in place, so the
// template must be a writable array, and later inputs reuse the same path.
std::string Target() {
    static const std::string path = [] {
        char folder[] = "/tmp/qvfuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        return std::string(folder) + "/Fuzz.MDB";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = Target();
    {
        // The inner block closes and flushes the stream before the file is opened by path.
        // Truncation matters because a shorter input would otherwise keep the tail of the one
        // before.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        qv::RequireDatabaseFile(path);
        const std::string header = qv::ReadFileHeader(path);
        // A plain SQLite header ends the run here, before a key is derived from it and the checker
        // is started.
        if (qv::IsPlainSqliteHeader(header)) return 0;
        const std::string key = qv::DeriveRawKey(header, "t3u8k2o7v4b");
        const qv::CheckAnswer answer =
            qv::RunFileChecker(QV_CHECKER, path, key, std::chrono::seconds(20));
        if (!answer.ok) {
            if (answer.description.empty()) std::abort();
            return 0;
        }
        auto db = qv::Database::OpenDatabase(path, key);
        for (const char* table : {"Daten", "Users"}) {
            if (!db->HasTable(table)) continue;
            auto cursor = db->OpenTable(table);
            cursor->SetIndex(std::string(table) == "Daten" ? "IZuname" : "IName");
            cursor->RecordCount();
            // At most five moves, so a table with many rows costs no more than a small one.
            for (int i = 0; i < 5 && !cursor->AtEnd(); ++i) cursor->MoveNext();
        }
    } catch (const qv::EngineError&) {
    }
    return 0;
}
