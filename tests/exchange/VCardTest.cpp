// vCard writing and reading through real FILE streams, with cards in the shapes phones, mail
// programs and other address books write.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TempFile.h"
#include "exchange/ContactMapping.h"
#include "exchange/VCard.h"

namespace qv {
namespace {

using test::File;
using test::TempWith;

// Reads until Next reports the end and keeps a copy of each card, as the same contact object is
// handed in again for the next one. The file is declared before the reader, which gets only its
// raw pointer, and so outlives it. An ImportLineError from Next passes through to the caller,
// which LongLinesUpToTheirLimit relies on.
std::vector<ImportedContact> ReadCards(const std::string& bytes) {
    File f = TempWith(bytes);
    VCardReader reader(f.get());
    std::vector<ImportedContact> cards;
    ImportedContact c;
    while (reader.Next(c)) cards.push_back(c);
    return cards;
}

// A row of the 20 columns from the 19 texts after IDNo (Geschlecht as its digit).
AddressRow Row(std::vector<std::string> texts) {
    // Columns without a text stay empty strings, not null, so a short list such as {"Eva", "Frau",
    // "1"} still gives a full row. Only IDNo is null, which also means that the card gets no UID.
    AddressRow row(kColCount, Value(std::string()));
    row[kColIDNo] = Value();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t col = i + 1;
        // std::stoi throws on an empty text, so a list that reaches the third place must give a
        // digit there. A shorter list leaves Geschlecht as an empty text.
        row[col] = col == kColGeschlecht ? Value(std::stoi(texts[i])) : Value(texts[i]);
    }
    return row;
}

std::string Text(const ImportedContact& c, qv::Col col) { return TextOf(c.fitted.row, col); }

// Splits at CR LF only, so a bare LF stays inside its line. After the last pair, start must equal
// the length of the text, which holds only when the last line is ended as well.
std::vector<std::string> PhysicalLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

TEST(VCardWriter, FoldsAt75OctetsOnCharacterBoundaries) {
    const std::string umlauts = [] {
        std::string s;
        for (int i = 0; i < 120; ++i) s += "ä";  // two octets each
        return s;
    }();
    // The lengths lie around the limit: NOTE: and 70 characters make 75 octets. With an x in
    // front, 34 umlauts end at octet 74 and the next one would straddle the limit, so that line
    // has to stop at 74. In the last case seven emoji reach octet 73 and the eighth no longer
    // fits.
    struct Case {
        const char* name;
        std::string line;
    } cases[] = {
        {"short", "FN:Hans"},
        {"exactly 75", "NOTE:" + std::string(70, 'x')},
        {"76", "NOTE:" + std::string(71, 'x')},
        {"long ascii", "NOTE:" + std::string(500, 'y')},
        {"two-octet characters", "NOTE:" + umlauts},
        {"odd offset", "NOTE:x" + umlauts},
        {"four-octet characters", "NOTE:" + std::string(40, 'z') + "😀😀😀😀😀😀😀😀😀😀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        AppendFolded(out, c.line);
        std::string unfolded;
        const auto lines = PhysicalLines(out);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), 75u);
            if (i > 0) {
                ASSERT_FALSE(lines[i].empty());
                EXPECT_EQ(lines[i][0], ' ');
                EXPECT_GT(lines[i].size(), 1u);
            }
            // Every physical line is valid UTF-8 on its own: no character was split.
            EXPECT_TRUE(IsValidUtf8(lines[i])) << lines[i];
            unfolded += i == 0 ? lines[i] : lines[i].substr(1);
        }
        EXPECT_EQ(unfolded, c.line);
    }
}

