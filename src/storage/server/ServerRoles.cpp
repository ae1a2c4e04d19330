/*
 * Sets up, converts, restores and removes server books whose users sign in to PostgreSQL with
 * roles of their own. Role names are built from database, schema and user name, once here and once
 * in the SQL functions, and both must agree. A NOLOGIN role owns the schema and its objects; four
 * group roles carry the rights of the levels, and each user's login role belongs to the group of
 * his level. The administrator joins the owner role for the length of a job. Users change accounts
 * through functions that run as the owner and check the caller themselves.
 */
#include "storage/server/ServerRoles.h"

#include <libpq-fe.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "storage/BookSchema.h"
#include "storage/server/ServerBook.h"

namespace qv {

namespace {

// The position is the level, 0 to 3. The same names stand in the same order in qv_group and in the
// queries of ServerRightsCheck.cpp, and a change must reach them all. SQL arrays count from 1,
// hence the "+ 1" there: level 2 takes item 3, "normalbenutzer".
const char* const kLevelGroups[] = {"administrator", "superbenutzer", "normalbenutzer", "gast"};

// The functions of a guarded book. They are made with the book's schema as search path
// (SET search_path FROM CURRENT), so that nothing a caller puts on his own path is used;
// every name and text they put into a statement goes through format's %I or %L. The four
// that users call run as the owner (SECURITY DEFINER) and check the caller's level
// themselves: session_user is the book user who signed in, whatever role he set since.
const char* const kFunctions[] = {
    R"SQL(CREATE FUNCTION qv_role_prefix() RETURNS text LANGUAGE sql STABLE
SET search_path FROM CURRENT AS $f$ SELECT current_database() || '/' || current_schema() $f$)SQL",
    R"SQL(CREATE FUNCTION qv_role_of(p_name text) RETURNS text LANGUAGE sql STABLE
SET search_path FROM CURRENT
AS $f$ SELECT (qv_role_prefix() || '/' || lower(p_name COLLATE "und-x-icu")) COLLATE "C" $f$)SQL",
    R"SQL(CREATE FUNCTION qv_group(p_level integer) RETURNS text LANGUAGE sql STABLE
SET search_path FROM CURRENT AS $f$ SELECT qv_role_prefix() || ':' ||
(ARRAY['administrator', 'superbenutzer', 'normalbenutzer', 'gast'])[p_level + 1] $f$)SQL",
    R"SQL(CREATE FUNCTION qv_caller_level() RETURNS integer LANGUAGE plpgsql STABLE
SET search_path FROM CURRENT AS $f$
DECLARE
  lvl integer;
BEGIN
  SELECT u."Level" INTO lvl FROM "Users" u WHERE qv_role_of(u."Name") = session_user::text COLLATE "C";
  IF lvl IS NULL THEN
    RAISE EXCEPTION 'Die Anmeldung % gehört zu keinem Benutzer dieses Adreßbuchs.',
      session_user USING ERRCODE = '42501';
  END IF;
  RETURN lvl;
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_require_secret(p_secret text) RETURNS void LANGUAGE plpgsql
IMMUTABLE SET search_path FROM CURRENT AS $f$
BEGIN
  IF p_secret IS NULL OR p_secret !~ '^SCRAM-SHA-256\$' THEN
    RAISE EXCEPTION 'Das Kennwort muß verschlüsselt (SCRAM-SHA-256) übergeben werden.'
      USING ERRCODE = '22023';
  END IF;
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_grant_sequence(p_table text, p_role text) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT AS $f$
DECLARE
  seq record;
BEGIN
  FOR seq IN SELECT sn.nspname, sc.relname FROM pg_depend d
      JOIN pg_class sc ON sc.oid = d.objid JOIN pg_namespace sn ON sn.oid = sc.relnamespace
      WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass
        AND d.refobjid = format('%I', p_table)::regclass AND sc.relkind = 'S' LOOP
    EXECUTE format('GRANT USAGE, SELECT ON SEQUENCE %I.%I TO %I', seq.nspname, seq.relname,
                   p_role);
  END LOOP;
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_make_user(p_name text, p_secret text, p_level integer,
  p_new boolean) RETURNS void LANGUAGE plpgsql SET search_path FROM CURRENT AS $f$
DECLARE
  r text := qv_role_of(p_name);
  t text := p_name || 'Suche';
BEGIN
  PERFORM qv_require_secret(p_secret);
  IF p_new THEN
    INSERT INTO "Users" ("Name", "Password", "Level") VALUES (p_name, '', p_level);
  END IF;
  IF octet_length(r) > 63 THEN
    RAISE EXCEPTION 'Der Benutzername % ist für die Anmeldung an diesem Server-Adreßbuch zu lang.',
      p_name USING ERRCODE = '22001';
  END IF;
  EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', r, p_secret, qv_group(p_level));
  IF to_regclass(format('%I', t)) IS NULL THEN
    EXECUTE format('CREATE TABLE %I (LIKE %I INCLUDING ALL)', t, 'adminSuche');
  END IF;
  EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE, TRUNCATE ON TABLE %I TO %I', t, r);
  PERFORM qv_grant_sequence(t, r);
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_target(p_name text, p_me integer, p_refusal text) RETURNS "Users"
LANGUAGE plpgsql SET search_path FROM CURRENT AS $f$
DECLARE
  target "Users";
