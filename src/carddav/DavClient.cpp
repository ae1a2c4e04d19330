/*
 * Speaks CardDAV over HTTP: finds address books, lists or fetches their cards, reports changes
 * since a token, and stores or deletes single cards. Each public call builds its request, passes
 * it to Send and judges the returned status, mostly through Fail, which turns it into a DavError
 * with a German message. Multistatus answers go through ParseXml into a tree and through Responses
 * into one entry per resource. Send waits in a local event loop, so calls block their caller while
 * Cancel can still arrive. The login and the cancel flag are shared by all requests of a client.
 */
#include "carddav/DavClient.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <memory>

namespace qv::carddav {

namespace {

constexpr auto kDav = "DAV:";
constexpr auto kCard = "urn:ietf:params:xml:ns:carddav";
// Five redirects are followed; a sixth makes Send throw.
constexpr int kMaxRedirects = 5;
// 250 cards are fetched in three requests, of 100, 100 and 50.
constexpr int kMultigetBatch = 100;

// A parsed XML element: just what a multistatus answer needs.
struct Node {
    QString ns, name, text;
    std::vector<std::unique_ptr<Node>> children;
    // Looks at direct children only and returns the first match. The namespace is compared rather
    // than the prefix, because each server picks its own prefixes.
    const Node* Child(const char* wantNs, const char* wantName) const {
        for (const auto& c : children)
            if (c->ns == QLatin1String(wantNs) && c->name == QLatin1String(wantName))
                return c.get();
        return nullptr;
    }
    // A missing element and an empty one both give an empty string.
    QString ChildText(const char* wantNs, const char* wantName) const {
        const Node* c = Child(wantNs, wantName);
        return c ? c->text.trimmed() : QString();
    }
};

// Builds the tree with a stack of the elements still open. The stack holds plain pointers while
// each parent owns its children; they stay valid when a children vector grows, as only the owning
// pointers move.
std::shared_ptr<Node> ParseXml(const QByteArray& body) {
    QXmlStreamReader xml(body);
    std::unique_ptr<Node> root;
    std::vector<Node*> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                auto node = std::make_unique<Node>();
                node->ns = xml.namespaceUri().toString();
                node->name = xml.name().toString();
                Node* raw = node.get();
                if (open.empty()) {
                    root = std::move(node);
                } else {
                    open.back()->children.push_back(std::move(node));
                }
                open.push_back(raw);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (!open.empty()) open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                // Appends, since the reader may deliver one text in several pieces. Text goes to
                // the innermost open element and not to its parents.
                if (!open.empty()) open.back()->text += xml.text();
                break;
            default:
                break;
        }
    }
    // A tree broken off by an XML error is discarded, so a truncated answer cannot pass for a
    // shorter list of cards.
    if (xml.hasError() || !root) return nullptr;
    return std::shared_ptr<Node>(std::move(root));
}

