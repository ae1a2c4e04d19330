// quorvane-server: sets up and moves server books. Never takes a password on its command line:
// the server's credentials come from libpq (~/.pgpass, a service file, Kerberos, peer).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "storage/BookOpening.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "storage/Settings.h"
#include "storage/server/PgEngine.h"
#include "storage/server/ServerBook.h"

namespace {

const char* const kHelp = R"(Aufruf: quorvane-server BEFEHL [ARGUMENTE]

Richtet Server-Adreßbücher von Quorvane auf einem PostgreSQL-Server ein und kopiert Bücher
zwischen Adreßbuch-Dateien (*.MDB) und Server-Adreßbüchern. Ein Server-Adreßbuch wird im
Programm über seine Verknüpfungsdatei (*.QVS) geöffnet.

Befehle:
  verknuepfen DATEI.QVS STICHWORT=WERT ...
        schreibt eine Verknüpfungsdatei, z. B.
        host=db.buero.example port=5432 dbname=adressen schema=buch sslmode=verify-full
        (erlaubt sind die libpq-Stichwörter host, port, dbname, user, sslmode, sslrootcert,
        ... und schema; nie ein Kennwort)
  anlegen DATEI.QVS
        legt in einem leeren Schema ein neues Server-Adreßbuch an; das Kennwort des
        Benutzers "admin" wird von der Standardeingabe gelesen (leer: kein Kennwort)
  hochladen BUCH.MDB DATEI.QVS
        kopiert eine Adreßbuch-Datei in ein leeres Schema (legt die Tabellen an)
  herunterladen DATEI.QVS NEUES-BUCH.MDB
        kopiert ein Server-Adreßbuch in eine neue Adreßbuch-Datei
  pruefen DATEI.QVS
        prüft Tabellen, Felder, Indizes und Benutzer eines Server-Adreßbuchs
  --help
        zeigt diese Hilfe

Jede Kopie läuft in einer Transaktion und wird vor dem Abschluß mit Zeilenzahlen und einer
Prüfsumme jeder Zeile verglichen; bei einer Abweichung bleibt nichts gespeichert.
Kennwörter für den Server gehören in ~/.pgpass oder eine Dienstdatei, nie auf die
Befehlszeile.
)";

std::string ProgramDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

void Progress(const std::string& table, std::int64_t rows) {
    std::cerr << "  " << table << ": " << rows << " Zeilen\n";
}

int Usage() {
    std::cerr << "Unbekannter Aufruf. Hilfe: quorvane-server --help\n";
    return 2;
}

int Link(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage();
    if (!qv::IsLinkFileName(args[0])) {
        std::cerr << "Die Verknüpfungsdatei muß die Endung .QVS haben.\n";
        return 2;
    }
    std::string text;
    for (size_t i = 1; i < args.size(); ++i) text += args[i] + "\n";
    qv::ServerLink link = qv::ParseLink(text, "Befehlszeile");
    const std::string temp = args[0] + ".neu";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << qv::FormatLink(link);
        if (!out.flush()) {
            std::cerr << "Die Datei \"" << args[0] << "\" kann nicht geschrieben werden.\n";
            return 1;
        }
    }
    std::filesystem::rename(temp, args[0]);
    std::cout << "Verknüpfungsdatei \"" << args[0] << "\" geschrieben.\n";
    return 0;
}

int Create(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    qv::ServerLink link = qv::ReadLinkFile(args[0]);
    if (isatty(STDIN_FILENO)) std::cerr << "Kennwort für \"admin\" (leer: keines): " << std::flush;
    std::string password;
    std::getline(std::cin, password);
    auto db = qv::CreateServerBook(link);
    auto users = db->OpenTable("Users");
    users->AddNew();
    users->SetField("Name", qv::Value("admin"));
    users->SetField("Password", qv::Value(qv::HashPassword(password)));
    users->SetField("Level", qv::Value(0));
    users->Update();
    std::cout << "Server-Adreßbuch im Schema \"" << link.schema << "\" angelegt.\n";
    return 0;
}

int Upload(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    const auto settings = qv::LoadProgramSettings(ProgramDir());
    // A book file from elsewhere is checked by the checker beside this tool before it is read.
    qv::CheckedBook checked = qv::CheckedBook::Check(
        args[0],
        {settings.BookDbPassword, settings.SystemDbPassword, ProgramDir() + "/quorvane-check"});
    auto file = checked.Open(qv::OpenAs::Book);
    auto server = qv::CreateServerBook(qv::ReadLinkFile(args[1]));
    auto done = qv::CopyBook(*file, *server, Progress);
    std::cout << done.tables << " Tabellen mit " << done.rows << " Zeilen kopiert und geprüft.\n";
    return 0;
}

int Download(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    const auto settings = qv::LoadProgramSettings(ProgramDir());
    auto server = qv::PgDatabase::Connect(qv::ReadLinkFile(args[0]));
    if (std::filesystem::exists(args[1])) {
        std::cerr << "Die Datei \"" << args[1] << "\" gibt es bereits; sie wird nicht "
                  << "überschrieben.\n";
        return 1;
    }
    try {
        qv::CreateBookFile(args[1], settings.BookDbPassword);
        auto file = qv::Database::OpenDatabase(args[1], settings.BookDbPassword);
        auto done = qv::CopyBook(*server, *file, Progress);
        std::cout << done.tables << " Tabellen mit " << done.rows
                  << " Zeilen kopiert und geprüft.\n";
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(args[1], ec);
        throw;
    }
    return 0;
}

int Check(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    auto db = qv::PgDatabase::Connect(qv::ReadLinkFile(args[0]));
    const auto problems = qv::CheckBook(*db);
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
    args.erase(args.begin());
    try {
        if (command == "verknuepfen") return Link(args);
        if (command == "anlegen") return Create(args);
        if (command == "hochladen") return Upload(args);
        if (command == "herunterladen") return Download(args);
        if (command == "pruefen") return Check(args);
    } catch (const qv::EngineError& e) {
        std::cerr << "\nFehler" << (e.Number() ? " " + std::to_string(e.Number()) : "") << ": "
                  << e.Description() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "\nFehler: " << e.what() << "\n";
        return 1;
    }
    return Usage();
}