BEGIN
  SELECT * INTO target FROM "Users" WHERE "Name" = p_name;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Benutzer: % existiert nicht!', p_name USING ERRCODE = 'P0002';
  END IF;
  IF target."Level" <= p_me THEN
    RAISE EXCEPTION USING MESSAGE = replace(p_refusal, '%', p_name), ERRCODE = '42501';
  END IF;
  RETURN target;
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_new_user(p_name text, p_secret text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$
BEGIN
  IF qv_caller_level() > 2 THEN
    RAISE EXCEPTION 'Sie sind nicht berechtigt, Benutzer anzulegen.' USING ERRCODE = '42501';
  END IF;
  PERFORM qv_make_user(p_name, p_secret, 3, true);
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_delete_user(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$
DECLARE
  me integer := qv_caller_level();
  target "Users";
BEGIN
  IF me > 2 THEN
    RAISE EXCEPTION 'Sie sind nicht berechtigt, Benutzer zu löschen.' USING ERRCODE = '42501';
  END IF;
  target := qv_target(p_name, me, 'Sie sind nicht berechtigt, den Benutzer: % zu löschen!');
  DELETE FROM "Users" WHERE "UserID" = target."UserID";
  EXECUTE format('DROP TABLE IF EXISTS %I', target."Name" || 'Suche');
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = qv_role_of(target."Name") COLLATE "C") THEN
    EXECUTE format('DROP ROLE %I', qv_role_of(target."Name"));
  END IF;
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_set_level(p_name text, p_level integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$
DECLARE
  me integer := qv_caller_level();
  target "Users";
BEGIN
  IF me > 1 THEN
    RAISE EXCEPTION 'Sie sind nicht berechtigt, Rechte zu ändern.' USING ERRCODE = '42501';
  END IF;
  target := qv_target(p_name, me,
    'Sie haben die gleichen oder weniger Rechte als Benutzer: %, deshalb können Sie seine Rechte nicht ändern!');
  IF p_level IS NULL OR p_level <= me OR p_level > 3 THEN
    RAISE EXCEPTION 'Diese Rechte dürfen Sie nicht vergeben.' USING ERRCODE = '42501';
  END IF;
  UPDATE "Users" SET "Level" = p_level WHERE "UserID" = target."UserID";
  EXECUTE format('REVOKE %I FROM %I', qv_group(target."Level"), qv_role_of(target."Name"));
  EXECUTE format('GRANT %I TO %I', qv_group(p_level), qv_role_of(target."Name"));
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_set_password(p_secret text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$
BEGIN
  PERFORM qv_caller_level();
  PERFORM qv_require_secret(p_secret);
  EXECUTE format('ALTER ROLE %I PASSWORD %L', session_user, p_secret);
END
$f$)SQL",
};

// The server keeps the passwords: the column stays for the program's cursor, always empty.
const char* const kNoPassword = R"SQL(ALTER TABLE "Users" ADD CONSTRAINT qv_no_password
CHECK ("Password" IS NULL OR "Password" = ''))SQL";

// Who may do what (made again unchanged when given twice): every level reads the addresses and the
// user list (its password column is always empty: the server keeps the passwords), levels 0 to 2
// write addresses and create and delete users, levels 0 and 1 change rights; each user changes only
// his own password. Nobody but the owner may change the schema.
const char* const kGrants = R"SQL(DO $d$
DECLARE
  g text;
BEGIN
  EXECUTE format('REVOKE ALL ON SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %I FROM PUBLIC', current_schema());
  REVOKE ALL ON FUNCTION qv_role_prefix(), qv_role_of(text), qv_group(integer),
    qv_caller_level(), qv_require_secret(text), qv_grant_sequence(text, text),
    qv_make_user(text, text, integer, boolean), qv_target(text, integer, text), qv_new_user(text, text), qv_delete_user(text),
    qv_set_level(text, integer), qv_set_password(text) FROM PUBLIC;
  -- Nothing else in the schema either (a function put back from a backup, say); the search's
  -- own two stay everybody's.
  EXECUTE format('REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %I FROM PUBLIC', current_schema());
  GRANT EXECUTE ON FUNCTION qv_match(text, text), qv_pattern_regex(text) TO PUBLIC;
  FOR lvl IN 0..3 LOOP
    g := qv_group(lvl);
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), g);
    EXECUTE format('GRANT SELECT ON TABLE %I TO %I', 'Daten', g);
    EXECUTE format('GRANT SELECT (%I, %I, %I, %I) ON TABLE %I TO %I', 'UserID', 'Name',
                   'Password', 'Level', 'Users', g);
    EXECUTE format('GRANT EXECUTE ON FUNCTION qv_set_password(text) TO %I', g);
    IF lvl <= 2 THEN
      EXECUTE format('GRANT INSERT, UPDATE, DELETE ON TABLE %I TO %I', 'Daten', g);
      PERFORM qv_grant_sequence('Daten', g);
      EXECUTE format('GRANT EXECUTE ON FUNCTION qv_new_user(text, text), qv_delete_user(text) '
                     'TO %I', g);
    END IF;
    IF lvl <= 1 THEN
      EXECUTE format('GRANT EXECUTE ON FUNCTION qv_set_level(text, integer) TO %I', g);
    END IF;
  END LOOP;
END
$d$)SQL";

