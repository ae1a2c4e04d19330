// A server book whose users sign in to the server, for window tests: made in a schema of the
// test server with admin's password, its link file written with "guarded = yes"; its schema
// and roles go with the object.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "storage/server/PgEngine.h"
#include "storage/server/ServerRoles.h"

struct GuardedTestBook {
    // Makes the book; the link's schema must not hold tables. The test cluster checks the
    // passwords of its role qv_passwort's members, so the level groups become members.
    GuardedTestBook(const qv::ServerLink& server, const QString& linkFile,
                    const std::string& adminPassword);
    ~GuardedTestBook();
    GuardedTestBook(const GuardedTestBook&) = delete;
    GuardedTestBook& operator=(const GuardedTestBook&) = delete;

    // A connection as one of the book's users; throws when the server refuses it.
    std::unique_ptr<qv::PgDatabase> As(const std::string& user, const std::string& password) const;
    // Whether the server lets the book user in with this password.
    bool ServerTakes(const std::string& user, const std::string& password) const;

    qv::ServerLink link;  // with guarded set
    QString linkFile;
    qv::BookRoles roles;
};

// Answers the next sign-in dialog (frmAnmelden) with name and password.
void SignInWith(const QString& name, const QString& password);
