// server-load: eight users at once on one server book, each in a program process of his own,
// signed in to the server with his own name and password (a book with server sign-in): they
// browse in surname order and change addresses through the change window, whose conflict
// question they answer with Yes. Reported: stored changes per second, conflicts told, changes
// lost (read back at the end; must be 0). ours is the time per stored change; no anchor.
//
// server-upload: "quorvane-server hochladen" of the book file of N addresses into an empty
// schema. Anchor: the program's own import of the same N addresses into a server book (the case
// server-import), so that the ratio says how the tool compares with the program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "BenchDesktop.h"
#include "ServerBench.h"
#include "books/Books.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/frmEdit.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/server/ServerBook.h"
#include "storage/server/ServerMaintenance.h"
#include "storage/server/ServerRoles.h"
#include "support/Controls.h"

extern char** environ;

namespace qv::bench {

namespace {

constexpr int kClients = 8;
constexpr int kLoadSeconds = 15;
// The addresses the users work in: the first ones in surname order, so that they meet.
constexpr int kHotAddresses = 100;

// Each user changes a field of his own, so that every change he stored must still be there
// at the end unless he was told of a newer one and chose to store over it (he then stores his
// field alone, which keeps everybody else's).
struct ClientField {
    const char* column;
    const char* control;
};
constexpr ClientField kClientFields[kClients] = {
    {"Titel", "txtTitel"},
    {"Abteilung", "txtAbteilung"},
    {"Position", "txtPosition"},
    {"TelefonPrivat", "txtTelPrivat"},
    {"TelefonDienst", "txtTelDienst"},
    {"Fax", "txtFax"},
    {"Kennung", "txtKennung"},
    {"Land", "txtLand"},
};
// admin, two Superbenutzer and five Normalbenutzer: every level that may change addresses.
constexpr int kClientLevels[kClients] = {0, 1, 1, 2, 2, 2, 2, 2};

std::string ClientName(int i) { return i == 0 ? "admin" : "nutzer" + std::to_string(i); }
std::string ClientPassword(int i) { return "kennwort-" + std::to_string(i) + "-lastprobe"; }

std::string LoadSchema(const Book& book) { return "benchload" + std::to_string(book.n); }

// A guarded book holding the N addresses, with the eight users; gives its link file.
std::string LoadBook(const Book& book) {
    const ServerLink link = BenchServerLink(LoadSchema(book));
    const BookRoles roles = RolesOf("qvtest", link.schema);
    auto dba = PgDatabase::Connect(BenchServerLink("public"));
    if (dba->QueryInt("SELECT count(*) FROM pg_roles WHERE rolname = ?1", {Value(roles.owner)}))
        DropGuardedServerBook(*dba, roles);
    CreateGuardedServerBook(link, ClientPassword(0));
    // The test cluster checks the passwords of qv_passwort's members.
    for (const std::string& g : roles.groups)
        dba->Exec("GRANT qv_passwort TO " + QuoteIdentifier(g), {});
    const std::string from = QuoteIdentifier(ReadLinkFile(BenchServerBook(book)).schema);
    const std::string to = QuoteIdentifier(link.schema);
    dba->Exec("INSERT INTO " + to + ".\"Daten\" SELECT * FROM " + from + ".\"Daten\"", {});
    dba->Exec("SELECT setval(pg_get_serial_sequence($1, 'IDNo'), max(\"IDNo\")) FROM " + to +
                  ".\"Daten\"",
              {Value(to + ".\"Daten\"")});
    // As the administrator keeps a large book ("quorvane-server ordnen").
    AsBookOwner(link, [](PgDatabase& owner) { ReorderAddresses(owner); });
    ServerLink admin = link;
    for (auto& [k, v] : admin.keywords)
        if (k == "user") v = roles.User("admin");
    admin.password = ClientPassword(0);
    auto db = PgDatabase::Connect(admin);
    for (int i = 1; i < kClients; ++i) {
        db->AddUser(ClientName(i), ClientPassword(i));
        db->SetUserLevel(ClientName(i), kClientLevels[i]);
    }
    ServerLink file = link;
    file.guarded = true;
    const std::string linkFile = book.scratchDir + "/" + link.schema + ".QVS";
    std::ofstream(linkFile) << FormatLink(file);
    return linkFile;
}

// The conflict question answered with Yes (the user stores his field over the newer version);
// counted.
class LoadDesktop : public BenchDesktop {
public:
    int conflicts = 0;
    MsgAnswer Message(const MessageRequest& r) override {
        if (r.buttons == MsgButtons::YesNo && r.text.contains(QStringLiteral("geändert"))) {
            ++conflicts;
            return MsgAnswer::Yes;
        }
        return BenchDesktop::Message(r);
    }
};

// Fills the sign-in dialog as soon as it is shown.
void AnswerSignIn(const QString& name, const QString& password) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->objectName() != QStringLiteral("frmAnmelden")) return;
        timer->stop();
        timer->deleteLater();
        Ctl<QLineEdit>(dialog, "txtUName")->setText(name);
        Ctl<QLineEdit>(dialog, "txtUPassword")->setText(password);
        Ctl<QPushButton>(dialog, "cmdOK")->click();
    });
    timer->start(5);
}

struct ClientReport {
    long changes = 0, conflicts = 0, errors = 0;
    std::map<std::int64_t, std::string> last;  // record number -> the value stored last
};

ClientReport ReadReport(const std::string& path) {
    std::ifstream in(path);
    ClientReport r;
    if (!(in >> r.changes >> r.conflicts >> r.errors))
        throw std::runtime_error("no report from a load client: " + path);
    std::int64_t id;
    std::string value;
    while (in >> id >> value) r.last[id] = value;
    return r;
}

