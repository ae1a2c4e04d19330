// Two-way sync of a book with a CardDAV address book. The link lives in the book (tables
// CardDav and CardDavKarten, made by LinkBook); the password never does.
//
// A sync reads what changed on the server (sync token, else the full listing), sends the
// book's changes one card at a time (each answer recorded at once, so that a sync stopped
// there goes on from it), and applies the server's changes to the book in one transaction:
// a sync stopped before its end leaves no half of them in the book, and the next one starts
// from the same sync token.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "carddav/DavClient.h"
#include "exchange/TextFormats.h"
#include "storage/Database.h"

namespace qv::carddav {

struct BookLink {
    QUrl url;          // the address book
    QString user;      // the CardDAV user
    QString bookUser;  // the book's user who set the link up
};

// The link of the book, none when it has no link.
std::optional<BookLink> ReadLink(Database& db);
// Links the book (makes the tables on the first call) or changes its link; a new address
// book forgets every card known of the old one.
void LinkBook(Database& db, const BookLink& link);

struct SyncSummary {
    int fetched = 0;             // addresses taken from the server (new or changed)
    int sent = 0;                // cards sent to the server
    int deleted = 0;             // deleted here or there
    int conflicts = 0;           // changed on both sides
    int open = 0;                // conflicts or refused cards left for the next sync
    std::vector<QString> notes;  // what the user must know: kept addresses, refused cards
    // "12 Adressen geholt, 3 gesendet, 1 gelöscht, 1 Konflikt"
    QString Text() const;
};

struct SyncHooks {
    // The conflict question for an address changed on both sides: true keeps the book's
    // version, false takes the server's. Empty: the conflict stays for a sync with a person.
    std::function<bool(const AddressRow& mine, const AddressRow& theirs)> keepMine;
    // Progress in percent and what happens now.
    std::function<void(int percent, const QString& step)> progress;
};

// The conflict question's text for an address.
QString ConflictQuestion(const AddressRow& mine);

// Throws DavError for the server's failures, EngineError for the book's, SyncBusy when
// another program syncs the same book.
SyncSummary SyncBook(Database& db, DavClient& client, const SyncHooks& hooks = {});

struct SyncBusy : std::runtime_error {
    SyncBusy();
};

}  // namespace qv::carddav
