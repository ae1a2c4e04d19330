// A CardDAV client (RFC 6352, RFC 6578, RFC 6764) on Qt Network: discovery of a user's address
// books, the changes since a sync token, multiget, and writes guarded by ETags. Every call
// waits for its answer in a local event loop, so the caller keeps one straight line of steps;
// windows keep painting meanwhile. Failures are DavError with a German text.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <functional>
#include <stdexcept>
#include <vector>

class QNetworkReply;

namespace qv::carddav {

enum class DavFailure {
    Login,           // user name or password refused
    Certificate,     // the server's certificate is not trusted
    Unreachable,     // no connection
    Timeout,         // no answer in time
    NotAddressBook,  // no CardDAV address book at that address
    Quota,           // the server's space is used up
    Refused,         // the server refused a request (a card, a right)
    Precondition,    // If-Match / If-None-Match did not hold
    NotFound,
    SyncToken,  // the server no longer knows the sync token (or has no sync-collection)
    Cancelled,
    Protocol  // an answer that is no usable WebDAV answer
};

class DavError : public std::runtime_error {
public:
    DavError(DavFailure failure, const QString& text, int status = 0)
        : std::runtime_error(text.toStdString()), failure_(failure), text_(text), status_(status) {}
    DavFailure Failure() const { return failure_; }
    const QString& Text() const { return text_; }
    int Status() const { return status_; }

private:
    DavFailure failure_;
    QString text_;
    int status_;
};

struct AddressBookInfo {
    QUrl url;
    QString name;  // displayname, or the last part of the path
};

// A card on the server: its path (percent-encoded, absolute) and ETag.
struct CardRef {
    QString href;
    QString etag;
};

struct CardData {
    QString href;
    QString etag;
    QByteArray vcard;
};

struct Changes {
    QString token;
    std::vector<CardRef> changed;
    std::vector<QString> removed;
};

class DavClient {
public:
    DavClient(const QString& user, const QString& password, int timeoutMs = 30000);
    ~DavClient();

    // The address books reached from url: url itself when it is one, else those of the user
    // the server names (current-user-principal, addressbook-home-set), also through
    // /.well-known/carddav. Throws NotAddressBook when there is none.
    std::vector<AddressBookInfo> Discover(const QUrl& url);

    // The address book's sync token (empty when it has none) and its cards.
    std::vector<CardRef> ListCards(const QUrl& book, QString& token);
    // What changed since token (RFC 6578). Throws SyncToken when the server cannot tell.
    Changes ChangesSince(const QUrl& book, const QString& token);
    // The cards of these paths; paths the server does not know are left out.
    std::vector<CardData> Fetch(const QUrl& book, const std::vector<QString>& hrefs);

    // Stores a card: a new one (etag empty: If-None-Match: *) or the version of that ETag.
    // Gives the new ETag.
    QString Put(const QUrl& book, const QString& href, const QByteArray& vcard,
                const QString& etag);
    // Deletes the version of that ETag; a card already gone counts as deleted.
    void Remove(const QUrl& book, const QString& href, const QString& etag);

    // Stops the running call and every later one with Cancelled (from a button's slot).
    void Cancel();
    bool Cancelled() const { return cancelled_; }

private:
    struct Answer {
        int status = 0;
        QByteArray body;
        QByteArray etag;
        QUrl url;  // after redirects
    };
    Answer Send(const QByteArray& verb, QUrl url, const QByteArray& body,
                const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                bool followRedirects = true);
    [[noreturn]] void Fail(const Answer& answer, const QString& what);

    QNetworkAccessManager net_;
    QString user_, password_;
    int timeoutMs_;
    QNetworkReply* running_ = nullptr;
    bool cancelled_ = false;
    bool triedLogin_ = false;
};

// The German text of a failure of the network layer for a server (host name).
QString HostLabel(const QUrl& url);

}  // namespace qv::carddav