TEST(VCardWriter, EscapesTextValues) {
    // A comma, a semicolon and a backslash get a backslash in front, while the colon in C: stays
    // as it is. CR LF, a lone CR and a lone LF each become one \n, so a Windows line break does
    // not turn into two.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Müller, Hans", "Müller\\, Hans"},
        {"a;b", "a\\;b"},
        {"C:\\Daten", "C:\\\\Daten"},
        {"Zeile 1\nZeile 2", "Zeile 1\\nZeile 2"},
        {"Zeile 1\r\nZeile 2\rZeile 3", "Zeile 1\\nZeile 2\\nZeile 3"},
        {"Straße", "Straße"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeText(c.in), c.out) << c.in;
}

TEST(VCardWriter, MapsPersonAndFirm) {
    // Land is empty here, so the A- of the postcode has to supply Österreich in the ADR line, and
    // the postcode itself goes out as 1010.
    const AddressRow person =
        Row({"Hans", "Müller", "0", "Dr.", "Muster AG", "Einkauf", "Leiter", "Hauptstraße 1",
             "A-1010", "Wien", "", "01 234", "01 567", "01 890", "hans@example.at",
             "https://example.at", "Kunde", "Erste Zeile\nZweite; Zeile", ""});
    const std::string v4 = VCardCard(person, VCardVersion::V4);
    for (const char* line :
         {"BEGIN:VCARD", "VERSION:4.0", "N:Müller;Hans;;Dr.;", "FN:Dr. Hans Müller", "GENDER:M",
          "ORG:Muster AG;Einkauf", "TITLE:Leiter",
          // a person at a firm: the book's one address is a work address
          "ADR;TYPE=work:;;Hauptstraße 1;Wien;;1010;Österreich", "TEL;TYPE=home,voice:01 234",
          "TEL;TYPE=work,voice:01 567", "TEL;TYPE=fax:01 890", "EMAIL:hans@example.at",
          "URL:https://example.at", "NOTE:Erste Zeile\\nZweite\\; Zeile", "CATEGORIES:Kunde",
          "END:VCARD"}) {
        EXPECT_NE(v4.find(std::string(line) + "\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(v4.find("KIND"), std::string::npos);

    const std::string v3 = VCardCard(person, VCardVersion::V3);
    EXPECT_NE(v3.find("VERSION:3.0\r\n"), std::string::npos);
    EXPECT_NE(v3.find("EMAIL;TYPE=internet:hans@example.at\r\n"), std::string::npos);
    // The leading CR LF ties the search to the start of a line, so a property such as X-GENDER,
    // which the reader also understands, would not count as a match.
    EXPECT_EQ(v3.find("\r\nGENDER:"), std::string::npos);  // not a 3.0 property

    // The firm keeps the person's names, yet FN must show Firma. Land is now filled and goes out
    // as it stands, Austria, instead of a name worked out from the postcode, while the A- is still
    // taken off.
    AddressRow firm = person;
    firm[kColGeschlecht] = Value(2);
    firm[kColLand] = Value(std::string("Austria"));
    const std::string f4 = VCardCard(firm, VCardVersion::V4);
    EXPECT_NE(f4.find("KIND:org\r\n"), std::string::npos);
    EXPECT_NE(f4.find("FN:Muster AG\r\n"), std::string::npos);
    EXPECT_NE(f4.find("ADR;TYPE=work:;;Hauptstraße 1;Wien;;1010;Austria\r\n"), std::string::npos);
    EXPECT_EQ(f4.find("GENDER"), std::string::npos);
}

TEST(VCardWriter, EmbedsPictureBytesOnly) {
    const AddressRow row = Row({"Eva", "Frau", "1"});
    // The picture is just the eight signature bytes of a PNG and filler. The signature encodes to
    // iVBORw0KGg and four bits of the o, whose last two bits come from the zeros that begin the
    // filler. With the property name in front, the text searched for has at most 39 octets, so no
    // fold can cut through it.
    const std::string png("\x89PNG\r\n\x1A\n" + std::string(200, '\x01'));
    const std::string v4 = VCardCard(row, VCardVersion::V4, png);
    EXPECT_NE(v4.find("PHOTO:data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    const std::string v3 = VCardCard(row, VCardVersion::V3, png);
    EXPECT_NE(v3.find("PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo"), std::string::npos);
    // Bytes that are no picture are not embedded.
    EXPECT_EQ(VCardCard(row, VCardVersion::V4, "just text").find("PHOTO"), std::string::npos);
}

// Rows that must come back unchanged through the program's own cards.
std::vector<AddressRow> RoundTripRows() {
    // The rows cover postcodes with a country prefix, firms without a person, values holding the
    // separators of a vCard, and long texts. In the last row Hinweis has 120 + 1 + 120 = 241
    // characters but 361 octets, so a limit of 255 counted in octets would cut it.
    return {
        Row({"Hans", "Müller", "0", "Dr.", "", "", "", "Hauptstraße 1", "A-1010", "Wien",
             "Österreich", "01 234", "", "", "hans@example.at", "", "", "", ""}),
        Row({"Jürgen", "Weiß", "0", "", "Groß & Söhne, GmbH", "Einkauf; Logistik", "Leiter",
             "Süßgasse 3", "D-80331", "München", "Detschland", "", "089 1", "089 2", "", "",
             "VIP, Kunde", "Zeile eins\nZeile zwei; mit Semikolon\nund, Komma", ""}),
        Row({"", "", "2", "", "Ärzte ohne Grenzen", "", "", "Postfach 1", "CH-8001", "Zürich",
             "Schweiz", "", "044 1", "", "info@example.ch", "https://example.ch/a,b;c", "", "",
             ""}),
        Row({"Anna", "Österreicher", "1", "Mag.", "", "", "", "", "", "Graz", "", "", "", "", "",
             "", "Back\\slash", std::string(255, 'x'), ""}),
        // A firm's number kept in TelefonPrivat comes back there, not in TelefonDienst.
        Row({"", "", "2", "", "Nur Privat GmbH", "", "", "", "", "Linz", "", "0732 1"}),
        Row({"Ölaf", "Überlänge", "1", std::string(50, 'T'), std::string(50, 'F'),
             std::string(50, 'A'), std::string(50, 'P'), std::string(25, 'S') + "ßßßßß", "12345",
             std::string(40, 'O'), "Italien", "+39 06 12345678", "", "", "", "", "",
             std::string(120, 'a') + "\n" +
                 [] {
                     std::string s;
                     for (int i = 0; i < 120; ++i) s += "ä";
                     return s;
                 }(),
             ""}),
    };
}

TEST(VCardReader, ReadsBackWhatItWrote) {
    for (const VCardVersion version : {VCardVersion::V4, VCardVersion::V3}) {
        SCOPED_TRACE(version == VCardVersion::V4 ? "4.0" : "3.0");
        std::string file;
        const auto rows = RoundTripRows();
        for (const AddressRow& row : rows) file += VCardCard(row, version);
        const auto cards = ReadCards(file);
        ASSERT_EQ(cards.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cards[i].number, static_cast<std::int64_t>(i + 1));
            EXPECT_TRUE(cards[i].fitted.cut.empty());
            // Column 0, IDNo, is left out because the rows were built without one. ToText lets the
            // values be compared whatever their type is, as Geschlecht is a number in the written
            // row.
            for (std::size_t c = 1; c < kColCount; ++c) {
                EXPECT_EQ(cards[i].fitted.row[c].ToText(), rows[i][c].ToText())
                    << AddressColumns()[c];
            }
        }
    }
}

TEST(VCardReader, OldPhoneCardWithQuotedPrintable) {
    // Latin-1 bytes, soft line breaks, bare type parameters, LF line ends, no final newline.
    const std::string card =
        "BEGIN:VCARD\n"
        "VERSION:2.1\n"
        "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;\n"
        "FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:J=FCrgen M=FCller\n"
        "TEL;CELL:0170 1234567\n"
        "TEL;WORK;VOICE:089 555\n"
        "TEL;WORK;FAX:089 556\n"
        "ADR;HOME;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:;;Stra=DFe 1;M=FCnchen;;80331;\n"
        "NOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gr=C3=BC=C3=9Fe an die Fam=\n"
        "ilie=0D=0Aund Kinder\n"
        "X-IRMC-LUID:0002\n"
        "END:VCARD";
    // The card mixes two character sets: =FC is ü in the ISO-8859-1 properties, while the note
    // spells ü as the two UTF-8 bytes =C3=BC. The charset therefore has to be applied to each
    // property and not once to the card.
    const auto cards = ReadCards(card);
    ASSERT_EQ(cards.size(), 1u);
    const ImportedContact& c = cards[0];
    EXPECT_EQ(Text(c, kColZuname), "Müller");
    EXPECT_EQ(Text(c, kColVorname), "Jürgen");
    EXPECT_EQ(Text(c, kColStrasse), "Straße 1");
    EXPECT_EQ(Text(c, kColOrt), "München");
    EXPECT_EQ(Text(c, kColPLZ), "80331");
    EXPECT_EQ(Text(c, kColTelefonDienst), "089 555");
    EXPECT_EQ(Text(c, kColFax), "089 556");
    EXPECT_EQ(Text(c, kColTelefonPrivat), "0170 1234567");  // the mobile fills the empty field
    EXPECT_EQ(Text(c, kColHinweis), "Grüße an die Familie\nund Kinder");
    EXPECT_EQ(GenderOf(c.fitted.row), kGenderMale);
}

TEST(VCardReader, PhoneCardTakesFirstNumberOfEachKind) {
    // The byte order mark stands in a literal of its own because the B of BEGIN would be read as a
    // further digit of the escape \xBF. The reader has to skip the mark to recognise the first
    // line.
    const std::string card =
        "\xEF\xBB\xBF"
        "BEGIN:VCARD\r\n"
        "VERSION:3.0\r\n"
        "PRODID:-//Phone//Contacts//DE\r\n"
        "N:Schmidt;Eva;;;\r\n"
        "FN:Eva Schmidt\r\n"
        "TEL;TYPE=CELL:+49 171 1\r\n"
        "TEL;TYPE=HOME,VOICE:+49 30 1\r\n"
        "TEL;TYPE=HOME:+49 30 2\r\n"
        "TEL;TYPE=WORK;TYPE=VOICE:+49 30 3\r\n"
        "TEL;TYPE=WORK:+49 30 4\r\n"
        "item1.EMAIL;TYPE=INTERNET;TYPE=pref:eva@example.de\r\n"
        "item1.X-ABLabel:privat\r\n"
        "EMAIL;TYPE=INTERNET:zweite@example.de\r\n"
        "ADR;TYPE=WORK:;;Alexanderplatz 1;Berlin;;10178;Deutschland\r\n"
        "ADR;TYPE=HOME:;;Ring 2;Potsdam;;14467;Deutschland\r\n"
        "BDAY:1980-01-01\r\n"
        "X-GENDER:Female\r\n"
        "NOTE:lange Zeile die gefaltet\r\n"
        "  wurde\r\n"
        "END:VCARD\r\n";
    const auto cards = ReadCards(card);
    ASSERT_EQ(cards.size(), 1u);
    const ImportedContact& c = cards[0];
    // The mobile number stands first in the file, yet the first home number takes this column. A
    // mobile number without preference gets it only when no home or untyped number claims it.
    EXPECT_EQ(Text(c, kColTelefonPrivat), "+49 30 1");
    EXPECT_EQ(Text(c, kColTelefonDienst), "+49 30 3");
    EXPECT_EQ(Text(c, kColEMail), "eva@example.de");
    EXPECT_EQ(Text(c, kColStrasse), "Ring 2");  // a person's home address first
    EXPECT_EQ(Text(c, kColOrt), "Potsdam");
    // Unfolding removes one of the two blanks before wurde, and the other remains as the space
    // between the words.
    EXPECT_EQ(Text(c, kColHinweis), "lange Zeile die gefaltet wurde");
    EXPECT_EQ(GenderOf(c.fitted.row), kGenderFemale);
}

TEST(VCardReader, ModernCardWithPhotoAndShortening) {
    // 3004 bytes become 4008 Base64 characters, far more than one folded line holds, so the reader
    // has to unfold before it decodes.
    const std::string jpeg("\xFF\xD8\xFF\xE0" + std::string(3000, '\x42'));
    std::string photoLine = "PHOTO:data:image/jpeg;base64," + Base64Encode(jpeg);
    std::string folded;
    AppendFolded(folded, photoLine);
    // KIND:org makes the contact a firm. The second part of ORG has 60 characters for a column of
    // 50, TYPE comes as a quoted list, and the number carries the scheme tel:, which must not
    // reach the column.
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nFN:Große Firma\r\n"
        "ORG:Große Firma;" +
        std::string(60, 'b') +
        "\r\n"
        "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+43-1-234\r\n" +
        folded + "CLIENTPIDMAP:1;urn:uuid:x\r\nEND:VCARD\r\n";
    const auto cards = ReadCards(card);
    ASSERT_EQ(cards.size(), 1u);
    const ImportedContact& c = cards[0];
    EXPECT_EQ(GenderOf(c.fitted.row), kGenderFirm);
    EXPECT_EQ(Text(c, kColFirma), "Große Firma");
    EXPECT_EQ(Text(c, kColAbteilung), std::string(50, 'b'));
    EXPECT_EQ(c.fitted.cut, std::vector<Col>{kColAbteilung});
    EXPECT_EQ(Text(c, kColTelefonDienst), "+43-1-234");
    EXPECT_EQ(c.photoType, "jpeg");
    EXPECT_EQ(c.photo, jpeg);
}

TEST(VCardReader, ShortensAtCharacterBoundary) {
    // The surname has 49 + 3 = 52 characters. The 50 kept are the 49 letters a and the ä, which
    // together take 51 octets, so the limit is counted in characters and not in octets.
    const std::string card =
        "BEGIN:VCARD\nVERSION:3.0\nN:" + std::string(49, 'a') + "äöü;x\nFN:x\nEND:VCARD\n";
    const auto cards = ReadCards(card);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(Text(cards[0], kColZuname), std::string(49, 'a') + "ä");
    EXPECT_EQ(cards[0].fitted.cut, std::vector<Col>{kColZuname});
}

TEST(VCardReader, MalformedInputNamesTheCard) {
    const std::string good =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Eins;A;;;\r\nFN:A Eins\r\nEND:VCARD\r\n";
    // In the first case the BEGIN of the next card shows that END is missing, in the second the
    // end of the file does. In the third the asterisk is no Base64 character. The messages name
    // the card by its FN, so that line must have been kept by the time the error is raised.
    const struct {
        const char* name;
        std::string text;
        int number;
        std::vector<std::string> inMessage;
    } cases[] = {
        {"card without END, then another card",
         good + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zwei;B;;;\r\nFN:B Zwei\r\n" + good,
         kErrCardNoEnd,
         {"Nr. 2", "B Zwei", "Zeile 6", "END:VCARD"}},
        {"card without END at the end of the file",
         good + "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Drei\r\n",
         kErrCardNoEnd,
         {"Nr. 2", "Drei", "END:VCARD"}},
        {"broken base64 photo",
         good + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Foto "
                "Frau\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AA*QSk\r\nEND:VCARD\r\n",
         kErrCardPhoto,
         {"Nr. 2", "Foto Frau", "Foto", "Base64"}},
        {"no card at all", "Zuname;Vorname\r\nMüller;Hans\r\n", kErrNoCard, {"keine vCard"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        File f = TempWith(c.text);
        VCardReader reader(f.get());
        ImportedContact contact;
        std::size_t read = 0;
        try {
            while (reader.Next(contact)) ++read;
            ADD_FAILURE() << "no error";
        } catch (const ImportLineError& e) {
            EXPECT_EQ(e.number, c.number);
            for (const std::string& part : c.inMessage)
                EXPECT_NE(e.description.find(part), std::string::npos)
                    << part << " not in: " << e.description;
            // A retry of the failed step fails again instead of skipping the card.
            try {
                reader.Next(contact);
                ADD_FAILURE() << "retry read on";
            } catch (const ImportLineError& again) {
                EXPECT_EQ(again.description, e.description);
            }
        }
        // The good card in front is handed out before the error, while a file without any card
        // gives none.
        EXPECT_EQ(read, c.number == kErrNoCard ? 0u : 1u);
    }
}

// The UID: the name-based UUID of the book's file name and the record number, the same for
// every export, another for every address and every book.
TEST(VCardWriter, UidIsStableAndNamesBookAndRecord) {
    // Worked out by an independent implementation of RFC 4122 (Python's uuid.uuid5).
    EXPECT_EQ(VCardUid("Adressen.MDB", 12), "urn:uuid:f645e2b9-36b3-5d44-a62f-f5e542e72281");
    // The next record number, or another file name with the same number as below, gives an
    // unrelated UUID. The 5 that begins the third group marks the name-based kind.
    EXPECT_EQ(VCardUid("Adressen.MDB", 13), "urn:uuid:ccc92bad-c402-527c-bb61-b9d97efd87f6");
    EXPECT_EQ(VCardUid("Buero.QVS", 12), "urn:uuid:06b05530-0a36-5d72-8bab-64831dc71fee");
    AddressRow row = Row({"Eva", "Frau", "1"});
    row[kColIDNo] = Value(12);
    const std::string card = VCardCard(row, VCardVersion::V3, {}, "Adressen.MDB");
    EXPECT_NE(card.find("\r\nUID:urn:uuid:f645e2b9-36b3-5d44-a62f-f5e542e72281\r\n"),
              std::string::npos);
    // Writing the same row again must give the same bytes, so nothing that changes between
    // exports, such as the time, may go into the card.
    EXPECT_EQ(card, VCardCard(row, VCardVersion::V3, {}, "Adressen.MDB"));
    // A row without record number (not from a book) gets none.
    EXPECT_EQ(VCardCard(Row({"Eva"}), VCardVersion::V4).find("UID"), std::string::npos);
}

TEST(VCardWriter, KennungIsAListOfCategoriesAndTypesFollowTheColumns) {
    // The comma in Kennung separates categories and stays bare, while the semicolon belongs to the
    // second category and is escaped. Firma is empty, so the address counts as home; for the
    // person at a firm in MapsPersonAndFirm it is work.
    const AddressRow person = Row({"Eva", "Frau", "1", "", "", "", "", "Ring 1", "", "Graz", "",
                                   "0316 1", "0316 2", "", "", "", "Kunden,Familie; Freunde"});
    const std::string p = VCardCard(person, VCardVersion::V4);
    for (const char* line :
         {"CATEGORIES:Kunden,Familie\\; Freunde", "ADR;TYPE=home:;;Ring 1;Graz;;;",
          "TEL;TYPE=home,voice:0316 1", "TEL;TYPE=work,voice:0316 2"})
        EXPECT_NE(p.find(std::string(line) + "\r\n"), std::string::npos) << line;
    const auto back = ReadCards(p);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(Text(back[0], kColKennung), "Kunden,Familie; Freunde");
    // A firm's numbers are work numbers; its fax too.
    AddressRow firm = person;
    firm[kColGeschlecht] = Value(2);
    firm[kColFax] = Value(std::string("0316 3"));
    const std::string f = VCardCard(firm, VCardVersion::V3);
    // TelefonPrivat of a firm also goes out as work. An extra parameter keeps the name of the
    // column, which lets the reader put the number back there instead of into TelefonDienst.
    EXPECT_EQ(f.find("home"), std::string::npos) << f;
    for (const char* line :
         {"ADR;TYPE=work:;;Ring 1;Graz;;;", "TEL;TYPE=work,voice:0316 2",
          "TEL;TYPE=work,voice;X-QUORVANE=TelefonPrivat:0316 1", "TEL;TYPE=work,fax:0316 3"})
        EXPECT_NE(f.find(std::string(line) + "\r\n"), std::string::npos) << line;
    // Categories of several properties make one list.
    const auto two = ReadCards(
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;B;;;\r\nCATEGORIES:Kunden\r\nCATEGORIES:VIP,"
        "Presse\r\nEND:VCARD\r\n");
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(Text(two[0], kColKennung), "Kunden,VIP,Presse");
}

// A soft line break of quoted-printable followed by a line that starts with a blank: the
// blank belongs to the value, it is no folding.
TEST(VCardReader, QuotedPrintableSoftBreakKeepsTheBlankAfterIt) {
    const auto cards = ReadCards(
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Laden;;;;\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:Montag=\r\n ab 9 Uhr=0D=0A=\r\nDienstag zu\r\n"
        "TEL;HOME:01 1\r\nEND:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(Text(cards[0], kColHinweis), "Montag ab 9 Uhr\nDienstag zu");
    // The joining must stop after Dienstag zu, or the note would swallow the TEL line.
    EXPECT_EQ(Text(cards[0], kColTelefonPrivat), "01 1");
}

// Preferred values win over the order of the file, in every version's way of saying so.
TEST(VCardReader, PreferredValuesComeFirst) {
    // dropped lists the telephone numbers that found no free column; an e-mail address that loses
    // is not reported there. PREF=1 wins over PREF=2 and over a value without PREF. A preferred
    // mobile number pushes the home number out, while one without preference gives way to a home
    // or an untyped number.
    const struct {
        const char* name;
        std::string lines;
        Col column;
        std::string value;
        std::vector<std::string> dropped;
    } cases[] = {
        {"e-mail, TYPE=pref",
         "EMAIL:a@x.de\r\nEMAIL;TYPE=INTERNET,PREF:b@x.de\r\n",
         kColEMail,
         "b@x.de",
         {}},
        {"e-mail, PREF=n",
         "EMAIL;PREF=2:a@x.de\r\nEMAIL;PREF=1:b@x.de\r\nEMAIL:c@x.de\r\n",
         kColEMail,
         "b@x.de",
         {}},
        {"bare PREF of version 2.1",
         "EMAIL;INTERNET:a@x.de\r\nEMAIL;INTERNET;PREF:b@x.de\r\n",
         kColEMail,
         "b@x.de",
         {}},
        {"a second home address preferred",
         "ADR;TYPE=home:;;Alt 1;Graz;;;\r\nADR;TYPE=home,pref:;;Neu 2;Graz;;;\r\n",
         kColStrasse,
         "Neu 2",
         {}},
        {"a person's preferred work address before the home one",
         "ADR;TYPE=home:;;Weg 1;Graz;;;\r\nADR;TYPE=work;PREF=1:;;Amt 2;Graz;;;\r\n",
         kColStrasse,
         "Amt 2",
         {}},
        {"a preferred home number before the first",
         "TEL;TYPE=home:01 1\r\nTEL;TYPE=home,pref:01 2\r\n",
         kColTelefonPrivat,
         "01 2",
         {"01 1"}},
        {"a preferred mobile number takes the private column",
         "TEL;TYPE=home:01 1\r\nTEL;TYPE=work:01 2\r\nTEL;TYPE=fax:01 3\r\n"
         "TEL;TYPE=cell,pref:0171 4\r\n",
         kColTelefonPrivat,
         "0171 4",
         {"01 1"}},
        {"a mobile number without preference finds it taken",
         "TEL;TYPE=cell:0171 4\r\nTEL;TYPE=home:01 1\r\n",
         kColTelefonPrivat,
         "01 1",
         {"0171 4"}},
        {"a mobile number where nothing else is private",
         "TEL;TYPE=work:01 2\r\nTEL;TYPE=cell:0171 4\r\n",
         kColTelefonPrivat,
         "0171 4",
         {}},
        {"an untyped number before a mobile one",
         "TEL;TYPE=cell:0171 4\r\nTEL:01 1\r\n",
         kColTelefonPrivat,
         "01 1",
         {"0171 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs as version 3.0, also those with the bare PREF of 2.1 or the PREF=1 of
        // 4.0, so the reader has to go by the parameters and not by the VERSION line.
        const auto cards = ReadCards("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Huber;Eva;;;\r\n" + c.lines +
                                     "END:VCARD\r\n");
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(Text(cards[0], c.column), c.value);
        std::vector<std::string> dropped;
        for (const auto& phone : cards[0].fitted.dropped) dropped.push_back(phone.number);
        EXPECT_EQ(dropped, c.dropped);
    }
}

// Lines of any sensible length are read; beyond the limits of a line and of a card the
// reader refuses, naming where and the limit, without holding more than the limit.
TEST(VCardReader, LongLinesUpToTheirLimit) {
    const std::string head = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lang;Lea;;;\r\n";
    const std::string note(2000, 'n');
    const auto cards = ReadCards(head + "NOTE:" + note + "\r\nEND:VCARD\r\n");
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(Text(cards[0], kColHinweis), note.substr(0, 255));
    EXPECT_EQ(cards[0].fitted.cut, std::vector<Col>{kColHinweis});
    // A photo of 2 MB, folded as writers fold it, is read whole.
    const std::string png("\x89PNG\r\n\x1A\n" + std::string(2 << 20, '\x05'));
    // 2 MB of picture grow by a third in Base64, to about 2.8 million characters. That stays below
    // the 4 MB for a line, although the folded lines count together as one.
    std::string photo;
    AppendFolded(photo, "PHOTO;ENCODING=b;TYPE=PNG:" + Base64Encode(png));
    const auto pictured = ReadCards(head + photo + "END:VCARD\r\n");
    ASSERT_EQ(pictured.size(), 1u);
    EXPECT_EQ(pictured[0].photo, png);

    // Half the line limit, so the cases can be added up: NOTE: with two halves is five characters
    // over. In the second case each physical line is within the limit and only the joined one is
    // not. In the third every line is short enough, but five halves of 2 MB make 10 MB against the
    // 8 MB of a card.
    const std::string big(kMaxVCardLine / 2, 'x');
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"one line over the limit", head + "NOTE:" + big + big + "\r\nEND:VCARD\r\n",
         "Zeile 4 der vCard-Datei ist länger als 4 MB, die Grenze für eine Zeile einer vCard."},
        {"folded lines over the limit",
         head + "NOTE:" + big + "\r\n " + big + "\r\n " + big + "\r\nEND:VCARD\r\n",
         "Zeile 4 der vCard-Datei ist mit ihren Fortsetzungszeilen länger als 4 MB, die Grenze "
         "für eine Zeile einer vCard."},
        {"a card over its limit",
         head + "NOTE:" + big + "\r\nNOTE:" + big + "\r\nNOTE:" + big + "\r\nNOTE:" + big +
             "\r\nNOTE:" + big + "\r\nEND:VCARD\r\n",
         "Die vCard Nr. 1 „Lea Lang“ (Zeile 1) ist länger als 8 MB, die Grenze für eine vCard."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadCards(c.text);
            ADD_FAILURE() << "read";
        } catch (const ImportLineError& e) {
            // The three cases share one error number and only the text tells them apart, so it is
            // compared whole.
            EXPECT_EQ(e.number, kErrCardTooLong);
            EXPECT_EQ(e.description, c.message);
        }
    }
}

}  // namespace
}  // namespace qv
