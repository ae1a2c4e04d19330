/*
 * Draws German-style address records from fixed word lists with a seeded number generator and
 * writes them into a new book file. Each draw moves one shared 64-bit state on, so a record
 * depends on the seed and on all draws before it; a changed list, percentage or order of draws
 * gives different addresses from there on. Next fills a record, derives mail and web addresses
 * from the names through Ascii and finally cuts the fields to length with Fit. WriteBook creates
 * the book, opens it and inserts the records through one prepared statement.
 */
#include "AddressGenerator.h"

#include <vector>

#include "storage/BookSchema.h"
#include "storage/Database.h"
#include "storage/file/EngineSupport.h"
#include "storage/file/SqliteEngine.h"

namespace qv::bench {

namespace {

// Entries are chosen by a draw modulo the list's size, so a list may have any length except zero.
const std::vector<const char*> kMen = {
    "Jürgen",     "Klaus",  "Stefan", "Michael",     "Thomas",     "Andreas",   "Peter",
    "Wolfgang",   "Günter", "Jörg",   "Matthias",    "Alexander",  "Sebastian", "Lukas",
    "Maximilian", "Björn",  "Sören",  "Hans-Jürgen", "Karl-Heinz", "Frank",     "Uwe",
    "Dieter",     "Jan",    "Tobias", "Florian",     "Rüdiger",    "Horst",     "Bernd"};
const std::vector<const char*> kWomen = {
    "Ursula",    "Monika",  "Sabine",       "Petra",  "Birgit",    "Jutta",    "Käthe",
    "Dörte",     "Anna",    "Lena",         "Sophie", "Marie",     "Julia",    "Katharina",
    "Brigitte",  "Renate",  "Gisela",       "Heike",  "Christine", "Angelika", "Bärbel",
    "Hannelore", "Susanne", "Anne-Kathrin", "Jördis", "Grete",     "Lütfiye",  "Zoë"};
// Müller, Muller and MÜLLER differ only in umlaut or case, and some names hold spaces or letters
// outside German, so sorting and the Ascii conversion meet more than plain names.
const std::vector<const char*> kSurnames = {
    "Müller",     "Schmidt",  "Schneider", "Fischer", "Weber",   "Meyer",      "Wagner",
    "Becker",     "Schulz",   "Hoffmann",  "Schäfer", "Koch",    "Bauer",      "Richter",
    "Klein",      "Wolf",     "Schröder",  "Neumann", "Schwarz", "Zimmermann", "Braun",
    "Krüger",     "Hofmann",  "Hartmann",  "Lange",   "Schmitt", "Werner",     "Schmitz",
    "Krause",     "Meier",    "Lehmann",   "Schmid",  "Schulze", "Maier",      "Köhler",
    "Herrmann",   "König",    "Walter",    "Mayer",   "Huber",   "Kaiser",     "Fuchs",
    "Peters",     "Lang",     "Scholz",    "Möller",  "Weiß",    "Jung",       "Hahn",
    "Schubert",   "Vogel",    "Friedrich", "Keller",  "Günther", "Frank",      "Berger",
    "Winkler",    "Roth",     "Beck",      "Lorenz",  "Baumann", "Franke",     "Albrecht",
    "Schuster",   "Simon",    "Ludwig",    "Böhm",    "Winter",  "Kraus",      "Martin",
    "Schumacher", "Krämer",   "Vogt",      "Stein",   "Jäger",   "Otto",       "Sommer",
    "Groß",       "Seidel",   "Heinrich",  "Brandt",  "Haas",    "Schreiber",  "Graf",
    "Schulte",    "Dietrich", "Ziegler",   "Kuhn",    "Kühn",    "Pohl",       "Engel",
    "Horn",       "Busch",    "Bergmann",  "Thomas",  "Voigt",   "Sauer",      "Arnold",
    "Wolff",      "Pfeiffer", "Öztürk",    "Özdemir", "Ünal",    "Łukasik",    "Nguyễn",
    "Đorđević",   "Ærøe",     "Strauß",    "Muller",  "MÜLLER",  "von Bülow",  "de Maizière"};
const std::vector<const char*> kFirmKinds = {"GmbH", "GmbH & Co. KG", "AG",      "KG",
                                             "OHG",  "e.K.",          "& Söhne", "e.V."};
const std::vector<const char*> kTrades = {
    "Bäckerei",   "Metzgerei",      "Autohaus",      "Schreinerei",   "Elektro",   "Blumen",
    "Steuerbüro", "Zahnarztpraxis", "Ingenieurbüro", "Getränkemarkt", "Druckerei", "Möbelhaus",
    "Reisebüro",  "Gärtnerei",      "Spedition",     "Buchhandlung"};
const std::vector<const char*> kDepartments = {"Einkauf",
                                               "Vertrieb",
                                               "Buchhaltung",
                                               "Geschäftsführung",
                                               "Personalabteilung",
                                               "Kundendienst",
                                               "Forschung und Entwicklung",
                                               "Lager und Logistik"};
const std::vector<const char*> kPositions = {"Geschäftsführer",
                                             "Abteilungsleiterin",
                                             "Sachbearbeiter",
                                             "Prokurist",
                                             "Assistentin der Geschäftsführung",
                                             "Inhaber",
                                             "Teamleiterin",
                                             "Werkstattmeister"};
const std::vector<const char*> kStreets = {"Hauptstraße",
                                           "Bahnhofstraße",
                                           "Gartenstraße",
                                           "Schulstraße",
                                           "Dorfstraße",
                                           "Bergstraße",
                                           "Lindenstraße",
                                           "Kirchstraße",
                                           "Waldstraße",
                                           "Ringstraße",
                                           "Mühlenweg",
                                           "Am Brühl",
                                           "Königsallee",
                                           "Schloßstraße",
                                           "Goethestraße",
                                           "Schillerstraße",
                                           "Friedrich-Ebert-Straße",
                                           "Rosenweg",
                                           "Birkenweg",
                                           "Wiesenstraße",
                                           "Straße des 17. Juni",
                                           "An der Günzburger Öde",
                                           "Über dem Märzenbächle"};
struct Town {
    // Country prefix and the first two digits; Next appends the remaining digits at random.
    const char* plz;
    const char* ort;
    const char* land;
    // Dialling code with its leading zero, put before the slash of each phone number.
    const char* area;
};
const std::vector<Town> kTowns = {{"D-80", "München", "Deutschland", "089"},
                                  {"D-10", "Berlin", "Deutschland", "030"},
                                  {"D-50", "Köln", "Deutschland", "0221"},
                                  {"D-20", "Hamburg", "Deutschland", "040"},
                                  {"D-60", "Frankfurt am Main", "Deutschland", "069"},
                                  {"D-70", "Stuttgart", "Deutschland", "0711"},
                                  {"D-04", "Leipzig", "Deutschland", "0341"},
                                  {"D-01", "Dresden", "Deutschland", "0351"},
                                  {"D-90", "Nürnberg", "Deutschland", "0911"},
                                  {"D-28", "Bremen", "Deutschland", "0421"},
                                  {"D-30", "Hannover", "Deutschland", "0511"},
                                  {"D-40", "Düsseldorf", "Deutschland", "0211"},
                                  {"D-97", "Würzburg", "Deutschland", "0931"},
                                  {"D-79", "Freiburg im Breisgau", "Deutschland", "0761"},
                                  {"D-66", "Saarbrücken", "Deutschland", "0681"},
                                  {"D-87", "Kempten (Allgäu)", "Deutschland", "0831"},
                                  {"A-10", "Wien", "Österreich", "01"},
                                  {"A-80", "Graz", "Österreich", "0316"},
                                  {"A-50", "Salzburg", "Österreich", "0662"},
                                  {"CH-80", "Zürich", "Schweiz", "044"},
                                  {"CH-30", "Bern", "Schweiz", "031"},
                                  {"D-18", "Rostock", "Deutschland", "0381"},
                                  {"D-24", "Kiel", "Deutschland", "0431"},
                                  {"D-99", "Erfurt", "Deutschland", "0361"}};
const std::vector<const char*> kLabels = {"Kunde",  "Lieferant", "privat",  "Verein",
                                          "Presse", "Behörde",   "Familie", "Stammtisch"};
// Some notes hold a line break, quotation marks or semicolons, which text formats have to quote or
// escape. The last two literals have no comma between them and form a single note.
const std::vector<const char*> kNotes = {
    "Rückruf erbeten.",
    "Bitte nur vormittags anrufen.",
    "Weihnachtskarte schicken!",
    "Neue Anschrift seit März; die alte Adresse gilt nicht mehr.",
    "Zahlt immer pünktlich. Rabatt 3 % bei Abnahme über 500 Stück.",
    "Ansprechpartner wechselt im nächsten Quartal;\r\nbitte dann Frau Groß fragen.",
    "Hat \"Quorvane\" empfohlen; Gutschein über 25,- € versprochen.",
    "Termin: Dienstag, 14:30 Uhr – Besprechung über die Lieferung der Maschinen nach "
    "Österreich und in die Schweiz. Unterlagen vorher per Post schicken, Fax geht nicht."};

// Turns a name into lower-case letters, digits and hyphens for mail addresses, web addresses and
// file names. "von Bülow" becomes "von-buelow"; other ASCII characters and letters without a
// replacement are dropped, so "Łukasik" becomes "ukasik".
std::string Ascii(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, bytes of 0x80 and above would be negative and pass the ASCII test
        // below; the cast prevents that.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
            if (c >= 'A' && c <= 'Z') out += static_cast<char>(c + 32);
            if (c == '-' || c == ' ') out += '-';
            continue;
        }
        // The German special letters take two bytes in UTF-8, hence the two-byte comparison. The
        // loop at the end of the body then skips the continuation bytes, also those of longer
        // characters that matched nothing.
        std::string two = s.substr(i, 2);
        if (two == "ä" || two == "Ä")
            out += "ae";
        else if (two == "ö" || two == "Ö")
            out += "oe";
        else if (two == "ü" || two == "Ü")
            out += "ue";
        else if (two == "ß")
            out += "ss";
        while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

// Cuts a text to at most `size` characters.
std::string Fit(std::string s, size_t size) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls on
        // the first byte of the first surplus character, so none is split: "Müller" cut to 2 stops
        // at byte 3 and leaves "Mü".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > size) {
            s.resize(i);
            break;
        }
    }
    return s;
}

}  // namespace

