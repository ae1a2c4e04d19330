// Writes the program's vCards of a few awkward addresses in both versions, with the addresses
// as JSON beside them, for independent readers to check: vcard_samples OUTDIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/VCard.h"
#include "storage/BookSchema.h"

namespace {

// Fills the columns from index 1 upward, so texts[0] lands in column 1 and column 0 is never given
// a text. Columns past the end of the list keep the empty string, while the record number starts
// as null. The list may hold at most kColCount - 1 texts, and the one for kColGeschlecht must be a
// number, because std::stoi throws on anything else.
qv::AddressRow Row(std::vector<std::string> texts) {
    qv::AddressRow row(qv::kColCount, qv::Value(std::string()));
    row[qv::kColIDNo] = qv::Value();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t col = i + 1;
        row[col] = col == qv::kColGeschlecht ? qv::Value(std::stoi(texts[i])) : qv::Value(texts[i]);
    }
    return row;
}

std::string Json(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    // The length is given because the literal contains zero bytes, at the first of which the
    // string would otherwise end. The 16 bytes are the PNG signature (8), a chunk length (4) and
    // the chunk type (4).
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    // Filler brings the photo to 316 bytes, far more than fits on one 75-octet vCard line once
    // encoded.
    png += std::string(300, '\x07');
    // The first address carries the characters that vCard itself uses as separators or escapes,
    // plus a run of 150 letters that needs line folding.
    const std::vector<qv::AddressRow> rows = {
        Row({"Jürgen", "Groß", "0", "Dr.", "Bäckerei, Konditorei", "Süß; Sauer", "Meister",
             "Hauptstraße 1", "A-1010", "Wien", "", "+43 1 234", "+43 1 235", "+43 1 236",
             "jg@example.at", "https://example.at/a,b", "Kunde, VIP",
             "Zeile eins\nZeile zwei; mit Semikolon\nund, Komma und Backslash \\ " +
                 std::string(150, 'x')}),
        Row({"Anna", "Müller", "1", "", "", "", "", "Ring 2", "50667", "Köln", "Deutschland"}),
        Row({"", "", "2", "", "Ökobau GmbH", "Einkauf", "", "Industriestraße 99", "CH 8001",
             "Zürich", "Schweiz", "", "044 1", "", "info@oekobau.ch"}),
        // A firm's second number, and addresses with hardly anything in them.
        Row({"", "", "2", "", "Zweite Nummer AG", "", "", "", "", "Graz", "", "0316 2", "0316 1",
             "0316 3"}),
        Row({"Eva", "", "1"}),
        Row({"", "", "0", "", "", "", "", "", "", "", "", "", "", "", "", "", "nur Kennung"}),
    };
    // Record numbers as a book gives them: the cards' UIDs come from them and the book's name.
    std::vector<qv::AddressRow> numbered = rows;
    // Numbers run from 10 for the first row to 15 for the last. The uid written to the JSON below
    // repeats this 10 + i, so both must change together.
    for (std::size_t i = 0; i < numbered.size(); ++i)
        numbered[i][qv::kColIDNo] = qv::Value(static_cast<std::int64_t>(10 + i));
    for (const auto& [version, name] : {std::pair{qv::VCardVersion::V4, "cards-4.0.vcf"},
                                        std::pair{qv::VCardVersion::V3, "cards-3.0.vcf"}}) {
        // Binary mode keeps the line endings exactly as the card writer produced them.
        std::ofstream out(dir + "/" + name, std::ios::binary);
        for (std::size_t i = 0; i < rows.size(); ++i)
            out << qv::VCardCard(numbered[i], version, i == 1 ? std::string_view(png) : "",
                                 "Adressen.MDB");
        // A failed open also sets the stream's error state, so a missing output directory ends the
        // run here.
        if (!out) return 1;
    }
    std::ofstream photo(dir + "/photo.png", std::ios::binary);
    photo << png;
    std::ofstream json(dir + "/expected.json", std::ios::binary);
    json << "[\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        json << (i ? ",\n" : "") << "  {";
        for (std::size_t c = 1; c < qv::kColCount; ++c)
            json << (c > 1 ? ", " : "") << Json(qv::AddressColumns()[c]) << ": "
                 << Json(rows[i][c].ToText());
        json << ", \"photo\": " << (i == 1 ? "true" : "false")
             << ", \"uid\": " << Json("quorvane:Adressen.MDB/" + std::to_string(10 + i)) << "}";
    }
    json << "\n]\n";
    return json && photo ? 0 : 1;
}
