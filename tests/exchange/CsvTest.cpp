// CSV files as the common address programs export them, read through real FILE streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TempFile.h"
#include "exchange/ContactMapping.h"
#include "exchange/Csv.h"
#include "exchange/TextFormats.h"

namespace qv {
namespace {

using test::File;
using test::TempWith;

// Holds copies taken from the reader, so a test can look at them after ReadCsv has closed the
// file. A column can be in unmapped and not in ignored: that is how an empty "Nickname" column
// appears in the tests below.
struct Read {
    std::vector<ImportedContact> contacts;
    std::vector<std::string> unmapped;  // header names that go nowhere
    std::vector<std::string> ignored;   // those of them with a value in a record
};

// Runs a whole import over the given bytes, which are taken as they are, so the caller chooses the
// encoding. An ImportLineError passes through to the caller and the contacts read up to then are
// lost with it; a test that has to count them drives CsvReader itself.
Read ReadCsv(const std::string& bytes) {
    File f = TempWith(bytes);
    CsvReader reader(f.get());
    Read r;
    ImportedContact c;
    while (reader.Next(c)) r.contacts.push_back(c);
    // Both lists are fetched after the last record, because whether a column held a value is known
    // only once the records have been read.
    r.unmapped = reader.UnmappedColumns();
    r.ignored = reader.IgnoredColumns();
    return r;
}

std::string Text(const ImportedContact& c, qv::Col col) { return TextOf(c.fitted.row, col); }

// Tests the layer below the contacts: format detection and splitting into records, with no mapping
// of columns. The header row therefore comes out as an ordinary first record.
TEST(CsvRecords, QuotedFieldsAndDelimiters) {
    // In the semicolon case the header has one comma and one semicolon, so counting both there
    // would give a tie; the semicolon must still win. A CR LF inside quotes is expected back as a
    // single LF, and a doubled quote as one.
    const struct {
        const char* name;
        std::string text;
        char delimiter;
        std::vector<std::vector<std::string>> records;
    } cases[] = {
        {"comma, quotes, doubled quotes, line break",
         "a,b,c\r\n\"x, y\",\"sagte \"\"Hallo\"\"\",\"Zeile 1\r\nZeile 2\"\r\n",
         ',',
         {{"a", "b", "c"}, {"x, y", "sagte \"Hallo\"", "Zeile 1\nZeile 2"}}},
        {"semicolon with commas in the header fields",
         "Name, Vorname;Ort\nM\xC3\xBCller;Wien\n",
         ';',
         {{"Name, Vorname", "Ort"}, {"Müller", "Wien"}}},
        {"tab", "a\tb\n1\t\n", '\t', {{"a", "b"}, {"1", ""}}},
        {"BOM and empty fields",
         "\xEF\xBB\xBF"
         "a,b\n,\n",
         ',',
         {{"a", "b"}, {"", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        File f = TempWith(c.text);
        // Detection and reading share one stream, and detection comes first because the record
        // reader needs its result. The header is still expected as the first record, so detection
        // must not use up any of the text. In the BOM case the first field must be "a", without
        // the three leading bytes.
        const CsvFormat format = DetectCsvFormat(f.get());
        EXPECT_EQ(format.delimiter, c.delimiter);
        // Plain ASCII counts as UTF-8 too: the first and the third case have no byte above 127.
        EXPECT_TRUE(format.utf8);
        CsvRecordReader reader(f.get(), format);
        std::vector<std::string> fields;
        std::int64_t line = 0;
        std::vector<std::vector<std::string>> records;
        while (reader.Next(fields, line)) records.push_back(fields);
        EXPECT_EQ(records, c.records);
    }
}

TEST(CsvImport, MailProgramExport) {
    const std::string csv =
        "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,"
        "Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,Home Address,Home Address "
        "2,Home City,Home State,Home ZipCode,Home Country,Work Address,Work Address 2,Work "
        "City,Work State,Work ZipCode,Work Country,Job Title,Department,Organization,Web Page "
        "1,Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,Custom 3,Custom "
        "4,Notes,\r\n"
        "Hans,Müller,Hans Müller,,hans@example.de,,,089 1,089 2,089 3,,0170 4,\"Lindenstraße "
        "5\",,München,,80331,Deutschland,,,,,,,Leiter,Vertrieb,\"Muster, Söhne "
        "KG\",https://muster.de,,,,,,,,,\"Mag Kaffee,\r\nschwarz\",\r\n";
    const Read r = ReadCsv(csv);
    // Stops the test here if the count is wrong, since the next line takes a reference to the
    // first element.
    ASSERT_EQ(r.contacts.size(), 1u);
    const ImportedContact& c = r.contacts[0];
    EXPECT_EQ(c.number, 1);
    EXPECT_EQ(c.line, 2);
    EXPECT_EQ(Text(c, kColVorname), "Hans");
    EXPECT_EQ(Text(c, kColZuname), "Müller");
    EXPECT_EQ(Text(c, kColEMail), "hans@example.de");
    EXPECT_EQ(Text(c, kColTelefonDienst), "089 1");
    EXPECT_EQ(Text(c, kColTelefonPrivat), "089 2");
    EXPECT_EQ(Text(c, kColFax), "089 3");
    // Home and work address both have columns in this layout, but the work columns are empty, so
    // street, postcode, town and country come from the home ones.
    EXPECT_EQ(Text(c, kColStrasse), "Lindenstraße 5");
    EXPECT_EQ(Text(c, kColPLZ), "80331");
    EXPECT_EQ(Text(c, kColOrt), "München");
    EXPECT_EQ(Text(c, kColLand), "Deutschland");
    EXPECT_EQ(Text(c, kColPosition), "Leiter");
    EXPECT_EQ(Text(c, kColAbteilung), "Vertrieb");
    EXPECT_EQ(Text(c, kColFirma), "Muster, Söhne KG");
    EXPECT_EQ(Text(c, kColURL), "https://muster.de");
    EXPECT_EQ(Text(c, kColHinweis), "Mag Kaffee,\nschwarz");
    // The layout has no gender column; a contact with a person's name then gets the male code.
    EXPECT_EQ(GenderOf(c.fitted.row), kGenderMale);
    // The names come in the order of the header row. The header ends with a comma, which makes one
    // more column with an empty name, and that one is not listed.
    EXPECT_EQ(r.unmapped,
              (std::vector<std::string>{"Nickname", "Screen Name", "Pager Number", "Home Address 2",
                                        "Home State", "Work Address 2", "Work State", "Birth Year",
                                        "Birth Month", "Birth Day", "Custom 1", "Custom 2",
                                        "Custom 3", "Custom 4"}));
    EXPECT_EQ(r.ignored, std::vector<std::string>{});  // none of them holds a value
    // The mobile number would go to TelefonPrivat, which the home number holds: it is named.
    EXPECT_EQ(FitNotes(c.fitted, c.number),
              std::vector<std::string>{"Adresse 1 (Müller, Hans): Mobilnummer „0170 4“ nicht "
                                       "übernommen, Telefon (privat) ist schon belegt"});
}

TEST(CsvImport, WebmailExportWithLabelledGroups) {
    // In this layout a label column says what the value column beside it means, and " ::: "
    // separates several values within one cell. The e-mail cell and the second telephone cell each
    // hold two.
    const std::string csv =
        "First Name,Middle Name,Last Name,Name Prefix,Nickname,Organization Name,Organization "
        "Title,Organization Department,Notes,Labels,E-mail 1 - Label,E-mail 1 - Value,Phone 1 "
        "- Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value,Phone 3 - Label,Phone 3 - "
        "Value,Address 1 - Label,Address 1 - Formatted,Address 1 - Street,Address 1 - "
        "City,Address 1 - Postal Code,Address 1 - Country,Website 1 - Label,Website 1 - Value\n"
        "Eva,Maria,Schmidt,Dr.,,,,,,* myContacts,* Home,eva@example.de ::: eva2@example.de,"
        "Mobile,+49 171 1,Work,+49 30 2 ::: +49 30 3,Work Fax,+49 30 4,Work,\"Ring 1\n10115 "
        "Berlin\",Ring 1,Berlin,10115,Deutschland,,https://eva.de\n";
    const Read r = ReadCsv(csv);
    ASSERT_EQ(r.contacts.size(), 1u);
    const ImportedContact& c = r.contacts[0];
    EXPECT_EQ(Text(c, kColVorname), "Eva");
    EXPECT_EQ(Text(c, kColZuname), "Schmidt");
    EXPECT_EQ(Text(c, kColTitel), "Dr.");
    // The first of the two addresses in the cell is taken. The other one is not reported among the
    // dropped numbers, which are checked for exactly one entry below.
    EXPECT_EQ(Text(c, kColEMail), "eva@example.de");
    EXPECT_EQ(Text(c, kColTelefonDienst), "+49 30 2");
    EXPECT_EQ(Text(c, kColFax), "+49 30 4");
    // The mobile number takes the private column because no home number is given. In the mail
    // program export above the home number holds that column, and the mobile number is dropped.
    EXPECT_EQ(Text(c, kColTelefonPrivat), "+49 171 1");
    EXPECT_EQ(Text(c, kColStrasse), "Ring 1");
    EXPECT_EQ(Text(c, kColOrt), "Berlin");
    EXPECT_EQ(Text(c, kColPLZ), "10115");
    EXPECT_EQ(Text(c, kColURL), "https://eva.de");
    EXPECT_EQ(Text(c, kColKennung), "");  // "* myContacts" is the address book's own group
    for (const char* unmapped : {"Middle Name", "Nickname", "Address 1 - Formatted"})
        EXPECT_NE(std::find(r.unmapped.begin(), r.unmapped.end(), unmapped), r.unmapped.end())
            << unmapped;
    // "Nickname" is missing here although it is unmapped, because its cell is empty; "Middle Name"
    // holds "Maria" and the formatted address holds text.
    EXPECT_EQ(r.ignored, (std::vector<std::string>{"Middle Name", "Address 1 - Formatted"}));
    // The second work number has no free column left.
    ASSERT_EQ(c.fitted.dropped.size(), 1u);
    // "+49 30 2" and "+49 30 3" share one cell labelled Work. The first fills TelefonDienst, so
    // the second is kept here with its number for the notes to the user.
    EXPECT_EQ(c.fitted.dropped[0].number, "+49 30 3");
}

TEST(CsvImport, OfficeExportInGermanWithWindowsCodePage) {
    const std::string header =
        "\"Anrede\";\"Vorname\";\"Weitere Vornamen\";\"Nachname\";\"Suffix\";\"Firma\";"
        "\"Abteilung\";\"Position\";\"Straße geschäftlich\";\"Ort geschäftlich\";"
        "\"Postleitzahl geschäftlich\";\"Land/Region geschäftlich\";\"Straße privat\";"
        "\"Ort privat\";\"Postleitzahl privat\";\"Land/Region privat\";\"Fax geschäftlich\";"
        "\"Telefon geschäftlich\";\"Telefon privat\";\"Mobiltelefon\";\"E-Mail-Adresse\";"
        "\"Geschlecht\";\"Kategorien\";\"Notizen\"";
    const std::string rows =
        "\"Frau Mag.\";\"Jürgen\";\"\";\"Weiß\";\"\";\"Bäckerei Groß\";\"Öffentlichkeit\";"
        "\"Leiterin\";\"Kärntner Straße 1\";\"Wien\";\"1010\";\"Österreich\";\"\";\"\";\"\";"
        "\"\";\"01 2\";\"01 1\";\"\";\"0664 3\";\"j@example.at\";\"Unbestimmt\";\"Kunden\";"
        "\"Notiz mit \"\"Zitat\"\"; und Strichpunkt\"\r\n"
        "\"\";\"\";\"\";\"\";\"\";\"Ärztekammer\";\"\";\"\";\"Weihburggasse 10\";\"Wien\";"
        "\"1010\";\"\";\"\";\"\";\"\";\"\";\"\";\"01 5\";\"\";\"\";\"\";\"\";\"\";\"\"\r\n";
    // Header and rows are both converted, so names such as "Straße geschäftlich" must be decoded
    // before they can be matched to a column.
    const Read r = ReadCsv(ToCp1252(header + "\r\n" + rows));
    ASSERT_EQ(r.contacts.size(), 2u);
    const ImportedContact& p = r.contacts[0];
    EXPECT_EQ(Text(p, kColVorname), "Jürgen");
    EXPECT_EQ(Text(p, kColZuname), "Weiß");
    // The salutation cell "Frau Mag." is split: "Frau" gives the gender and only "Mag." stays as
    // the title. The gender column says "Unbestimmt", which must not override the salutation.
    EXPECT_EQ(Text(p, kColTitel), "Mag.");
    EXPECT_EQ(GenderOf(p.fitted.row), kGenderFemale);
    EXPECT_EQ(Text(p, kColFirma), "Bäckerei Groß");
    EXPECT_EQ(Text(p, kColAbteilung), "Öffentlichkeit");
    EXPECT_EQ(Text(p, kColStrasse), "Kärntner Straße 1");  // only the business address given
    EXPECT_EQ(Text(p, kColLand), "Österreich");
    EXPECT_EQ(Text(p, kColTelefonDienst), "01 1");
    // The private telephone cell is empty, so the mobile number moves in.
    EXPECT_EQ(Text(p, kColTelefonPrivat), "0664 3");
    EXPECT_EQ(Text(p, kColFax), "01 2");
    EXPECT_EQ(Text(p, kColKennung), "Kunden");
    EXPECT_EQ(Text(p, kColHinweis), "Notiz mit \"Zitat\"; und Strichpunkt");
    const ImportedContact& firm = r.contacts[1];
    // The second record has a company but no first or last name and no gender, which makes it a
    // firm and not a person.
    EXPECT_EQ(GenderOf(firm.fitted.row), kGenderFirm);
    EXPECT_EQ(Text(firm, kColFirma), "Ärztekammer");
    EXPECT_EQ(Text(firm, kColTelefonDienst), "01 5");
    EXPECT_EQ(r.unmapped, (std::vector<std::string>{"Weitere Vornamen", "Suffix"}));
    // Both unmapped columns are empty in both records, so nothing was lost and there is nothing to
    // tell the user.
    EXPECT_EQ(r.ignored, std::vector<std::string>{});
}

TEST(CsvImport, OwnColumnNamesAndShortening) {
    // These are the book's own column titles, among them "Int.PLZ" and "Telefon (privat)". The
    // telephone value has 40 digits, ten more than its column keeps.
    const std::string csv =
        "Zuname,Vorname,Geschlecht,Int.PLZ,Ort,Telefon (privat),Hinweis,Unbekannt\n"
        "Huber,Sepp,1,A-5020,Salzburg," +
        std::string(40, '9') + ",x,egal\n";
    const Read r = ReadCsv(csv);
    ASSERT_EQ(r.contacts.size(), 1u);
    const ImportedContact& c = r.contacts[0];
    EXPECT_EQ(Text(c, kColZuname), "Huber");
    // The gender is given as the book's number, 1 for female, and counts as it stands, whatever
    // the first name suggests.
    EXPECT_EQ(GenderOf(c.fitted.row), kGenderFemale);
    EXPECT_EQ(Text(c, kColPLZ), "A-5020");
    EXPECT_EQ(Text(c, kColTelefonPrivat), std::string(30, '9'));
    // Shortening is recorded by column, so the user can be told which value lost its end.
    EXPECT_EQ(c.fitted.cut, std::vector<Col>{kColTelefonPrivat});
    EXPECT_EQ(r.unmapped, std::vector<std::string>{"Unbekannt"});
    EXPECT_EQ(r.ignored, std::vector<std::string>{"Unbekannt"});
}

TEST(CsvImport, UnreadableFilesNameTheLine) {
    const struct {
        const char* name;
        std::string text;
        int number;
        std::size_t readBefore;
        const char* inMessage;
    } cases[] = {
        {"unclosed quote", "Vorname,Nachname\nA,B\nC,D\n\"E,F\nG,H\n", kErrCsvQuote, 2, "Zeile 4"},
        {"no header", "", kErrCsvNoHeader, 0, "Kopfzeile"},
        {"header of nothing known", "foo,bar\n1,2\n", kErrCsvNoHeader, 0, "Kopfzeile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        File f = TempWith(c.text);
        // Declared outside the try block so that the count survives the exception and can be
        // compared afterwards.
        std::size_t read = 0;
        try {
            // The reader is created inside the try block, so a header refusal is caught whether
            // the constructor or the first Next raises it.
            CsvReader reader(f.get());
            ImportedContact contact;
            while (reader.Next(contact)) ++read;
            ADD_FAILURE() << "no error";
        } catch (const ImportLineError& e) {
            EXPECT_EQ(e.number, c.number);
            EXPECT_NE(e.description.find(c.inMessage), std::string::npos) << e.description;
        }
        EXPECT_EQ(read, c.readBefore);
    }
}

// The same person or firm, told apart by Firma, e-mail and telephone where both have them.
TEST(Duplicates, SamePersonOrFirmUnderTheBooksCollation) {
    // The fields stand in the order of the braces below: gender code, last name, first name, firm,
    // town, e-mail, private telephone. Gender 0 is male, 1 female and 2 a firm.
    struct A {
        int gender;
        std::string zuname, vorname, firma, ort, email, privat;
    };
    const auto row = [](const A& a) {
        // Columns that a case does not name hold empty text.
        AddressRow r(kColCount, Value(std::string()));
        r[kColGeschlecht] = Value(a.gender);
        r[kColZuname] = Value(a.zuname);
        r[kColVorname] = Value(a.vorname);
        r[kColFirma] = Value(a.firma);
        r[kColOrt] = Value(a.ort);
        r[kColEMail] = Value(a.email);
        r[kColTelefonPrivat] = Value(a.privat);
        return r;
    };
    DuplicateIndex book;
    book.Add(row({0, "Müller", "Hans", "", "Wien", "hans@example.at", "01 234"}));
    book.Add(row({1, "Weiß", "Eva", "Bäckerei", "Graz", "", ""}));
    book.Add(row({2, "", "", "Ökobau GmbH", "Zürich", "", ""}));
    book.Add(row({0, "", "", "", "", "", ""}));  // an empty address matches nothing
    const struct {
        const char* name;
        A incoming;
        bool duplicate;
    } cases[] = {
        {"letter case does not count", {0, "MÜLLER", "hans", "", "WIEN", "", ""}, true},
        {"the same e-mail in other case",
         {0, "Müller", "Hans", "", "Wien", "HANS@EXAMPLE.AT", ""},
         true},
        {"another e-mail", {0, "Müller", "Hans", "", "Wien", "hm@example.at", ""}, false},
        {"the same number written otherwise",
         {0, "Müller", "Hans", "", "Wien", "", "01/234"},
         true},
        {"another number", {0, "Müller", "Hans", "", "Wien", "", "01 999"}, false},
        {"a firm the book does not know for him",
         {0, "Müller", "Hans", "Muster AG", "Wien", "", ""},
         true},
        {"the same firm in capitals", {1, "Weiß", "Eva", "BÄCKEREI", "Graz", "", ""}, true},
        {"another firm", {1, "Weiß", "Eva", "Metzgerei", "Graz", "", ""}, false},
        {"the same e-mail alone", {0, "Maier", "Eva", "", "Graz", "hans@example.at", ""}, false},
        {"another town", {0, "Müller", "Hans", "", "Graz", "", ""}, false},
        {"an accent counts", {0, "Muller", "Hans", "", "Wien", "", ""}, false},
        {"ß is not ss", {1, "Weiss", "Eva", "", "Graz", "", ""}, false},
        {"the same firm and town", {2, "", "", "ÖKOBAU GMBH", "zürich", "", ""}, true},
        {"another firm in the same town", {2, "", "", "Andere GmbH", "Zürich", "", ""}, false},
        {"a second firm in the same town", {2, "", "", "Dritte AG", "Zürich", "", ""}, false},
        {"the same firm in another town", {2, "", "", "Ökobau GmbH", "Basel", "", ""}, false},
        {"a person is no firm", {0, "", "", "Ökobau GmbH", "Zürich", "", ""}, false},
        {"no names at all", {0, "", "", "", "Wien", "", ""}, false},
        {"an empty address", {0, "", "", "", "", "", ""}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(book.Contains(row(c.incoming)), c.duplicate) << c.name;
}

// Header rows and notes far longer than an address text line; a record beyond the limit is
// refused with its line and the limit.
TEST(CsvImport, LongHeadersAndValuesUpToTheLimit) {
    std::string header = "Vorname,Nachname,Notizen";
    // Adds numbered columns until the header has at least 1500 bytes. That is more than the 1076
    // bytes which LineReader allows by default for an address line, and the note of 1200
    // characters alone exceeds it too.
    for (int i = 0; header.size() < 1500; ++i) header += ",Zusatzfeld " + std::to_string(i);
    const std::string note(1200, 'n');
    const Read r = ReadCsv(header + "\r\nEva,Lang,\"" + note + "\"\r\n");
    ASSERT_EQ(r.contacts.size(), 1u);
    EXPECT_EQ(Text(r.contacts[0], kColHinweis), note.substr(0, 255));
    EXPECT_EQ(FitNotes(r.contacts[0].fitted, 1),
              std::vector<std::string>{"Adresse 1 (Lang, Eva): Hinweis gekürzt auf 255 Zeichen"});

    // One half stays below the limit, while two together exceed it by one or two bytes, depending
    // on whether the limit is odd or even.
    const std::string half(kMaxCsvRecord / 2 + 1, 'x');
    // In the first case one physical line is too long, and its own number is given. In the second
    // each line fits, but the open quote joins them into one record, so the length must be summed
    // across lines; the message then names the line where the record starts and suggests the
    // missing quote.
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"a line over the limit", "Vorname,Notizen\r\nA,b\r\nEva," + half + half + "\r\n",
         "Zeile 3 der CSV-Datei ist länger als 4 MB, die Grenze für einen Datensatz."},
        {"a quoted record over the limit",
         "Vorname,Notizen\r\nEva,\"" + half + "\r\n" + half + "\r\nOtto,x\r\n",
         "Der Datensatz ab Zeile 2 der CSV-Datei ist länger als 4 MB, die Grenze für einen "
         "Datensatz: vermutlich wird dort ein Anführungszeichen nicht geschlossen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped because only the exception matters here.
            ReadCsv(c.text);
            ADD_FAILURE() << "read";
        } catch (const ImportLineError& e) {
            EXPECT_EQ(e.number, kErrCsvTooLong);
            EXPECT_EQ(e.description, c.message);
        }
    }
}

// The program's own CSV file: quoted where RFC 4180 asks, read back column for column.
TEST(CsvExport, ProgramLayoutReadsBackEveryColumn) {
    // The texts go into the columns from 1 on, in the book's order, which has the first name
    // before the last name. Column 0 is left to the number in kColIDNo. Gender is stored as a
    // number, so its text must be one that std::stoi accepts. Columns beyond the given texts stay
    // empty, as in the third row with only three.
    const auto row = [](std::vector<std::string> texts) {
        AddressRow r(kColCount, Value(std::string()));
        r[kColIDNo] = Value(7);
        for (std::size_t i = 0; i < texts.size(); ++i)
            r[i + 1] = i + 1 == kColGeschlecht ? Value(std::stoi(texts[i])) : Value(texts[i]);
        return r;
    };
    // The first row has commas, quotes and a line break inside values, which all need quoting. The
    // letter "ř" in the third does not exist in Windows-1252, so that row survives only because
    // the file is UTF-8.
    const std::vector<AddressRow> rows = {
        row({"Hans", "Müller, Dr.", "0", "Dr.", "Groß & \"Söhne\"", "", "", "Weg 1", "A-1010",
             "Wien", "", "01 1", "", "", "h@example.at", "", "Kunde, VIP", "Zeile 1\nZeile 2",
             "./Fotos/h.png"}),
        row({"", "", "2", "", "Ökobau GmbH", "Einkauf", "", "", "CH 8001", "Zürich", "Schweiz", "",
             "044 1", "044 2"}),
        row({"Antonín", "Dvořák", "1"}),
    };
    std::string csv = CsvHeader(CsvLayout::Program);
    // The file must start with the UTF-8 byte order mark and go straight on with Zuname: the
    // record number is not exported.
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBFZuname,Vorname,Geschlecht,Titel,Firma,", 0), 0u);
    for (const AddressRow& r : rows) AppendCsvRecord(csv, r, CsvLayout::Program);
    // The file puts the last name before the first, unlike the rows above, and writes gender 0 as
    // "Männlich". The line break inside the note stays a bare LF, while records end with CR LF.
    // The leading CR LF in the search text ties the match to the start of a record.
    EXPECT_NE(csv.find("\r\n\"Müller, Dr.\",Hans,Männlich,Dr.,\"Groß & \"\"Söhne\"\"\",,,Weg 1,"
                       "A-1010,Wien,,01 1,,,h@example.at,,\"Kunde, VIP\",\"Zeile 1\nZeile 2\","
                       "./Fotos/h.png\r\n"),
              std::string::npos)
        << csv;
    const Read r = ReadCsv(csv);
    ASSERT_EQ(r.contacts.size(), rows.size());
    // Column 0 is skipped, since the number 7 is not in the file and cannot come back. Comparing
    // as text also covers the gender, which went out as a word and must return as its number.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t c = 1; c < kColCount; ++c)
            EXPECT_EQ(r.contacts[i].fitted.row[c].ToText(), rows[i][c].ToText())
                << i << " " << ColumnName(static_cast<Col>(c));
    EXPECT_TRUE(r.unmapped.empty());
}

}  // namespace
}  // namespace qv
