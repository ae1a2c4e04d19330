// Link files of server books: reading and writing them, and which connections they may make.
#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "storage/file/FileCheck.h"
#include "storage/server/PgEngine.h"

namespace qv {

using namespace detail;

namespace {

// The longest value a link file may give a keyword (host names, paths of certificates).
constexpr std::size_t kMaxLinkValue = 1024;

// libpq's connection keywords a link file may name; a password is never among them.
const char* const kLinkKeywords[] = {"host",
                                     "hostaddr",
                                     "port",
                                     "dbname",
                                     "user",
                                     "sslmode",
                                     "sslrootcert",
                                     "sslcert",
                                     "sslkey",
                                     "sslcrl",
                                     "service",
                                     "connect_timeout",
                                     "application_name",
                                     "target_session_attrs",
                                     "gssencmode",
                                     "krbsrvname",
                                     "channel_binding",
                                     "keepalives",
                                     "passfile"};

// Cuts a comma list into trimmed items and keeps the empty ones, since RemoteHost pairs names and
// addresses by position. getline yields nothing after a last comma, so that empty item is added by
// hand: "a," gives "a" and "", while an empty list gives no items at all.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ',')) items.push_back(Trim(item));
    if (!list.empty() && list.back() == ',') items.emplace_back();
    return items;
}

bool IsLoopback(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

// An empty host or one starting with "/" or "@" means a Unix socket to libpq, which cannot leave
// the machine. Other names count as local by their spelling alone.
bool IsThisComputer(const std::string& host) {
    if (host.empty() || host.front() == '/' || host.front() == '@') return true;  // a socket
    const std::string low = Lower(host);
    return low == "localhost" || low == "localhost." || IsLoopback(host);
}

}  // namespace

std::string RemoteHost(const std::string& hosts, const std::string& hostaddrs) {
    const auto names = SplitList(hosts), addresses = SplitList(hostaddrs);
    for (size_t i = 0; i < std::max(names.size(), addresses.size()); ++i) {
        const std::string name = i < names.size() ? names[i] : std::string();
        const std::string address = i < addresses.size() ? addresses[i] : std::string();
        // With an address, the name only serves the certificate check.
        if (!address.empty() ? !IsLoopback(address) : !IsThisComputer(name))
            return address.empty() ? name : address;
    }
    return {};
}

// For a remote server nothing below verify-full will do, because the weaker modes of libpq do not
// check that the certificate belongs to the host name. One remote entry in a list of several hosts
// is enough to refuse the link; "unverified" in the link lifts the rule.
void RequireVerified(const ServerLink& link, const std::string& hosts, const std::string& hostaddrs,
                     const std::string& sslmode) {
    if (link.unverified || sslmode == "verify-full") return;
    const std::string remote = RemoteHost(hosts, hostaddrs);
    if (!remote.empty()) throw EngineError(kErrServerUnverified, UnverifiedServer(remote, sslmode));
}

// The last value wins when a keyword stands in the link twice. A missing keyword gives an empty
// text too, so Has must be asked where the difference matters.
std::string ServerLink::Get(const std::string& keyword) const {
    std::string value;
    for (const auto& [k, v] : keywords)
        if (k == keyword) value = v;
    return value;
}

bool ServerLink::Has(const std::string& keyword) const {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const auto& kv) { return kv.first == keyword; });
}

bool IsLinkFileName(const std::string& path) {
    return path.size() >= 4 && Lower(path.substr(path.size() - 4)) == ".qvs";
}

