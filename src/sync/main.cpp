// quorvane-sync: keeps a book in step with its CardDAV address book without a window, for
// cron and systemd timers. One German line for the log; the exit code says how it went.
// Passwords never come on the command line: the CardDAV password from the desktop's password
// store, else from standard input.
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <filesystem>
#include <iostream>
#include <string>

#include "carddav/DavClient.h"
#include "carddav/PasswordStore.h"
#include "carddav/SyncEngine.h"
#include "exchange/ContactMapping.h"
#include "storage/BookOpening.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "storage/RowReader.h"
#include "storage/Settings.h"

namespace {

using namespace qv::carddav;

enum Exit {
    kDone = 0,
    kOpen = 1,    // done, with conflicts or refused cards left open
    kUsage = 2,   // wrong call, book not linked, no address book at the URL
    kLogin = 3,   // a password missing or refused
    kRights = 4,  // the book user may not import
    kServer = 5,  // the CardDAV server failed
    kBook = 6,    // the book could not be opened or written
    kBusy = 7     // another program syncs the book
};

constexpr int kOpenAttempts = 20;

// The book stayed in writing by another program.
struct BookBusy : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* const kHelp = R"(Aufruf:
  quorvane-sync BUCH
        gleicht das Adreßbuch (Datei *.MDB oder Server-Adreßbuch *.QVS) mit seinem
        CardDAV-Adreßbuch ab; das CardDAV-Paßwort kommt aus dem Paßwortspeicher des
        Desktops, ohne ihn von der Standardeingabe
  quorvane-sync verknuepfen BUCH URL BENUTZER
        verknüpft das Adreßbuch mit dem CardDAV-Adreßbuch unter URL (oder dem einzigen des
        Benutzers auf diesem Server); liest von der Standardeingabe drei Zeilen: das
        CardDAV-Paßwort, den Namen und das Paßwort eines Benutzers des Adreßbuchs, der
        importieren darf
Ende: 0 erledigt, 1 Konflikte offen, 2 Aufruf/Verknüpfung, 3 Paßwort, 4 Rechte, 5 Server,
6 Adreßbuch, 7 Abgleich läuft bereits.
)";

std::string ProgramDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

int Say(int code, const QString& line) {
    (code == kDone ? std::cout : std::cerr) << line.toStdString() << std::endl;
    return code;
}

// The book is checked before it is opened; another program writing it meanwhile (a sync
// running beside this one) makes the check fail, so it is tried again for a while.
std::unique_ptr<qv::Database> OpenBook(const std::string& path) {
    const auto settings = qv::LoadProgramSettings(ProgramDir());
    for (int attempt = 1;; ++attempt) {
        try {
            qv::CheckedBook checked =
                qv::CheckedBook::Check(path, {settings.BookDbPassword, settings.SystemDbPassword,
                                              ProgramDir() + "/quorvane-check"});
            // Its users sign in to the server with passwords this command has no safe place for.
            if (checked.NeedsSignIn())
                throw qv::EngineError(qv::kErrMisuse,
                                      "Die Benutzer dieses Server-Adreßbuchs melden sich mit "
                                      "ihrem eigenen Kennwort am Server an; quorvane-sync gleicht "
                                      "es nicht ab. Bitte im Programm abgleichen (\"Mit "
                                      "CardDAV-Adreßbuch abgleichen ...\").");
            return checked.Open(qv::OpenAs::Book);
        } catch (const qv::EngineError& e) {
            const bool written = e.Number() == qv::kErrFileChanged;
            if (!written) throw;
            if (attempt >= kOpenAttempts) throw BookBusy(e.Description());
            QThread::msleep(500);
        }
    }
}

bool ReadLine(QString& line) {
    std::string s;
    if (!std::getline(std::cin, s)) return false;
    if (!s.empty() && s.back() == '\r') s.pop_back();
    line = QString::fromStdString(s);
    return true;
}

// The level of the named book user when the password matches; -1 otherwise.
int LevelOf(qv::Database& db, const QString& name, const QString* password) {
    auto cursor = db.OpenTable(qv::kTableUsers);
    auto reader = cursor->ReadAll({"Name", "Password", "Level"});
    const std::string folded = qv::FoldCase(name.toStdString());
    while (reader->Next()) {
        if (qv::FoldCase(reader->Field(0).ToText()) != folded) continue;
        if (password && !qv::PasswordMatches(password->toStdString(), reader->Field(1).ToText()))
            return -1;
        return static_cast<int>(reader->Field(2).ToInt(99));
    }
    return -1;
}