double LoadOurs(const Book& book) {
    const std::string linkFile = LoadBook(book);
    std::vector<pid_t> pids;
    for (int i = 0; i < kClients; ++i)
        pids.push_back(
            StartProgram({"/proc/self/exe", "--load-client", linkFile, std::to_string(i),
                          std::to_string(kLoadSeconds), book.scratchDir},
                         book.scratchDir + "/load-client-" + std::to_string(i) + ".out"));
    for (const auto& pid : pids)
        if (WaitProgram(pid) != 0) throw std::runtime_error("a load client failed");
    // Read back: each user's field holds what he stored last, in every address he changed.
    auto db = PgDatabase::Connect(BenchServerLink(LoadSchema(book)));
    long changes = 0, conflicts = 0, errors = 0, lost = 0, addresses = 0;
    for (int i = 0; i < kClients; ++i) {
        const ClientReport r =
            ReadReport(book.scratchDir + "/load-client-" + std::to_string(i) + ".out");
        changes += r.changes;
        conflicts += r.conflicts;
        errors += r.errors;
        for (const auto& [id, value] : r.last) {
            ++addresses;
            if (db->QueryInt(std::string("SELECT count(*) FROM Daten WHERE IDNo = ?1 AND ") +
                                 kClientFields[i].column + " COLLATE \"C\" = ?2",
                             {Value(id), Value(value)}) != 1)
                ++lost;
        }
    }
    std::fprintf(stderr,
                 "server-load n=%lld clients=%d seconds=%d changes=%ld per_second=%.1f "
                 "conflicts_told=%ld lost=%ld errors=%ld addresses_checked=%ld\n",
                 static_cast<long long>(book.n), kClients, kLoadSeconds, changes,
                 static_cast<double>(changes) / kLoadSeconds, conflicts, lost, errors, addresses);
    if (lost != 0 || changes == 0) throw std::runtime_error("changes lost");
    return static_cast<double>(kLoadSeconds) / static_cast<double>(changes);
}

// upload: the tool beside the program, as installed (it runs the checker on the file).
double UploadOurs(const Book& book) {
    const std::string schema = "benchupload";
    auto dba = PgDatabase::Connect(BenchServerLink("public"));
    dba->Exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE", {});
    dba->Exec("CREATE SCHEMA " + schema, {});
    const std::string linkFile = book.scratchDir + "/" + schema + ".QVS";
    std::ofstream(linkFile) << FormatLink(BenchServerLink(schema));
    const double start = Now();
    const pid_t pid = StartProgram({QV_SERVER_TOOL, "hochladen", book.path, linkFile},
                                   book.scratchDir + "/upload.out");
    if (WaitProgram(pid) != 0) throw std::runtime_error("hochladen failed");
    const double seconds = Now() - start;
    if (PgDatabase::Connect(BenchServerLink(schema))->QueryInt("SELECT count(*) FROM Daten") !=
        book.n)
        throw std::runtime_error("hochladen incomplete");
    return seconds;
}

}  // namespace

int RunLoadClient(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string linkFile = argv[2];
    const int client = std::stoi(argv[3]);
    const int seconds = std::stoi(argv[4]);
    const std::string scratch = argv[5];
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qargc = 1;
    static char name[] = "quorvane_bench";
    static char* qargv[] = {name, nullptr};
    new QApplication(qargc, qargv);  // ends with the process
    auto owned = std::make_unique<LoadDesktop>();
    LoadDesktop& desktop = *owned;
    SetDesktop(std::move(owned));
    SetProgramDir(QString::fromStdString(scratch));
    MainForm()->show();
    AnswerSignIn(QString::fromStdString(ClientName(client)),
                 QString::fromStdString(ClientPassword(client)));
    OpenBook(QString::fromStdString(linkFile), false);
    if (!App().BookOpen || App().UserLevel != kClientLevels[client]) {
        std::fprintf(stderr, "client %d: not signed in\n", client);
        return 1;
    }
    const ClientField field = kClientFields[client];
    std::mt19937 random(static_cast<unsigned>(client) * 7919u + 1u);
    ClientReport report;
    long counter = 0;
    const double end = Now() + seconds;
    while (Now() < end) {
        // A few steps on, back to the first address at the end of the shared stretch.
        for (int s = static_cast<int>(random() % 3); s >= 0; --s)
            NavigateCommand(App().AddressPos >= std::min(App().AddressCount, kHotAddresses)
                                ? NavFirst
                                : NavNext);
        ChangeEntryCommand();
        const std::int64_t id = App().AddressSet->GetField("IDNo").ToInt();
        const std::string value = "L" + std::to_string(client) + "-" + std::to_string(++counter);
        Ctl<QLineEdit>(EditForm(), field.control)->setText(QString::fromStdString(value));
        const int errorsBefore = desktop.errors;
        Ctl<QPushButton>(EditForm(), "cmdFertig")->click();
        if (EditForm()->isVisible()) {  // not stored: an error, told; back to the main window
            Ctl<QPushButton>(EditForm(), "cmdAbbrechen")->click();
            if (desktop.errors == errorsBefore) ++desktop.errors;
            continue;
        }
        ++report.changes;
        report.last[id] = value;
    }
    std::printf("%ld %d %d\n", report.changes, desktop.conflicts, desktop.errors);
    for (const auto& [id, value] : report.last)
        std::printf("%lld %s\n", static_cast<long long>(id), value.c_str());
    std::fflush(stdout);
    return 0;
}

std::vector<BenchCase> ServerLoadCases() {
    return {
        {"server-load", LoadOurs, {}, {}},
        {"server-upload", UploadOurs, ServerImportSeconds, {}},
    };
}

}  // namespace qv::bench
