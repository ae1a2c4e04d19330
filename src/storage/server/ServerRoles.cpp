#include "storage/server/ServerRoles.h"

#include <libpq-fe.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "storage/BookSchema.h"
#include "storage/server/ServerBook.h"

namespace qv {

namespace {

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
    R"SQL(CREATE FUNCTION qv_make_user(p_name text, p_secret text, p_level integer)
RETURNS void LANGUAGE plpgsql SET search_path FROM CURRENT AS $f$
DECLARE
  r text := qv_role_of(p_name);
  t text := p_name || 'Suche';
BEGIN
  PERFORM qv_require_secret(p_secret);
  INSERT INTO "Users" ("Name", "Password", "Level") VALUES (p_name, '', p_level);
  IF octet_length(r) > 63 THEN
    RAISE EXCEPTION 'Der Benutzername % ist für die Anmeldung an diesem Server-Adreßbuch zu lang.',
      p_name USING ERRCODE = '22023';
  END IF;
  EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L IN ROLE %I', r, p_secret, qv_group(p_level));
  IF to_regclass(format('%I', t)) IS NULL THEN
    EXECUTE format('CREATE TABLE %I (LIKE %I INCLUDING ALL)', t, 'adminSuche');
  END IF;
  EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE, TRUNCATE ON TABLE %I TO %I', t, r);
  PERFORM qv_grant_sequence(t, r);
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_new_user(p_name text, p_secret text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$
BEGIN
  IF qv_caller_level() > 2 THEN
    RAISE EXCEPTION 'Sie sind nicht berechtigt, Benutzer anzulegen.' USING ERRCODE = '42501';
  END IF;
  PERFORM qv_make_user(p_name, p_secret, 3);
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_delete_user(p_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$
DECLARE
  me integer := qv_caller_level();
  target record;
BEGIN
  IF me > 2 THEN
    RAISE EXCEPTION 'Sie sind nicht berechtigt, Benutzer zu löschen.' USING ERRCODE = '42501';
  END IF;
  SELECT "UserID" AS id, "Level" AS lvl, "Name" AS name INTO target FROM "Users"
    WHERE "Name" = p_name;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Benutzer: % existiert nicht!', p_name USING ERRCODE = 'P0002';
  END IF;
  IF target.lvl <= me THEN
    RAISE EXCEPTION 'Sie sind nicht berechtigt, den Benutzer: % zu löschen!', p_name
      USING ERRCODE = '42501';
  END IF;
  DELETE FROM "Users" WHERE "UserID" = target.id;
  EXECUTE format('DROP TABLE IF EXISTS %I', target.name || 'Suche');
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = qv_role_of(target.name) COLLATE "C") THEN
    EXECUTE format('DROP ROLE %I', qv_role_of(target.name));
  END IF;
END
$f$)SQL",
    R"SQL(CREATE FUNCTION qv_set_level(p_name text, p_level integer) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $f$
DECLARE
  me integer := qv_caller_level();
  target record;
BEGIN
  IF me > 1 THEN
    RAISE EXCEPTION 'Sie sind nicht berechtigt, Rechte zu ändern.' USING ERRCODE = '42501';
  END IF;
  SELECT "UserID" AS id, "Level" AS lvl, "Name" AS name INTO target FROM "Users"
    WHERE "Name" = p_name;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Benutzer: % existiert nicht!', p_name USING ERRCODE = 'P0002';
  END IF;
  IF target.lvl <= me THEN
    RAISE EXCEPTION 'Sie haben die gleichen oder weniger Rechte als Benutzer: %, deshalb können Sie seine Rechte nicht ändern!',
      p_name USING ERRCODE = '42501';
  END IF;
  IF p_level IS NULL OR p_level <= me OR p_level > 3 THEN
    RAISE EXCEPTION 'Diese Rechte dürfen Sie nicht vergeben.' USING ERRCODE = '42501';
  END IF;
  UPDATE "Users" SET "Level" = p_level WHERE "UserID" = target.id;
  EXECUTE format('REVOKE %I FROM %I', qv_group(target.lvl), qv_role_of(target.name));
  EXECUTE format('GRANT %I TO %I', qv_group(p_level), qv_role_of(target.name));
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

// Who may do what: every level reads the addresses and the user list (never the password
// column), levels 0 to 2 write addresses and create and delete users, levels 0 and 1 change
// rights; each user changes only his own password. Nobody but the owner may change the schema.
const char* const kGrants = R"SQL(DO $d$
DECLARE
  g text;
BEGIN
  EXECUTE format('REVOKE ALL ON SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('REVOKE ALL ON ALL TABLES IN SCHEMA %I FROM PUBLIC', current_schema());
  EXECUTE format('REVOKE ALL ON ALL SEQUENCES IN SCHEMA %I FROM PUBLIC', current_schema());
  REVOKE ALL ON FUNCTION qv_role_prefix(), qv_role_of(text), qv_group(integer),
    qv_caller_level(), qv_require_secret(text), qv_grant_sequence(text, text),
    qv_make_user(text, text, integer), qv_new_user(text, text), qv_delete_user(text),
    qv_set_level(text, integer), qv_set_password(text) FROM PUBLIC;
  FOR lvl IN 0..3 LOOP
    g := qv_group(lvl);
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO %I', current_schema(), g);
    EXECUTE format('GRANT SELECT ON TABLE %I TO %I', 'Daten', g);
    EXECUTE format('GRANT SELECT (%I, %I, %I) ON TABLE %I TO %I', 'UserID', 'Name', 'Level',
                   'Users', g);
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

std::string FirstValue(PgDatabase& db, const std::string& sql, const std::vector<Value>& params) {
    PgDatabase::Result r = db.Exec(sql, params);
    return PQntuples(r.get()) > 0 ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
}

bool FitsRoleName(const std::string& name) { return name.size() <= kMaxRoleName; }

}  // namespace

std::string FoldUserName(const std::string& name) {
    std::string out;
    icu::UnicodeString::fromUTF8(name).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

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
    return roles;
}

std::string LinkDatabase(const ServerLink& link) {
    if (link.Has("dbname")) return link.Get("dbname");
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> defaults(PQconndefaults(),
                                                                            PQconninfoFree);
    for (const PQconninfoOption* o = defaults.get(); o != nullptr && o->keyword != nullptr; ++o)
        if (std::string(o->keyword) == "dbname" && o->val != nullptr) return o->val;
    return {};
}

void CreateGuardedServerBook(const ServerLink& link, const std::string& adminPassword) {
    if (adminPassword.empty())
        throw EngineError(kErrMisuse,
                          "Ein Server-Adreßbuch mit eigenen Anmeldungen braucht für \"admin\" ein "
                          "Kennwort: der Server läßt niemanden ohne Kennwort ein.");
    ServerLink dbaLink = link;
    dbaLink.schema = "pg_catalog";
    auto dba = PgDatabase::Connect(dbaLink);
    const std::string database = FirstValue(*dba, "SELECT current_database()", {});
    const BookRoles roles = RolesOf(database, link.schema);
    const std::string adminRole = roles.User("admin");
    const std::string owner = QuoteIdentifier(roles.owner);
    const std::string schema = QuoteIdentifier(link.schema);
    const bool schemaExists =
        dba->QueryInt("SELECT count(*) FROM pg_namespace WHERE nspname = ?1", {link.schema}) > 0;
    if (schemaExists && dba->QueryInt("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON "
                                      "n.oid = c.relnamespace WHERE n.nspname = ?1",
                                      {link.schema}) > 0)
        throw EngineError(kErrMisuse, "Das Schema " + Quote(link.schema) +
                                          " enthält bereits Tabellen. Ein neues "
                                          "Server-Adreßbuch braucht ein leeres Schema.");
    const std::string schemaOwner =
        schemaExists ? FirstValue(*dba,
                                  "SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE "
                                  "nspname = $1",
                                  {link.schema})
                     : std::string();
    // The roles and the schema first, so that the book's objects are made by their owner.
    dba->BeginTransaction();
    try {
        dba->Exec("CREATE ROLE " + owner + " NOLOGIN CREATEROLE", {});
        std::string groups;
        for (const std::string& g : roles.groups) {
            dba->Exec("CREATE ROLE " + QuoteIdentifier(g) + " NOLOGIN", {});
            groups += (groups.empty() ? "" : ", ") + QuoteIdentifier(g);
        }
        dba->Exec("GRANT " + owner + " TO CURRENT_USER", {});
        dba->Exec("GRANT CONNECT ON DATABASE " + QuoteIdentifier(database) + " TO " + groups, {});
        dba->Exec(schemaExists ? "ALTER SCHEMA " + schema + " OWNER TO " + owner
                               : "CREATE SCHEMA " + schema + " AUTHORIZATION " + owner,
                  {});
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
        book->Exec("SELECT set_config('search_path', $1, true)", {schema + ", pg_temp"});
        for (const char* sql : kFunctions) book->Exec(sql, {});
        book->Exec(kGrants, {});
        book->Exec("SELECT qv_make_user('admin', $1, 0)", {secret});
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
            for (const std::string& role : {adminRole, roles.groups[0], roles.groups[1],
                                            roles.groups[2], roles.groups[3], roles.owner}) {
                if (dba->QueryInt("SELECT count(*) FROM pg_roles WHERE rolname = ?1", {role}) == 0)
                    continue;
                dba->Exec("DROP OWNED BY " + QuoteIdentifier(role), {});
                dba->Exec("DROP ROLE " + QuoteIdentifier(role), {});
            }
        } catch (const EngineError&) {
            // The first failure is the one to report.
        }
        throw;
    }
    // Nobody stays a member of the owner role.
    dba->Exec("REVOKE " + owner + " FROM CURRENT_USER", {});
}

bool IsGuardedBook(PgDatabase& db) {
    return db.QueryInt(
               "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
               "JOIN pg_roles o ON o.oid = n.nspowner WHERE n.nspname = current_schema() AND "
               "p.proname = 'qv_new_user' AND p.prosecdef AND p.proowner = n.nspowner AND NOT "
               "o.rolcanlogin") > 0;
}

}  // namespace qv