// The CardDAV sync's tables: the levels that write addresses sync, a guest does not (the menu
// is off for him, and the tables are no business of his).
const char* const kCardDavGrants = R"SQL(DO $d$
BEGIN
  FOR lvl IN 0..2 LOOP
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON TABLE %I, %I TO %I', 'CardDav',
                   'CardDavKarten', qv_group(lvl));
    PERFORM qv_grant_sequence('CardDav', qv_group(lvl));
    PERFORM qv_grant_sequence('CardDavKarten', qv_group(lvl));
  END LOOP;
END
$d$)SQL";

// The first column of the first row as text. No row and an SQL NULL both come back as an empty
// text, because PQgetvalue gives "" for NULL; callers below rely on that.
std::string FirstValue(PgDatabase& db, const std::string& sql, const std::vector<Value>& params) {
    PgDatabase::Result r = db.Exec(sql, params);
    return PQntuples(r.get()) > 0 ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
}

// Counts bytes, not letters. PostgreSQL cuts a longer identifier with no more than a notice, so
// two long user names could end up as one role.
bool FitsRoleName(const std::string& name) { return name.size() <= kMaxRoleName; }

// GRANT and REVOKE on the database rewrite its one catalog row: two books set up or removed
// at the same moment fail with "tuple concurrently updated". A lock held until the end of the
// transaction takes them in turn.
void SerializeDatabaseGrants(PgDatabase& db) {
    // The lock belongs to the transaction and goes with its commit or rollback, so the caller must
    // have one open; without one it would be gone after this statement. The text is hashed to the
    // lock's key and must stay the same for all who take part.
    db.Exec("SELECT pg_advisory_xact_lock(hashtextextended('quorvane: database grants', 0))", {});
}

// The owner and the level groups of a new guarded book; the running role becomes a member of
// the owner for the setup.
void MakeRoles(PgDatabase& db, const BookRoles& roles, const std::string& database) {
    // Taken before the first role is made, although only the GRANT CONNECT at the end touches the
    // database's row. Taking it again later in the same transaction does not block.
    SerializeDatabaseGrants(db);
    const std::string owner = QuoteIdentifier(roles.owner);
    // CREATEROLE is for the functions that run as this role: they create, alter and drop the
    // users' login roles. NOLOGIN keeps anyone from signing in as the owner, and IsGuardedBook
    // recognizes a guarded book by it.
    db.Exec("CREATE ROLE " + owner + " NOLOGIN CREATEROLE", {});
    std::string groups;
    for (const std::string& g : roles.groups) {
        db.Exec("CREATE ROLE " + QuoteIdentifier(g) + " NOLOGIN", {});
        groups += (groups.empty() ? "" : ", ") + QuoteIdentifier(g);
    }
    // Without the membership the running role could neither hand the schema over to the owner nor
    // act as it. Whoever calls MakeRoles has to revoke it when the work is done.
    db.Exec("GRANT " + owner + " TO CURRENT_USER", {});
    // Users get their right to connect through their group, so a new sign-in needs no grant on the
    // database of its own.
    db.Exec("GRANT CONNECT ON DATABASE " + QuoteIdentifier(database) + " TO " + groups, {});
}

// A schema's new owner needs CREATE on the database at that moment, not afterwards.
void HandSchemaTo(PgDatabase& db, const std::string& schema, const std::string& database,
                  const std::string& owner) {
    // The grant and the revoke below belong in one transaction with the change of owner: if that
    // fails, the rollback takes the CREATE right away again.
    SerializeDatabaseGrants(db);
    const std::string base = QuoteIdentifier(database), to = QuoteIdentifier(owner);
    db.Exec("GRANT CREATE ON DATABASE " + base + " TO " + to, {});
    db.Exec("ALTER SCHEMA " + QuoteIdentifier(schema) + " OWNER TO " + to, {});
    db.Exec("REVOKE CREATE ON DATABASE " + base + " FROM " + to, {});
}

}  // namespace

