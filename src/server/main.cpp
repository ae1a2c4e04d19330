// quorvane-server: sets up and moves server books. Never takes a password on its command line:
// the server's credentials come from libpq (~/.pgpass, a service file, Kerberos, peer).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "storage/BookOpening.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "storage/RowReader.h"
#include "storage/Settings.h"
#include "storage/server/PgEngine.h"
#include "storage/server/ServerBook.h"
#include "storage/server/ServerRoles.h"

// Declared outside the anonymous namespace below; inside it, this would name a different function
// local to this file and the program would not link. Reorder checks its own argument count and
// returns 2 for a wrong call.
int Reorder(const std::vector<std::string>& args);  // Reorder.cpp

namespace {

// Printed to standard output by --help. A new command needs an entry here as well as a line in
// main, which compares the names one by one.
const char* const kHelp = R"(Aufruf: quorvane-server BEFEHL [ARGUMENTE]

Richtet Server-Adreßbücher von Quorvane auf einem PostgreSQL-Server ein und kopiert Bücher
zwischen Adreßbuch-Dateien (*.MDB) und Server-Adreßbüchern. Ein Server-Adreßbuch wird im
Programm über seine Verknüpfungsdatei (*.QVS) geöffnet.

Befehle:
  verknuepfen [--ohne-pruefung] DATEI.QVS STICHWORT=WERT ...
        schreibt eine Verknüpfungsdatei, z. B.
        host=db.buero.example port=5432 dbname=adressen schema=buch sslrootcert=/etc/ca.crt
        (erlaubt sind die libpq-Stichwörter host, port, dbname, user, sslmode, sslrootcert,
        ... und schema; nie ein Kennwort). Für einen Server auf einem anderen Computer
        schreibt es sslmode=verify-full; ein schwächeres sslmode lehnt es ab, außer mit
        --ohne-pruefung (dann ohne Prüfung des Server-Zertifikats, mit einer Warnung)
  anlegen [--server-anmeldung] DATEI.QVS
        legt in einem leeren Schema ein neues Server-Adreßbuch an; das Kennwort des
        Benutzers "admin" wird von der Standardeingabe gelesen (leer: kein Kennwort).
        Mit --server-anmeldung meldet sich jeder Benutzer des Buchs mit seinem Namen und
        Kennwort am Server selbst an, und der Server prüft die Rechte jeder Stufe: dafür
        legt der Befehl eine Besitzerrolle, je Rechtestufe eine Gruppenrolle und für
        "admin" eine Anmelderolle an (die eigene Rolle braucht CREATEROLE); das Kennwort
        darf dann nicht leer sein
  umstellen DATEI.QVS
        stellt ein Server-Adreßbuch der früheren Form (eine Rolle für alle) auf die
        Anmeldung jedes Benutzers am Server um (wie anlegen --server-anmeldung). Die
        gespeicherten Paßwörter lassen sich nicht übernehmen: für jeden Benutzer wird
        ein neues Kennwort von der Standardeingabe gelesen, eine Zeile je Benutzer, in
        der Reihenfolge, in der der Befehl nach ihnen fragt (nach Rechtestufe, dann in der
        Reihenfolge ihrer Anlage; zuerst "admin"). Auszuführen als Superuser oder mit der
        Rolle, der Datenbank und Schema gehören (sie braucht CREATEROLE). Einem Buch, das
        schon umgestellt ist, ergänzt der Befehl die Tabellen für den CardDAV-Abgleich,
        wenn sie fehlen
  hochladen [--server-anmeldung] BUCH.MDB DATEI.QVS
        kopiert eine Adreßbuch-Datei in ein leeres Schema (legt die Tabellen an). Mit
        --server-anmeldung melden sich die Benutzer des Buchs danach am Server an (wie
        umstellen): vor dem Kopieren wird für jeden Benutzer der Datei ein Kennwort von der
        Standardeingabe gelesen, eine Zeile je Benutzer in der Reihenfolge von umstellen
  herunterladen DATEI.QVS NEUES-BUCH.MDB
        kopiert ein Server-Adreßbuch in eine neue Adreßbuch-Datei. Die Kennwörter eines
        Buchs mit Anmeldung am Server kennt nur der Server: für jeden Benutzer wird das
        Kennwort in der neuen Datei von der Standardeingabe gelesen (wie bei umstellen)
  sichern DATEI.QVS SICHERUNG
        sichert das Schema des Server-Adreßbuchs mit pg_dump in eine neue Datei
        (Format "custom", ohne Besitzer und Rechte; ein Buch mit Anmeldung am Server wird
        als seine Besitzerrolle gelesen; die Anmeldungen selbst gehören dem Server und
        sind nicht in der Sicherung)
  zuruecklegen SICHERUNG DATEI.QVS
        legt eine Sicherung mit pg_restore in das leere Schema der Verknüpfungsdatei zurück
        (in einer Transaktion; das Schema muß so heißen wie das gesicherte) und prüft das
        Buch danach. Ein Buch mit Anmeldung am Server bekommt seine Rollen und Rechte
        wieder; wessen Anmeldung der Server noch hat, behält sein Kennwort, für jede
        fehlende wird ein neues von der Standardeingabe gelesen
  pruefen DATEI.QVS
        prüft Tabellen, Felder und ihre Typen, Indizes, Sortierfolge, Funktionen, Besitzer
        und Rechte und die Benutzer eines Server-Adreßbuchs und nennt jedes Problem
  ordnen DATEI.QVS
        schreibt die Adressen-Tabelle in der Reihenfolge der Zunamen neu (PostgreSQL
        CLUSTER), so daß das Blättern auch in großen Büchern wenige Seiten liest, und läßt
        auf jeder Seite ein Zehntel frei für Änderungen. Solange der Befehl läuft, ist die
        Tabelle für alle Benutzer gesperrt (bei einer Million Adressen etwa zehn Sekunden).
        Neue Adressen und geänderte Zunamen stehen danach wieder außer der Reihe: nach
        vielen Änderungen erneut ordnen. Auszuführen als Besitzer des Buchs (bei einem Buch
        mit Anmeldung am Server: als Verwalter mit CREATEROLE oder Superuser)
  --help
        zeigt diese Hilfe

Jede Kopie läuft in einer Transaktion und wird vor dem Abschluß mit Zeilenzahlen und einer
Prüfsumme jeder Zeile verglichen; bei einer Abweichung bleibt nichts gespeichert.
Kennwörter für den Server gehören in ~/.pgpass oder eine Dienstdatei, nie auf die
Befehlszeile.
)";

