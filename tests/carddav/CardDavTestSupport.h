// The throwaway Radicale of the ctest fixture dav_server, as the CardDAV tests reach it.
#pragma once

#include <QString>
#include <QUrl>
#include <cstddef>
#include <string>

namespace qv::carddav::test {

struct Server {
    QUrl base;
    QString user, password;
    std::string state;  // the fixture's state file; empty without the fixture
};
const Server& TheServer();

// "radicale" or "xandikos".
std::string Kind();

// Whether the server asks for a login (Radicale does; Xandikos, the second kind, does not).
inline bool ChecksLogin() { return !TheServer().password.isEmpty(); }

// Runs the fixture's script with halt or resume. These helpers throw on failure.
void ServerControl(const char* action);

// A fresh, empty address book of the test user.
QUrl NewAddressBook();

// The number of cards in an address book, read by a plain PROPFIND.
std::size_t CardCount(const QUrl& book);

}  // namespace qv::carddav::test
