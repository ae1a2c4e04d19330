// The mail-merge file, the address text file and code page 1252, without windows.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/TextFormats.h"

namespace qv {
namespace {

// A Daten row in column order; only the named columns set, the others null.
struct RowBuilder {
    // Starts with twenty null values, one for each constant from kIDNo to kFotoFile. A column that
    // a case does not name therefore stays null, which is not the same input as an empty text.
    AddressRow row = AddressRow(20);
    RowBuilder& Set(int column, Value v) {
        row[column] = std::move(v);
        return *this;
    }
};

// The constants are indexes into an AddressRow, from 0 for kIDNo to 19 for kFotoFile, so their
// order has to match the column order the formatting functions read. FullRow fills its row by the
// same positions and depends on it too.
enum {
    kIDNo,
    kVorname,
    kZuname,
    kGeschlecht,
    kTitel,
    kFirma,
    kAbteilung,
    kPosition,
    kStrasse,
    kPLZ,
    kOrt,
    kLand,
    kTelefonPrivat,
    kTelefonDienst,
    kFax,
    kEMail,
    kURL,
    kKennung,
    kHinweis,
    kFotoFile
};

// A row with every column set, umlauts and a euro sign included.
AddressRow FullRow() {
    // The values stand at the positions of the enum above. None may hold a semicolon, since
    // SplitImportLine cuts there even between quotes and the test that reads the lines back would
    // get shifted fields.
    return {Value(17),     "Jürgen",      "Größer",  Value(0),          "Dr.",
            "Öko & Söhne", "Einkauf",     "Leiter",  "Hauptstraße 5",   "D-80331",
            "München",     "Deutschland", "089 123", "089 456",         "089 789",
            "j@x.de",      "www.x.de",    "K-1 €",   "Kunde seit 1999", "C:\\Fotos\\jg.bmp"};
}

TEST(TextFormats, Cp1252BytesForGermanLettersAndEuro) {
    const std::string utf8 = "ä ö ü Ä Ö Ü ß €";
    const std::string bytes = ToCp1252(utf8);
    EXPECT_EQ(bytes, std::string("\xE4 \xF6 \xFC \xC4 \xD6 \xDC \xDF \x80"));
    EXPECT_EQ(FromCp1252(bytes), utf8);
}

// In the first text Ł, ź, 中 and the emoji each become one question mark, while ó exists in the
// code page as 0xF3. The expected literals are split after the hex escape, because the d or b that
// follows would be read as another hex digit.
TEST(TextFormats, Cp1252UnmappableBecomesQuestionMark) {
    // One "?" per character, also for a character outside the basic plane and for bytes
    // that are no UTF-8 at all.
    EXPECT_EQ(ToCp1252("Łódź 中 😀!"), std::string("?\xF3"
                                                  "d? ? ?!"));
    EXPECT_EQ(ToCp1252(std::string("a\xFF"
                                   "b")),
              "a?b");
    EXPECT_EQ(ToCp1252(""), "");
    EXPECT_EQ(FromCp1252(""), "");
}

TEST(TextFormats, Cp1252EveryByteReadsBackByTheSameTable) {
    std::string all;
    // Starts at 1, so the zero byte is left out and 255 bytes go through both directions. If two
    // bytes decoded to the same character, one of them could not come back and the comparison
    // would fail.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = FromCp1252(all);
    EXPECT_EQ(ToCp1252(utf8), all);
    // The five undefined bytes stay what they were.
    const std::string undefined("\x81\x8D\x8F\x90\x9D");
    // Each undefined byte decodes to the control character of the same number, 0x81 to U+0081, so
    // that encoding can restore it. A question mark here would lose the byte for good.
    EXPECT_EQ(FromCp1252(undefined), "\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(ToCp1252(FromCp1252(undefined)), undefined);
}

// Encodes one code point below 0x10000 in one to three bytes, which is all the comparison with ICU
// needs. It has no four-byte form and does not reject surrogates, so the caller leaves them out.
// The euro sign U+20AC takes the last branch and gives E2 82 AC.
std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(TextFormats, Cp1252AgreesWithIcuForEveryCharacter) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open("windows-1252", &err),
                                                            &ucnv_close);
    ASSERT_TRUE(U_SUCCESS(err));
    // ICU would otherwise write its own substitute for what the code page lacks. With this it
    // writes the same question mark as ToCp1252, and the outputs can be compared byte for byte.
    ucnv_setSubstChars(conv.get(), "?", 1, &err);
    int checked = 0;
    for (char32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const UChar unit = static_cast<UChar>(cp);
        char out[4];
        // ICU functions do nothing when they are entered with a failure code, so the status is
        // reset for every character.
        err = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(conv.get(), out, sizeof out, &unit, 1, &err);
        ASSERT_TRUE(U_SUCCESS(err));
        ASSERT_EQ(ToCp1252(Utf8(cp)), std::string(out, n))
            << "U+" << std::hex << static_cast<unsigned>(cp);
        ++checked;
    }
    // 65535 code points less the 2048 surrogates skipped above make 63487.
    EXPECT_EQ(checked, 0xFFFF - 0x800);
    // Zero-width characters leave nothing, as in ICU.
    EXPECT_EQ(ToCp1252("a\u200Db"), "ab");
}

TEST(TextFormats, MailMergeHeaderAndLines) {
    EXPECT_EQ(MailMergeHeader(),
              "\"Anrede\";\"AnAnrede\";\"SehrG.\";\"Vorname\";\"Zuname\";\"Titel\";\"Firma\";"
              "\"Abteilung\";\"Position\";\"Straße\";\"PLZ\";\"Ort\";\"Land\"");
    struct Case {
        const char* name;
        AddressRow row;
        std::string line;
    };
    // Eight empty quoted fields, Titel to Land. Together with the three forms of address, Vorname
    // and Zuname they make up the 13 columns of the header.
    const std::string empties = ";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\"";
    // Geschlecht chooses the first three fields: 0 for a man, 1 for a woman, 2 for a firm. Null
    // and a value such as 7 leave all three empty but quoted, whereas a firm's second field has no
    // quotes at all.
    const std::vector<Case> cases = {
        {"man", RowBuilder().Set(kVorname, "Hans").Set(kZuname, "Muster").Set(kGeschlecht, 0).row,
         "\"Herr\";\"Herrn\";\"Sehr geehrter\";\"Hans\";\"Muster\"" + empties},
        {"woman", RowBuilder().Set(kVorname, "Eva").Set(kZuname, "Muster").Set(kGeschlecht, 1).row,
         "\"Frau\";\"Frau\";\"Sehr geehrte\";\"Eva\";\"Muster\"" + empties},
        {"firm: second field without quotes",
         RowBuilder().Set(kZuname, "").Set(kFirma, "Öko GmbH").Set(kGeschlecht, 2).row,
         "\"\";;\"Sehr geehrte Damen und Herren\";\"\";\"\";\"\";\"Öko GmbH\";\"\";\"\";\"\";"
         "\"\";\"\";\"\""},
        {"null gender: three empty quoted fields",
         RowBuilder().Set(kVorname, "Kim").Set(kZuname, "Lee").row,
         "\"\";\"\";\"\";\"Kim\";\"Lee\"" + empties},
        {"gender outside 0 to 2", RowBuilder().Set(kGeschlecht, 7).row,
         "\"\";\"\";\"\";\"\";\"\"" + empties},
        {"all ten address columns in order, nothing escaped", FullRow(),
         "\"Herr\";\"Herrn\";\"Sehr geehrter\";\"Jürgen\";\"Größer\";\"Dr.\";\"Öko & Söhne\";"
         "\"Einkauf\";\"Leiter\";\"Hauptstraße 5\";\"D-80331\";\"München\";\"Deutschland\""},
        {"quotes and semicolons written unchanged",
         RowBuilder().Set(kGeschlecht, 1).Set(kVorname, "A\"B").Set(kZuname, "C;D").row,
         "\"Frau\";\"Frau\";\"Sehr geehrte\";\"A\"B\";\"C;D\"" + empties},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailMergeLine(c.row), c.line);
    }
}