// Finds the directory of the running program through Linux's /proc, so that the settings and the
// checker beside it are found from any working directory. When the link cannot be read, the result
// is the current directory.
std::string ProgramDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// Handed to CopyBook as its progress callback. It writes to standard error, which keeps standard
// output for the result line.
void Progress(const std::string& table, std::int64_t rows) {
    std::cerr << "  " << table << ": " << rows << " Zeilen\n";
}

// Exit code 2 stands for a wrong call, 1 for a command that failed and 0 for success.
int Usage() {
    std::cerr << "Unbekannter Aufruf. Hilfe: quorvane-server --help\n";
    return 2;
}

// Writes a link file beside its place and renames it over it.
bool WriteLinkFile(const std::string& path, const qv::ServerLink& link) {
    // Beside the target means on the same file system, so the rename replaces the old file in one
    // step and a reader finds either the old or the new content.
    const std::string temp = path + ".neu";
    {
        // The inner block closes the stream before the rename. A file that could not be opened
        // also ends in the failed flush, since the stream is then already in an error state.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << qv::FormatLink(link);
        if (!out.flush()) {
            std::cerr << "Die Datei \"" << path << "\" kann nicht geschrieben werden.\n";
            return false;
        }
    }
    // Throws when the rename fails; main's handler for std::exception reports it and returns 1.
    std::filesystem::rename(temp, path);
    return true;
}

// Takes its arguments by value because the flag, which may stand anywhere among them, is erased
// before the rest is read by position. Create and Upload do the same.
int Link(std::vector<std::string> args) {
    const auto flag = std::find(args.begin(), args.end(), "--ohne-pruefung");
    const bool unverifiedAllowed = flag != args.end();
    if (unverifiedAllowed) args.erase(flag);
    if (args.size() < 2) return Usage();
    if (!qv::IsLinkFileName(args[0])) {
        std::cerr << "Die Verknüpfungsdatei muß die Endung .QVS haben.\n";
        return 2;
    }
    std::string text;
    // One argument becomes one line, so the command line can go through ParseLink: host=db
    // port=5432 turns into "host=db" and "port=5432" on lines of their own.
    for (size_t i = 1; i < args.size(); ++i) text += args[i] + "\n";
    qv::ServerLink link = qv::ParseLink(text, "Befehlszeile");
    // A server on another computer is reached only with its certificate and name verified,
    // unless the administrator says otherwise on purpose.
    const std::string remote = qv::RemoteHost(link.Get("host"), link.Get("hostaddr"));
    const std::string sslmode = link.Get("sslmode");
    // remote is empty for a server on this computer, and then the link stays as given. For
    // host=db.buero.example without sslmode, verify-full is added; with sslmode=require the
    // command ends with 2, or with --ohne-pruefung warns and sets unverified. The flag alone
    // changes nothing when sslmode is missing or already verify-full.
    if (!remote.empty() && sslmode.empty()) {
        link.keywords.emplace_back("sslmode", "verify-full");
    } else if (!remote.empty() && sslmode != "verify-full") {
        if (!unverifiedAllowed) {
            std::cerr << "Der Server \"" << remote << "\" steht auf einem anderen Computer; mit "
                      << "sslmode=" << sslmode << " würde sein Zertifikat nicht geprüft, und ein "
                      << "fremder Computer könnte sich als Server ausgeben. Die Datei wird nicht "
                      << "geschrieben. Lassen Sie sslmode weg (dann gilt sslmode=verify-full) "
                      << "oder geben Sie --ohne-pruefung an, wenn Sie das wirklich wollen.\n";
            return 2;
        }
        std::cerr << "Warnung: Die Verbindung zum Server \"" << remote
                  << "\" wird mit sslmode=" << sslmode
                  << " ohne Prüfung des Server-Zertifikats erlaubt. Kennwörter und "
                  << "Adressen können so unterwegs mitgelesen oder verändert werden.\n";
        link.unverified = true;
    }
    if (!WriteLinkFile(args[0], link)) return 1;
    std::cout << "Verknüpfungsdatei \"" << args[0] << "\" geschrieben.\n";
    return 0;
}