std::uint64_t AddressGenerator::Random() {  // splitmix64
    // Unsigned addition wraps around at 64 bits, and the mixing below works on a copy. The
    // sequence thus depends on the seed and the number of earlier calls alone.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Makes one draw per digit, the first included, so leading zeros occur. A count of zero gives an
// empty string and uses no draw.
std::string AddressGenerator::Digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + Pick(10));
    return s;
}

Address AddressGenerator::Next() {
    ++serial_;
    Address a;
    // The names are references to a[0] to a[18], so their order must match the columns, the sizes
    // table below and the index 2 that WriteBook treats as a number. Fields not assigned below
    // stay empty.
    auto& [vorname, zuname, geschlecht, titel, firma, abteilung, position, strasse, plz, ort, land,
           telPrivat, telDienst, fax, email, url, kennung, hinweis, foto] = a;
    // 2 is a firm (20 %); the rest split evenly into 0, with men's first names, and 1, with
    // women's.
    const int kind = Chance(20) ? 2 : static_cast<int>(Pick(2));
    std::string surname = kSurnames[Pick(kSurnames.size())];
    // Both halves are drawn independently, so a double name may repeat the same surname.
    if (Chance(8)) surname += std::string("-") + kSurnames[Pick(kSurnames.size())];
    const Town& town = kTowns[Pick(kTowns.size())];
    geschlecht = std::to_string(kind);
    strasse = std::string(kStreets[Pick(kStreets.size())]) + " " + std::to_string(1 + Pick(180)) +
              (Chance(10) ? "a" : "");
    // German codes get three more digits and the others two: "D-80" may become "D-80331", "A-10"
    // may become "A-1010". The rfind from position 0 tests for the prefix.
    plz = town.plz + Digits(std::string(town.plz).rfind("D-", 0) == 0 ? 3 : 2);
    ort = town.ort;
    // About three in ten addresses carry no country.
    land = Chance(70) ? town.land : "";
    if (kind == 2) {
        std::string trade = kTrades[Pick(kTrades.size())];
        firma = trade + " " + surname + " " + kFirmKinds[Pick(kFirmKinds.size())];
        // Half of the firms have a contact, whose first name comes from either list while
        // geschlecht stays 2. The others get trade and surname as zuname, so that the field used
        // for sorting is filled for them too.
        if (Chance(50)) {  // a contact person
            vorname = Chance(50) ? kMen[Pick(kMen.size())] : kWomen[Pick(kWomen.size())];
            zuname = surname;
            abteilung = kDepartments[Pick(kDepartments.size())];
            position = kPositions[Pick(kPositions.size())];
        } else {
            zuname = trade + " " + surname;
        }
        telDienst = std::string(town.area) + "/" + Digits(6 + static_cast<int>(Pick(3)));
        // The fax number is the phone number with its last two digits replaced: "089/1234567"
        // gives "089/1234599". At least six digits follow the slash, so the dialling code is never
        // touched.
        fax = telDienst.substr(0, telDienst.size() - 2) + "99";
        email = "info@" + Ascii(trade) + "-" + Ascii(surname) + ".de";
        url = "www." + Ascii(trade) + "-" + Ascii(surname) + ".de";
    } else {
        vorname = kind == 0 ? kMen[Pick(kMen.size())] : kWomen[Pick(kWomen.size())];
        zuname = surname;
        // One draw decides among all titles: 0 to 7 gives "Dr.", 8 and 9 "Prof. Dr.", 10
        // "Dipl.-Ing.", and the remaining 89 values none.
        const int t = static_cast<int>(Pick(100));
        titel = t < 8 ? "Dr." : t < 10 ? "Prof. Dr." : t < 11 ? "Dipl.-Ing." : "";
        telPrivat = std::string(town.area) + "/" + Digits(5 + static_cast<int>(Pick(4)));
        // Four in ten private persons also get a workplace, named after a separately drawn surname
        // and without a legal form.
        if (Chance(40)) {
            firma = std::string(kTrades[Pick(kTrades.size())]) + " " +
                    kSurnames[Pick(kSurnames.size())];
            position = kPositions[Pick(kPositions.size())];
            telDienst = std::string(town.area) + "/" + Digits(7);
        }
        if (Chance(60)) email = Ascii(vorname) + "." + Ascii(surname) + "@beispiel.de";
    }
    if (Chance(30)) kennung = std::string(kLabels[Pick(kLabels.size())]) + " " + Digits(4);
    if (Chance(25)) {
        hinweis = kNotes[Pick(kNotes.size())];
        // The second note may equal the first. The longest one has 163 characters, so twice that
        // plus the line break exceeds 255 and is cut below.
        if (Chance(30)) hinweis += std::string("\r\n") + kNotes[Pick(kNotes.size())];
    }
    // The serial number, 1 for a generator's first address, keeps paths of people with the same
    // surname apart. Only the path is stored; no picture is created here.
    if (Chance(5))
        foto = "/home/sekretariat/Fotos/" + Ascii(surname) + "_" + std::to_string(serial_) + ".bmp";
    // Greatest lengths in characters, in the order of the fields; 0 leaves geschlecht uncut.
    // Longer values lose their end, as a mail address does beyond 34 characters.
    const int sizes[19] = {50, 50, 0,  50, 50, 50, 50, 50,  20, 40,
                           30, 30, 30, 30, 34, 50, 50, 255, 100};
    for (size_t i = 0; i < a.size(); ++i)
        if (sizes[i] > 0) a[i] = Fit(a[i], static_cast<size_t>(sizes[i]));
    return a;
}