int StatusOf(const QString& line) {
    // "HTTP/1.1 200 OK"
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A missing or unreadable status line gives 0, which Responses takes as "no status of its
    // own".
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// One <response>: its path, its status (of the response or of the propstat with the
// properties) and the properties found with 200.
struct Response {
    std::shared_ptr<const Node> tree;  // keeps props alive
    QString href;
    int status = 0;
    std::vector<const Node*> props;
    const Node* Prop(const char* ns, const char* name) const {
        for (const Node* p : props)
            if (p->ns == QLatin1String(ns) && p->name == QLatin1String(name)) return p;
        return nullptr;
    }
};

std::vector<Response> Responses(const std::shared_ptr<Node>& tree, const QUrl& base) {
    std::vector<Response> out;
    for (const auto& r : tree->children) {
        if (r->ns != QLatin1String(kDav) || r->name != QLatin1String("response")) continue;
        Response resp;
        resp.tree = tree;
        const QUrl href = base.resolved(QUrl(r->ChildText(kDav, "href")));
        resp.href = href.path(QUrl::FullyEncoded);
        resp.status = StatusOf(r->ChildText(kDav, "status"));
        for (const auto& ps : r->children) {
            if (ps->ns != QLatin1String(kDav) || ps->name != QLatin1String("propstat")) continue;
            const int status = StatusOf(ps->ChildText(kDav, "status"));
            // Properties the server lacks usually arrive in a propstat with 404, which is skipped
            // here; Prop then returns null for them.
            if (status / 100 != 2) continue;
            // The status of the response itself wins; a propstat fills in only when there was
            // none. An entry with neither keeps 0 and fails the callers' 2xx tests.
            if (resp.status == 0) resp.status = status;
            if (const Node* prop = ps->Child(kDav, "prop"))
                for (const auto& p : prop->children) resp.props.push_back(p.get());
        }
        out.push_back(std::move(resp));
    }
    return out;
}

// A request body in the DAV and CardDAV namespaces: the root element and what fill writes.
template <typename Fill>
QByteArray DavBody(const char* rootNs, const char* root, Fill fill) {
    QByteArray body;
    QXmlStreamWriter w(&body);
    w.writeStartDocument();
    // Namespaces written before the first element are declared on it, so all elements inside can
    // use the prefixes d and c.
    w.writeNamespace(QString::fromLatin1(kDav), QStringLiteral("d"));
    w.writeNamespace(QString::fromLatin1(kCard), QStringLiteral("c"));
    w.writeStartElement(QString::fromLatin1(rootNs), QString::fromLatin1(root));
    fill(w);
    w.writeEndElement();
    w.writeEndDocument();
    return body;
}

// A <prop> of empty elements.
void WriteProps(QXmlStreamWriter& w,
                const std::vector<std::pair<const char*, const char*>>& props) {
    w.writeStartElement(QString::fromLatin1(kDav), QStringLiteral("prop"));
    for (const auto& [ns, name] : props)
        w.writeEmptyElement(QString::fromLatin1(ns), QString::fromLatin1(name));
    w.writeEndElement();
}

QByteArray PropfindBody(const std::vector<std::pair<const char*, const char*>>& props) {
    return DavBody(kDav, "propfind", [&](QXmlStreamWriter& w) { WriteProps(w, props); });
}

bool IsAddressBook(const Response& r) {
    const Node* type = r.Prop(kDav, "resourcetype");
    // The type is given as a child element of resourcetype; without that property the resource
    // does not count as an address book.
    return type && type->Child(kCard, "addressbook");
}

// An If-Match header needs the tag in quotes: abc becomes "abc", while a tag already quoted or
// marked weak with W/ passes unchanged.
QString Quoted(const QString& etag) {
    return etag.startsWith(QLatin1Char('"')) || etag.startsWith(QLatin1String("W/"))
               ? etag
               : QLatin1Char('"') + etag + QLatin1Char('"');
}

QString BookName(const Response& r) {
    QString name =
        r.Prop(kDav, "displayname") ? r.Prop(kDav, "displayname")->text.trimmed() : QString();
    if (name.isEmpty()) {
        // Without a display name the last part of the path serves: "/dav/Meine%20Karten/" gives
        // "Meine Karten".
        const QStringList parts =
            QUrl::fromPercentEncoding(r.href.toUtf8()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        name = parts.isEmpty() ? r.href : parts.last();
    }
    return name;
}

QString HrefOf(const Node* prop) {
    // Accepts null, so the result of Prop can be passed on without a test.
    if (!prop) return {};
    const Node* href = prop->Child(kDav, "href");
    return href ? href->text.trimmed() : QString();
}

// The text of an error answer, shortened to one line for a message.
QString Reason(const QByteArray& body) {
    QString text = QString::fromUtf8(body.left(2000));
    if (text.contains(QLatin1Char('<'))) {
        // XML or HTML: keep the words only.
        QString words;
        QXmlStreamReader xml(body.left(2000));
        while (!xml.atEnd()) {
            // WebDAV often names the reason by an element without text, such as
            // quota-not-exceeded. The names of DAV elements are therefore kept as words, and Fail
            // looks for "quota" among them.
            if (xml.readNext() == QXmlStreamReader::Characters)
                words += xml.text().toString() + u' ';
            else if (xml.isStartElement() && xml.namespaceUri() == QLatin1String(kDav))
                words += xml.name().toString() + u' ';
        }
        // Cutting at 2000 bytes often leaves incomplete XML, so words gathered before the error
        // still count. The raw text remains only if there was an error and no word was found.
        if (!xml.hasError() || !words.trimmed().isEmpty()) text = words;
    }
    text = text.simplified();
    if (text.size() > 200) text = text.left(200) + QStringLiteral(" …");
    return text;
}

}  // namespace

QString HostLabel(const QUrl& url) {
    // QUrl gives -1 when the address names no port, and the host then stands alone.
    return url.port() > 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
}

DavClient::DavClient(const QString& user, const QString& password, int timeoutMs)
    : user_(user), password_(password), timeoutMs_(timeoutMs) {
    // Answers are read once; nothing is kept on disk.
    net_.setCookieJar(nullptr);
    QObject::connect(&net_, &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply*, QAuthenticator* auth) {
                         // A second request for the same login means it was refused: the
                         // reply then ends with 401 instead of asking forever.
                         if (triedLogin_) return;
                         triedLogin_ = true;
                         auth->setUser(user_);
                         auth->setPassword(password_);
                     });
}

