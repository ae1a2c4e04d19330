/*
 * Creates an address book in an empty server schema, checks books for missing or differing parts,
 * and copies a whole book from one database to another. The checks gather German messages in a
 * list and go on where they can, while creating and copying throw and roll back the target's
 * transaction. Copying lists the source tables first, then for each one fills the target and
 * compares row checksums read back from it before the single commit at the end. All row checksums
 * share one start value and one way of mixing, which is what makes those from two databases
 * comparable.
 */
#include "storage/server/ServerBook.h"

#include <libpq-fe.h>

#include "storage/BookSchema.h"
#include "storage/GeneralCollation.h"
#include "storage/RowReader.h"
#include "storage/server/ServerRoles.h"

namespace qv {

namespace {

// Each row's hash begins here, in RowChecksum, Checksums and CopyBook alike. If one of them began
// elsewhere, equal rows would no longer compare equal.
constexpr std::uint64_t kChecksumStart = 1469598103934665603ULL;

// Continues the hash h over the bytes in order, so the same bytes in another order give another
// result. The unsigned char matters: a signed byte above 127 would be sign-extended and flip the
// upper bits of h as well. The multiplication is meant to wrap at 64 bits.
void Mix(std::uint64_t& h, const std::string& bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;  // FNV-1a
    }
}

// The kind letter keeps null, the number 5 and the text "5" apart even where their texts agree.
// The closing zero byte marks where a field ends: "ab", "c" is mixed as Tab0Tc0 and "a", "bc" as
// Ta0Tbc0, with 0 standing for that byte.
void MixValue(std::uint64_t& h, const Value& v) {
    Mix(h, v.IsNull() ? std::string("N") : (v.IsInt() ? "I" : "T"));
    Mix(h, v.ToText());
    // Built with a length, because the literal "\0" would become an empty string and mix in
    // nothing.
    Mix(h, std::string(1, '\0'));
}

// The tables a book holds: Daten, Users, and the result table of every user.
std::vector<std::string> BookTables(Database& db) {
    // CopyBook works through the tables in the order of this list.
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

// The checksum of every row in row-id order, read in one statement.
std::vector<std::uint64_t> Checksums(Database& db, const std::string& table) {
    std::vector<std::uint64_t> sums;
    auto c = db.OpenTable(table);
    auto rows = c->ReadAll(c->Columns());
    while (rows->Next()) {
        // The hash starts anew for each row, so the list has one entry per row. Comparing two
        // lists therefore notices swapped, missing and extra rows, not only changed values.
        std::uint64_t h = kChecksumStart;
        for (int i = 0; i < rows->ColumnCount(); ++i) MixValue(h, rows->Field(i));
        sums.push_back(h);
    }
    return sums;
}

}  // namespace

// Mixes the fields of the cursor's current row in column order, just as Checksums does for a whole
// table. Sums are comparable only between tables with the same column order.
std::uint64_t RowChecksum(TableCursor& cursor) {
    std::uint64_t h = kChecksumStart;
    for (size_t i = 0; i < cursor.Columns().size(); ++i)
        MixValue(h, cursor.GetField(static_cast<int>(i)));
    return h;
}

// Connects, refuses a schema that already has tables, and makes the tables in one transaction, so
// that a failure leaves no half-made book. The caller owns the returned connection. Only tables
// are appended here; the "admin" row that CheckBook looks for has to be put in separately, for
// instance by CopyBook.
std::unique_ptr<PgDatabase> CreateServerBook(const ServerLink& link) {
    auto db = PgDatabase::Connect(link, true);
    // Tested before the transaction begins, so this error has nothing to roll back.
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

// Compares the tables with their specs, then looks for the result table of each user and for the
// user "admin". Differences are returned as messages, and an empty list means none was found.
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
            // The names below are compared by position, and with fewer columns than the spec the
            // loop would read past the end of Columns().
            return;
        }
        // Order counts: two swapped fields give two messages, though both names exist. Positions
        // in the messages start at 1.
        for (size_t i = 0; i < spec.fields.size(); ++i)
            if (c->Columns()[i] != spec.fields[i].name)
                problems.push_back("Feld " + std::to_string(i + 1) + " der Tabelle " +
                                   Quote(spec.name) + " heißt " + Quote(c->Columns()[i]) +
                                   " statt " + Quote(spec.fields[i].name) + ".");
        for (const auto& ix : spec.indexes) {
            // Selecting the index is the test for it; an EngineError of whatever kind is told as a
            // missing index.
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
    // Without this table there are no users to walk, and expect has already reported it.
    if (!db.HasTable(kTableUsers)) return problems;
    // Walked in row order: the name index may be among the missing.
    auto users = db.OpenTable(kTableUsers);
    bool admin = false;
    // With no rows the walk is skipped and admin stays false, so the missing "admin" is still
    // reported.
    if (users->RecordCount() > 0) {
        for (users->MoveFirst(); users->HasCurrent(); users->MoveNext()) {
            const std::string name = users->GetField("Name").ToText();
            admin = admin || SameName(name, "admin");
            if (!db.HasTable(ResultTableName(name)))
                problems.push_back("Die Ergebnistabelle des Benutzers " + Quote(name) + " fehlt.");
        }
    }
    if (!admin) problems.push_back("Der Benutzer \"admin\" fehlt.");
    return problems;
}

namespace {

// Each row of a catalog query, its columns as text.
std::vector<std::vector<std::string>> Rows(PgDatabase& db, const std::string& sql,
                                           const std::vector<Value>& params = {}) {
    // Exec goes through Run, so it throws on a failed statement. The values are copied into
    // strings because r frees the libpq result on return. PQgetvalue gives an empty string for
    // NULL, so a query that must tell the two apart has to do so in its SQL.
    PgDatabase::Result r = db.Exec(sql, params);
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        rows.emplace_back();
        for (int k = 0; k < PQnfields(r.get()); ++k)
            rows.back().emplace_back(PQgetvalue(r.get(), i, k));
    }
    return rows;
}

// Starts a message with article and kind, including the space before the name. Kinds other than
// "S" and "i" count as tables, which covers both the plain "r" and the partitioned "p".
const char* KindName(const std::string& relkind) {
    return relkind == "S" ? "Die Sequenz " : relkind == "i" ? "Der Index " : "Die Tabelle ";
}

}  // namespace