// A book whose users sign in to the server with their own names and passwords.
int CreateGuarded(const std::string& linkFile) {
    qv::ServerLink link = qv::ReadLinkFile(linkFile);
    // The prompt appears just when a person types at a terminal. With piped input the password is
    // read silently from the next line.
    if (isatty(STDIN_FILENO)) std::cerr << "Kennwort für \"admin\": " << std::flush;
    std::string password;
    std::getline(std::cin, password);
    qv::CreateGuardedServerBook(link, password);
    // The link is marked and rewritten after the book has been made. If CreateGuardedServerBook
    // throws, the link file still describes the earlier form.
    link.guarded = true;
    if (!WriteLinkFile(linkFile, link)) return 1;
    std::cout << "Server-Adreßbuch mit Anmeldung am Server im Schema \"" << link.schema
              << "\" angelegt.\n";
    return 0;
}

// Without the flag, the book gets one row in its own Users table for "admin"; with it,
// CreateGuarded takes over and sign-in moves to the server.
int Create(std::vector<std::string> args) {
    const auto flag = std::find(args.begin(), args.end(), "--server-anmeldung");
    const bool guarded = flag != args.end();
    if (guarded) args.erase(flag);
    if (args.size() != 1) return Usage();
    if (guarded) return CreateGuarded(args[0]);
    qv::ServerLink link = qv::ReadLinkFile(args[0]);
    if (isatty(STDIN_FILENO)) std::cerr << "Kennwort für \"admin\" (leer: keines): " << std::flush;
    std::string password;
    // An empty line or the end of the input both leave the password empty, which this form of book
    // accepts.
    std::getline(std::cin, password);
    auto db = qv::CreateServerBook(link);
    auto users = db->OpenTable("Users");
    users->AddNew();
    users->SetField("Name", qv::Value("admin"));
    // The table receives the hash, not the password. Level 0 sorts first in UserNamesByLevel,
    // which puts "admin" at the head of the list.
    users->SetField("Password", qv::Value(qv::HashPassword(password)));
    users->SetField("Level", qv::Value(0));
    users->Update();
    std::cout << "Server-Adreßbuch im Schema \"" << link.schema << "\" angelegt.\n";
    return 0;
}

// A guarded book set up before the CardDAV sync had its tables gets them (its users may not
// create tables). Whether it was such a book.
bool CompleteGuarded(const qv::ServerLink& link) {
    // Carries the answer out of the callback. The early return below leaves just the lambda, so a
    // book of the earlier form, or one that has both tables, yields false.
    bool added = false;
    qv::AsBookOwner(link, [&](qv::PgDatabase& db) {
        if (!qv::IsGuardedBook(db) ||
            (db.HasTable(qv::kTableCardDav) && db.HasTable(qv::kTableCardDavKarten)))
            return;
        // The tables come in one transaction: if adding them fails, the rollback takes back what
        // was made so far and the error goes on to main.
        db.BeginTransaction();
        try {
            qv::AddCardDavTables(db);
            db.CommitTransaction();
        } catch (...) {
            db.RollbackTransaction();
            throw;
        }
        added = true;
    });
    return added;
}

