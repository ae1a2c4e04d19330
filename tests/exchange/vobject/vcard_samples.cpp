// Writes the program's vCards of a few awkward addresses in both versions, with the addresses
// as JSON beside them, for an independent reader to check: vcard_samples OUTDIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/VCard.h"
#include "storage/BookSchema.h"

namespace {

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
    std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    png += std::string(300, '\x07');
    const std::vector<qv::AddressRow> rows = {
        Row({"Jürgen", "Groß", "0", "Dr.", "Bäckerei, Konditorei", "Süß; Sauer", "Meister",
             "Hauptstraße 1", "A-1010", "Wien", "", "+43 1 234", "+43 1 235", "+43 1 236",
             "jg@example.at", "https://example.at/a,b", "Kunde, VIP",
             "Zeile eins\nZeile zwei; mit Semikolon\nund, Komma und Backslash \\ " +
                 std::string(150, 'x')}),
        Row({"Anna", "Müller", "1", "", "", "", "", "Ring 2", "50667", "Köln", "Deutschland"}),
        Row({"", "", "2", "", "Ökobau GmbH", "Einkauf", "", "Industriestraße 99", "CH 8001",
             "Zürich", "Schweiz", "", "044 1", "", "info@oekobau.ch"}),
    };
    for (const auto& [version, name] : {std::pair{qv::VCardVersion::V4, "cards-4.0.vcf"},
                                        std::pair{qv::VCardVersion::V3, "cards-3.0.vcf"}}) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        for (std::size_t i = 0; i < rows.size(); ++i)
            out << qv::VCardCard(rows[i], version, i == 1 ? std::string_view(png) : "");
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
        json << ", \"photo\": " << (i == 1 ? "true" : "false") << "}";
    }
    json << "\n]\n";
    return json && photo ? 0 : 1;
}
