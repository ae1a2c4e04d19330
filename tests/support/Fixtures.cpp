/*
 * Makes address books for tests and loads them into the program. MakeBook fills a book file
 * through the engine; for a link file name it makes such a file first and lets CopyToServerBook
 * carry it into a new schema. Schemas made without keep are noted in madeOnServer until
 * DropServerBooks removes them. LoadBook takes a finished book through the program's opening
 * steps.
 */
#include <QFile>
#include <fstream>
#include <random>

#include "TestSupport.h"
#include "books/BookSteps.h"
#include "shell/AppState.h"
#include "storage/BookSchema.h"
#include "storage/server/ServerBook.h"

namespace {

std::vector<qv::ServerLink> madeOnServer;

}  // namespace

// The file named by QV_PG_STATE holds in its first line the directory used as host. An unset
// variable, an unreadable file and an empty first line all mean that there is no server.
std::optional<qv::ServerLink> TestServerLink() {
    const char* state = std::getenv("QV_PG_STATE");
    if (state == nullptr) return std::nullopt;
    std::ifstream in(state);
    std::string dir;
    if (!std::getline(in, dir) || dir.empty()) return std::nullopt;
    qv::ServerLink link;
    link.keywords = {{"host", dir}, {"dbname", "qvtest"}, {"user", "qv"}};
    // Seeded once per process, so each call draws another number from 0 to 999999999; 42 would
    // give the schema "ui42". Keep the returned link, since a second call names a different
    // schema.
    static std::mt19937_64 random{std::random_device{}()};
    link.schema = "ui" + std::to_string(random() % 1000000000ULL);
    return link;
}

bool TestServerRuns() { return TestServerLink().has_value(); }

// Connects through "public" because the link's own schema is the one to go. IF EXISTS lets a
// schema be dropped twice, and a swallowed EngineError lets DropServerBooks go on with the next
// one.
void DropServerBook(const qv::ServerLink& link) {
    try {
        qv::ServerLink admin = link;
        admin.schema = "public";
        qv::PgDatabase::Connect(admin)->ExecuteSql("DROP SCHEMA IF EXISTS " +
                                                   qv::QuoteIdentifier(link.schema) + " CASCADE");
    } catch (const qv::EngineError&) {
    }
}

void DropServerBooks() {
    for (const qv::ServerLink& link : madeOnServer) DropServerBook(link);
    madeOnServer.clear();
}

qv::ServerLink CopyToServerBook(const QString& path, qv::Database& from, bool keep) {
    const std::optional<qv::ServerLink> link = TestServerLink();
    if (!link) throw qv::EngineError(qv::kErrServerUnreachable, "no test server");
    // Noted before the schema is made, so that a copy failing halfway is still cleaned up.
    if (!keep) madeOnServer.push_back(*link);
    qv::CopyBook(from, *qv::CreateServerBook(*link));
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(QByteArray::fromStdString(qv::FormatLink(*link)));
    return *link;
}

void MakeBook(const QString& path, const std::vector<FixtureAddress>& addresses,
              const std::vector<FixtureUser>& users) {
    if (qv::IsLinkFileName(S(path))) {
        // Made as a book file, then copied into a new schema of the test server.
        const QString file = path + ".vorlage.MDB";
        // The name ends in .MDB ("a.QVS" gives "a.QVS.vorlage.MDB"), so this inner call takes the
        // file branch below and does not recurse again.
        MakeBook(file, addresses, users);
        // The opened database is a temporary that is destroyed at the end of this statement,
        // before the file is removed.
        CopyToServerBook(path, *OpenFixture(file));
        QFile::remove(file);
        return;
    }
    const std::string password = Settings().BookDbPassword;
    qv::CreateBookFile(S(path), password);
    auto db = qv::Database::OpenDatabase(S(path), password);
    {
        // The enclosing block destroys both open tables before CloseDatabase is called.
        auto data = db->OpenTable("Daten");
        for (const FixtureAddress& address : addresses) {
            data->AddNew();
            for (const auto& [column, value] : address) data->SetField(column, value);
            data->Update();
        }
        auto userRows = db->OpenTable("Users");
        for (const FixtureUser& user : users) {
            userRows->AddNew();
            userRows->SetField("Name", user.name);
            userRows->SetField("Password", user.password);
            userRows->SetField("Level", user.level);
            userRows->Update();
            const std::string table = qv::ResultTableName(user.name);
            // The table may already be there when its user is added, so it is created only if
            // missing, and dropped if the fixture user is to have none.
            const bool exists = db->HasTable(table);
            if (user.withResultTable && !exists) db->AppendTable(qv::ResultTableSpec(user.name));
            if (!user.withResultTable && exists)
                db->ExecuteSql("DROP TABLE " + qv::QuoteIdentifier(table));
        }
    }
    db->CloseDatabase();
}

std::unique_ptr<qv::Database> OpenFixture(const QString& path) {
    return qv::Database::OpenDatabase(S(path), Settings().BookDbPassword);
}

bool LoadBook(const QString& path, const QString& user) {
    // The first step that fails ends the load, so ShowOpenedBook runs only when the tables, the
    // sign-in and the user's results are all in place.
    if (!books::OpenBookTables(path, OpenFixture(path))) return false;
    if (!books::SignInStoredUser(user) || !books::OpenUserResults()) return false;
    books::ShowOpenedBook(path);
    return true;
}