// One password per name, each a line of standard input, in the order of names; none empty.
std::map<std::string, std::string> ReadPasswords(const std::vector<std::string>& names,
                                                 const char* prompt) {
    // Asked once for the whole loop. Input from a pipe must hold one line per name in exactly the
    // order of names, because nothing else ties a line to a user.
    const bool asking = isatty(STDIN_FILENO);
    std::map<std::string, std::string> passwords;
    for (const std::string& name : names) {
        if (asking) std::cerr << prompt << " \"" << name << "\": " << std::flush;
        std::string password;
        if (!std::getline(std::cin, password)) password.clear();
        // A missing line counts as an empty one. The message says that nothing was changed, so
        // callers have to read the passwords before their first change: UploadGuarded does so
        // before it creates the server book, Download before it creates the file.
        if (password.empty())
            throw qv::EngineError(qv::kErrMisuse, "Der Benutzer \"" + name +
                                                      "\" braucht ein Kennwort. Es wurde nichts "
                                                      "geändert.");
        passwords[name] = password;
    }
    return passwords;
}

// A book's user names in the order the tool asks for their passwords: by level, then in the
// order they were made.
std::vector<std::string> UserNamesByLevel(qv::Database& db) {
    struct User {
        std::int64_t level, id;
        std::string name;
    };
    std::vector<User> users;
    auto cursor = db.OpenTable(qv::kTableUsers);
    // The order of these columns fixes the numbers used with Field below: 0 is Level, 1 is UserID,
    // 2 is Name.
    auto rows = cursor->ReadAll({"Level", "UserID", "Name"});
    while (rows->Next())
        users.push_back({rows->Field(0).ToInt(), rows->Field(1).ToInt(), rows->Field(2).ToText()});
    // UserID breaks ties, so the order is the same on each run and piped passwords reach the right
    // users. Level and id pairs (1, 5), (0, 1), (1, 3) come out as (0, 1), (1, 3), (1, 5).
    std::sort(users.begin(), users.end(), [](const User& a, const User& b) {
        return a.level != b.level ? a.level < b.level : a.id < b.id;
    });
    std::vector<std::string> names;
    for (const User& u : users) names.push_back(u.name);
    return names;
}

// An existing server book of the earlier form becomes one whose users sign in to the server.
// Each user's new password is one line of standard input, in the order the names are asked.
int Guard(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    qv::ServerLink link = qv::ReadLinkFile(args[0]);
    // Tried first, so that a guarded book lacking the tables is completed without asking for
    // passwords. In other cases, a guarded book with both tables included, the work goes on to
    // GuardServerBook.
    if (CompleteGuarded(link)) {
        std::cout << "Dem Server-Adreßbuch im Schema \"" << link.schema << "\" wurden die "
                  << "Tabellen für den CardDAV-Abgleich ergänzt.\n";
        return 0;
    }
    const bool asking = isatty(STDIN_FILENO);
    // GuardServerBook calls back for a password and determines the order of the names. The end of
    // the input yields an empty string instead of an old value.
    const auto names = qv::GuardServerBook(link, [&](const std::string& name) {
        if (asking) std::cerr << "Neues Kennwort für \"" << name << "\": " << std::flush;
        std::string password;
        if (!std::getline(std::cin, password)) password.clear();
        return password;
    });
    // As in CreateGuarded, the link file is marked after the change on the server has succeeded.
    link.guarded = true;
    if (!WriteLinkFile(args[0], link)) return 1;
    std::cout << "Das Server-Adreßbuch im Schema \"" << link.schema << "\" ist umgestellt; "
              << names.size() << " Benutzer melden sich jetzt am Server an.\n";
    return 0;
}

// Drops what an upload or a restore put into the schema (tables, functions, the collation), as
// the book's owner.
void EmptySchema(const qv::ServerLink& link) {
    // Removes every table and function of the schema, whoever put them there, so it may be called
    // just for a schema that was empty before. The schema itself stays.
    try {
        qv::AsBookOwner(link, [&](qv::PgDatabase& db) {
            // Runs as one anonymous block in the connection's current schema. Tables go first and
            // take their indexes with them; IF EXISTS covers objects that an earlier CASCADE has
            // already removed. The collation is dropped last and without CASCADE, because
            // PostgreSQL refuses that while a column still uses it.
            db.Exec(R"(DO $d$
DECLARE
  o record;
BEGIN
  FOR o IN SELECT c.relname FROM pg_class c WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())
      AND c.relkind IN ('r', 'p') LOOP
    EXECUTE format('DROP TABLE IF EXISTS %I CASCADE', o.relname);
  END LOOP;
  FOR o IN SELECT p.oid::regprocedure AS f FROM pg_proc p
      WHERE p.pronamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema()) LOOP
    EXECUTE format('DROP FUNCTION IF EXISTS %s CASCADE', o.f);
  END LOOP;
  DROP COLLATION IF EXISTS general;
END
$d$)",
                    {});
        });
    } catch (const qv::EngineError&) {
        // The first failure is the one to report.
    }
}