// Must fold exactly as lower(... COLLATE "und-x-icu") does in qv_role_of, or the program and the
// server would look for different roles. The root locale keeps the result free of the computer's
// language: a Turkish one would turn "I" into a dotless letter.
std::string FoldUserName(const std::string& name) {
    std::string out;
    icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Joins the owner's name and the folded user name: for the database "adr" and the schema "buch",
// "Anna" and "ANNA" both give "adr/buch/anna". The length is checked after folding, since that can
// change the number of bytes. Some callers use it for this check alone and drop the result.
std::string BookRoles::User(const std::string& userName) const {
    const std::string role = owner + "/" + FoldUserName(userName);
    if (!FitsRoleName(role))
        throw EngineError(kErrOutOfRange,
                          "Der Benutzername " + Quote(userName) +
                              " ist für die Anmeldung an diesem Server-Adreßbuch zu lang "
                              "(der Server erlaubt " +
                              std::to_string(kMaxRoleName - owner.size() - 1) +
                              " Bytes für den Namen).");
    return role;
}

// Refuses the two separators in either name, because the parts could not be told apart otherwise:
// database "a/b" with schema "c" and database "a" with schema "b/c" would both give the owner
// "a/b/c". Nothing is asked of the server here.
BookRoles RolesOf(const std::string& database, const std::string& schema) {
    for (const std::string* name : {&database, &schema})
        if (name->empty() || name->find_first_of("/:") != std::string::npos)
            throw EngineError(kErrMisuse,
                              "Der Name " + Quote(*name) +
                                  " der Datenbank oder des Schemas taugt nicht für ein "
                                  "Server-Adreßbuch mit eigenen Anmeldungen: er darf weder leer "
                                  "sein noch \"/\" oder \":\" enthalten.");
    BookRoles roles;
    roles.owner = database + "/" + schema;
    for (int level = 0; level < 4; ++level)
        roles.groups[static_cast<size_t>(level)] =
            roles.owner + ":" + kLevelGroups[static_cast<size_t>(level)];
    // Room at least for a user name of 14 plain letters; a longer one is refused by User.
    if (!FitsRoleName(roles.owner + "/" + std::string(14, 'x')))
        throw EngineError(kErrMisuse, "Die Namen der Datenbank " + Quote(database) +
                                          " und des Schemas " + Quote(schema) +
                                          " sind zusammen zu lang für die Anmeldenamen des "
                                          "Servers (höchstens " +
                                          std::to_string(kMaxRoleName - 14 - 2) + " Bytes).");
    // The check above covers the groups too: the longest ending, ":normalbenutzer", has 15 bytes,
    // as many as "/" and 14 letters.
    return roles;
}

// The link's own dbname comes first, even an empty one; then libpq's default, which the
// environment may set. An empty text means that neither names a database.
std::string LinkDatabase(const ServerLink& link) {
    if (link.Has("dbname")) return link.Get("dbname");
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> defaults(PQconndefaults(),
                                                                            PQconninfoFree);
    // The list ends with an entry without a keyword. PQconndefaults returns null when memory runs
    // out, and the loop then does not start.
    for (const PQconninfoOption* o = defaults.get(); o != nullptr && o->keyword != nullptr; ++o)
        if (std::string(o->keyword) == "dbname" && o->val != nullptr) return o->val;
    return {};
}

// Works in two transactions on two connections: the administrator makes the roles and the schema
// and commits, then a second connection acting as the owner fills the schema. A rollback cannot
// undo the first part once the second has begun, so the handler further down removes it by hand.
void CreateGuardedServerBook(const ServerLink& link, const std::string& adminPassword) {
    if (adminPassword.empty())
        throw EngineError(kErrMisuse,
                          "Ein Server-Adreßbuch mit eigenen Anmeldungen braucht für \"admin\" ein "
                          "Kennwort: der Server läßt niemanden ohne Kennwort ein.");
    // The administrator's connection uses pg_catalog as its schema, since the book's own may not
    // exist yet.
    ServerLink dbaLink = link;
    dbaLink.schema = "pg_catalog";
    auto dba = PgDatabase::Connect(dbaLink);
    const std::string database = FirstValue(*dba, "SELECT current_database()", {});
    const BookRoles roles = RolesOf(database, link.schema);
    // Computed this early so that a name too long stops the work before anything is made.
    const std::string adminRole = roles.User("admin");
    const std::string owner = QuoteIdentifier(roles.owner);
    const std::string schema = QuoteIdentifier(link.schema);
    // QueryInt takes its parameters as ?1 here, while Exec takes them as $1.
    const bool schemaExists =
        dba->QueryInt("SELECT count(*) FROM pg_namespace WHERE nspname = ?1", {link.schema}) > 0;
    // pg_class lists views, sequences and indexes besides tables, so each of these makes the
    // schema count as occupied.
    if (schemaExists && dba->QueryInt("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON "
                                      "n.oid = c.relnamespace WHERE n.nspname = ?1",
                                      {link.schema}) > 0)
        throw EngineError(kErrMisuse, "Das Schema " + Quote(link.schema) +
                                          " enthält bereits Tabellen. Ein neues "
                                          "Server-Adreßbuch braucht ein leeres Schema.");
    // Remembered for the handler below, which has to give the schema back to this owner after a
    // failure.
    const std::string schemaOwner =
        schemaExists ? FirstValue(*dba,
                                  "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE "
                                  "nspname = $1",
                                  {link.schema})
                     : std::string();
    // The roles and the schema first, so that the book's objects are made by their owner.
    dba->BeginTransaction();
    try {
        MakeRoles(*dba, roles, database);
        if (schemaExists)
            HandSchemaTo(*dba, link.schema, database, roles.owner);
        else
            dba->Exec("CREATE SCHEMA " + schema + " AUTHORIZATION " + owner, {});
        // The commit must come before the second connection is opened: it could not see the roles
        // and the schema otherwise.
        dba->CommitTransaction();
    } catch (...) {
        dba->RollbackTransaction();
        throw;
    }
    const std::string secret = dba->EncryptPassword(adminRole, adminPassword);
    try {
        ServerLink ownerLink = link;
        ownerLink.role = roles.owner;
        auto book = CreateServerBook(ownerLink);
        book->BeginTransaction();
        // Each function keeps the search path in force when it is made (SET search_path FROM
        // CURRENT), so this line has to precede them. pg_temp is named last on purpose: left out,
        // PostgreSQL would search a caller's temporary tables first. The "true" limits the setting
        // to this transaction.
        book->Exec("SELECT set_config('search_path', $1, true)", {schema + ", pg_temp"});
        // The order of the list counts: the server checks the body of an SQL function when it is
        // made, so qv_role_prefix must be there before qv_role_of and qv_group. qv_target returns
        // a row of "Users", so that table must exist as well.
        for (const char* sql : kFunctions) book->Exec(sql, {});
        book->Exec(kNoPassword, {});
        // Names the functions one by one and calls two of them, so it cannot run before they are
        // made.
        book->Exec(kGrants, {});
        AddCardDavTables(*book);
        // Level 0, and "true" because the row in Users is to be inserted too. The function also
        // makes the sign-in and gives it the rights on adminSuche.
        book->Exec("SELECT qv_make_user('admin', $1, 0, true)", {secret});
        book->CommitTransaction();
    } catch (...) {
        // Nothing of the half-made book stays: its objects, the rights given to its roles,
        // and the roles.
        try {
            // DROP OWNED takes the schema too; one the administrator made comes back empty.
            dba->Exec("DROP OWNED BY " + owner + " CASCADE", {});
            if (schemaExists)
                dba->Exec(
                    "CREATE SCHEMA " + schema + " AUTHORIZATION " + QuoteIdentifier(schemaOwner),
                    {});
            // The owner comes last, after the roles that were made for his book. The sign-in of
            // admin exists only if the second transaction was committed, so each role is looked up
            // first.
            for (const std::string& role : {adminRole, roles.groups[0], roles.groups[1],
                                            roles.groups[2], roles.groups[3], roles.owner}) {
                if (dba->QueryInt("SELECT count(*) FROM pg_roles WHERE rolname = ?1", {role}) == 0)
                    continue;
                // DROP ROLE refuses a role that still holds rights, such as the groups' CONNECT on
                // the database; DROP OWNED takes those away.
                dba->Exec("DROP OWNED BY " + QuoteIdentifier(role), {});
                dba->Exec("DROP ROLE " + QuoteIdentifier(role), {});
            }
        } catch (const EngineError&) {
            // The first failure is the one to report.
        }
        // Passes on the error that started the cleaning up, not one that came during it.
        throw;
    }
    // Nobody stays a member of the owner role.
    dba->Exec("REVOKE " + owner + " FROM CURRENT_USER", {});
}

// Turns an existing server book into a guarded one in a single transaction, so a failure leaves it
// as it was. Returns the names of the users who got a sign-in, by level and then by UserID. The
// connecting role must be allowed to create roles and to give the book's objects away.
std::vector<std::string> GuardServerBook(
    const ServerLink& link, const std::function<std::string(const std::string& name)>& password) {
    auto db = PgDatabase::Connect(link);
    if (IsGuardedBook(*db))
        throw EngineError(kErrMisuse, "Das Server-Adreßbuch im Schema " + Quote(link.schema) +
                                          " meldet seine Benutzer bereits am Server an.");
    // Only the first problem goes into the message; the full list is what pruefen shows.
    if (auto problems = CheckBook(*db); !problems.empty())
        throw EngineError(kErrMisuse, "Das Server-Adreßbuch ist nicht in Ordnung (" +
                                          problems.front() +
                                          "); bitte erst mit \"quorvane-server pruefen\" "
                                          "untersuchen.");
    const std::string database = FirstValue(*db, "SELECT current_database()", {});
    const BookRoles roles = RolesOf(database, link.schema);
    struct Account {
        std::string name;
        std::string level;
        std::string secret;
    };
    std::vector<Account> accounts;
    {
        PgDatabase::Result r =
            db->Exec(R"(SELECT "Name", "Level" FROM "Users" ORDER BY "Level", "UserID")", {});
        for (int i = 0; i < PQntuples(r.get()); ++i)
            accounts.push_back({PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1), {}});
    }
    // Names and passwords are settled for all users before the transaction begins, so no lock is
    // held while someone types, and an empty password leaves the book untouched.
    std::vector<std::string> names;
    for (Account& a : accounts) {
        roles.User(a.name);  // a name too long for a sign-in stops it before anything changes
        const std::string typed = password(a.name);
        if (typed.empty())
            throw EngineError(kErrMisuse, "Der Benutzer " + Quote(a.name) +
                                              " braucht ein Kennwort: der Server läßt niemanden "
                                              "ohne Kennwort ein. Es wurde nichts geändert.");
        a.secret = db->EncryptPassword(a.name, typed);
        names.push_back(a.name);
    }
    const std::string owner = QuoteIdentifier(roles.owner);
    db->BeginTransaction();
    try {
        MakeRoles(*db, roles, database);
        // Everything of the book goes to the owner role (sequences and indexes follow their
        // tables).
        HandSchemaTo(*db, link.schema, database, roles.owner);
        // Done while the connection still acts as the administrator: PostgreSQL wants the one who
        // gives an object away to own it and to be a member of the new owner role.
        for (const std::string& table : db->TableNames())
            db->Exec("ALTER TABLE " + QuoteIdentifier(table) + " OWNER TO " + owner, {});
        for (const char* function : {"qv_pattern_regex(text)", "qv_match(text, text)"})
            db->Exec(std::string("ALTER FUNCTION ") + function + " OWNER TO " + owner, {});
        db->Exec("ALTER COLLATION general OWNER TO " + owner, {});
        // From here on the connection acts as the owner, so the functions and tables made below
        // belong to him. Both settings end with the transaction; the path is the one the functions
        // will keep, as in CreateGuardedServerBook.
        db->Exec("SELECT set_config('role', $1, true), set_config('search_path', $2, true)",
                 {Value(roles.owner), Value(QuoteIdentifier(link.schema) + ", pg_temp")});
        // Must precede kNoPassword: the constraint is checked against the rows already there and
        // would fail on one stored password.
        db->Exec(R"(UPDATE "Users" SET "Password" = '')", {});
        for (const char* sql : kFunctions) db->Exec(sql, {});
        db->Exec(kNoPassword, {});
        db->Exec(kGrants, {});
        AddCardDavTables(*db);
        // "false" leaves the rows in Users alone. A result table the user already has is kept, and
        // his new sign-in gets the rights on it.
        for (const Account& a : accounts)
            db->Exec("SELECT qv_make_user($1, $2, $3::integer, false)",
                     {Value(a.name), Value(a.secret), Value(a.level)});
        // Back to the administrator before the revoke. CURRENT_USER would otherwise mean the owner
        // role itself.
        db->Exec("SELECT set_config('role', 'none', true)", {});
        db->Exec("REVOKE " + owner + " FROM CURRENT_USER", {});
        db->CommitTransaction();
    } catch (...) {
        // A failed commit or a lost connection may have ended the transaction already, hence the
        // question first.
        if (db->InTransaction()) db->RollbackTransaction();
        throw;
    }
    return names;
}

