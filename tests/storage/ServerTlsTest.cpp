// Connections to a server elsewhere: which hosts count as this computer, a link without
// verification refused before anything goes over the network, and the failures of a real
// TLS server's certificate check told in German (a throwaway cluster on 127.0.0.1 with a CA
// and certificates made here).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "EngineFixture.h"
#include "StorageTestSupport.h"

namespace qv {
namespace {

using test::ExpectEngineError;
using test::TempDir;

TEST(RemoteHost, OnlySocketsLocalhostAndLoopbackAreThisComputer) {
    struct Case {
        const char* hosts;
        // Comma-separated like the hosts and matched to them by position; empty means that the
        // hosts alone decide.
        const char* addresses;
        const char* remote;  // empty: this computer
    } cases[] = {
        {"", "", ""},
        {"/run/postgresql", "", ""},
        {"@abstract", "", ""},
        {"localhost", "", ""},
        {"LocalHost", "", ""},
        {"127.0.0.1", "", ""},
        {"127.1.2.3", "", ""},
        {"::1", "", ""},
        {"::ffff:127.0.0.1", "", ""},
        {"db.buero.example", "", "db.buero.example"},
        {"192.0.2.7", "", "192.0.2.7"},
        {"128.0.0.1", "", "128.0.0.1"},
        {"localhost.buero.example", "", "localhost.buero.example"},
        {"::2", "", "::2"},
        {"localhost,db2.buero.example", "", "db2.buero.example"},
        {"/tmp, ", "", ""},
        // The address is where the connection goes; the name then only serves the check.
        {"db.buero.example", "127.0.0.1", ""},
        {"localhost", "192.0.2.7", "192.0.2.7"},
        {"", "192.0.2.7", "192.0.2.7"},
        {"localhost,localhost", "127.0.0.1,192.0.2.8", "192.0.2.8"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(RemoteHost(k.hosts, k.addresses), k.remote)
            << "host=" << k.hosts << " hostaddr=" << k.addresses;
}

// Only verify-full counts as verification here. A link without sslmode, with require and even with
// verify-ca is refused, since verify-ca checks the issuer but not the host name. The last link
// shows that one remote host in a list spoils the whole list.
TEST(RemoteHost, LinkWithoutVerificationToAnotherComputerIsRefusedUnlessAllowed) {
    // Refused before any name is looked up: none of these hosts exists.
    const char* refused[] = {
        "host=db.buero.example\ndbname=adressen\n",
        "host=db.buero.example\nsslmode=require\n",
        "host=db.buero.example\nsslmode=verify-ca\n",
        "host=192.0.2.7\nsslmode=disable\n",
        "host=localhost,db2.buero.example\nsslmode=prefer\n",
    };
    for (const char* text : refused) {
        // Parsing and connecting share the lambda, so the expected number also tells this refusal
        // from a malformed link, which reports kErrLinkFile.
        const std::string d = ExpectEngineError(
            [&] { PgDatabase::Connect(ParseLink(text, "Buero.QVS")); }, kErrServerUnverified);
        EXPECT_NE(d.find("anderen Computer"), std::string::npos) << d;
        EXPECT_NE(d.find("sslmode=verify-full"), std::string::npos) << d;
        EXPECT_NE(d.find("quorvane-server verknuepfen"), std::string::npos) << d;
    }
    // The administrator's explicit permission is kept through writing and reading the file;
    // only "yes" means it.
    ServerLink allowed =
        ParseLink("host=db.buero.example\nsslmode=require\nunverified = yes\n", "a");
    EXPECT_TRUE(allowed.unverified);
    EXPECT_TRUE(ParseLink(FormatLink(allowed), "b").unverified);
    // Writing a link that lacks the permission must not create it.
    EXPECT_FALSE(ParseLink(FormatLink(ParseLink("host=x\n", "c")), "d").unverified);
    // A word that is not understood stops the link with an error naming the keyword, instead of
    // being taken quietly for a no.
    const std::string d = ExpectEngineError(
        [] { ParseLink("host=db.buero.example\nunverified = vielleicht\n", "a"); }, kErrLinkFile);
    EXPECT_NE(d.find("\"unverified\""), std::string::npos) << d;
}

// Runs a command line and returns an empty string for success, otherwise its output, or "failed"
// if it printed nothing. Output of a successful run is dropped, because openssl also writes
// progress messages when all goes well.
std::string Shell(const std::string& command) {
    std::string out;
    // The parentheses make 2>&1 cover a whole && chain; without them only the last command's error
    // text would be caught.
    FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    return status == 0 ? std::string() : out.empty() ? "failed" : out;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back into
// the same structure. The result is 0 if either call fails.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // Closed before returning, so that the server can bind the port itself.
    close(s);
    return port;
}

// A cluster that speaks only TLS over 127.0.0.1, with a CA of its own, a server certificate
// for "localhost" and a client certificate for the user "qv"; a second CA that signed nothing.
class TlsCluster {
public:
    // The order matters: the CA must exist before it can sign the server and client certificates,
    // and all of them before the cluster starts. The first failing step ends the chain and its
    // output stays in problem_.
    TlsCluster() {
        const std::string d = "'" + dir_.Dir() + "'";
        // -nodes leaves the keys unencrypted, so nothing stops to ask for a passphrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        std::ofstream(dir_.File("server.ext")) << "subjectAltName=DNS:localhost\n";
        // Both CAs carry the subject Test-CA but have different keys, so the unknown issuer case
        // cannot pass on the name alone. The chmod is needed because libpq rejects a private key
        // that others can read.
        const std::string script =
            "cd " + d + " && openssl req -x509" + ec +
            " -keyout ca.key -out ca.crt -days 2 -subj /CN=Test-CA && openssl req -x509" + ec +
            " -keyout other.key -out other.crt -days 2 -subj /CN=Test-CA && openssl req" + ec +
            " -keyout server.key -out server.csr -subj /CN=localhost && openssl x509 -req -in "
            "server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext "
            "-out server.crt && openssl req" +
            ec +
            " -keyout client.key -out client.csr -subj /CN=qv && openssl x509 -req -in "
            "client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out client.crt && "
            "chmod 600 client.key";
        problem_ = Shell(script);
        if (!problem_.empty()) return;
        port_ = FreePort();
        problem_ = Shell("QV_PG_TLS=" + d + " QV_PG_PORT=" + std::to_string(port_) + " '" +
                         QV_PG_CLUSTER + "' start " + d + "/state");
        started_ = problem_.empty();
    }
    // Runs before dir_ is destroyed, so the state directory still exists while the server shuts
    // down.
    ~TlsCluster() {
        if (started_)
            Shell(std::string("'") + QV_PG_CLUSTER + "' stop '" + dir_.File("state") + "'");
    }
    const std::string& Problem() const { return problem_; }

    // A link over TCP with the client certificate; keywords to add or override.
    ServerLink Link(const std::vector<std::pair<std::string, std::string>>& extra) const {
        ServerLink link;
        link.keywords = {{"host", "localhost"},
                         {"port", std::to_string(port_)},
                         {"dbname", "qvtest"},
                         {"user", "qv"},
                         {"sslcert", dir_.File("client.crt")},
                         {"sslkey", dir_.File("client.key")}};
        // A keyword already present gets the new value and others are appended, so none appears
        // twice: "host" replaces localhost, while "sslmode" is added.
        for (const auto& [k, v] : extra) {
            bool replaced = false;
            for (auto& kv : link.keywords)
                if (kv.first == k) kv.second = v, replaced = true;
            if (!replaced) link.keywords.emplace_back(k, v);
        }
        return link;
    }
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    TempDir dir_;
    std::string problem_;
    int port_ = 0;
    // Set only after a successful start; otherwise the destructor has nothing to stop.
    bool started_ = false;
};

// The verified connection comes first and proves that cluster, certificates and link work. Each
// case after it changes one thing, so its failure can be put down to that change.
TEST(ServerTls, CertificateFailuresHaveTheirOwnMessage) {
    TlsCluster cluster;
    // Compared with "" rather than tested for emptiness, so that a failed setup prints the
    // command's output.
    ASSERT_EQ(cluster.Problem(), "");
    // Verified: the connection is encrypted, and the server sees program, computer and user.
    {
        auto db = PgDatabase::Connect(
            cluster.Link({{"sslmode", "verify-full"}, {"sslrootcert", cluster.File("ca.crt")}}));
        EXPECT_EQ(db->QueryInt("SELECT count(*) FROM pg_stat_ssl WHERE pid = pg_backend_pid() "
                               "AND ssl"),
                  1);
        char host[256] = {};
        // One byte less than the buffer keeps the final zero even if the name is cut off.
        gethostname(host, sizeof host - 1);
        const std::string expected = std::string(program_invocation_short_name) + "@" + host;
        const std::string nameIs =
            "SELECT count(*) FROM pg_stat_activity WHERE pid = pg_backend_pid() AND "
            "application_name = ?1";
        EXPECT_EQ(db->QueryInt(nameIs, {Value(expected)}), 1) << expected;
        // Changes the name on the open connection: the same backend must now report the user after
        // a space.
        db->SetBookUser("admin");
        EXPECT_EQ(db->QueryInt(nameIs, {Value(expected + " admin")}), 1);
    }
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> extra;
        const char* why;
    } cases[] = {
        {"unknown issuer",
         {{"sslmode", "verify-full"}, {"sslrootcert", cluster.File("other.crt")}},
         "der Aussteller des Zertifikats ist unbekannt"},
        {"wrong host name",
         {{"host", "127.0.0.1"},
          {"sslmode", "verify-full"},
          {"sslrootcert", cluster.File("ca.crt")}},
         "für einen anderen Namen ausgestellt"},
        {"no root certificate",
         {{"sslmode", "verify-full"}, {"sslrootcert", cluster.File("missing.crt")}},
         "Stammzertifikat"},
    };
    for (const auto& k : cases) {
        const std::string d = ExpectEngineError([&] { PgDatabase::Connect(cluster.Link(k.extra)); },
                                                kErrServerCertificate);
        EXPECT_NE(d.find(k.why), std::string::npos) << k.name << ": " << d;
        // The server did answer, so the message must not also call it unreachable.
        EXPECT_EQ(d.find("nicht erreichbar"), std::string::npos) << k.name << ": " << d;
    }
}

}  // namespace
}  // namespace qv