// A book file whose users are to sign in to the server: the file's password hashes cannot
// become the server's, so each user's password is read first; then the copy, and the book
// made guarded in one transaction. On a failure the schema is as it was.
int UploadGuarded(qv::Database& file, const std::string& linkFile) {
    // The steps that can be refused without a trace come first: reading the names, checking the
    // role names, reading the passwords. The server is changed from CreateServerBook on, and from
    // there the catch block cleans up.
    qv::ServerLink link = qv::ReadLinkFile(linkFile);
    const std::vector<std::string> names = UserNamesByLevel(file);
    const qv::BookRoles roles = qv::RolesOf(qv::LinkDatabase(link), link.schema);
    for (const std::string& name : names) roles.User(name);  // too long: refused before anything
    const auto passwords = ReadPasswords(names, "Kennwort für");
    // The target schema may not exist yet, so the question is put over a copy of the link that
    // points to pg_catalog, a schema found in any PostgreSQL database.
    qv::ServerLink catalog = link;
    catalog.schema = "pg_catalog";
    // Remembered before CreateServerBook, since afterwards there is no telling. It decides the
    // cleanup: a schema that was there is emptied and kept, one made by this run is dropped.
    const bool existed =
        qv::PgDatabase::Connect(catalog)->QueryInt(
            "SELECT count(*) FROM pg_namespace WHERE nspname = ?1", {qv::Value(link.schema)}) > 0;
    auto server = qv::CreateServerBook(link);
    try {
        auto done = qv::CopyBook(file, *server, Progress);
        // GuardServerBook works from the link and not from this object, so the copying connection
        // is given up first.
        server.reset();
        // Answers from the passwords read earlier. A name that was not in the file's list gets an
        // empty string instead of a prompt in the middle of the work.
        qv::GuardServerBook(link, [&](const std::string& name) {
            const auto found = passwords.find(name);
            return found == passwords.end() ? std::string() : found->second;
        });
        std::cout << done.tables << " Tabellen mit " << done.rows << " Zeilen kopiert und geprüft; "
                  << names.size() << " Benutzer melden sich am Server an.\n";
    } catch (...) {
        // Ends the copying connection, if it is still there, so that no transaction or lock of its
        // own stands in the way of dropping the tables.
        server.reset();
        if (existed) {
            EmptySchema(link);
        } else {
            try {
                qv::PgDatabase::Connect(link)->Exec(
                    "DROP SCHEMA " + qv::QuoteIdentifier(link.schema) + " CASCADE", {});
            } catch (const qv::EngineError&) {
                // The first failure is the one to report.
            }
        }
        // Rethrows the error that led here. Failures of the cleanup were caught inside their own
        // handlers and do not replace it.
        throw;
    }
    link.guarded = true;
    return WriteLinkFile(linkFile, link) ? 0 : 1;
}

int Upload(std::vector<std::string> args) {
    const auto flag = std::find(args.begin(), args.end(), "--server-anmeldung");
    const bool guarded = flag != args.end();
    if (guarded) args.erase(flag);
    if (args.size() != 2) return Usage();
    // The settings beside the program hold the passwords needed to open the book file; the checker
    // is looked for in the same directory.
    const auto settings = qv::LoadProgramSettings(ProgramDir());
    // A book file from elsewhere is checked by the checker beside this tool before it is read.
    qv::CheckedBook checked = qv::CheckedBook::Check(
        args[0],
        {settings.BookDbPassword, settings.SystemDbPassword, ProgramDir() + "/quorvane-check"});
    auto file = checked.Open(qv::OpenAs::Book);
    // UploadGuarded gets a reference, and the file object stays owned here until that call has
    // returned.
    if (guarded) return UploadGuarded(*file, args[1]);
    auto server = qv::CreateServerBook(qv::ReadLinkFile(args[1]));
    auto done = qv::CopyBook(*file, *server, Progress);
    std::cout << done.tables << " Tabellen mit " << done.rows << " Zeilen kopiert und geprüft.\n";
    return 0;
}

