#include "TestSupport.h"
#include "books/BookSteps.h"
#include "shell/AppState.h"
#include "storage/BookSchema.h"

void MakeBook(const QString& path, const std::vector<FixtureAddress>& addresses,
              const std::vector<FixtureUser>& users) {
    const std::string password = Settings().BookDbPassword;
    qv::CreateBookFile(S(path), password);
    auto db = qv::Database::OpenDatabase(S(path), password);
    {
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
    if (!books::OpenBookTables(path, OpenFixture(path))) return false;
    if (!books::SignInStoredUser(user) || !books::OpenUserResults()) return false;
    books::ShowOpenedBook(path);
    return true;
}