QString Problem(const std::exception& e) {
    if (auto* dav = dynamic_cast<const DavError*>(&e)) return dav->Text();
    if (auto* engine = dynamic_cast<const qv::EngineError*>(&e))
        return QString::fromStdString(engine->Description());
    return QString::fromStdString(e.what());
}

int ExitOf(const std::exception& e) {
    if (auto* dav = dynamic_cast<const DavError*>(&e)) {
        if (dav->Failure() == DavFailure::Login) return kLogin;
        if (dav->Failure() == DavFailure::NotAddressBook) return kUsage;
        return kServer;
    }
    if (dynamic_cast<const SyncBusy*>(&e) || dynamic_cast<const BookBusy*>(&e)) return kBusy;
    return kBook;
}

int Link(const std::string& bookPath, const QString& url, const QString& user) {
    QString davPassword, bookUser, bookPassword;
    if (!ReadLine(davPassword) || !ReadLine(bookUser) || !ReadLine(bookPassword))
        return Say(kUsage, QStringLiteral("Von der Standardeingabe fehlen Zeilen: erwartet werden "
                                          "das CardDAV-Paßwort, Name und Paßwort des Benutzers "
                                          "des Adreßbuchs."));
    auto db = OpenBook(bookPath);
    const int level = LevelOf(*db, bookUser, &bookPassword);
    if (level < 0)
        return Say(kLogin, QStringLiteral("Benutzername oder Paßwort des Adreßbuchs ist falsch."));
    if (level > qv::kLevelNormalbenutzer)
        return Say(kRights, QStringLiteral("Der Benutzer %1 darf nicht importieren und daher "
                                           "keinen Abgleich einrichten.")
                                .arg(bookUser));
    DavClient client(user, davPassword);
    const auto books = client.Discover(QUrl::fromUserInput(url));
    if (books.size() > 1) {
        QString list;
        for (const AddressBookInfo& b : books)
            list +=
                QStringLiteral("\n  ") + b.url.toString() + QStringLiteral(" (") + b.name + u')';
        return Say(kUsage, QStringLiteral("Unter %1 gibt es mehrere Adreßbücher; bitte die Adresse "
                                          "eines davon angeben:")
                                   .arg(url) +
                               list);
    }
    QString token;
    client.ListCards(books[0].url, token);  // the login and the address book, tested once
    LinkBook(*db, {books[0].url, user, bookUser});
    if (!StorePassword(books[0].url, user, davPassword))
        std::cerr << "Kein Paßwortspeicher erreichbar: das CardDAV-Paßwort wird bei jedem "
                     "Abgleich von der Standardeingabe gelesen.\n";
    return Say(kDone, QStringLiteral("Adreßbuch verknüpft mit %1 (%2).")
                          .arg(books[0].url.toString(), books[0].name));
}

int Sync(const std::string& bookPath) {
    auto db = OpenBook(bookPath);
    const auto link = ReadLink(*db);
    if (!link)
        return Say(kUsage, QStringLiteral("Das Adreßbuch %1 ist mit keinem CardDAV-Adreßbuch "
                                          "verknüpft (quorvane-sync verknuepfen).")
                               .arg(QString::fromStdString(bookPath)));
    // The link holds only while the user who made it may still import.
    const int level = LevelOf(*db, link->bookUser, nullptr);
    if (level < 0 || level > qv::kLevelNormalbenutzer)
        return Say(kRights, QStringLiteral("Der Benutzer %1, der den Abgleich eingerichtet hat, "
                                           "darf nicht mehr importieren.")
                                .arg(link->bookUser));
    std::optional<QString> password = StoredPassword(link->url, link->user);
    if (!password && !::isatty(STDIN_FILENO)) {
        QString line;
        if (ReadLine(line)) password = line;
    }
    if (!password)
        return Say(kLogin, QStringLiteral("Kein CardDAV-Paßwort: weder im Paßwortspeicher noch "
                                          "auf der Standardeingabe."));
    DavClient client(link->user, *password);
    const SyncSummary summary = SyncBook(*db, client);
    for (const QString& note : summary.notes) std::cerr << note.toStdString() << "\n";
    return Say(summary.open > 0 ? kOpen : kDone,
               QStringLiteral("Abgleich mit %1: ").arg(link->url.toString()) + summary.Text());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kHelp;
        return kDone;
    }
    try {
        if (args.size() == 4 && args[0] == "verknuepfen")
            return Link(args[1], QString::fromStdString(args[2]), QString::fromStdString(args[3]));
        if (args.size() == 1) return Sync(args[0]);
    } catch (const std::exception& e) {
        return Say(ExitOf(e), QStringLiteral("Abgleich gescheitert: ") + Problem(e));
    }
    std::cerr << "Unbekannter Aufruf. Hilfe: quorvane-sync --help\n";
    return kUsage;
}