// User administration of a guarded book: the server's functions check the caller's rights.
// Passwords go as SCRAM secrets made here, never as clear text.
void PgDatabase::AddUser(const std::string& name, const std::string& password) {
    // Refused here because the server gets nothing but a secret, from which an empty password can
    // no longer be told. The new user starts at level 3, set by qv_new_user; a higher right takes
    // a second step through SetUserLevel.
    if (password.empty())
        throw EngineError(kErrMisuse,
                          "Auf einem Server-Adreßbuch braucht jeder Benutzer ein Paßwort.");
    Exec("SELECT qv_new_user($1, $2)", {Value(name), Value(EncryptPassword(name, password))},
         kTableUsers);
    // Reached only when the server has accepted the change, since Exec throws on a refusal.
    Announce();
}

// The row, the result table and the sign-in go in one function call and thus in one transaction,
// so no part is left behind if another fails. The server refuses a caller of level 3 and a target
// whose level is not a higher number than the caller's.
void PgDatabase::RemoveUser(const std::string& name) {
    Exec("SELECT qv_delete_user($1)", {Value(name)}, kTableUsers);
    Announce();
}

// The server decides, not this method: the caller needs level 0 or 1, and both the target's
// present level and the new one must be higher numbers than his own. A caller of level 1 can thus
// move users between 2 and 3, but make nobody his equal.
void PgDatabase::SetUserLevel(const std::string& name, int level) {
    Exec("SELECT qv_set_level($1, $2)", {Value(name), Value(std::int64_t{level})}, kTableUsers);
    Announce();
}