TEST(TextFormats, ExportLines) {
    EXPECT_EQ(BookExportLine(FullRow()),
              "\"Größer\";\"Jürgen\";\"0\";\"Dr.\";\"Öko & Söhne\";\"Einkauf\";\"Leiter\";"
              "\"Hauptstraße 5\";\"D-80331\";\"München\";\"Deutschland\";\"089 123\";"
              "\"089 456\";\"089 789\";\"j@x.de\";\"www.x.de\";\"K-1 €\";\"Kunde seit 1999\";"
              "\"C:\\Fotos\\jg.bmp\"");
    EXPECT_EQ(ResultExportLine(FullRow()),
              "\"Größer\";\"Jürgen\";\"0\";\"Dr.\";\"Öko & Söhne\";\"Einkauf\";\"Leiter\";"
              "\"Hauptstraße 5\";\"D-80331\";\"München\";\"Deutschland\";\"089 123\";"
              "\"089 456\";\"089 789\";\"j@x.de\";\"www.x.de\";\"K-1 €\";\"Kunde seit 1999\"");
    // Null columns, a null Geschlecht included, are empty fields.
    const AddressRow firm = RowBuilder().Set(kZuname, "X").Set(kGeschlecht, 2).row;
    std::string sixteenEmpty;
    for (int i = 0; i < 16; ++i) sixteenEmpty += ";\"\"";
    EXPECT_EQ(BookExportLine(firm), "\"X\";\"\";\"2\"" + sixteenEmpty);
    // substr(3) drops one group of a semicolon and two quotes, so 3 plus 15 fields give the 18 of
    // this line, which has no FotoFile.
    EXPECT_EQ(ResultExportLine(AddressRow(20)), "\"\";\"\";\"\"" + sixteenEmpty.substr(3));
    // Both functions need all twenty columns and throw for a shorter row; 19 is one too few.
    EXPECT_THROW(BookExportLine(AddressRow(19)), std::invalid_argument);
    EXPECT_THROW(MailMergeLine(AddressRow(3)), std::invalid_argument);
}