DavClient::~DavClient() = default;

// abort() makes the reply finish, which ends the event loop in Send; Send then sees the flag and
// throws Cancelled. The flag outlives that request, so the next Send throws before sending
// anything.
void DavClient::Cancel() {
    cancelled_ = true;
    if (running_) running_->abort();
}

// Sends one request and follows redirects if asked. It returns normally for other HTTP statuses,
// including 404 or 500, and leaves them to the caller. It throws when cancelled, when no HTTP
// answer came at all and when a redirect cannot be followed.
DavClient::Answer DavClient::Send(const QByteArray& verb, QUrl url, const QByteArray& body,
                                  const std::vector<std::pair<QByteArray, QByteArray>>& headers,
                                  bool followRedirects) {
    // Taken once before the loop, so messages go on naming the server that was asked for, even
    // after a redirect to another host.
    const QString host = HostLabel(url);
    for (int hop = 0;; ++hop) {
        if (cancelled_)
            throw DavError(DavFailure::Cancelled,
                           QStringLiteral("Der Abgleich wurde abgebrochen."));
        // Removes a name or password written into the address, also one from a redirect; the login
        // comes from the authenticationRequired handler instead.
        url.setUserInfo(QString());
        QNetworkRequest request(url);
        // Redirects are followed below, so that the verb and the body go along unchanged.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(timeoutMs_);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quorvane"));
        if (!body.isEmpty()) request.setRawHeader("Content-Type", "application/xml; charset=utf-8");
        // The caller's headers come after the default type, so the text/vcard of Put replaces the
        // XML type.
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        // Each hop is a request of its own and may answer one login question.
        triedLogin_ = false;
        QNetworkReply* reply = net_.sendCustomRequest(request, verb, body);
        running_ = reply;
        // The progress window's "Abbrechen" must be pressable meanwhile.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Other events are handled during this wait, so Cancel can be called from the window and
        // reach the reply through running_.
        loop.exec();
        running_ = nullptr;
        // The reply is released through the event loop rather than deleted on the spot, and the
        // holder does this on every way out, including the throws below.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> hold(
            reply, [](QNetworkReply* r) { r->deleteLater(); });

        Answer answer;
        answer.url = url;
        // Without an HTTP answer the attribute is missing and the status becomes 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        answer.etag = reply->rawHeader("ETag");
        const QNetworkReply::NetworkError error = reply->error();
        // Must come before the error is sorted: abort() also ends with OperationCanceledError,
        // which would be reported below as a timeout.
        if (cancelled_)
            throw DavError(DavFailure::Cancelled,
                           QStringLiteral("Der Abgleich wurde abgebrochen."));
        if (answer.status == 0) {
            switch (error) {
                case QNetworkReply::SslHandshakeFailedError:
                    throw DavError(
                        DavFailure::Certificate,
                        QStringLiteral("Das Zertifikat des Servers %1 ist nicht vertrauenswürdig; "
                                       "die Verbindung wurde nicht aufgebaut.")
                            .arg(host));
                // Qt ends a request that exceeds its transfer timeout with this error as well; a
                // cancellation by the user has already been dealt with above.
                case QNetworkReply::OperationCanceledError:
                case QNetworkReply::TimeoutError:
                    throw DavError(
                        DavFailure::Timeout,
                        QStringLiteral("Der Server %1 antwortet nicht (Zeitüberschreitung).")
                            .arg(host));
                case QNetworkReply::ProtocolUnknownError:
                    throw DavError(DavFailure::NotAddressBook,
                                   QStringLiteral("Die Adresse %1 ist keine http- oder "
                                                  "https-Adresse.")
                                       .arg(url.toDisplayString(QUrl::RemoveUserInfo)));
                default:
                    throw DavError(DavFailure::Unreachable,
                                   QStringLiteral("Der Server %1 ist nicht erreichbar (%2).")
                                       .arg(host, reply->errorString()));
            }
        }
        const bool redirect = answer.status == 301 || answer.status == 302 ||
                              answer.status == 303 || answer.status == 307 || answer.status == 308;
        // Put and Remove pass false and get the 3xx answer itself, which is no success for them
        // and ends in Fail.
        if (!redirect || !followRedirects) return answer;
        if (hop >= kMaxRedirects)
            throw DavError(DavFailure::Protocol,
                           QStringLiteral("Der Server %1 leitet zu oft weiter.").arg(host));
        // Location may be relative, so it is resolved against the address of this hop and not the
        // first one.
        const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        // Never from https to http: the password would travel in clear.
        if (!next.isValid() ||
            (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")))
            throw DavError(
                DavFailure::Protocol,
                QStringLiteral("Der Server %1 leitet auf eine unsichere Adresse um.").arg(host));
        url = next;
    }
}

// Throws on every path, so callers need no return after it. what names the action and opens most
// of the messages.
void DavClient::Fail(const Answer& answer, const QString& what) {
    const QString host = HostLabel(answer.url);
    switch (answer.status) {
        case 401:
            throw DavError(DavFailure::Login,
                           QStringLiteral("Der CardDAV-Server %1 hat die Anmeldung abgelehnt: "
                                          "Benutzername oder Paßwort ist falsch.")
                               .arg(host),
                           401);
        case 404:
        case 410:
            throw DavError(DavFailure::NotFound,
                           QStringLiteral("%1: Die Adresse %2 gibt es auf dem Server nicht.")
                               .arg(what, answer.url.path()),
                           answer.status);
        case 412:
            throw DavError(
                DavFailure::Precondition,
                QStringLiteral("%1: Die Karte wurde auf dem Server inzwischen geändert.").arg(what),
                412);
        case 507:
            throw DavError(DavFailure::Quota,
                           QStringLiteral("%1: Der Speicherplatz auf dem Server %2 ist erschöpft.")
                               .arg(what, host),
                           507);
        default:
            break;
    }
    const QString reason = Reason(answer.body);
    // Some servers report a full store as 403 instead of 507, so the text of the answer decides
    // between Quota and Refused.
    if (answer.status == 403 && reason.contains(QLatin1String("quota")))
        throw DavError(DavFailure::Quota,
                       QStringLiteral("%1: Der Speicherplatz auf dem Server %2 ist erschöpft.")
                           .arg(what, host),
                       403);
    throw DavError(DavFailure::Refused,
                   QStringLiteral("%1: Der Server %2 lehnt ab (%3)%4")
                       .arg(what, host, QString::number(answer.status),
                            reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason),
                   answer.status);
}

// Tries the likely places in turn and stops at the first that yields books: the address itself,
// its address book home, the home of the signed-in principal, and finally the folder last reached.
// The principal is taken from the first answer or, failing that, from the well-known address.
std::vector<AddressBookInfo> DavClient::Discover(const QUrl& start) {
    const QString what = QStringLiteral("Suche nach dem Adreßbuch");
    const QByteArray body = PropfindBody({{kDav, "resourcetype"},
                                          {kDav, "displayname"},
                                          {kDav, "current-user-principal"},
                                          {kCard, "addressbook-home-set"}});
    auto propfind = [&](const QUrl& url, const char* depth, QUrl* landed) {
        Answer a = Send("PROPFIND", url, body, {{"Depth", depth}});
        // Only a refused login ends the search. Any other answer without a usable multistatus
        // gives an empty list, so the next place is tried.
        if (a.status == 401) Fail(a, what);
        // Set before the status is tested, so the address after redirects is known even when the
        // answer is of no use.
        if (landed) *landed = a.url;
        if (a.status != 207) return std::vector<Response>{};
        auto root = ParseXml(a.body);
        if (!root) return std::vector<Response>{};
        return Responses(root, a.url);
    };
    auto booksUnder = [&](const QUrl& home) {
        std::vector<AddressBookInfo> books;
        for (const Response& r : propfind(home, "1", nullptr))
            if (IsAddressBook(r)) books.push_back({home.resolved(QUrl(r.href)), BookName(r)});
        return books;
    };

    QUrl url = start;
    if (url.path().isEmpty()) url.setPath(QStringLiteral("/"));
    QUrl landed;
    std::vector<Response> first = propfind(url, "0", &landed);
    QString principal;
    for (const Response& r : first) {
        // The address already is a book, so it is the single result and no folder is searched.
        if (IsAddressBook(r)) return {{landed.resolved(QUrl(r.href)), BookName(r)}};
        if (QString home = HrefOf(r.Prop(kCard, "addressbook-home-set")); !home.isEmpty()) {
            auto books = booksUnder(landed.resolved(QUrl(home)));
            if (!books.empty()) return books;
        }
        // Only remembered here, because an address book home in a later entry is still preferred.
        if (principal.isEmpty()) principal = HrefOf(r.Prop(kDav, "current-user-principal"));
    }
    if (principal.isEmpty()) {
        // RFC 6764: the server's well-known address leads to the principal.
        for (const Response& r :
             propfind(url.resolved(QUrl(QStringLiteral("/.well-known/carddav"))), "0", &landed)) {
            principal = HrefOf(r.Prop(kDav, "current-user-principal"));
            if (!principal.isEmpty()) break;
        }
    }
    if (!principal.isEmpty()) {
        // landed belongs to the query that named the principal, so a relative path is resolved
        // against the server that gave it.
        const QUrl principalUrl = landed.resolved(QUrl(principal));
        for (const Response& r : propfind(principalUrl, "0", nullptr)) {
            const QString home = HrefOf(r.Prop(kCard, "addressbook-home-set"));
            if (home.isEmpty()) continue;
            auto books = booksUnder(principalUrl.resolved(QUrl(home)));
            if (!books.empty()) return books;
        }
    }
    // A folder of address books given directly.
    if (auto books = booksUnder(landed); !books.empty()) return books;
    throw DavError(DavFailure::NotAddressBook,
                   QStringLiteral("Unter %1 wurde kein CardDAV-Adreßbuch gefunden.")
                       .arg(start.toDisplayString(QUrl::RemoveUserInfo)));
}

// Depth 1 returns the book itself along with its members. The book's entry proves the type and
// supplies token; the others become the cards. token stays empty if the server offers none.
std::vector<CardRef> DavClient::ListCards(const QUrl& book, QString& token) {
    const QString what = QStringLiteral("Liste der Karten");
    Answer a = Send("PROPFIND", book,
                    PropfindBody({{kDav, "resourcetype"}, {kDav, "getetag"}, {kDav, "sync-token"}}),
                    {{"Depth", "1"}});
    if (a.status != 207) Fail(a, what);
    auto root = ParseXml(a.body);
    if (!root)
        throw DavError(
            DavFailure::Protocol,
            QStringLiteral("%1: Die Antwort des Servers ist kein gültiges XML.").arg(what));
    std::vector<CardRef> cards;
    const QString bookPath = a.url.path(QUrl::FullyEncoded);
    bool sawBook = false;
    token.clear();
    for (const Response& r : Responses(root, a.url)) {
        // Servers differ over the slash at the end, so "/books/a" and "/books/a/" count as the
        // same resource.
        if (r.href == bookPath || r.href + u'/' == bookPath || r.href == bookPath + u'/') {
            if (!IsAddressBook(r))
                throw DavError(DavFailure::NotAddressBook,
                               QStringLiteral("%1 ist kein CardDAV-Adreßbuch.")
                                   .arg(book.toDisplayString(QUrl::RemoveUserInfo)));
            sawBook = true;
            if (const Node* t = r.Prop(kDav, "sync-token")) token = t->text.trimmed();
            continue;
        }
        // Leaves out entries without a 2xx status and sub-folders, whose paths end in a slash.
        if (r.status / 100 != 2 || r.href.endsWith(u'/')) continue;
        const Node* etag = r.Prop(kDav, "getetag");
        cards.push_back({r.href, etag ? etag->text.trimmed() : QString()});
    }
    // Without an entry for the book an empty result would look like a book with no cards, so this
    // is an error instead.
    if (!sawBook)
        throw DavError(DavFailure::NotAddressBook,
                       QStringLiteral("%1 ist kein CardDAV-Adreßbuch.")
                           .arg(book.toDisplayString(QUrl::RemoveUserInfo)));
    return cards;
}

Changes DavClient::ChangesSince(const QUrl& book, const QString& token) {
    const QByteArray body = DavBody(kDav, "sync-collection", [&](QXmlStreamWriter& w) {
        w.writeTextElement(QString::fromLatin1(kDav), QStringLiteral("sync-token"), token);
        w.writeTextElement(QString::fromLatin1(kDav), QStringLiteral("sync-level"),
                           QStringLiteral("1"));
        WriteProps(w, {{kDav, "getetag"}});
    });
    Answer a = Send("REPORT", book, body, {{"Depth", "0"}});
    // Login and storage errors keep their own message. Any other status but 207, and unreadable
    // XML, is reported as SyncToken, which tells the caller that this token gives no list of
    // changes.
    if (a.status == 401 || a.status == 507) Fail(a, QStringLiteral("Abgleich"));
    auto root = a.status == 207 ? ParseXml(a.body) : nullptr;
    if (!root)
        throw DavError(DavFailure::SyncToken,
                       QStringLiteral("Der Server kennt den Stand des letzten Abgleichs nicht."),
                       a.status);
    Changes changes;
    changes.token = root->ChildText(kDav, "sync-token");
    const QString bookPath = a.url.path(QUrl::FullyEncoded);
    for (const Response& r : Responses(root, a.url)) {
        if (r.href == bookPath || r.href.endsWith(u'/')) continue;
        // In this report a 404 on the entry itself means that the card was deleted since the
        // token; new and altered cards both come with 2xx.
        if (r.status == 404) {
            changes.removed.push_back(r.href);
        } else if (r.status / 100 == 2) {
            const Node* etag = r.Prop(kDav, "getetag");
            changes.changed.push_back({r.href, etag ? etag->text.trimmed() : QString()});
        }
    }
    // Without a new token the next call would have no point to start from, so the changes are not
    // handed out.
    if (changes.token.isEmpty())
        throw DavError(DavFailure::SyncToken,
                       QStringLiteral("Der Server nennt keinen neuen Stand des Abgleichs."));
    return changes;
}

// Cards the server does not deliver are simply missing from the result, so it may be shorter than
// hrefs, and callers should match by href, not by position. An empty hrefs sends no request.
std::vector<CardData> DavClient::Fetch(const QUrl& book, const std::vector<QString>& hrefs) {
    std::vector<CardData> cards;
    for (std::size_t from = 0; from < hrefs.size(); from += kMultigetBatch) {
        const std::size_t to = std::min(hrefs.size(), from + kMultigetBatch);
        const QByteArray body = DavBody(kCard, "addressbook-multiget", [&](QXmlStreamWriter& w) {
            WriteProps(w, {{kDav, "getetag"}, {kCard, "address-data"}});
            for (std::size_t i = from; i < to; ++i)
                w.writeTextElement(QString::fromLatin1(kDav), QStringLiteral("href"), hrefs[i]);
        });
        Answer a = Send("REPORT", book, body, {{"Depth", "1"}});
        if (a.status != 207) Fail(a, QStringLiteral("Holen der Karten"));
        auto root = ParseXml(a.body);
        if (!root)
            throw DavError(DavFailure::Protocol,
                           QStringLiteral("Holen der Karten: Die Antwort des Servers ist kein "
                                          "gültiges XML."));
        for (const Response& r : Responses(root, a.url)) {
            const Node* data = r.Prop(kCard, "address-data");
            if (r.status / 100 != 2 || !data) continue;
            const Node* etag = r.Prop(kDav, "getetag");
            // The card text is not trimmed, unlike the tag. XML parsing turns CRLF into a plain
            // line feed, and Unfold accepts both.
            cards.push_back({r.href, etag ? etag->text.trimmed() : QString(), data->text.toUtf8()});
        }
    }
    return cards;
}

QString DavClient::Put(const QUrl& book, const QString& href, const QByteArray& vcard,
                       const QString& etag) {
    const QUrl url = book.resolved(QUrl(href));
    std::vector<std::pair<QByteArray, QByteArray>> headers{
        {"Content-Type", "text/vcard; charset=utf-8"}};
    // An empty tag means a new card: "*" makes the server refuse if something already stands at
    // that path. Otherwise the card is replaced only if it still has the known tag. Either refusal
    // arrives as 412 and becomes Precondition.
    if (etag.isEmpty()) {
        headers.push_back({"If-None-Match", "*"});
    } else {
        headers.push_back({"If-Match", Quoted(etag).toUtf8()});
    }
    Answer a = Send("PUT", url, vcard, headers, false);
    if (a.status / 100 != 2) Fail(a, QStringLiteral("Senden der Karte"));
    // If-Match compares strongly, so a weak tag would be of no use for the next Put or Remove.
    if (!a.etag.isEmpty() && !a.etag.startsWith("W/")) return QString::fromUtf8(a.etag);
    // No strong ETag in the answer: ask for the stored one.
    Answer p = Send("PROPFIND", url, PropfindBody({{kDav, "getetag"}}), {{"Depth", "0"}});
    if (p.status == 207)
        if (auto root = ParseXml(p.body))
            for (const Response& r : Responses(root, p.url))
                if (const Node* e = r.Prop(kDav, "getetag")) return e->text.trimmed();
    // The card is stored, but its tag is unknown. Passed back to Put, this empty string would ask
    // for a new card and not for an update.
    return {};
}

void DavClient::Remove(const QUrl& book, const QString& href, const QString& etag) {
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // With an empty tag the card is deleted whatever its state on the server.
    if (!etag.isEmpty()) headers.push_back({"If-Match", Quoted(etag).toUtf8()});
    Answer a = Send("DELETE", book.resolved(QUrl(href)), {}, headers, false);
    // A card that is already gone counts as deleted, so a repeated Remove succeeds.
    if (a.status / 100 == 2 || a.status == 404 || a.status == 410) return;
    Fail(a, QStringLiteral("Löschen der Karte"));
}

}  // namespace qv::carddav