// The function takes no user name: it changes the role of session_user, so one can reach no
// password but his own. The table Users stays as it is, and no Announce follows.
void PgDatabase::SetOwnPassword(const std::string& password) {
    if (password.empty())
        throw EngineError(kErrMisuse,
                          "Auf einem Server-Adreßbuch braucht jeder Benutzer ein Paßwort.");
    Exec("SELECT qv_set_password($1)", {Value(EncryptPassword(bookUser_, password))});
}

// Removes the book with its roles, and does nothing when none of them exists, so a second call
// does no harm. For the owner "adr/buch" the pattern finds "adr/buch", "adr/buch/anna" and
// "adr/buch:gast"; "adr/buch2" stays out because a separator must follow.
void DropGuardedServerBook(PgDatabase& dba, const BookRoles& roles) {
    const std::string list =
        FirstValue(dba,
                   "SELECT string_agg(quote_ident(rolname), ', ') FROM pg_roles WHERE rolname = $1 "
                   "OR starts_with(rolname, $1 || '/') OR starts_with(rolname, $1 || ':')",
                   {Value(roles.owner)});
    if (list.empty()) return;
    // Joins a transaction the caller has open and leaves commit and rollback to him; otherwise it
    // makes its own.
    const bool own = !dba.InTransaction();
    if (own) dba.BeginTransaction();
    try {
        // DROP OWNED also takes back the groups' CONNECT right and so rewrites the database's row.
        SerializeDatabaseGrants(dba);
        // Objects and rights first: DROP ROLE fails for a role on which something still depends.
        // The names in the list were quoted by the server.
        dba.Exec("DROP OWNED BY " + list + " CASCADE", {});
        dba.Exec("DROP ROLE " + list, {});
        if (own) dba.CommitTransaction();
    } catch (...) {
        if (own && dba.InTransaction()) dba.RollbackTransaction();
        throw;
    }
}

// The connection must act as the owner role, so that the tables belong to him. qv_group and
// qv_grant_sequence have to exist already, because the grants call them. Existing tables are kept,
// and giving the same rights twice changes nothing, so a restored book can go through here again.
void AddCardDavTables(PgDatabase& owner) {
    // Nobody but the owner may create tables, so the sync cannot make them on first use.
    for (const TableSpec& spec : {CardDavSpec(), CardDavKartenSpec()})
        if (!owner.HasTable(spec.name)) owner.AppendTable(spec);
    owner.Exec(kCardDavGrants, {});
}

