// pruefen's look at a guarded book's rights: every right the table of rights gives and no
// other, the CardDAV tables, and the book users' sign-ins.
#include <libpq-fe.h>

#include "storage/BookSchema.h"
#include "storage/server/ServerRoles.h"

namespace qv {

namespace {

// Every right on the book's objects held by someone other than their owner, and every right
// the table of rights gives (for each user his result table); what is only on one side.
const char* const kRightsDifference = R"SQL(
WITH s AS (SELECT oid FROM pg_namespace WHERE nspname = current_schema()),
pfx AS (SELECT current_database() || '/' || current_schema() AS p),
grp AS (SELECT lvl, (SELECT p FROM pfx) || ':' ||
          (ARRAY['administrator', 'superbenutzer', 'normalbenutzer', 'gast'])[lvl + 1] AS g
        FROM generate_series(0, 3) lvl),
actual AS (
  SELECT c.relname::text AS obj, a.grantee, a.privilege_type AS what
    FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a, s
    WHERE c.relnamespace = s.oid AND c.relkind IN ('r', 'p', 'S') AND a.grantee <> c.relowner
  UNION ALL
  SELECT c.relname || '.' || t.attname, a.grantee, a.privilege_type
    FROM pg_attribute t JOIN pg_class c ON c.oid = t.attrelid
    CROSS JOIN LATERAL aclexplode(t.attacl) a, s
    WHERE c.relnamespace = s.oid AND a.grantee <> c.relowner
  UNION ALL
  SELECT '', a.grantee, a.privilege_type FROM pg_namespace n
    CROSS JOIN LATERAL aclexplode(n.nspacl) a, s WHERE n.oid = s.oid AND a.grantee <> n.nspowner
  UNION ALL
  SELECT p.proname || '()', a.grantee, a.privilege_type FROM pg_proc p
    CROSS JOIN LATERAL aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) a, s
    WHERE p.pronamespace = s.oid AND a.grantee <> p.proowner
),
named AS (
  SELECT obj, CASE WHEN grantee = 0 THEN 'PUBLIC' ELSE pg_get_userbyid(grantee)::text END AS who,
         what FROM actual
),
tables AS (
  SELECT 'Daten' AS obj, g AS who, x AS what FROM grp,
    unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE']) x WHERE lvl <= 2 OR x = 'SELECT'
  UNION ALL
  SELECT u."Name" || 'Suche', (SELECT p FROM pfx) || '/' || lower(u."Name" COLLATE "und-x-icu"), x
    FROM "Users" u, unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE']) x
  UNION ALL
  SELECT t, g, x FROM grp, unnest(ARRAY['CardDav', 'CardDavKarten']) t,
    unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE']) x
    WHERE lvl <= 2 AND to_regclass(format('%I', t)) IS NOT NULL
),
expected AS (
  SELECT * FROM tables
  UNION ALL
  SELECT sc.relname::text, t.who, x FROM tables t
    JOIN pg_class tc ON tc.relname = t.obj COLLATE "C" AND tc.relnamespace = (SELECT oid FROM s)
    JOIN pg_depend d ON d.refobjid = tc.oid AND d.classid = 'pg_class'::regclass
    JOIN pg_class sc ON sc.oid = d.objid AND sc.relkind = 'S',
    unnest(ARRAY['USAGE', 'SELECT']) x
    WHERE t.what = 'INSERT'
  UNION ALL
  SELECT 'Users.' || col, g, 'SELECT' FROM grp, unnest(ARRAY['UserID', 'Name', 'Password', 'Level']) col
  UNION ALL SELECT '', g, 'USAGE' FROM grp
  UNION ALL SELECT 'qv_set_password()', g, 'EXECUTE' FROM grp
  UNION ALL SELECT f || '()', g, 'EXECUTE' FROM grp, unnest(ARRAY['qv_new_user', 'qv_delete_user']) f
    WHERE lvl <= 2
  UNION ALL SELECT 'qv_set_level()', g, 'EXECUTE' FROM grp WHERE lvl <= 1
  UNION ALL SELECT f || '()', 'PUBLIC', 'EXECUTE' FROM unnest(ARRAY['qv_match', 'qv_pattern_regex']) f
)
SELECT 'extra', obj, who, string_agg(what, ', ' ORDER BY what) FROM
  (SELECT * FROM named EXCEPT SELECT * FROM expected) e GROUP BY 2, 3
UNION ALL
SELECT 'missing', obj, who, string_agg(what, ', ' ORDER BY what) FROM
  (SELECT * FROM expected EXCEPT SELECT * FROM named) m GROUP BY 2, 3
ORDER BY 2, 3, 1)SQL";

// Turns the object column of kRightsDifference into words: an empty text stands for the schema,
// "qv_match()" becomes the function "qv_match", and everything else is called a table. That
// includes columns, which arrive as "Users.Name", and sequences.
std::string ObjectName(const std::string& obj) {
    if (obj.empty()) return "Das Schema";
    if (obj.size() > 2 && obj.compare(obj.size() - 2, 2, "()") == 0)
        return "Die Funktion " + Quote(obj.substr(0, obj.size() - 2));
    return "Die Tabelle " + Quote(obj);
}