// A guarded book is read as its owner (the administrator's own role has no rights in it), and
// its passwords are the server's and cannot go into a book file: each user of the new file gets
// one read from standard input.
int Download(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    const auto settings = qv::LoadProgramSettings(ProgramDir());
    const qv::ServerLink link = qv::ReadLinkFile(args[0]);
    // Has to stand before the try block: the handler below deletes args[1], so from there on the
    // file must be one that this run made.
    if (std::filesystem::exists(args[1])) {
        std::cerr << "Die Datei \"" << args[1] << "\" gibt es bereits; sie wird nicht "
                  << "überschrieben.\n";
        return 1;
    }
    try {
        qv::AsBookOwner(link, [&](qv::PgDatabase& server) {
            const bool guarded = qv::IsGuardedBook(server);
            std::vector<std::string> names;
            std::map<std::string, std::string> passwords;
            // A guarded book needs its names and passwords before the file is created, so an empty
            // password ends the command with no file made. For an earlier-form book both lists
            // stay empty and the loop further down does nothing.
            if (guarded) {
                names = UserNamesByLevel(server);
                passwords = ReadPasswords(names, "Kennwort in der Datei für");
            }
            qv::CreateBookFile(args[1], settings.BookDbPassword);
            auto file = qv::Database::OpenDatabase(args[1], settings.BookDbPassword);
            auto done = qv::CopyBook(server, *file, Progress);
            // Nobody in the file without a password of his own: not a user made meanwhile.
            if (guarded && UserNamesByLevel(*file) != names)
                throw qv::EngineError(qv::kErrMisuse,
                                      "Die Benutzer des Server-Adreßbuchs haben sich während "
                                      "des Herunterladens geändert; bitte noch einmal.");
            // Overwrites the password column of each copied user with a hash that the book file
            // can check. Name and hash are bound as parameters, so quotes in a name do no harm to
            // the statement.
            for (const auto& [name, password] : passwords)
                file->ExecuteSql("UPDATE " + qv::QuoteIdentifier(qv::kTableUsers) + " SET " +
                                     qv::QuoteIdentifier("Password") + " = ?1 WHERE " +
                                     qv::QuoteIdentifier("Name") + " = ?2",
                                 {qv::Value(qv::HashPassword(password)), qv::Value(name)});
            std::cout << done.tables << " Tabellen mit " << done.rows
                      << " Zeilen kopiert und geprüft.\n";
        });
    } catch (...) {
        // The unwinding has closed the file by now, and the unfinished copy is removed. The
        // error_code form does not throw, so a failed removal cannot hide the first error.
        std::error_code ec;
        std::filesystem::remove(args[1], ec);
        throw;
    }
    return 0;
}

// The link's connection in libpq's string form, for pg_dump and pg_restore (never a password).
std::string ConnectionString(const qv::ServerLink& link) {
    // Each value stands in single quotes, with a backslash before each quote and backslash inside
    // it: the value o'b\c becomes 'o\'b\\c'. Without this, a blank or quote in a value would end
    // it early.
    std::string out;
    for (const auto& [k, v] : link.keywords) {
        out += k + "='";
        for (char c : v) {
            if (c == '\\' || c == '\'') out += '\\';
            out += c;
        }
        out += "' ";
    }
    return out;
}