// Export order of the 19 columns.
const int kExportOrder[] = {kZuname,    kVorname,       kGeschlecht,    kTitel,   kFirma,
                            kAbteilung, kPosition,      kStrasse,       kPLZ,     kOrt,
                            kLand,      kTelefonPrivat, kTelefonDienst, kFax,     kEMail,
                            kURL,       kKennung,       kHinweis,       kFotoFile};

TEST(TextFormats, ExportLinesReadBackThroughCp1252) {
    const AddressRow row = FullRow();
    const auto book = SplitImportLine(FromCp1252(ToCp1252(BookExportLine(row))));
    const auto results = SplitImportLine(FromCp1252(ToCp1252(ResultExportLine(row))));
    ASSERT_EQ(book.size(), 19u);
    // Only 18 fields were written, but SplitImportLine fills up to 19, so the missing FotoFile
    // comes back as an empty text.
    ASSERT_EQ(results.size(), 19u);
    for (int i = 0; i < 19; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(book[i], row[kExportOrder[i]].ToText());
        EXPECT_EQ(results[i], i < 18 ? row[kExportOrder[i]].ToText() : "");
    }
}

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> fields;  // leading fields; the rest up to 19 must be empty
    // 0 means the line must split. Another value is the number that ImportLineError has to carry,
    // and fields is then not looked at.
    int error = 0;
};

std::string Semicolons(int n) { return std::string(n, ';'); }

std::string QuotedFields(int n) {
    std::string line;
    for (int i = 1; i <= n; ++i) line += (i > 1 ? ";\"" : "\"") + std::to_string(i) + "\"";
    return line;
}

