/*
 * Brings the address rows of a book and the cards of its linked CardDAV address book to the same
 * state. SyncBook takes a lock, reads the server's changes, compares them with the rows and the
 * per-card records, sorts the differences into lists, then sends the book's changes and last
 * writes the server's into the book. A record ties a row id to a card path and holds the ETag and
 * row digest of the last sync: a different ETag means the server changed, a different digest means
 * the book did. LinkBook has to run first, since SyncBook throws without a link. The sync token is
 * stored at the very end, and only if no step asked for the old one to stay.
 */
#include "carddav/SyncEngine.h"

#include <QDateTime>
#include <QUuid>
#include <map>
#include <set>

#include "carddav/CardMerge.h"
#include "exchange/ContactMapping.h"
#include "storage/BookSchema.h"
#include "storage/RowReader.h"

namespace qv::carddav {

namespace {

// A lock older than this was left by a sync that died.
constexpr qint64 kStaleLockSeconds = 3600;

std::string Q(const char* name) { return QuoteIdentifier(name); }
std::string S(const QString& s) { return s.toStdString(); }
QString T(const Value& v) { return QString::fromStdString(v.ToText()); }

// The record of one card. stand is the Digest of the row at the last sync; an empty etag marks a
// card recorded before sending whose answer was never recorded.
struct Known {
    std::int64_t id = 0;
    QString href, uid, etag, stand;
};

QString Name(const AddressRow& row) {
    const std::string name = AddressName(row);
    return name.empty() ? QStringLiteral("(ohne Namen)") : QString::fromStdString(name);
}

void EnsureTables(Database& db) {
    if (!db.HasTable(kTableCardDav)) db.AppendTable(CardDavSpec());
    if (!db.HasTable(kTableCardDavKarten)) db.AppendTable(CardDavKartenSpec());
}

// Runs body in a transaction of its own (or inside the running one).
template <typename F>
void InTransaction(Database& db, F body) {
    // Inside a running transaction the body simply joins it, so an exception leaves the rollback
    // to the outer caller. Remember depends on this when step 5 of SyncBook calls it.
    if (db.InTransaction()) {
        body();
        return;
    }
    db.BeginTransaction();
    try {
        body();
        db.CommitTransaction();
    } catch (...) {
        // A failing rollback is swallowed so that the rethrow below still delivers the error that
        // started it.
        try {
            db.RollbackTransaction();
        } catch (...) {
        }
        throw;
    }
}

// Guards a book against two syncs at once, across programs, by writing a random token into the
// link's row. The lock lasts as long as the object.
class Lock {
public:
    explicit Lock(Database& db)
        : db_(db), token_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // One conditional UPDATE both tests and takes the lock, leaving no gap between them. The
        // times are UTC in ISO form, so comparing them as text orders them by time: a lock taken
        // at 10:00:00 still holds at 11:00:00 and can be taken over from 11:00:01.
        db_.ExecuteSql("UPDATE " + Q(kTableCardDav) + " SET " + Q("Sperre") + " = ?1, " +
                           Q("SperreSeit") + " = ?2 WHERE " + Q("Sperre") + " IS NULL OR " +
                           Q("Sperre") + " = '' OR " + Q("SperreSeit") + " < ?3",
                       {S(token_), S(now.toString(Qt::ISODate)),
                        S(now.addSecs(-kStaleLockSeconds).toString(Qt::ISODate))});
        // Reading the token back shows whether the UPDATE matched. A count of 0 means that another
        // sync holds a fresh lock.
        if (db_.QueryInt(
                "SELECT count(*) FROM " + Q(kTableCardDav) + " WHERE " + Q("Sperre") + " = ?1",
                {S(token_)}) != 1)
            throw SyncBusy();
    }
    // Only a lock with this token is cleared, so a sync that outlived the stale limit does not
    // release the lock of the one that took over. A destructor must not throw, hence the empty
    // catch; a lock left behind that way expires by its age.
    ~Lock() {
        try {
            db_.ExecuteSql("UPDATE " + Q(kTableCardDav) + " SET " + Q("Sperre") + " = NULL WHERE " +
                               Q("Sperre") + " = ?1",
                           {S(token_)});
        } catch (...) {
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    Database& db_;
    QString token_;
};

std::map<std::int64_t, AddressRow> ReadAddresses(Database& db) {
    std::map<std::int64_t, AddressRow> rows;
    auto cursor = db.OpenTable(kTableDaten);
    auto reader = cursor->ReadAll(AddressColumns());
    while (reader->Next()) {
        AddressRow row(kColCount);
        // Field i lands at index i, so AddressColumns has to list the columns in the order of the
        // kCol constants used to index the row.
        for (int i = 0; i < static_cast<int>(kColCount); ++i) row[i] = reader->Field(i);
        rows[row[kColIDNo].ToInt()] = std::move(row);
    }
    return rows;
}

std::vector<Known> ReadKnown(Database& db) {
    std::vector<Known> known;
    auto cursor = db.OpenTable(kTableCardDavKarten);
    auto reader = cursor->ReadAll({"IDNo", "Href", "UID", "ETag", "Stand"});
    while (reader->Next())
        known.push_back({reader->Field(0).ToInt(), T(reader->Field(1)), T(reader->Field(2)),
                         T(reader->Field(3)), T(reader->Field(4))});
    return known;
}

// Deleting by id or path keeps both unique among the records. When an address deleted here comes
// back under a new id, its old record has the same path and is replaced rather than doubled. The
// transaction keeps a failed insert from losing the old record.
void Remember(Database& db, const Known& k) {
    InTransaction(db, [&] {
        db.ExecuteSql("DELETE FROM " + Q(kTableCardDavKarten) + " WHERE " + Q("IDNo") +
                          " = ?1 OR " + Q("Href") + " = ?2",
                      {k.id, S(k.href)});
        db.ExecuteSql("INSERT INTO " + Q(kTableCardDavKarten) + " (" + Q("IDNo") + ", " +
                          Q("Href") + ", " + Q("UID") + ", " + Q("ETag") + ", " + Q("Stand") +
                          ") VALUES (?1, ?2, ?3, ?4, ?5)",
                      {k.id, S(k.href), S(k.uid), S(k.etag), S(k.stand)});
    });
}

void Forget(Database& db, const QString& href) {
    db.ExecuteSql("DELETE FROM " + Q(kTableCardDavKarten) + " WHERE " + Q("Href") + " = ?1",
                  {S(href)});
}

// Copies a row into the record the cursor is editing or adding. The id and the photo file column
// are left alone, so an update keeps what the book has there.
void SetFields(TableCursor& cursor, const AddressRow& row) {
    for (const ColumnDef& c : kAddressColumns) {
        if (c.col == kColIDNo || c.col == kColFotoFile) continue;
        if (c.col == kColGeschlecht) {
            cursor.SetField(c.name, GenderOf(row));
        } else {
            cursor.SetField(c.name, TextOf(row, c.col));
        }
    }
}

// Takes the first line that starts with UID: in any case; trimming also drops the carriage return
// left by splitting at the line feed. Empty when there is no such line.
QString UidOf(const QByteArray& card) {
    for (const QByteArray& line : card.split('\n'))
        if (line.toUpper().startsWith("UID:")) return QString::fromUtf8(line.mid(4).trimmed());
    return {};
}

// What the sync does with one card.
struct Incoming {
    CardData card;
    AddressRow row;
    std::optional<std::int64_t> id;  // the address it replaces, none for a new one
    QString expectDigest;            // the book's address must still be so
};

}  // namespace

SyncBusy::SyncBusy()
    : std::runtime_error("Das Adreßbuch wird gerade von einem anderen Programm abgeglichen.") {}

QString SyncSummary::Text() const {
    auto n = [](int v, const char* one, const char* many) {
        return QString::number(v) + u' ' + QString::fromUtf8(v == 1 ? one : many);
    };
    QString text = n(fetched, "Adresse geholt", "Adressen geholt") + QStringLiteral(", ") +
                   QString::number(sent) + QStringLiteral(" gesendet, ") +
                   QString::number(deleted) + QStringLiteral(" gelöscht, ") +
                   n(conflicts, "Konflikt", "Konflikte");
    if (open > 0) text += QStringLiteral(" (%1 offen für den nächsten Abgleich)").arg(open);
    return text;
}

QString ConflictQuestion(const AddressRow& mine) {
    return QStringLiteral("Adresse: ") + Name(mine) +
           QStringLiteral(
               "\nDie Adresse wurde inzwischen von einem anderen Benutzer geändert. "
               "Wollen Sie Ihre Änderungen trotzdem speichern?");
}

// None both for a book without the table and for one whose table has no row. Only the first row is
// read, as LinkBook inserts one only when there is none.
std::optional<BookLink> ReadLink(Database& db) {
    if (!db.HasTable(kTableCardDav)) return std::nullopt;
    auto cursor = db.OpenTable(kTableCardDav);
    auto reader = cursor->ReadAll({"Url", "Benutzer", "Buchbenutzer"});
    if (!reader->Next()) return std::nullopt;
    return BookLink{QUrl(T(reader->Field(0))), T(reader->Field(1)), T(reader->Field(2))};
}

void LinkBook(Database& db, const BookLink& link) {
    EnsureTables(db);
    const std::optional<BookLink> old = ReadLink(db);
    InTransaction(db, [&] {
        if (!old) {
            db.ExecuteSql("INSERT INTO " + Q(kTableCardDav) + " (" + Q("Url") + ", " +
                              Q("Benutzer") + ", " + Q("Buchbenutzer") + ") VALUES (?1, ?2, ?3)",
                          {S(link.url.toString()), S(link.user), S(link.bookUser)});
            return;
        }
        db.ExecuteSql("UPDATE " + Q(kTableCardDav) + " SET " + Q("Url") + " = ?1, " +
                          Q("Benutzer") + " = ?2, " + Q("Buchbenutzer") + " = ?3",
                      {S(link.url.toString()), S(link.user), S(link.bookUser)});
        // Token and card paths belong to the old address book and mean nothing in another one.
        // Without them the next sync lists all cards and treats every address as new. A change of
        // user alone keeps them.
        if (old->url != link.url) {
            db.ExecuteSql("UPDATE " + Q(kTableCardDav) + " SET " + Q("SyncToken") + " = NULL");
            db.ExecuteSql("DELETE FROM " + Q(kTableCardDavKarten));
        }
    });
}

SyncSummary SyncBook(Database& db, DavClient& client, const SyncHooks& hooks) {
    const std::optional<BookLink> link = ReadLink(db);
    if (!link)
        throw std::runtime_error("Das Adreßbuch ist mit keinem CardDAV-Adreßbuch verknüpft.");
    // The lock is kept in the link's row, so the link is checked first. The destructor releases it
    // on every way out, exceptions included.
    Lock lock(db);
    auto progress = [&](int percent, const QString& step) {
        if (hooks.progress) hooks.progress(percent, step);
    };
    const QUrl book = link->url;
    SyncSummary summary;

    // 1. What the server changed.
    progress(0, QStringLiteral("Änderungen auf dem Server werden gelesen ..."));
    QString oldToken;
    {
        auto cursor = db.OpenTable(kTableCardDav);
        auto reader = cursor->ReadAll({"SyncToken"});
        if (reader->Next()) oldToken = T(reader->Field(0));
    }
    std::vector<Known> knownList = ReadKnown(db);
    // Both maps point into knownList, so that vector must not grow or be reordered from here on.
    std::map<QString, Known*> byHref;
    std::map<std::int64_t, Known*> byId;
    for (Known& k : knownList) {
        byHref[k.href] = &k;
        byId[k.id] = &k;
    }
    std::vector<CardRef> changed;
    std::set<QString> removed;
    QString newToken;
    bool haveChanges = false;
    if (!oldToken.isEmpty()) {
        try {
            Changes c = client.ChangesSince(book, oldToken);
            newToken = c.token;
            changed = std::move(c.changed);
            removed.insert(c.removed.begin(), c.removed.end());
            haveChanges = true;
        } catch (const DavError& e) {
            // Only an unknown token leads to the full listing below; any other failure ends the
            // sync before anything is sent.
            if (e.Failure() != DavFailure::SyncToken) throw;
        }
    }
    if (!haveChanges) {
        // A plain listing does not report deletions, so recorded paths missing from it count as
        // removed. This includes cards recorded but never sent, which the loop over removed sorts
        // out by their empty ETag.
        std::set<QString> present;
        for (CardRef& ref : client.ListCards(book, newToken)) {
            present.insert(ref.href);
            changed.push_back(std::move(ref));
        }
        for (const Known& k : knownList)
            if (!present.count(k.href)) removed.insert(k.href);
    }
    // Our own writes come back with the ETag we recorded.
    std::erase_if(changed, [&](const CardRef& ref) {
        // With "a1" recorded, a reported "a1" is dropped and "a2" stays. After a full listing this
        // also leaves out the cards that did not change. A card reported without an ETag stays, as
        // nothing shows it to be the same.
        auto it = byHref.find(ref.href);
        return it != byHref.end() && !ref.etag.isEmpty() && it->second->etag == ref.etag;
    });

    // 2. The book's side.
    std::map<std::int64_t, AddressRow> rows = ReadAddresses(db);
    // False for a row that no longer exists; deletions in the book are recognised separately, by
    // the missing id in rows.
    auto localChanged = [&](const Known& k) {
        auto it = rows.find(k.id);
        return it != rows.end() && Digest(it->second) != k.stand;
    };
    std::set<QString> changedHrefs;
    for (const CardRef& ref : changed) changedHrefs.insert(ref.href);
    std::vector<QString> wanted;
    for (const CardRef& ref : changed) wanted.push_back(ref.href);
    // Changed here only: the server's card is the base of the update.
    for (const Known& k : knownList)
        if (!k.etag.isEmpty() && localChanged(k) && !changedHrefs.count(k.href) &&
            !removed.count(k.href))
            wanted.push_back(k.href);
    progress(10, QStringLiteral("Karten werden geholt ..."));
    std::map<QString, CardData> cards;
    for (CardData& card : client.Fetch(book, wanted)) cards[card.href] = std::move(card);
    // Such a path stays in changedHrefs as well, but the loop over changed skips it for want of a
    // card, so only the loop over removed decides about it.
    for (const CardRef& ref : changed)
        if (!cards.count(ref.href)) removed.insert(ref.href);  // gone meanwhile

    // 3. Decide.
    struct Push {
        std::int64_t id;
        QString href, uid, etag;  // etag empty: a new card
        QByteArray base;          // the server's card to update, empty for a new one
        AddressRow synced;        // as last synced, for the repeated properties
    };
    // Step 3 only collects decisions here and adjusts records. All questions are thus answered
    // before the first card is sent, and a cancel during one leaves server and addresses
    // untouched.
    std::vector<Push> pushes;
    std::vector<Incoming> incoming;
    std::vector<std::pair<std::int64_t, QString>> localDeletes;  // id, digest as read
    std::vector<Known> remoteDeletes;                            // cards to delete there
    // Set when something must be looked at again: the old token then stays, and the next sync gets
    // the same server changes once more.
    bool leaveToken = false;

    auto syncedRow = [&](const Known&) { return AddressRow(kColCount); };
    for (const CardRef& ref : changed) {
        auto cardIt = cards.find(ref.href);
        if (cardIt == cards.end()) continue;
        const CardData& card = cardIt->second;
        std::optional<AddressRow> theirs = RowOfCard(card.vcard);
        if (!theirs) {
            summary.notes.push_back(QStringLiteral("Die Karte %1 auf dem Server ist keine lesbare "
                                                   "vCard und wurde übergangen.")
                                        .arg(ref.href));
            continue;
        }
        auto knownIt = byHref.find(ref.href);
        // No record means a card made elsewhere. It becomes a new address, so there is no row
        // whose digest could be checked later.
        if (knownIt == byHref.end()) {
            incoming.push_back({card, *theirs, std::nullopt, {}});
            continue;
        }
        Known& k = *knownIt->second;
        auto rowIt = rows.find(k.id);
        if (rowIt == rows.end()) {
            // Deleted here, changed there: kept.
            summary.notes.push_back(QStringLiteral("Adresse %1 wurde hier gelöscht und auf dem "
                                                   "Server geändert; sie bleibt erhalten.")
                                        .arg(Name(*theirs)));
            // The address is added under a new id, and Remember then replaces the old record,
            // which has the same path.
            incoming.push_back({card, *theirs, std::nullopt, {}});
            continue;
        }
        const AddressRow& mine = rowIt->second;
        const QString mineDigest = Digest(mine);
        // With stand D1, a row still at D1 was changed by the server alone, and a row at D2 facing
        // a card at D2 has nothing to decide; both just take the card and its new ETag. Only D2
        // against D3 is a conflict. The second test also recognises a card whose send was
        // interrupted before its answer, as its stand is still empty.
        if (mineDigest == k.stand || mineDigest == Digest(*theirs)) {
            incoming.push_back({card, *theirs, k.id, mineDigest});
            continue;
        }
        ++summary.conflicts;
        // Without someone to ask, neither side is overwritten; the conflict is counted as open and
        // comes up again next time.
        if (!hooks.keepMine) {
            ++summary.open;
            leaveToken = true;
            continue;
        }
        if (hooks.keepMine(mine, *theirs)) {
            // The push carries the ETag of the card just fetched, not the recorded one, because
            // If-Match has to name the version on the server now. That card is also the base of
            // the update.
            pushes.push_back({k.id, k.href, k.uid, card.etag, card.vcard, *theirs});
        } else {
            // The digest is that of the row shown in the question, so step 5 replaces only the
            // version the user agreed to give up.
            incoming.push_back({card, *theirs, k.id, mineDigest});
        }
    }
    for (const QString& href : removed) {
        auto knownIt = byHref.find(href);
        if (knownIt == byHref.end()) continue;
        Known& k = *knownIt->second;
        auto rowIt = rows.find(k.id);
        if (rowIt == rows.end()) {
            // Gone on both sides, so only the record is left to drop.
            InTransaction(db, [&] { Forget(db, href); });
        } else if (k.etag.isEmpty()) {
            pushes.push_back({k.id, k.href, k.uid, QString(), {}, {}});  // an unfinished send
        } else if (localChanged(k)) {
            summary.notes.push_back(QStringLiteral("Adresse %1 wurde auf dem Server gelöscht und "
                                                   "hier geändert; sie bleibt erhalten.")
                                        .arg(Name(rowIt->second)));
            // The server no longer has the card, so it is sent like a new one, with no ETag and no
            // base, under its old path and UID.
            pushes.push_back({k.id, k.href, k.uid, QString(), {}, {}});
        } else {
            // The row still matches stand here, so step 5 can use that digest to notice an edit
            // made in between.
            localDeletes.push_back({k.id, k.stand});
        }
    }
    for (Known& k : knownList) {
        // Paths the server reported were decided in the loops above; what remains is unchanged
        // there, so only the book's side counts.
        if (changedHrefs.count(k.href) || removed.count(k.href)) continue;
        auto rowIt = rows.find(k.id);
        if (rowIt == rows.end()) {
            // Deleted here and untouched there. The record's ETag goes along, so the server
            // refuses the deletion if the card has changed since.
            remoteDeletes.push_back(k);
        } else if (k.etag.isEmpty()) {
            pushes.push_back({k.id, k.href, k.uid, QString(), {}, {}});  // an unfinished send
        } else if (localChanged(k)) {
            auto cardIt = cards.find(k.href);
            // The server's card has not changed since the last sync, so reading it back gives the
            // row as last synced. If the fetch brought no card, the base is empty and a whole card
            // is built, but the recorded ETag still guards the write.
            pushes.push_back({k.id, k.href, k.uid, k.etag,
                              cardIt == cards.end() ? QByteArray() : cardIt->second.vcard,
                              cardIt == cards.end()
                                  ? AddressRow(kColCount)
                                  : RowOfCard(cardIt->second.vcard).value_or(syncedRow(k))});
        }
    }
    // The server's card paths are percent-encoded, so a new path is built from the encoded book
    // path to match what later reports contain.
    const QString bookPath = book.path(QUrl::FullyEncoded);
    for (const auto& [id, row] : rows) {
        // An address without a record was added here since the last sync.
        if (byId.count(id)) continue;
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The slash is added only where missing: "/dav/book" and "/dav/book/" both give
        // "/dav/book/<uid>.vcf".
        const QString href =
            (bookPath.endsWith(u'/') ? bookPath : bookPath + u'/') + uid + QStringLiteral(".vcf");
        // Recorded before it is sent: a sync stopped after the send finds the card again.
        Remember(db, {id, href, uid, QString(), QString()});
        pushes.push_back({id, href, uid, QString(), {}, {}});
    }

    // "Abbrechen" pressed during a question: nothing more happens.
    auto stopWhenCancelled = [&client] {
        if (client.Cancelled())
            throw DavError(DavFailure::Cancelled,
                           QStringLiteral("Der Abgleich wurde abgebrochen."));
    };
    stopWhenCancelled();

    // 4. Send the book's changes, each answer recorded at once.
    std::map<QString, QString> ourWrites;  // path -> ETag
    std::set<QString> ourDeletes;
    // The extra 1 keeps the bar below 80 while sending: three cards make total 4 and show 20, 35
    // and 50.
    const int total = static_cast<int>(pushes.size() + remoteDeletes.size()) + 1;
    int step = 0;
    for (const Push& p : pushes) {
        progress(20 + 60 * step++ / total, QStringLiteral("Karten werden gesendet ..."));
        // Each push was made from an id found in rows, so at() finds it.
        const AddressRow& row = rows.at(p.id);
        QByteArray card =
            p.base.isEmpty() ? NewCard(row, p.uid) : UpdatedCard(p.base, row, p.synced);
        QString etag;
        try {
            etag = client.Put(book, p.href, card, p.etag);
        } catch (const DavError& e) {
            if (e.Failure() == DavFailure::Precondition) {
                // Changed on the server since it was read: the next sync sees it.
                ++summary.open;
                leaveToken = true;
                continue;
            }
            // One refused card does not stop the others. Its record stays as it was, so the next
            // sync tries this address again without the token being held back.
            if (e.Failure() == DavFailure::Refused) {
                summary.notes.push_back(QStringLiteral("Adresse %1: %2").arg(Name(row), e.Text()));
                ++summary.open;
                continue;
            }
            throw;
        }
        // The digest is of the row as read in step 2, which is what was sent. An edit made in the
        // book since then differs from it and counts as a local change next time.
        Remember(db, {p.id, p.href, p.uid, etag, Digest(row)});
        ourWrites[p.href] = etag;
        ++summary.sent;
    }
    for (const Known& k : remoteDeletes) {
        progress(20 + 60 * step++ / total, QStringLiteral("Karten werden gelöscht ..."));
        try {
            client.Remove(book, k.href, k.etag);
        } catch (const DavError& e) {
            if (e.Failure() != DavFailure::Precondition) throw;
            // Changed there, deleted here: kept; it comes back with the next sync.
            summary.notes.push_back(
                QStringLiteral("Eine hier gelöschte Adresse wurde auf dem "
                               "Server geändert; sie bleibt erhalten."));
            // The "-" stands in for an ETag that no server card should have, so the next sync does
            // not drop the card as already known. It then finds the record without a row and adds
            // the address anew.
            InTransaction(db, [&] {
                db.ExecuteSql("UPDATE " + Q(kTableCardDavKarten) + " SET " + Q("ETag") +
                                  " = ?1 WHERE " + Q("Href") + " = ?2",
                              {std::string("-"), S(k.href)});
            });
            leaveToken = true;
            continue;
        }
        InTransaction(db, [&] { Forget(db, k.href); });
        ourDeletes.insert(k.href);
        ++summary.deleted;
    }

    // The token must stand after our own writes: a server may leave out a card that did not
    // exist at the old token and is gone now (Xandikos does), so a card we sent and another
    // client deleted would never be reported. When the server changed nothing else meanwhile
    // the token after our writes is taken; otherwise the next sync lists every card.
    if (!newToken.isEmpty() && (!ourWrites.empty() || !ourDeletes.empty())) {
        try {
            const Changes after = client.ChangesSince(book, newToken);
            bool onlyOurs = true;
            // If we stored a card and got ETag "7", a report of that path with "7" is our own
            // write. The same path with "8", a missing ETag or a path we did not write is someone
            // else's change.
            for (const CardRef& ref : after.changed) {
                auto it = ourWrites.find(ref.href);
                onlyOurs = onlyOurs && it != ourWrites.end() && !ref.etag.isEmpty() &&
                           it->second == ref.etag;
            }
            for (const QString& href : after.removed) onlyOurs = onlyOurs && ourDeletes.count(href);
            // An empty token makes the next sync list all cards, which finds the foreign changes
            // seen here; they are not handled in this run.
            newToken = onlyOurs ? after.token : QString();
        } catch (const DavError& e) {
            if (e.Failure() != DavFailure::SyncToken) throw;
            newToken.clear();
        }
    }

    // A cancel up to this point leaves the addresses unwritten and the old token in place. Cards
    // already sent keep the records made in step 4, so they are not sent twice.
    stopWhenCancelled();
    // 5. The server's changes, all in one transaction.
    progress(85, QStringLiteral("Änderungen werden ins Adreßbuch übernommen ..."));
    // Rows, records and token are committed together. If anything fails, the old token still
    // stands and the next sync gets the same changes again.
    InTransaction(db, [&] {
        auto cursor = db.OpenTable(kTableDaten);
        cursor->SetIndex(kIndexDatenKey);
        // Besides answering, this puts the cursor on the row; the reading, editing and deleting
        // below rely on that position.
        auto current = [&](std::int64_t id) -> bool {
            cursor->Seek("=", id);
            return !cursor->NoMatch();
        };
        for (const Incoming& in : incoming) {
            std::int64_t id = 0;
            // An address deleted since step 2 is not found, so the changed card is added as a new
            // address instead of being lost.
            if (in.id && current(*in.id)) {
                const std::vector<Value> asRead = cursor->RowAsRead();
                AddressRow now(asRead.begin(), asRead.end());
                if (Digest(now) != in.expectDigest) {
                    leaveToken = true;  // changed meanwhile by a user: the next sync asks
                    continue;
                }
                cursor->Edit();
                SetFields(*cursor, in.row);
                // The digest check covers the time since step 2; this one covers the short time
                // since asRead was taken, when another user may still have written the row.
                if (cursor->UpdateIfUnchanged(asRead) != CheckedWrite::Done) {
                    leaveToken = true;
                    continue;
                }
                id = *in.id;
            } else {
                cursor->AddNew();
                SetFields(*cursor, in.row);
                cursor->Update();
                // Read before Remember runs, because its insert into the records table would
                // change the last inserted id.
                id = db.LastInsertedId();
            }
            // The UID comes from the card itself, as cards made by other programs bring their own.
            QString uid = UidOf(in.card.vcard);
            Remember(db, {id, in.card.href, uid, in.card.etag, Digest(in.row)});
            ++summary.fetched;
        }
        for (const auto& [id, digest] : localDeletes) {
            // If the row is already gone, only its record is removed. A row edited meanwhile keeps
            // its record too, and with the old token the next sync meets the removal again, sees
            // the local change and sends the address back.
            if (current(id)) {
                const std::vector<Value> asRead = cursor->RowAsRead();
                if (Digest(AddressRow(asRead.begin(), asRead.end())) != digest ||
                    cursor->DeleteIfUnchanged(asRead) != CheckedWrite::Done) {
                    leaveToken = true;
                    continue;
                }
                ++summary.deleted;
            }
            db.ExecuteSql("DELETE FROM " + Q(kTableCardDavKarten) + " WHERE " + Q("IDNo") + " = ?1",
                          {id});
        }
        // An empty token is stored as well, for instance from a server without one, and makes the
        // next sync a full listing.
        if (!leaveToken)
            db.ExecuteSql("UPDATE " + Q(kTableCardDav) + " SET " + Q("SyncToken") + " = ?1",
                          {S(newToken)});
    });
    progress(100, QStringLiteral("Abgleich beendet."));
    return summary;
}

}  // namespace qv::carddav