// Runs a program of the server's client tools, its standard output into a file when named;
// its exit code, or -1 when it could not be started.
int RunClientTool(const std::vector<std::string>& argv, const std::string& output = {}) {
    // The argument vector points into the strings of argv, which outlive the call. The cast is
    // needed because posix_spawnp takes char* pointers, and the null pointer marks the end of the
    // list.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects just the standard output, into a file readable by its owner alone and emptied if
    // it exists. Standard error stays the terminal's, which is why callers can refer to the tool's
    // message above theirs.
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // Searches the PATH and starts the program without a shell, so the arguments need no shell
    // quoting. The result is an error number, 0 for success.
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        std::cerr << "Das Programm \"" << argv[0] << "\" fehlt (Paket postgresql-client).\n";
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; then it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit code and is reported as -1, so callers that compare
    // with 0 see a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// pg_dump of the link's schema into file; a guarded book is read as its owner role (the
// administrator's own role has no rights in it). pg_dump's exit code.
int DumpSchema(const qv::ServerLink& link, const std::string& file) {
    std::vector<std::string> argv{
        "pg_dump",         "--format=custom", "--schema=" + link.schema,           "--no-owner",
        "--no-privileges", "--file=" + file,  "--dbname=" + ConnectionString(link)};
    // Stays -1, a failure, unless the callback gets as far as running pg_dump.
    int code = -1;
    qv::AsBookOwner(link, [&](qv::PgDatabase& db) {
        // pg_dump opens a connection of its own, which does not inherit the role that db acts
        // under; --role makes it switch to that role itself.
        if (qv::IsGuardedBook(db)) argv.push_back("--role=" + qv::ActingRole(db));
        code = RunClientTool(argv);
    });
    return code;
}

int Backup(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    const qv::ServerLink link = qv::ReadLinkFile(args[0]);
    qv::PgDatabase::Connect(link);  // the link's rules and the schema, in German
    // As in Download, this check comes before the work because a failed dump deletes args[1].
    if (std::filesystem::exists(args[1])) {
        std::cerr << "Die Datei \"" << args[1] << "\" gibt es bereits; sie wird nicht "
                  << "überschrieben.\n";
        return 1;
    }
    // pg_dump may have written part of the file before it failed; the remainder is removed so that
    // it cannot be mistaken for a backup.
    if (DumpSchema(link, args[1]) != 0) {
        std::error_code ec;
        std::filesystem::remove(args[1], ec);
        std::cerr << "Die Sicherung ist gescheitert (Meldung von pg_dump oben).\n";
        return 1;
    }
    std::cout << "Schema \"" << link.schema << "\" nach \"" << args[1] << "\" gesichert.\n";
    return 0;
}

// Declared ahead because Restore ends by checking the book it has put back.
int Check(const std::vector<std::string>& args);

// A guarded book comes back as its owner's, with its rights and sign-ins made again: a user
// whose sign-in the server still has keeps his password, a missing one gets a new password
// from standard input. On a failure the schema is emptied again.
bool RestoreGuarded(const qv::ServerLink& link, std::vector<std::string> restore) {
    // Takes its own copy of the argument list, since the role is known just inside the callback
    // and is added there.
    qv::PrepareGuardedRestore(link);
    bool restored = false;
    try {
        qv::AsBookOwner(link, [&](qv::PgDatabase& db) {
            // Goes in before the last element, which is the backup file: "--dbname=...", file
            // becomes "--dbname=...", "--role=...", file. The caller has to keep the file last.
            restore.insert(restore.end() - 1, "--role=" + qv::ActingRole(db));
            if (RunClientTool(restore) != 0) return;
            // Set before the rights are granted: from here on the schema holds the restored
            // tables, and an error in RegrantGuardedBook must lead to emptying it. If pg_restore
            // itself fails, its single transaction has left nothing to remove.
            restored = true;
            const bool asking = isatty(STDIN_FILENO);
            // Calls back for a user whose sign-in is missing on the server and returns the names
            // that were given a new one.
            const auto renewed = qv::RegrantGuardedBook(db, [&](const std::string& name) {
                if (asking)
                    std::cerr << "Die Anmeldung von \"" << name << "\" fehlt auf dem Server. "
                              << "Neues Kennwort: " << std::flush;
                std::string password;
                if (!std::getline(std::cin, password)) password.clear();
                return password;
            });
            for (const std::string& name : renewed)
                std::cout << "Neue Anmeldung für \"" << name << "\".\n";
        });
    } catch (...) {
        if (restored) EmptySchema(link);
        throw;
    }
    if (!restored)
        std::cerr << "Das Zurücklegen ist gescheitert (Meldung von pg_restore oben); es wurde "
                  << "nichts gespeichert.\n";
    return restored;
}

int Restore(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    const qv::ServerLink link = qv::ReadLinkFile(args[1]);
    // Refuses a schema with tables. RestoreGuarded depends on this as well, since its cleanup
    // through EmptySchema removes whatever tables it finds.
    if (!qv::PgDatabase::Connect(link)->TableNames().empty()) {
        std::cerr << "Das Schema \"" << link.schema << "\" enthält bereits Tabellen. Eine "
                  << "Sicherung wird nur in ein leeres Schema zurückgelegt.\n";
        return 1;
    }
    // The schema itself exists already (the administrator made it): its entry is left out.
    char list[] = "/tmp/quorvane-restore-XXXXXX";
    // mkstemp creates the file under a new name and replaces the X letters in list. Just the name
    // is needed, so the descriptor is closed at once.
    const int fd = mkstemp(list);
    if (fd < 0) {
        std::cerr << "Keine temporäre Datei für die Liste der Sicherung.\n";
        return 1;
    }
    close(fd);
    // Deletes the list on each way out of the function, the early returns included.
    struct Remove {
        const char* path;
        ~Remove() { unlink(path); }
    } removeList{list};
    // Also serves as the test of the backup: pg_restore fails here on a file that is not one of
    // its archives, before the schema has been touched.
    if (RunClientTool({"pg_restore", "--list", args[0]}, list) != 0) {
        std::cerr << "Die Datei \"" << args[0] << "\" ist keine Sicherung von pg_dump.\n";
        return 1;
    }
    std::ifstream in(list);
    std::string line, entries, saved;
    // An entry such as "5; 2615 16400 SCHEMA - buch owner" splits into id, two numbers, kind
    // SCHEMA, dash and name buch. Such a line is written back with ";" in front, which pg_restore
    // reads as a comment; other lines pass unchanged.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string id, oids1, oids2, kind, dash, name;
        words >> id >> oids1 >> oids2 >> kind >> dash >> name;
        if (line.empty() || line[0] == ';' || kind != "SCHEMA" || dash != "-") {
            entries += line + "\n";
            continue;
        }
        saved = name;
        entries += ";" + line + "\n";
    }
    in.close();
    // The entries carry the schema's name with them, so they cannot go into a schema of another
    // name. A backup without a schema entry leaves saved empty and is turned away here too.
    if (saved != link.schema) {
        std::cerr << "Die Sicherung enthält das Schema \"" << saved << "\", die "
                  << "Verknüpfungsdatei nennt \"" << link.schema << "\". Nichts wurde "
                  << "zurückgelegt.\n";
        return 1;
    }
    // The unnamed stream is closed at the end of this statement, so the list is complete on disk
    // when pg_restore opens it.
    std::ofstream(list, std::ios::trunc) << entries;
    // --exit-on-error together with --single-transaction makes the restore all or nothing. Owners
    // and rights are left out; for a guarded book RegrantGuardedBook makes them again.
    const std::vector<std::string> restore{"pg_restore",
                                           "--use-list=" + std::string(list),
                                           "--exit-on-error",
                                           "--single-transaction",
                                           "--no-owner",
                                           "--no-privileges",
                                           "--dbname=" + ConnectionString(link),
                                           args[0]};
    // Recognizes a guarded book by the link's mark or by the function qv_new_user in the backup's
    // list, for example " FUNCTION buch qv_new_user(". So a freshly written link file without the
    // mark works as well.
    const bool guarded = link.guarded || entries.find(" FUNCTION " + link.schema +
                                                      " qv_new_user(") != std::string::npos;
    if (guarded) {
        if (!RestoreGuarded(link, restore)) return 1;
        // The link file is rewritten just when the mark was missing, and after the restore has
        // succeeded.
        if (!link.guarded) {
            qv::ServerLink marked = link;
            marked.guarded = true;
            if (!WriteLinkFile(args[1], marked)) return 1;
        }
    } else if (RunClientTool(restore) != 0) {
        std::cerr << "Das Zurücklegen ist gescheitert (Meldung von pg_restore oben); es wurde "
                  << "nichts gespeichert.\n";
        return 1;
    }
    std::cout << "Sicherung \"" << args[0] << "\" in das Schema \"" << link.schema
              << "\" zurückgelegt.\n";
    // The exit code is that of the check. A problem found there gives 1, although the restored
    // book stays in the schema.
    return Check({args[1]});
}