// The book users' sign-ins against Users: each user has his login role, a member of his
// level's group and of no other group of the book; no login role of the book without a user.
const char* const kSignInDifference = R"SQL(
WITH pfx AS (SELECT current_database() || '/' || current_schema() AS p),
grp AS (SELECT lvl, ((SELECT p FROM pfx) || ':' ||
          (ARRAY['administrator', 'superbenutzer', 'normalbenutzer', 'gast'])[lvl + 1])
          COLLATE "C" AS g
        FROM generate_series(0, 3) lvl),
users AS (SELECT u."Name"::text AS name, u."Level" AS lvl,
            ((SELECT p FROM pfx) || '/' || lower(u."Name" COLLATE "und-x-icu")) COLLATE "C" AS r
          FROM "Users" u),
logins AS (SELECT rolname::text COLLATE "C" AS r FROM pg_roles
           WHERE starts_with(rolname, (SELECT p FROM pfx) || '/')),
actual AS (SELECT mr.rolname::text COLLATE "C" AS r, gr.rolname::text COLLATE "C" AS g
           FROM pg_auth_members m JOIN pg_roles mr ON mr.oid = m.member
           JOIN pg_roles gr ON gr.oid = m.roleid
           WHERE mr.rolname::text COLLATE "C" IN (SELECT r FROM users)
             AND gr.rolname::text COLLATE "C" IN (SELECT g FROM grp)),
expected AS (SELECT u.r, grp.g FROM users u JOIN grp ON grp.lvl = u.lvl
             WHERE u.r IN (SELECT r FROM logins))
SELECT 'none', r, name FROM users WHERE r NOT IN (SELECT r FROM logins)
UNION ALL SELECT 'stale', r, '' FROM logins WHERE r NOT IN (SELECT r FROM users)
UNION ALL SELECT 'extra', r, g FROM (SELECT * FROM actual EXCEPT SELECT * FROM expected) e
UNION ALL SELECT 'missing', r, g FROM (SELECT * FROM expected EXCEPT SELECT * FROM actual) m
ORDER BY 2, 1, 3)SQL";

}  // namespace

// Collects the findings of three looks: the CardDAV tables, the rights on the objects, and the
// sign-ins with their groups. It changes nothing, and an empty list means no difference was found.
// The queries go by current_schema(), so db must have the book's schema first on its search path.
std::vector<std::string> CheckGuardedRights(PgDatabase& db) {
    std::vector<std::string> problems;
    // A missing table gives one line here and no more: kRightsDifference expects rights on the two
    // tables just where to_regclass finds them, so the same gap is not reported again for each
    // level's group.
    for (const char* table : {kTableCardDav, kTableCardDavKarten})
        if (!db.HasTable(table))
            problems.push_back("Die Tabelle " + Quote(table) +
                               " für den CardDAV-Abgleich fehlt (ergänzen mit \"quorvane-server "
                               "umstellen\").");
    // Compares two sets in both directions: what the catalogs hold but the table of rights does
    // not is "extra", the reverse is "missing". A function whose rights were never touched has no
    // list in the catalog; acldefault fills in the built-in one, so its EXECUTE for PUBLIC is seen
    // as well. A change to the grants in ServerRoles.cpp needs the same change in the expected
    // part of the query, or a sound book is reported.
    PgDatabase::Result r = db.Exec(kRightsDifference, {});
    // One row stands for one object and one grantee, with the rights joined in its last column: a
    // group lacking INSERT and DELETE on Daten gives a single line with "DELETE, INSERT".
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const std::string kind = PQgetvalue(r.get(), i, 0);
        const std::string object = ObjectName(PQgetvalue(r.get(), i, 1));
        const std::string who = Quote(PQgetvalue(r.get(), i, 2));
        const std::string what = PQgetvalue(r.get(), i, 3);
        problems.push_back(
            kind == "extra" ? object + " ist zusätzlich für " + who + " freigegeben (" + what + ")."
                            : object + " ist für " + who + " nicht freigegeben (" + what + ").");
    }
    // The groups are compared just for users whose sign-in exists, so a user without one gives the
    // line "none" and not a second one about his missing group. A user of level 2 whose sign-in
    // sits in the group of level 1 instead gives two lines: "extra" for the group he is in and
    // "missing" for the one he should be in.
    PgDatabase::Result s = db.Exec(kSignInDifference, {});
    for (int i = 0; i < PQntuples(s.get()); ++i) {
        const std::string kind = PQgetvalue(s.get(), i, 0);
        const std::string role = Quote(PQgetvalue(s.get(), i, 1));
        // The third column changes its meaning with the kind: the user's name for "none", a group
        // for "extra" and "missing", and empty for "stale", whose sentence does not use it.
        const std::string other = Quote(PQgetvalue(s.get(), i, 2));
        // The last branch takes whatever is left, which is "missing"; a new kind in the query
        // needs its own branch before it.
        problems.push_back(
            kind == "none"
                ? "Der Benutzer " + other + " hat keine Anmeldung " + role + " am Server."
            : kind == "stale" ? "Die Anmeldung " + role + " gehört zu keinem Benutzer des Buchs."
            : kind == "extra"
                ? "Die Anmeldung " + role + " ist zusätzlich Mitglied von " + other + "."
                : "Die Anmeldung " + role + " ist nicht Mitglied von " + other + ".");
    }
    return problems;
}

}  // namespace qv
