// CSV files as the common address programs export them, read through real FILE streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/Csv.h"
#include "exchange/TextFormats.h"

namespace qv {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File TempWith(const std::string& bytes) {
    File f(std::tmpfile());
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
    std::rewind(f.get());
    return f;
}

struct Read {
    std::vector<ImportedContact> contacts;
    std::vector<std::string> ignored;
};

Read ReadCsv(const std::string& bytes) {
    File f = TempWith(bytes);
    CsvReader reader(f.get());
    Read r;
    ImportedContact c;
    while (reader.Next(c)) r.contacts.push_back(c);
    r.ignored = reader.IgnoredColumns();
    return r;
}

std::string Col(const ImportedContact& c, qv::Col col) { return TextOf(c.fitted.row, col); }

TEST(CsvRecords, QuotedFieldsAndDelimiters) {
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
        const CsvFormat format = DetectCsvFormat(f.get());
        EXPECT_EQ(format.delimiter, c.delimiter);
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
    ASSERT_EQ(r.contacts.size(), 1u);
    const ImportedContact& c = r.contacts[0];
    EXPECT_EQ(c.number, 2);
    EXPECT_EQ(Col(c, kColVorname), "Hans");
    EXPECT_EQ(Col(c, kColZuname), "Müller");
    EXPECT_EQ(Col(c, kColEMail), "hans@example.de");
    EXPECT_EQ(Col(c, kColTelefonDienst), "089 1");
    EXPECT_EQ(Col(c, kColTelefonPrivat), "089 2");
    EXPECT_EQ(Col(c, kColFax), "089 3");
    EXPECT_EQ(Col(c, kColStrasse), "Lindenstraße 5");
    EXPECT_EQ(Col(c, kColPLZ), "80331");
    EXPECT_EQ(Col(c, kColOrt), "München");
    EXPECT_EQ(Col(c, kColLand), "Deutschland");
    EXPECT_EQ(Col(c, kColPosition), "Leiter");
    EXPECT_EQ(Col(c, kColAbteilung), "Vertrieb");
    EXPECT_EQ(Col(c, kColFirma), "Muster, Söhne KG");
    EXPECT_EQ(Col(c, kColURL), "https://muster.de");
    EXPECT_EQ(Col(c, kColHinweis), "Mag Kaffee,\nschwarz");
    EXPECT_EQ(GenderOf(c.fitted.row), kGenderMale);
    EXPECT_EQ(r.ignored,
              (std::vector<std::string>{
                  "Nickname", "Secondary Email", "Screen Name", "Pager Number", "Home Address 2",
                  "Home State", "Work Address 2", "Work State", "Web Page 2", "Birth Year",
                  "Birth Month", "Birth Day", "Custom 1", "Custom 2", "Custom 3", "Custom 4"}));
}

TEST(CsvImport, WebmailExportWithLabelledGroups) {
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
    EXPECT_EQ(Col(c, kColVorname), "Eva");
    EXPECT_EQ(Col(c, kColZuname), "Schmidt");
    EXPECT_EQ(Col(c, kColTitel), "Dr.");
    EXPECT_EQ(Col(c, kColEMail), "eva@example.de");
    EXPECT_EQ(Col(c, kColTelefonDienst), "+49 30 2");
    EXPECT_EQ(Col(c, kColFax), "+49 30 4");
    EXPECT_EQ(Col(c, kColTelefonPrivat), "+49 171 1");
    EXPECT_EQ(Col(c, kColStrasse), "Ring 1");
    EXPECT_EQ(Col(c, kColOrt), "Berlin");
    EXPECT_EQ(Col(c, kColPLZ), "10115");
    EXPECT_EQ(Col(c, kColURL), "https://eva.de");
    for (const char* ignored : {"Middle Name", "Labels", "Address 1 - Formatted"})
        EXPECT_NE(std::find(r.ignored.begin(), r.ignored.end(), ignored), r.ignored.end())
            << ignored;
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
    const Read r = ReadCsv(ToCp1252(header + "\r\n" + rows));
    ASSERT_EQ(r.contacts.size(), 2u);
    const ImportedContact& p = r.contacts[0];
    EXPECT_EQ(Col(p, kColVorname), "Jürgen");
    EXPECT_EQ(Col(p, kColZuname), "Weiß");
    EXPECT_EQ(Col(p, kColTitel), "Mag.");
    EXPECT_EQ(GenderOf(p.fitted.row), kGenderFemale);
    EXPECT_EQ(Col(p, kColFirma), "Bäckerei Groß");
    EXPECT_EQ(Col(p, kColAbteilung), "Öffentlichkeit");
    EXPECT_EQ(Col(p, kColStrasse), "Kärntner Straße 1");  // only the business address given
    EXPECT_EQ(Col(p, kColLand), "Österreich");
    EXPECT_EQ(Col(p, kColTelefonDienst), "01 1");
    EXPECT_EQ(Col(p, kColTelefonPrivat), "0664 3");
    EXPECT_EQ(Col(p, kColFax), "01 2");
    EXPECT_EQ(Col(p, kColKennung), "Kunden");
    EXPECT_EQ(Col(p, kColHinweis), "Notiz mit \"Zitat\"; und Strichpunkt");
    const ImportedContact& firm = r.contacts[1];
    EXPECT_EQ(GenderOf(firm.fitted.row), kGenderFirm);
    EXPECT_EQ(Col(firm, kColFirma), "Ärztekammer");
    EXPECT_EQ(Col(firm, kColTelefonDienst), "01 5");
    EXPECT_EQ(r.ignored, (std::vector<std::string>{"Weitere Vornamen", "Suffix"}));
}

TEST(CsvImport, OwnColumnNamesAndShortening) {
    const std::string csv =
        "Zuname,Vorname,Geschlecht,Int.PLZ,Ort,Telefon (privat),Hinweis,Unbekannt\n"
        "Huber,Sepp,1,A-5020,Salzburg," +
        std::string(40, '9') + ",x,egal\n";
    const Read r = ReadCsv(csv);
    ASSERT_EQ(r.contacts.size(), 1u);
    const ImportedContact& c = r.contacts[0];
    EXPECT_EQ(Col(c, kColZuname), "Huber");
    EXPECT_EQ(GenderOf(c.fitted.row), kGenderFemale);
    EXPECT_EQ(Col(c, kColPLZ), "A-5020");
    EXPECT_EQ(Col(c, kColTelefonPrivat), std::string(30, '9'));
    EXPECT_EQ(c.fitted.shortened, 1);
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
        std::size_t read = 0;
        try {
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

TEST(Duplicates, SameNamesAndTownOrSameEmail) {
    const auto row = [](std::string zuname, std::string vorname, std::string ort,
                        std::string email) {
        AddressRow r(kColCount, Value(std::string()));
        r[kColZuname] = Value(zuname);
        r[kColVorname] = Value(vorname);
        r[kColOrt] = Value(ort);
        r[kColEMail] = Value(email);
        return r;
    };
    DuplicateIndex book;
    book.Add(row("Müller", "Hans", "Wien", "hans@example.at"));
    book.Add(row("", "", "", ""));  // an empty address matches nothing
    EXPECT_TRUE(book.Contains(row("MÜLLER", "hans", "WIEN", "")));
    EXPECT_TRUE(book.Contains(row("Maier", "Eva", "Graz", "HANS@EXAMPLE.AT")));
    EXPECT_FALSE(book.Contains(row("Müller", "Hans", "Graz", "")));
    EXPECT_FALSE(book.Contains(row("Muller", "Hans", "Wien", "")));
    EXPECT_FALSE(book.Contains(row("", "", "", "")));
}

}  // namespace
}  // namespace qv
