/*
 * Gives the CardDAV tests their HTTP access to the server that the state file named in
 * QV_DAV_STATE describes. TheServer reads that file once and holds the result for the whole
 * process; the other helpers take address, login and state path from it. Requests go through Send,
 * which blocks until the reply is finished and judges nothing: its callers compare the status and
 * throw.
 */
#include "CardDavTestSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qv::carddav::test {

namespace {

// status stays 0 when no HTTP answer came, so the callers' checks for 201 or 207 fail then too.
struct Answer {
    int status = 0;
    QByteArray body;
};

Answer Send(const QUrl& url, const QByteArray& verb, const QByteArray& body,
            const QByteArray& depth = {}) {
    const Server& s = TheServer();
    QNetworkAccessManager net;
    QNetworkRequest request(url);
    request.setRawHeader("Authorization",
                         "Basic " + (s.user + u':' + s.password).toUtf8().toBase64());
    request.setRawHeader("Content-Type", "application/xml");
    if (!depth.isEmpty()) request.setRawHeader("Depth", depth);
    QNetworkReply* reply = net.sendCustomRequest(request, verb, body);
    // The local loop turns the asynchronous request into a blocking call; status and body are
    // complete only after finished.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return a;
}

}  // namespace

const Server& TheServer() {
    static Server s = [] {
        Server server;
        const char* state = std::getenv("QV_DAV_STATE");
        // Without the variable state stays empty, which the tests take as their sign to skip.
        if (!state) return server;
        server.state = state;
        std::ifstream in(state);
        std::string dir, url, user, password;
        // The order of the lines is fixed: directory, address, user, password. The directory is
        // read here only to get past it; Kind uses it.
        std::getline(in, dir);
        std::getline(in, url);
        std::getline(in, user);
        std::getline(in, password);
        server.base = QUrl(QString::fromStdString(url));
        server.user = QString::fromStdString(user);
        server.password = QString::fromStdString(password);
        return server;
    }();
    return s;
}

void ServerControl(const char* action) {
    const std::string command = std::string(QV_DAV_SERVER) + " " + action + " " + TheServer().state;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("gescheitert: " + command);
}

std::string Kind() {
    std::ifstream in(TheServer().state);
    std::string dir, kind;
    std::getline(in, dir);
    // A missing kind file leaves kind empty, and NewAddressBook then takes the /user/ path.
    std::ifstream(dir + "/kind") >> kind;
    return kind;
}

QUrl NewAddressBook() {
    const Server& s = TheServer();
    // Where each server keeps a user's address books (its addressbook-home-set).
    const QString home = Kind() == "xandikos" ? QStringLiteral("/%1/contacts/").arg(s.user)
                                              : QStringLiteral("/%1/").arg(s.user);
    // The path starts with a slash, so it replaces any path in base. The UUID keeps the books of
    // different tests apart.
    const QUrl url =
        s.base.resolved(QUrl(home + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/'));
    const Answer a =
        Send(url, "MKCOL",
             "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
             "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype>"
             "<D:collection/><C:addressbook/></D:resourcetype><D:displayname>Test</D:displayname>"
             "</D:prop></D:set></D:mkcol>");
    if (a.status != 201) throw std::runtime_error("MKCOL gescheitert");
    return url;
}

std::size_t CardCount(const QUrl& book) {
    const Answer a = Send(book, "PROPFIND",
                          "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
                          "<D:getetag/></D:prop></D:propfind>",
                          "1");
    if (a.status != 207) throw std::runtime_error("PROPFIND gescheitert");
    // One response for the address book itself, one per card.
    const auto responses = static_cast<std::size_t>(a.body.count("response>")) / 2;
    return responses > 0 ? responses - 1 : 0;
}

}  // namespace qv::carddav::test
