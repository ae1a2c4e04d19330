#include "storage/server/ServerMaintenance.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>

#include "storage/BookSchema.h"

namespace qv {

namespace {

std::int64_t Number(const PgDatabase::Result& r, int column = 0) {
    return PQntuples(r.get()) > 0 ? std::strtoll(PQgetvalue(r.get(), 0, column), nullptr, 10) : 0;
}

}  // namespace

ReorderResult ReorderAddresses(PgDatabase& db) {
    const auto start = std::chrono::steady_clock::now();
    const std::string table = db.ResolveTable(kTableDaten);
    if (table.empty()) throw EngineError(kErrGeneric, TableMissing(kTableDaten));
    const std::string qualified = QuoteIdentifier(db.Schema()) + "." + QuoteIdentifier(table);
    // The index the address cursor walks: the one named IZuname, on the surname first.
    PgDatabase::Result index = db.Exec(
        "SELECT i.relname, pg_has_role(current_user, c.relowner, 'USAGE')::int "
        "FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
        "JOIN pg_class c ON c.oid = x.indrelid "
        "JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = x.indkey[0] "
        "WHERE x.indrelid = $1::regclass AND lower(i.relname) = lower($2) "
        "AND a.attname = 'Zuname'",
        {Value(qualified), Value(std::string(kIndexZuname))}, table);
    if (PQntuples(index.get()) == 0)
        throw EngineError(kErrServerSchema,
                          "Der Index " + Quote(kIndexZuname) +
                              " der Adressen fehlt auf dem "
                              "Server. Bitte prüfen Sie das Buch mit \"quorvane-server pruefen\".");
    const std::string indexName = PQgetvalue(index.get(), 0, 0);
    if (Number(index, 1) == 0)
        throw EngineError(kErrAuth,
                          "Nur der Besitzer der Tabelle " + Quote(table) +
                              " (oder ein Verwalter, der für ihn handeln darf) kann die Adressen "
                              "neu ordnen. Bitte melden Sie sich am Server als Verwalter der "
                              "Datenbank oder des Buchs an.");
    ReorderResult result;
    result.fillPercent = kAddressFillPercent;
    db.BeginTransaction();
    try {
        // Users' commands wait a moment for the lock; this one may wait for them a little
        // longer before it gives up.
        db.Exec("SET LOCAL lock_timeout = '10s'", {});
        db.Exec("ALTER TABLE " + qualified +
                    " SET (fillfactor = " + std::to_string(kAddressFillPercent) + ")",
                {}, table);
        db.Exec("CLUSTER " + qualified + " USING " + QuoteIdentifier(indexName), {}, table);
        result.addresses = Number(db.Exec("SELECT count(*) FROM " + qualified, {}, table));
        result.pages = Number(db.Exec("SELECT relpages FROM pg_class WHERE oid = $1::regclass",
                                      {Value(qualified)}, table));
        db.CommitTransaction();
    } catch (...) {
        if (db.InTransaction()) {
            try {
                db.RollbackTransaction();
            } catch (const EngineError&) {
                // The connection is gone: the server has dropped the transaction already.
            }
        }
        throw;
    }
    // Outside the transaction (VACUUM refuses one): the statistics, and the map of pages that
    // everyone may see, which lets counting the addresses read the smallest index alone.
    db.Exec("VACUUM (ANALYZE) " + qualified, {}, table);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace qv