std::vector<std::string> Numbers(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back(std::to_string(i));
    return v;
}

TEST(TextFormats, SplittingRule) {
    // The last field gives up its last character whatever it is: 1 becomes empty and Grüß becomes
    // Grü. In the case with doubled quotes the last field therefore loses two quotes at its end
    // and one at its start, while the first field loses one on each side.
    const std::vector<SplitCase> cases = {
        {"three quoted fields", "\"Muster\";\"Hans\";\"1\"", {"Muster", "Hans", "1"}},
        {"no quotes: the last field loses its last character",
         "Muster;Hans;1",
         {"Muster", "Hans", ""}},
        {"semicolon inside a value shifts the later fields",
         "\"Muster\";\"Ha;ns\";\"1\"",
         {"Muster", "Ha", "ns", "1"}},
        {"19 fields", QuotedFields(19), Numbers(19)},
        {"18 fields", QuotedFields(18), Numbers(18)},
        {"18 empty-field semicolons are allowed", Semicolons(18) + "x",
         std::vector<std::string>(19, "")},
        {"more than 18 semicolons", QuotedFields(20), {}, kErrImportTooManyFields},
        {"19 bare semicolons", Semicolons(19), {}, kErrImportTooManyFields},
        {"empty line", "", {}, kErrImportEmptyLine},
        {"one character", "x", {""}},
        {"a lone semicolon", ";", {"", ""}},
        {"a leading semicolon gives an empty first field", ";\"Hans\"", {"", "Hans"}},
        {"each cleaning step removes one character at most",
         "\"\"a\"\";;\"\"b\"\"",
         {"\"a\"", "", "\"b"}},
        {"quotes missing at either end", "Muster\";\"Hans;\"x\"", {"Muster", "Hans", "x"}},
        {"the last character is a whole umlaut", "\"Zoë\";Grüß", {"Zoë", "Grü"}},
        {"blanks are kept", "\" a \"; b ;\" c \"", {" a ", " b ", " c "}},
        {"empty quoted fields", "\"\";\"\";\"\"", {"", "", ""}},
        {"a mail-merge firm line",
         "\"\";;\"Sehr geehrte Damen und Herren\";\"Öko\"",
         {"", "", "Sehr geehrte Damen und Herren", "Öko"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error != 0) {
            try {
                SplitImportLine(c.line, 12);
                ADD_FAILURE() << "no error";
            } catch (const ImportLineError& e) {
                EXPECT_EQ(e.number, c.error);
                EXPECT_NE(e.description.find("Zeile 12"), std::string::npos) << e.description;
            }
            continue;
        }
        const std::vector<std::string> fields = SplitImportLine(c.line);
        ASSERT_EQ(fields.size(), 19u);
        std::vector<std::string> expected = c.fields;
        // The table lists only the leading fields. resize adds empty texts up to 19, so the
        // comparison also proves that the rest are empty.
        expected.resize(19);
        EXPECT_EQ(fields, expected);
    }
}

TEST(TextFormats, ImportErrorsHaveGermanTexts) {
    try {
        // Without a line number the text has no "(Zeile n)" part, unlike the call with 3 below.
        SplitImportLine("");
        FAIL() << "no error";
    } catch (const ImportLineError& e) {
        EXPECT_EQ(e.description, "Leere Zeile in der Import-Datei: sie enthält keine Adresse.");
    }
    try {
        // The message names the semicolons counted, 21, and not the 22 fields they would make.
        SplitImportLine(Semicolons(21), 3);
        FAIL() << "no error";
    } catch (const ImportLineError& e) {
        EXPECT_EQ(e.description,
                  "Zu viele Felder in der Import-Datei (Zeile 3): 21 Semikolons, erlaubt sind "
                  "höchstens 18 (19 Felder).");
    }
}

}  // namespace
}  // namespace qv