// Gets the server ready for a book's backup: the roles exist afterwards and the schema belongs to
// the owner role. Roles already there are kept, along with the users' passwords. The schema itself
// must exist; without it the change of owner fails and the transaction is rolled back.
void PrepareGuardedRestore(const ServerLink& link) {
    ServerLink dbaLink = link;
    dbaLink.schema = "pg_catalog";
    auto dba = PgDatabase::Connect(dbaLink);
    const std::string database = FirstValue(*dba, "SELECT current_database()", {});
    const BookRoles roles = RolesOf(database, link.schema);
    const std::string owner = QuoteIdentifier(roles.owner);
    const bool exists =
        dba->QueryInt("SELECT count(*) FROM pg_roles WHERE rolname = ?1", {Value(roles.owner)}) > 0;
    // pg_has_role raises an error for an unknown role, so it is asked only when the owner exists.
    // The cast to int gives QueryInt a number to read.
    const bool member =
        exists && dba->QueryInt("SELECT pg_has_role(current_user, ?1, 'MEMBER')::int",
                                {Value(roles.owner)}) > 0;
    dba->BeginTransaction();
    try {
        if (!exists)
            MakeRoles(*dba, roles, database);
        else if (!member)
            dba->Exec("GRANT " + owner + " TO CURRENT_USER", {});
        // Skipped when the owner has the schema already, which spares the grant on the database.
        if (FirstValue(*dba,
                       "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = $1",
                       {Value(link.schema)}) != roles.owner)
            HandSchemaTo(*dba, link.schema, database, roles.owner);
        // Takes back just a membership given here, be it by MakeRoles or by the line above; an
        // administrator who was a member before remains one.
        if (!member) dba->Exec("REVOKE " + owner + " FROM CURRENT_USER", {});
        dba->CommitTransaction();
    } catch (...) {
        if (dba->InTransaction()) dba->RollbackTransaction();
        throw;
    }
}

// Brings a restored book and the server's roles back into step: functions, grants, sign-ins,
// groups and result tables. db must act as the owner role with the book's schema current. Returns
// the users who needed a new password; those whose sign-in survived on the server are not asked.
std::vector<std::string> RegrantGuardedBook(
    PgDatabase& db, const std::function<std::string(const std::string& name)>& password) {
    const BookRoles roles = RolesOf(FirstValue(db, "SELECT current_database()", {}),
                                    FirstValue(db, "SELECT current_schema()", {}));
    struct Account {
        std::string name, role, secret;
        int level = 3;
        bool exists = false;
    };
    std::vector<Account> accounts;
    {
        PgDatabase::Result r =
            db.Exec(R"(SELECT "Name", "Level" FROM "Users" ORDER BY "Level", "UserID")", {});
        for (int i = 0; i < PQntuples(r.get()); ++i)
            accounts.push_back(
                {PQgetvalue(r.get(), i, 0), {}, {}, std::stoi(PQgetvalue(r.get(), i, 1)), false});
    }
    std::vector<std::string> renewed;
    for (Account& a : accounts) {
        // The level comes from restored data and is used below as an index into the four groups,
        // so a stray number has to stop here.
        if (a.level < kLevelAdministrator || a.level > kLevelGast)
            throw EngineError(kErrMisuse, "Der Benutzer " + Quote(a.name) +
                                              " hat die unbekannte Rechtestufe " +
                                              std::to_string(a.level) + ".");
        a.role = roles.User(a.name);
        a.exists =
            db.QueryInt("SELECT count(*) FROM pg_roles WHERE rolname = ?1", {Value(a.role)}) > 0;
        if (a.exists) continue;
        // Sign-ins are the server's, not the backup's: a missing one needs a new password.
        const std::string typed = password(a.name);
        if (typed.empty())
            throw EngineError(kErrMisuse, "Der Benutzer " + Quote(a.name) +
                                              " braucht ein Kennwort: der Server läßt niemanden "
                                              "ohne Kennwort ein.");
        a.secret = db.EncryptPassword(a.role, typed);
        renewed.push_back(a.name);
    }
    // The passwords have been asked for by now, so the transaction does not wait for typing.
    // Whatever fails from here on undoes the whole step.
    db.BeginTransaction();
    try {
        db.Exec(
            "SELECT set_config('search_path', $1, true)",
            {Value(QuoteIdentifier(FirstValue(db, "SELECT current_schema()", {})) + ", pg_temp")});
        // The functions that run as the owner are the program's own, whatever the backup held.
        for (const char* sql : kFunctions)
            db.Exec("CREATE OR REPLACE" + std::string(sql).substr(std::string("CREATE").size()),
                    {});
        // CREATE OR REPLACE leaves the rights of an existing function as they were, so the grants
        // are set anew after it. The replacement above swaps the leading word "CREATE", which is
        // why each text in kFunctions has to begin with it.
        db.Exec(kGrants, {});
        AddCardDavTables(db);
        for (const Account& a : accounts) {
            if (!a.exists) {
                // The user's row came with the backup, hence "false"; the function adds the
                // sign-in, the group, the result table if it is missing, and the rights.
                db.Exec("SELECT qv_make_user($1, $2, $3::integer, false)",
                        {Value(a.name), Value(a.secret), Value(std::to_string(a.level))});
                continue;
            }
            // An existing sign-in keeps its password; its level is the book's.
            const std::string role = QuoteIdentifier(a.role);
            // The server may know the user at another level than the backup. If his sign-in is in
            // the group of level 1 and the book says 2, group 1 is revoked here and group 2
            // granted below; left in both, he would keep the wider rights.
            for (int level = 0; level < 4; ++level)
                if (level != a.level &&
                    db.QueryInt("SELECT count(*) FROM pg_auth_members m JOIN pg_roles u ON u.oid = "
                                "m.member JOIN pg_roles g ON g.oid = m.roleid WHERE u.rolname = "
                                "?1 AND g.rolname = ?2",
                                {Value(a.role), Value(roles.groups[static_cast<size_t>(level)])}) >
                        0)
                    db.Exec("REVOKE " + QuoteIdentifier(roles.groups[static_cast<size_t>(level)]) +
                                " FROM " + role,
                            {});
            db.Exec("GRANT " + QuoteIdentifier(roles.groups[static_cast<size_t>(a.level)]) +
                        " TO " + role,
                    {});
            const std::string table = ResultTableName(a.name);
            // A user can have his sign-in on the server while his result table is missing from the
            // restored book; it is then made after the pattern of adminSuche.
            if (!db.HasTable(table))
                db.Exec("CREATE TABLE " + QuoteIdentifier(table) +
                            R"( (LIKE "adminSuche" INCLUDING ALL))",
                        {});
            db.Exec("GRANT SELECT, INSERT, UPDATE, DELETE, TRUNCATE ON TABLE " +
                        QuoteIdentifier(table) + " TO " + role,
                    {});
            db.Exec("SELECT qv_grant_sequence($1, $2)", {Value(table), Value(a.role)});
        }
        // A sign-in of someone who is no longer a user of the book must not stay.
        PgDatabase::Result stale = db.Exec(
            R"(SELECT quote_ident(rolname) FROM pg_roles WHERE starts_with(rolname, $1)
               AND rolname::text COLLATE "C" NOT IN (SELECT qv_role_of("Name") COLLATE "C" FROM "Users"))",
            {Value(roles.owner + "/")});
        // The names come ready quoted from quote_ident and go into the statement unchanged. A role
        // that still holds something makes DROP ROLE fail, and with it the whole transaction.
        for (int i = 0; i < PQntuples(stale.get()); ++i)
            db.Exec(std::string("DROP ROLE ") + PQgetvalue(stale.get(), i, 0), {});
        db.CommitTransaction();
    } catch (...) {
        if (db.InTransaction()) db.RollbackTransaction();
        throw;
    }
    return renewed;
}