void WriteBook(const std::string& path, const std::string& password, std::int64_t n) {
    CreateBookFile(path, password);
    auto db = Database::OpenDatabase(path, password);
    // Level 0 is also the level OpenIntoApp gives admin when it opens a book for the exchange
    // cases.
    db->ExecuteSql("INSERT INTO Users (Name, Password, Level) VALUES ('admin', '', 0)");
    const auto& columns = AddressColumns();
    std::string sql = "INSERT INTO Daten (";
    std::string marks;
    // Starts at 1 to leave out IDNo. The number of marks must equal the 19 fields bound below, so
    // a new column in the schema needs a matching field in Address.
    for (size_t i = 1; i < columns.size(); ++i) {
        sql += (i > 1 ? ", " : "") + QuoteIdentifier(columns[i]);
        marks += i > 1 ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    // Uses the default seed, as EnsureVCardFile and EnsureCsvFile do, so that their import files
    // hold the same addresses as the book.
    AddressGenerator gen;
    // Without an open transaction SQLite would commit each INSERT by itself, which is far slower
    // for many rows.
    db->BeginTransaction();
    {
        // The inner block ends the statement's life before the commit and the close, since SQLite
        // cannot fully close a connection that still has open statements. The cast is unchecked
        // and requires the opened database to be a SqliteDatabase.
        detail::Statement insert(static_cast<SqliteDatabase&>(*db).Handle(), sql);
        for (std::int64_t row = 0; row < n; ++row) {
            const Address a = gen.Next();
            for (size_t i = 0; i < a.size(); ++i) {
                // SQLite numbers its parameters from 1.
                const int p = static_cast<int>(i + 1);
                // Geschlecht is bound as an integer; Next always sets it to "0", "1" or "2", so
                // stoi has a number to read.
                if (i == 2) {
                    sqlite3_bind_int(insert.get(), p, std::stoi(a[i]));
                } else {
                    // The length is in bytes, not characters. SQLITE_TRANSIENT makes SQLite copy
                    // the text, so it does not depend on the lifetime of the record. Empty fields
                    // are stored as empty text, not as NULL.
                    sqlite3_bind_text(insert.get(), p, a[i].data(), static_cast<int>(a[i].size()),
                                      SQLITE_TRANSIENT);
                }
            }
            insert.Step();
            // A statement that has been stepped must be reset before new values can be bound. The
            // reset keeps the old bindings, but the next row overwrites all 19.
            sqlite3_reset(insert.get());
        }
    }
    db->CommitTransaction();
    db->CloseDatabase();
}

}  // namespace qv::bench
