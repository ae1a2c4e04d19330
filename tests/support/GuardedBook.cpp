/*
 * Sets up a server book with a role per user and removes it again. The constructor makes the book,
 * grants its groups the password role and writes the link file; As derives one user's connection
 * from that link, and ServerTakes reduces the attempt to yes or no. SignInWith serves the same
 * tests at the window, through the queue of modal steps.
 */
#include "support/GuardedBook.h"

#include <QFile>
#include <QWidget>
#include <QtTest>
#include <stdexcept>

#include "support/TestSupport.h"

GuardedTestBook::GuardedTestBook(const qv::ServerLink& server, const QString& file,
                                 const std::string& adminPassword)
    : link(server), linkFile(file), roles(qv::RolesOf("qvtest", server.schema)) {
    qv::CreateGuardedServerBook(link, adminPassword);
    qv::ServerLink dba = link;
    dba.schema = "public";
    auto db = qv::PgDatabase::Connect(dba);
    for (const std::string& g : roles.groups)
        db->Exec("GRANT qv_passwort TO " + qv::QuoteIdentifier(g), {});
    // Set before FormatLink, so that the link file carries it too.
    link.guarded = true;
    QFile f(linkFile);
    const std::string text = qv::FormatLink(link);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        throw std::runtime_error("link file not written");
}

// Connects the way the constructor did for its grants, through "public" and without guarded. No
// exception may leave a destructor, so a failed removal is passed over.
GuardedTestBook::~GuardedTestBook() {
    try {
        qv::ServerLink dba = link;
        dba.schema = "public";
        dba.guarded = false;
        qv::DropGuardedServerBook(*qv::PgDatabase::Connect(dba), roles);
    } catch (...) {
    }
}

std::unique_ptr<qv::PgDatabase> GuardedTestBook::As(const std::string& user,
                                                    const std::string& password) const {
    qv::ServerLink as = link;
    // The link's own user goes first, so that the list holds a single user entry after the role is
    // appended.
    std::erase_if(as.keywords, [](const auto& kv) { return kv.first == "user"; });
    as.keywords.emplace_back("user", roles.User(user));
    as.password = password;
    return qv::PgDatabase::Connect(as);
}

// The connection is closed again at once. Any EngineError counts as a refusal, whatever its cause;
// other exceptions reach the caller.
bool GuardedTestBook::ServerTakes(const std::string& user, const std::string& password) const {
    try {
        As(user, password);
        return true;
    } catch (const qv::EngineError&) {
        return false;
    }
}

void SignInWith(const QString& name, const QString& password) {
    // Name and password are captured by copy because the step runs after SignInWith has returned.
    OnNextModal([=](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("frmAnmelden"));
        SetText(dialog, "txtUName", name);
        SetText(dialog, "txtUPassword", password);
        Click(dialog, "cmdOK");
    });
}