int Check(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    std::vector<std::string> problems;
    bool guarded = false;
    // A guarded book is read as its owner: the administrator's own role has no rights in it.
    qv::AsBookOwner(qv::ReadLinkFile(args[0]), [&](qv::PgDatabase& db) {
        problems = qv::CheckBook(db);
        // The returned list lives until the loop ends, so its strings can be moved out. Both
        // checks end up in one list, and the user sees all problems at once.
        for (std::string& p : qv::CheckServerObjects(db)) problems.push_back(std::move(p));
        guarded = qv::IsGuardedBook(db);
    });
    // Not a fault of the book, but worth knowing: anyone with the shared role's password can
    // do everything in it.
    if (!guarded)
        std::cerr << "Hinweis: Die Benutzer dieses Server-Adreßbuchs melden sich nicht am Server "
                  << "an (frühere Form: eine Rolle für alle, die Rechte prüft nur das Programm). "
                  << "Umstellen mit \"quorvane-server umstellen " << args[0] << "\".\n";
    // Problems go to standard output, one per line, while the hint above goes to standard error
    // and does not affect the exit code.
    for (const auto& p : problems) std::cout << p << "\n";
    if (!problems.empty()) return 1;
    std::cout << "Das Server-Adreßbuch ist in Ordnung.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kHelp;
        return 0;
    }
    const std::string command = args[0];
    // Drops the command's name, so that in each handler args[0] is its first own argument.
    args.erase(args.begin());
    // Handlers report expected refusals themselves and return a code; what they throw ends here
    // and becomes exit code 1. An EngineError shows its number unless that is 0, for example
    // "Fehler 3: ..." against "Fehler: ...".
    try {
        if (command == "verknuepfen") return Link(args);
        if (command == "anlegen") return Create(args);
        if (command == "umstellen") return Guard(args);
        if (command == "hochladen") return Upload(args);
        if (command == "herunterladen") return Download(args);
        if (command == "pruefen") return Check(args);
        if (command == "sichern") return Backup(args);
        if (command == "zuruecklegen") return Restore(args);
        if (command == "ordnen") return Reorder(args);
    } catch (const qv::EngineError& e) {
        std::cerr << "\nFehler" << (e.Number() ? " " + std::to_string(e.Number()) : "") << ": "
                  << e.Description() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "\nFehler: " << e.what() << "\n";
        return 1;
    }
    // Reached when no command matched, since each branch above returns.
    return Usage();
}