// Reads "keyword = value" lines; the first bad line ends it with an exception, so a caller gets a
// complete link or none. The program's own keywords (unverified, guarded, schema) go into fields
// of their own, the rest into the list meant for libpq.
ServerLink ParseLink(const std::string& text, const std::string& source) {
    ServerLink link;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Takes the line counter by reference, so the message names the line being read when the error
    // is made.
    auto bad = [&](const std::string& why) {
        return EngineError(kErrLinkFile, "Die Verknüpfungsdatei " + Quote(source) +
                                             " ist fehlerhaft (Zeile " + std::to_string(number) +
                                             "): " + why);
    };
    // Set by libpq keywords alone: a file with nothing but a schema or the two switches is refused
    // at the end.
    bool any = false;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        // The first "=" divides the line, so a value may hold further ones.
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw bad("Es fehlt ein \"=\".");
        const std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        // libpq would cut a value at a NUL byte and take a control character as it is; an
        // overlong value would only fill a message box.
        const std::string& named = key.size() > 40 ? key.substr(0, 40) + "…" : key;
        // The cast matters: where char is signed, the bytes of an umlaut in UTF-8 are negative and
        // would pass for control characters.
        for (char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                throw bad("Der Wert von " + Quote(named) +
                          " enthält ein Steuerzeichen oder ein Nullbyte.");
        if (value.size() > kMaxLinkValue)
            throw bad("Der Wert von " + Quote(named) + " ist zu lang (höchstens " +
                      std::to_string(kMaxLinkValue) + " Zeichen).");
        // Stands before the keyword list, which would refuse a password as well, but without
        // telling the user where to put it.
        if (key == "password")
            throw bad(
                "Ein Kennwort darf nicht in der Verknüpfungsdatei stehen. Hinterlegen Sie es "
                "in der Datei ~/.pgpass oder melden Sie sich über Kerberos an.");
        if (key == "unverified") {
            if (Lower(value) != "yes")
                throw bad("Der Wert von \"unverified\" kann nur \"yes\" sein.");
            link.unverified = true;
            continue;
        }
        if (key == "guarded") {
            if (Lower(value) != "yes") throw bad("Der Wert von \"guarded\" kann nur \"yes\" sein.");
            link.guarded = true;
            continue;
        }
        if (key == "schema") {
            if (value.empty()) throw bad("Das Schema ist leer.");
            link.schema = value;
            continue;
        }
        // The key is in lower case by now, so "HOST" is found as "host".
        if (std::find_if(std::begin(kLinkKeywords), std::end(kLinkKeywords),
                         [&](const char* k) { return key == k; }) == std::end(kLinkKeywords))
            throw bad("Das Stichwort " + Quote(key) + " ist unbekannt.");
        link.keywords.emplace_back(key, value);
        any = true;
    }
    if (!any) throw bad("Die Datei nennt keinen Server.");
    return link;
}

ServerLink ReadLinkFile(const std::string& path) {
    // A FIFO or a device under the name must not block the program.
    if (auto problem = OrdinaryFileProblem(path))
        throw EngineError(kErrCantOpen, problem->description);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EngineError(
            kErrCantOpen,
            "Die Datei " + Quote(path) + " wurde nicht gefunden oder kann nicht geöffnet werden.");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Exactly 65536 bytes still pass; one more is refused before any parsing.
    if (text.size() > 65536)
        throw EngineError(kErrLinkFile, "Die Verknüpfungsdatei " + Quote(path) + " ist zu groß.");
    return ParseLink(text, path);
}

// Writes what ParseLink reads. The two switches appear just when they are set, because ParseLink
// accepts no value but "yes" for them.
std::string FormatLink(const ServerLink& link) {
    std::string out = "# Quorvane: Server-Adreßbuch (libpq-Verbindung, nie ein Kennwort)\n";
    for (const auto& [k, v] : link.keywords) out += k + " = " + v + "\n";
    out += "schema = " + link.schema + "\n";
    if (link.guarded)
        out +=
            "# Jeder Benutzer meldet sich mit seinem Namen und Kennwort am Server an.\nguarded = "
            "yes\n";
    if (link.unverified)
        out +=
            "# Der Verwalter hat die Verbindung ohne Prüfung des Server-Zertifikats erlaubt.\n"
            "unverified = yes\n";
    return out;
}

}  // namespace qv