// Checks what CheckBook can't see through the general Database interface: collation, functions,
// column types, owners and rights, all read from the PostgreSQL catalogs. Except for the checks
// left to CheckGuardedRights, the queries look only at the current schema.
std::vector<std::string> CheckServerObjects(PgDatabase& db) {
    std::vector<std::string> problems;
    // Already opens the WHERE clause, so whatever follows it must go on with AND. Its alias n also
    // serves the owner comparisons below.
    const std::string inSchema =
        " JOIN pg_namespace n ON n.oid = {ns} WHERE n.nspname = current_schema() ";
    // Fills in the catalog's own schema column: where("c.relnamespace") joins on n.oid =
    // c.relnamespace. The name goes into the SQL as it is, so pass constants only.
    const auto where = [&](const char* column) {
        std::string w = inSchema;
        w.replace(w.find("{ns}"), 4, column);
        return w;
    };
    // What the searches and the sort order need.
    if (Rows(db, "SELECT 1 FROM pg_collation c" + where("c.collnamespace") +
                     "AND c.collname = 'general'")
            .empty())
        problems.push_back("Die Sortierfolge \"general\" fehlt.");
    // Written just as oidvectortypes prints the arguments, with a comma and a space between them.
    // For "qv_match(text, text)" open is 8, the name is the first 8 characters and the arguments
    // are the 10 from position 9, "text, text".
    for (const char* function : {"qv_pattern_regex(text)", "qv_match(text, text)"}) {
        const std::string name(function);
        const auto open = name.find('(');
        if (Rows(db,
                 "SELECT 1 FROM pg_proc p" + where("p.pronamespace") +
                     "AND p.proname = $1 AND oidvectortypes(p.proargtypes) = $2",
                 {name.substr(0, open), name.substr(open + 1, name.size() - open - 2)})
                .empty())
            problems.push_back("Die Funktion " + Quote(name) + " fehlt.");
    }
    // The columns' types and the text columns' collation.
    for (const TableSpec& spec : {DatenSpec(), UsersSpec()}) {
        for (const FieldSpec& f : spec.fields) {
            // The LEFT JOIN keeps columns without a collation, such as integers, which then show
            // an empty name. Dropped columns stay in pg_attribute and have to be excluded.
            const auto found = Rows(
                db,
                "SELECT format_type(a.atttypid, a.atttypmod), coalesce(co.collname, '') FROM "
                "pg_attribute a JOIN pg_class c ON c.oid = a.attrelid LEFT JOIN pg_collation co "
                "ON co.oid = a.attcollation" +
                    where("c.relnamespace") +
                    "AND c.relname = $1 AND a.attname = $2 AND NOT a.attisdropped",
                {spec.name, f.name});
            if (found.empty()) continue;  // told with the table's fields
            // These are the spellings format_type uses, so "smallint" and not "int2". A column of
            // type varchar(50) comes back as "character varying(50)" and is reported.
            const std::string expected = f.type == FieldType::Text    ? "text"
                                         : f.type == FieldType::UInt8 ? "smallint"
                                                                      : "integer";
            if (found[0][0] != expected)
                problems.push_back("Das Feld " + Quote(f.name) + " der Tabelle " +
                                   Quote(spec.name) + " hat den Typ " + Quote(found[0][0]) +
                                   " statt " + Quote(expected) + ".");
            else if (f.type == FieldType::Text && found[0][1] != "general")
                problems.push_back("Das Feld " + Quote(f.name) + " der Tabelle " +
                                   Quote(spec.name) + " hat die Sortierfolge " +
                                   Quote(found[0][1]) + " statt \"general\".");
        }
    }
    // One owner for everything in the schema: the schema's (sequences and indexes follow their
    // tables).
    const auto owner = Rows(db,
                            "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname "
                            "= current_schema()");
    // No row comes back when the search path leads to no existing schema; there is then no owner
    // to compare with.
    if (owner.empty()) return problems;
    const std::string schemaOwner = owner[0][0];
    for (const auto& r : Rows(db,
                              "SELECT c.relname, c.relkind::text, pg_get_userbyid(c.relowner) FROM "
                              "pg_class c" +
                                  where("c.relnamespace") +
                                  "AND c.relkind IN ('r', 'p') AND c.relowner <> n.nspowner "
                                  "ORDER BY 1"))
        problems.push_back(KindName(r[1]) + Quote(r[0]) + " gehört der Rolle " + Quote(r[2]) +
                           " statt " + Quote(schemaOwner) + ".");
    // Covers every function in the schema, not just the two looked up above.
    for (const auto& r :
         Rows(db, "SELECT p.proname::text, pg_get_userbyid(p.proowner) FROM pg_proc p" +
                      where("p.pronamespace") + "AND p.proowner <> n.nspowner ORDER BY 1"))
        problems.push_back("Die Funktion " + Quote(r[0]) + " gehört der Rolle " + Quote(r[1]) +
                           " statt " + Quote(schemaOwner) + ".");
    for (const auto& r :
         Rows(db, "SELECT c.collname::text, pg_get_userbyid(c.collowner) FROM pg_collation c" +
                      where("c.collnamespace") + "AND c.collowner <> n.nspowner ORDER BY 1"))
        problems.push_back("Die Sortierfolge " + Quote(r[0]) + " gehört der Rolle " + Quote(r[1]) +
                           " statt " + Quote(schemaOwner) + ".");
    // A book whose users sign in to the server has its table of rights; any other grants
    // nothing to anyone but the owner.
    const bool guarded = IsGuardedBook(db);
    // The same flag is bound as $1 in the two grant queries below. There NOT $1 empties them for a
    // guarded book, whose grants are left to CheckGuardedRights.
    if (guarded)
        for (std::string& p : CheckGuardedRights(db)) problems.push_back(std::move(p));
    // Rights granted to anyone but the owner, and rights the owner lacks.
    const std::string grantee =
        "CASE WHEN g.grantee = 0 THEN 'PUBLIC' ELSE '\"' || pg_get_userbyid(g.grantee) || '\"' END";
    // Gives one message per object and role, with the rights joined, such as "INSERT, SELECT".
    // Grantee 0 is PUBLIC and has no role name. The SQL already quotes the role, so r[2] is used
    // without Quote.
    for (const auto& r : Rows(db,
                              "SELECT c.relname, c.relkind::text, " + grantee +
                                  ", string_agg(g.privilege_type, ', ' ORDER BY "
                                  "g.privilege_type) FROM pg_class c CROSS JOIN LATERAL "
                                  "aclexplode(c.relacl) g" +
                                  where("c.relnamespace") +
                                  "AND c.relkind IN ('r', 'p', 'S') AND g.grantee <> c.relowner "
                                  "AND NOT $1 GROUP BY 1, 2, 3 ORDER BY 1, 3",
                              {Value(guarded)}))
        problems.push_back(KindName(r[1]) + Quote(r[0]) + " ist zusätzlich für " + r[2] +
                           " freigegeben (" + r[3] + ").");
    // An owner's rights can be revoked too. One of the four missing is enough for a message, and
    // guarded books are checked as well.
    for (const auto& r : Rows(db, "SELECT c.relname FROM pg_class c" + where("c.relnamespace") +
                                      "AND c.relkind IN ('r', 'p') AND NOT (has_table_privilege("
                                      "c.relowner, c.oid, 'SELECT') AND has_table_privilege("
                                      "c.relowner, c.oid, 'INSERT') AND has_table_privilege("
                                      "c.relowner, c.oid, 'UPDATE') AND has_table_privilege("
                                      "c.relowner, c.oid, 'DELETE')) ORDER BY 1"))
        problems.push_back("Dem Besitzer fehlen Rechte an der Tabelle " + Quote(r[0]) +
                           " (Lesen, Einfügen, Ändern oder Löschen).");
    for (const auto& r : Rows(db,
                              "SELECT " + grantee +
                                  ", string_agg(g.privilege_type, ', ' ORDER BY "
                                  "g.privilege_type) FROM pg_namespace n CROSS JOIN LATERAL "
                                  "aclexplode(n.nspacl) g WHERE n.nspname = current_schema() "
                                  "AND g.grantee <> n.nspowner AND NOT $1 GROUP BY 1 "
                                  "ORDER BY 1",
                              {Value(guarded)}))
        problems.push_back("Das Schema ist zusätzlich für " + r[0] + " freigegeben (" + r[1] +
                           ").");
    return problems;
}

