// Both engines behind one test: a fresh database of the file engine (a file in a temporary
// folder) or of the server engine (a new schema in the throwaway test cluster, which the test
// command starts; its socket folder is read from the file named by QV_PG_STATE).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "StorageTestSupport.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"
#include "storage/server/PgEngine.h"
#include "storage/server/ServerBook.h"

namespace qv::test {

enum class Engine { File, Server };

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::File ? "File" : "Server";
}

// The test cluster's connection, or an empty link when no cluster runs.
inline ServerLink TestServerLink(const std::string& schema) {
    ServerLink link;
    const char* state = std::getenv("QV_PG_STATE");
    if (state == nullptr) return link;
    std::ifstream in(state);
    std::string dir;
    if (!std::getline(in, dir) || dir.empty()) return link;
    link.keywords = {{"host", dir}, {"dbname", "qvtest"}, {"user", "qv"}};
    link.schema = schema;
    return link;
}

inline std::string FreshSchemaName() {
    static std::mt19937_64 random{std::random_device{}()};
    return "t" + std::to_string(random() % 1000000000000ULL);
}

// Creates and reopens one database of the chosen engine; a server schema is dropped at the end.
class EngineBox {
public:
    explicit EngineBox(Engine engine) : engine_(engine) {
        if (engine_ == Engine::Server) link_ = TestServerLink(FreshSchemaName());
    }
    ~EngineBox() {
        if (engine_ != Engine::Server || !created_) return;
        try {
            ServerLink admin = link_;
            admin.schema = "public";
            PgDatabase::Connect(admin)->ExecuteSql("DROP SCHEMA " + QuoteIdentifier(link_.schema) +
                                                   " CASCADE");
        } catch (const EngineError&) {
        }
    }
    bool Available() const { return engine_ == Engine::File || !link_.keywords.empty(); }
    Engine Kind() const { return engine_; }
    const ServerLink& Link() const { return link_; }

    std::unique_ptr<Database> Create() {
        created_ = true;
        if (engine_ == Engine::File) return Database::CreateDatabase(dir_.File("c.db"));
        return PgDatabase::Connect(link_, true);
    }
    std::unique_ptr<Database> Reopen() {
        if (engine_ == Engine::File) return Database::OpenDatabase(dir_.File("c.db"), "");
        return PgDatabase::Connect(link_);
    }
    // A new book with the program's tables (password "pw" for a file), and further
    // connections to it, as other users have them.
    std::unique_ptr<Database> CreateBook() {
        created_ = true;
        if (engine_ == Engine::Server) return CreateServerBook(link_);
        CreateBookFile(dir_.File("book.MDB"), "pw");
        return OpenBook();
    }
    std::unique_ptr<Database> OpenBook() {
        if (engine_ == Engine::File) return Database::OpenDatabase(dir_.File("book.MDB"), "pw");
        return PgDatabase::Connect(link_);
    }
    TempDir& Dir() { return dir_; }

private:
    Engine engine_;
    TempDir dir_;
    ServerLink link_;
    bool created_ = false;
};

#define QV_REQUIRE_ENGINE(box) \
    if (!(box).Available())    \
    GTEST_SKIP() << "Kein Test-Server (QV_PG_STATE); die Tests starten ihn über ctest."

}  // namespace qv::test
