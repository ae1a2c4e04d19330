// The server's own guard of a server book: an owner role that nobody signs in as, one group
// role per rights level, one login role per book user, and the functions through which users
// are created, deleted, given rights and new passwords.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "storage/server/PgEngine.h"

namespace qv {

// The longest role name the server keeps (bytes).
inline constexpr std::size_t kMaxRoleName = 63;

// The roles of one book, named after its database and schema (role names hold for the whole
// server): "adressen/buch" owns the book, "adressen/buch:gast" and the like are the level
// groups, "adressen/buch/hans" is the book user "hans" (in lower case, as the book compares
// names).
struct BookRoles {
    std::string owner;
    std::array<std::string, 4> groups;  // by level: 0 Administrator ... 3 Gast

    // The login role of a book user; refuses a name that makes it too long.
    std::string User(const std::string& userName) const;
};

// Refuses (German message) a database or schema whose name would make the roles ambiguous or
// too long.
BookRoles RolesOf(const std::string& database, const std::string& schema);
// The database a link connects to (libpq's default when the link names none).
std::string LinkDatabase(const ServerLink& link);
// A user name in lower case (ICU, root locale), as the server's functions fold it.
std::string FoldUserName(const std::string& name);

// Makes a new, empty server book in the guarded form: roles, schema, tables, functions and
// rights, and the user "admin" (level 0) with the given password. Run with a role of the
// database's administrator that may create roles (CREATEROLE) and grant connecting to the
// database; afterwards that role is no member of the book's owner role. The password must not
// be empty: the server refuses a sign-in without one.
void CreateGuardedServerBook(const ServerLink& link, const std::string& adminPassword);

// Turns a server book of the earlier form (one role for everybody, the users checked by the
// program) into a guarded one, in one transaction: the roles as for a new book, the schema and
// its objects handed to the owner role, the functions and rights, a sign-in for every user of
// Users. The stored password hashes cannot become the server's secrets: password(name) gives
// each user's new password (not empty); the column Password is emptied. Run with the role that
// owns the book's schema now (or a superuser); it needs CREATEROLE. Gives the users' names.
std::vector<std::string> GuardServerBook(
    const ServerLink& link, const std::function<std::string(const std::string& name)>& password);

// Removes a book made by CreateGuardedServerBook for good: everything its roles own (the
// schema with all of the book), every right given to them, and the roles. Run by a role that
// may drop them (CREATEROLE).
void DropGuardedServerBook(PgDatabase& dba, const BookRoles& roles);

// Makes the CardDAV sync's tables of a guarded book where they are missing and grants them to
// the levels that may sync. db acts as the book's owner role.
void AddCardDavTables(PgDatabase& owner);

// Before a backup of a guarded book goes back into the link's empty schema: the book's roles,
// made when they are missing (CREATEROLE), and the schema handed to its owner role. The
// running role is no member of the owner afterwards, unless it was before.
void PrepareGuardedRestore(const ServerLink& link);

// After a backup of a guarded book was put back (its objects the owner's, no rights given):
// the table of rights again and a sign-in for every user. A sign-in the server still has keeps
// its password and gets the level the book gives its user; a missing one is made with
// password(name) (not empty); sign-ins of the book whose user is gone are removed. db acts as
// the owner. Gives the names that got a new password.
std::vector<std::string> RegrantGuardedBook(
    PgDatabase& db, const std::function<std::string(const std::string& name)>& password);

// What differs from the rights of a guarded book (German, one line each): every right given
// to a role other than the owner's that is not in the table of rights, and every right of the
// table that is missing.
std::vector<std::string> CheckGuardedRights(PgDatabase& db);

// For the administration tool: runs work on a connection that acts as the book's owner role,
// the administrator's role being its member only meanwhile (CREATEROLE lets it). A book of the
// earlier form, without an owner role, is worked on through the link's own connection.
void AsBookOwner(const ServerLink& link, const std::function<void(PgDatabase&)>& work);

// The role a connection acts as (inside AsBookOwner, the book's owner).
std::string ActingRole(PgDatabase& db);

// Whether the book in the link's schema has its owner role and functions.
bool IsGuardedBook(PgDatabase& db);

}  // namespace qv