// Copies all tables in one transaction on the target, which must not have one open already. The
// target needs its own empty "Daten" and "Users"; missing result tables are made on the way. The
// progress function may be empty.
CopyResult CopyBook(Database& from, Database& to,
                    const std::function<void(const std::string&, std::int64_t)>& progress) {
    CopyResult result;
    const std::vector<std::string> tables = BookTables(from);
    // Null when the target is not a server; the rows then go in by single INSERT statements
    // instead of COPY.
    auto* server = dynamic_cast<PgDatabase*>(&to);
    to.BeginTransaction();
    try {
        for (const std::string& table : tables) {
            if (!to.HasTable(table)) {
                // Cuts the five-character ending off the table name to get the user back, so it
                // must stay in step with ResultTableName. "Daten" and "Users" are five characters
                // long themselves and would give an empty user, which is why the target must
                // already have them.
                const std::string user = table.substr(0, table.size() - 5);
                to.AppendTable(ResultTableSpec(user));
            }
            // Rows already there would spoil the count and the checksums compared at the end.
            if (to.QueryInt("SELECT count(*) FROM " + QuoteIdentifier(table)) != 0)
                throw EngineError(kErrMisuse,
                                  "Die Tabelle " + Quote(table) + " des Ziels ist nicht leer.");
            auto src = from.OpenTable(table);
            const auto& columns = src->Columns();
            std::string names, marks;
            // For two columns, names becomes both quoted names with a comma between them and marks
            // becomes "?1, ?2".
            for (size_t i = 0; i < columns.size(); ++i) {
                names += (i ? ", " : "") + QuoteIdentifier(columns[i]);
                marks += (i ? ", ?" : "?") + std::to_string(i + 1);
            }
            const std::string quoted = QuoteIdentifier(table);
            const std::string insert =
                "INSERT INTO " + quoted + " (" + names + ") VALUES (" + marks + ")";
            // One statement reads the rows in row-id order; a server takes them in one COPY.
            auto rows = src->ReadAll(columns);
            std::int64_t n = 0;
            std::vector<Value> row(columns.size());
            // The original's checksums are taken from the rows as they are copied, so that the
            // source is read once.
            std::vector<std::uint64_t> sums;
            while (rows->Next()) {
                std::uint64_t h = kChecksumStart;
                for (size_t i = 0; i < columns.size(); ++i) {
                    row[i] = rows->Field(static_cast<int>(i));
                    // Hashed before the row is handed on, since QueueRow takes it by non-const
                    // reference.
                    MixValue(h, row[i]);
                }
                sums.push_back(h);
                // QueueRow only buffers and sends in pieces, so a server error over one row may
                // surface at a later row or at the next statement. The names must be quoted
                // already, because the COPY statement takes them as given.
                if (server != nullptr)
                    server->QueueRow(quoted, names, row);
                else
                    to.ExecuteSql(insert, row);
                // The increment comes first so that rows are counted even without a progress
                // function. With 25000 rows it is called at 10000 and 20000, and the call after
                // the loop reports 25000.
                if (++n % 10000 == 0 && progress) progress(table, n);
            }
            if (progress) progress(table, n);
            // Numbers given by the server go on after the copied ones.
            if (server != nullptr && (table == "Daten" || table == "Users")) {
                const std::string key = table == "Daten" ? "IDNo" : "UserID";
                // With false, setval makes the given number itself the next one: a highest key of
                // 41 gives 42, an empty table gives 1. pg_get_serial_sequence reads its first
                // argument as an identifier and would fold "Daten" to lower case without quotes,
                // but takes the column name literally.
                server->QueryInt("SELECT setval(pg_get_serial_sequence(?1, ?2), coalesce(max(" +
                                     QuoteIdentifier(key) + "), 0) + 1, false) FROM " +
                                     QuoteIdentifier(table),
                                 {Value(QuoteIdentifier(table)), Value(key)});
            }
            // Verify before the commit: the same count and the same rows in the same order.
            if (to.QueryInt("SELECT count(*) FROM " + QuoteIdentifier(table)) != n ||
                sums != Checksums(to, table))
                throw EngineError(kErrMisuse, "Die Kopie der Tabelle " + Quote(table) +
                                                  " stimmt nicht mit dem Original überein; "
                                                  "es wurde nichts gespeichert.");
            // Reached only once count and checksums agree. The totals hold for the target only
            // after the commit below.
            ++result.tables;
            result.rows += n;
        }
        to.CommitTransaction();
    } catch (...) {
        // The transaction may already be over, for instance after a failed commit. Rolling back
        // only an open one lets the first error reach the caller.
        if (to.InTransaction()) to.RollbackTransaction();
        throw;
    }
    return result;
}

}  // namespace qv
