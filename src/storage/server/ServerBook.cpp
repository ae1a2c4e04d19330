#include "storage/server/ServerBook.h"

#include <libpq-fe.h>

#include "storage/BookSchema.h"

namespace qv {

namespace {

void Mix(std::uint64_t& h, const std::string& bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;  // FNV-1a
    }
}

// The tables a book holds: Daten, Users, and the result table of every user.
std::vector<std::string> BookTables(Database& db) {
    std::vector<std::string> tables{"Daten", "Users"};
    auto users = db.OpenTable("Users");
    for (; users->HasCurrent(); users->MoveNext()) {
        // A user whose result table could never be made has none: the copy keeps the book as
        // it is, and the account can still be removed there.
        const std::string results = ResultTableName(users->GetField("Name").ToText());
        if (db.HasTable(results)) tables.push_back(results);
    }
    return tables;
}

std::vector<std::uint64_t> Checksums(Database& db, const std::string& table) {
    std::vector<std::uint64_t> sums;
    auto c = db.OpenTable(table);
    for (; c->HasCurrent(); c->MoveNext()) sums.push_back(RowChecksum(*c));
    return sums;
}

}  // namespace

std::uint64_t RowChecksum(TableCursor& cursor) {
    std::uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < cursor.Columns().size(); ++i) {
        const Value v = cursor.GetField(static_cast<int>(i));
        Mix(h, v.IsNull() ? std::string("N") : (v.IsInt() ? "I" : "T"));
        Mix(h, v.ToText());
        Mix(h, std::string(1, '\0'));
    }
    return h;
}

std::unique_ptr<PgDatabase> CreateServerBook(const ServerLink& link) {
    auto db = PgDatabase::Connect(link, true);
    if (!db->TableNames().empty())
        throw EngineError(kErrMisuse, "Das Schema " + Quote(link.schema) +
                                          " enthält bereits Tabellen. Ein neues "
                                          "Server-Adreßbuch braucht ein leeres Schema.");
    db->BeginTransaction();
    try {
        db->AppendTable(DatenSpec());
        db->AppendTable(UsersSpec());
        db->AppendTable(ResultTableSpec("admin"));
        db->CommitTransaction();
    } catch (...) {
        db->RollbackTransaction();
        throw;
    }
    return db;
}

std::vector<std::string> CheckBook(Database& db) {
    std::vector<std::string> problems;
    auto expect = [&](const TableSpec& spec) {
        if (!db.HasTable(spec.name)) {
            problems.push_back("Die Tabelle " + Quote(spec.name) + " fehlt.");
            return;
        }
        auto c = db.OpenTable(spec.name);
        if (c->Columns().size() != spec.fields.size()) {
            problems.push_back("Die Tabelle " + Quote(spec.name) + " hat " +
                               std::to_string(c->Columns().size()) + " statt " +
                               std::to_string(spec.fields.size()) + " Felder.");
            return;
        }
        for (size_t i = 0; i < spec.fields.size(); ++i)
            if (c->Columns()[i] != spec.fields[i].name)
                problems.push_back("Feld " + std::to_string(i + 1) + " der Tabelle " +
                                   Quote(spec.name) + " heißt " + Quote(c->Columns()[i]) +
                                   " statt " + Quote(spec.fields[i].name) + ".");
        for (const auto& ix : spec.indexes) {
            try {
                c->SetIndex(ix.name);
            } catch (const EngineError&) {
                problems.push_back("Der Index " + Quote(ix.name) + " der Tabelle " +
                                   Quote(spec.name) + " fehlt.");
            }
        }
    };
    expect(DatenSpec());
    expect(UsersSpec());
    if (!problems.empty()) return problems;
    auto users = db.OpenTable(kTableUsers);
    users->SetIndex(kIndexUserName);
    users->Seek("=", Value("admin"));
    if (users->NoMatch()) problems.push_back("Der Benutzer \"admin\" fehlt.");
    if (users->RecordCount() == 0) return problems;  // a move would fail on no users at all
    for (users->MoveFirst(); users->HasCurrent(); users->MoveNext()) {
        const std::string name = users->GetField("Name").ToText();
        if (!db.HasTable(ResultTableName(name)))
            problems.push_back("Die Ergebnistabelle des Benutzers " + Quote(name) + " fehlt.");
    }
    return problems;
}

CopyResult CopyBook(Database& from, Database& to,
                    const std::function<void(const std::string&, std::int64_t)>& progress) {
    CopyResult result;
    const std::vector<std::string> tables = BookTables(from);
    to.BeginTransaction();
    try {
        for (const std::string& table : tables) {
            if (!to.HasTable(table)) {
                const std::string user = table.substr(0, table.size() - 5);
                to.AppendTable(ResultTableSpec(user));
            }
            if (to.QueryInt("SELECT count(*) FROM " + QuoteIdentifier(table)) != 0)
                throw EngineError(kErrMisuse,
                                  "Die Tabelle " + Quote(table) + " des Ziels ist nicht leer.");
            auto src = from.OpenTable(table);
            const auto& columns = src->Columns();
            std::string names, marks;
            for (size_t i = 0; i < columns.size(); ++i) {
                names += (i ? ", " : "") + QuoteIdentifier(columns[i]);
                marks += (i ? ", ?" : "?") + std::to_string(i + 1);
            }
            const std::string insert =
                "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
            std::int64_t n = 0;
            std::vector<Value> row(columns.size());
            for (; src->HasCurrent(); src->MoveNext()) {
                for (size_t i = 0; i < columns.size(); ++i)
                    row[i] = src->GetField(static_cast<int>(i));
                to.ExecuteSql(insert, row);
                if (++n % 1000 == 0 && progress) progress(table, n);
            }
            if (progress) progress(table, n);
            // Numbers given by the server go on after the copied ones.
            auto* pg = dynamic_cast<PgDatabase*>(&to);
            if (pg != nullptr && (table == "Daten" || table == "Users")) {
                const std::string key = table == "Daten" ? "IDNo" : "UserID";
                pg->QueryInt("SELECT setval(pg_get_serial_sequence(?1, ?2), coalesce(max(" +
                                 QuoteIdentifier(key) + "), 0) + 1, false) FROM " +
                                 QuoteIdentifier(table),
                             {Value(QuoteIdentifier(table)), Value(key)});
            }
            // Verify before the commit: the same count and the same rows in the same order.
            if (to.QueryInt("SELECT count(*) FROM " + QuoteIdentifier(table)) != n ||
                Checksums(from, table) != Checksums(to, table))
                throw EngineError(kErrMisuse, "Die Kopie der Tabelle " + Quote(table) +
                                                  " stimmt nicht mit dem Original überein; "
                                                  "es wurde nichts gespeichert.");
            ++result.tables;
            result.rows += n;
        }
        to.CommitTransaction();
    } catch (...) {
        if (to.InTransaction()) to.RollbackTransaction();
        throw;
    }
    return result;
}

}  // namespace qv
