// The CSV files people really have: the same three contacts as the common desktop mail
// programs (German and English), the web address book (newer and older layout), the office
// suite's mail program and a German spreadsheet write them, with their exact header rows,
// encodings and delimiters. Every column must land where a user expects it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/Csv.h"

namespace qv {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

using Row = std::map<Col, std::string>;

// The contacts as the book should hold them, every column not named being empty.
std::vector<Row> Expected() {
    return {
        {{kColZuname, "Müller"},
         {kColVorname, "Hans"},
         {kColGeschlecht, "0"},
         {kColTitel, "Dr."},
         {kColFirma, "Muster & Söhne KG"},
         {kColAbteilung, "Vertrieb"},
         {kColPosition, "Leiter"},
         {kColStrasse, "Lindenstraße 5"},  // a person's home address
         {kColPLZ, "80331"},
         {kColOrt, "München"},
         {kColLand, "Deutschland"},
         {kColTelefonPrivat, "089 1234"},
         {kColTelefonDienst, "089 5678"},
         {kColFax, "089 5679"},
         {kColEMail, "hans.mueller@example.de"},  // the primary one of two
         {kColURL, "https://muster.example"},
         {kColKennung, "Kunden"},
         {kColHinweis, "Kunde seit 2001\nbevorzugt Post"}},
        {{kColGeschlecht, "2"},
         {kColFirma, "Ökobau GmbH"},
         {kColStrasse, "Industriestraße 99"},
         {kColPLZ, "8001"},
         {kColOrt, "Zürich"},
         {kColLand, "Schweiz"},
         {kColTelefonDienst, "044 123 45 67"},
         {kColEMail, "info@oekobau.example"}},
        {{kColZuname, "Weiß"},
         {kColVorname, "Anna"},
         {kColGeschlecht, "1"},
         {kColTelefonPrivat, "0664 7654321"},  // her mobile: the private number is free
         {kColEMail, "anna.weiss@example.at"},
         {kColKennung, "Familie"}},
    };
}

// A value the layout gives otherwise than the book's expectation: contact, column, value.
struct Differs {
    std::size_t contact;
    Col column;
    std::string value;
};

struct Case {
    const char* file;
    std::vector<Differs> differs;
    // Columns with values that the program keeps nowhere.
    std::vector<std::string> ignored;
};

// A layout without title, gender and categories: the persons are 0 ("Männlich").
std::vector<Differs> WithoutTitleGenderCategories() {
    return {
        {0, kColTitel, ""}, {0, kColKennung, ""}, {2, kColGeschlecht, "0"}, {2, kColKennung, ""}};
}

TEST(CsvCorpus, EveryColumnWhereAUserExpectsIt) {
    const std::vector<Case> cases = {
        {"mail-desktop-en.csv",
         WithoutTitleGenderCategories(),
         {"Nickname", "Home State", "Birth Year", "Birth Month", "Birth Day"}},
        {"mail-desktop-de.csv",
         WithoutTitleGenderCategories(),
         {"Spitzname", "Privat: Bundesland", "Geburtsjahr", "Geburtsmonat", "Geburtstag"}},
        {"office-mail-en.csv",
         {},
         {"Birthday", "E-mail Type", "E-mail Display Name", "E-mail 2 Type", "Initials", "Priority",
          "Private", "Sensitivity"}},
        {"office-mail-de.csv",
         {},
         {"E-Mail-Typ", "E-Mail: Angezeigter Name", "E-Mail 2: Typ", "Geburtstag", "Initialen",
          "Priorität", "Privat", "Vertraulichkeit"}},
        {"web-contacts-new.csv",
         {{2, kColGeschlecht, "0"}},
         {"Nickname", "File As", "Birthday", "Address 1 - Formatted", "Address 2 - Formatted",
          "Address 2 - Region", "Website 1 - Label"}},
        {"web-contacts-old.csv",
         {},
         {"Nickname", "Birthday", "Address 1 - Formatted", "Address 2 - Formatted",
          "Address 2 - Region", "Website 1 - Type"}},
        // One untyped telephone column: the private number of a person, a firm's main one.
        {"spreadsheet-de.csv", {{0, kColTelefonDienst, ""}}, {"Geburtstag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<std::FILE, FileCloser> f(
            std::fopen((std::string(QV_CSV_CORPUS) + "/" + c.file).c_str(), "rb"));
        ASSERT_NE(f, nullptr);
        CsvReader reader(f.get());
        std::vector<ImportedContact> contacts;
        ImportedContact contact;
        while (reader.Next(contact)) contacts.push_back(contact);
        std::vector<Row> expected = Expected();
        for (const Differs& d : c.differs) expected[d.contact][d.column] = d.value;
        ASSERT_EQ(contacts.size(), expected.size());
        for (std::size_t i = 0; i < contacts.size(); ++i) {
            SCOPED_TRACE(i);
            for (std::size_t col = 1; col < kColCount; ++col) {
                const Col column = static_cast<Col>(col);
                const auto it = expected[i].find(column);
                EXPECT_EQ(contacts[i].fitted.row[column].ToText(),
                          it == expected[i].end() ? std::string() : it->second)
                    << ColumnName(column);
            }
            EXPECT_TRUE(contacts[i].fitted.cut.empty());
        }
        // The first contact's mobile number finds the private column taken: it is named.
        ASSERT_EQ(contacts[0].fitted.dropped.size(), 1u);
        EXPECT_EQ(contacts[0].fitted.dropped[0].number, "0170 1234567");
        EXPECT_EQ(reader.IgnoredColumns(), c.ignored);
    }
}

}  // namespace
}  // namespace qv