// Runs work on a connection of its own that acts as the book's owner, and joins the administrator
// to that role only for as long as it takes. A book without an owner role is handled with the link
// as it stands, so callers need not know which kind they have.
void AsBookOwner(const ServerLink& link, const std::function<void(PgDatabase&)>& work) {
    ServerLink dbaLink = link;
    dbaLink.schema = "pg_catalog";
    auto dba = PgDatabase::Connect(dbaLink);
    const std::string database = FirstValue(*dba, "SELECT current_database()", {});
    std::string owner;
    // Names that RolesOf refuses leave the owner empty, which leads to the plain connection below
    // instead of an error.
    try {
        owner = RolesOf(database, link.schema).owner;
    } catch (const EngineError&) {
        // No guarded book can have this name.
    }
    if (owner.empty() ||
        dba->QueryInt("SELECT count(*) FROM pg_roles WHERE rolname = ?1", {Value(owner)}) == 0) {
        work(*PgDatabase::Connect(link));
        return;
    }
    const bool member =
        dba->QueryInt("SELECT pg_has_role(current_user, ?1, 'MEMBER')::int", {Value(owner)}) > 0;
    // No transaction is open, so the grant takes effect at once; the second connection needs that
    // to take on the role.
    if (!member) dba->Exec("GRANT " + QuoteIdentifier(owner) + " TO CURRENT_USER", {});
    try {
        ServerLink ownerLink = link;
        ownerLink.role = owner;
        // The connection is a temporary and is closed at the end of this statement, before the
        // membership is revoked. work must not keep a reference to it.
        work(*PgDatabase::Connect(ownerLink));
    } catch (...) {
        if (!member) dba->Exec("REVOKE " + QuoteIdentifier(owner) + " FROM CURRENT_USER", {});
        throw;
    }
    if (!member) dba->Exec("REVOKE " + QuoteIdentifier(owner) + " FROM CURRENT_USER", {});
}

// current_user follows a change of role, unlike session_user, so it names the role whose rights
// apply now.
std::string ActingRole(PgDatabase& db) { return FirstValue(db, "SELECT current_user", {}); }

// The name of the function is not enough: it must run with its owner's rights, belong to the owner
// of the schema, and that owner must be unable to sign in. A plain book that happens to hold a
// function of this name is thus not taken for a guarded one. Only catalogs are read, so the book's
// own tables need not be readable.
bool IsGuardedBook(PgDatabase& db) {
    return db.QueryInt(
               "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
               "JOIN pg_roles o ON o.oid = n.nspowner WHERE n.nspname = current_schema() AND "
               "p.proname = 'qv_new_user' AND p.prosecdef AND p.proowner = n.nspowner AND NOT "
               "o.rolcanlogin") > 0;
}

}  // namespace qv
