/*
 * Converts address rows to vCards and back, and merges a changed row into a card that a server
 * holds. Reading goes through VCardReader and writing through VCardCard, with row number and photo
 * path blanked on both ways. For a merge, the server's card and a freshly written one are cut into
 * logical lines; the server's lines that belong to the book are dropped and the fresh ones put in
 * before the end. The functions share no state.
 */
#include "carddav/CardMerge.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/VCard.h"
#include "storage/EngineErrors.h"

namespace qv::carddav {

namespace {

// The columns a card carries: all but the row number and the photo's local path.
bool Synced(Col c) { return c != kColIDNo && c != kColFotoFile; }

// "item1.TEL;TYPE=home:0228" has the name "TEL" and the value "0228", while text keeps the whole
// line for copying back unchanged.
struct Line {
    std::string text;  // unfolded
    std::string name;  // upper case, without group
    std::string value;
};

std::vector<Line> Unfold(const QByteArray& card) {
    std::vector<std::string> raw;
    std::string current;
    bool have = false;
    for (const QByteArray& piece : card.split('\n')) {
        std::string s = piece.toStdString();
        if (!s.empty() && s.back() == '\r') s.pop_back();
        // A line that starts with a space or tab continues the one before it, less that one
        // character. The very first line has nothing to continue and is taken as it is.
        if (have && !s.empty() && (s[0] == ' ' || s[0] == '\t')) {
            current += s.substr(1);
            continue;
        }
        if (have) raw.push_back(current);
        current = s;
        have = true;
    }
    if (have) raw.push_back(current);
    std::vector<Line> lines;
    for (std::string& text : raw) {
        if (text.empty()) continue;
        Line line;
        const std::size_t colon = ValueColon(text);
        std::string head = text.substr(0, colon);
        // Without a colon the whole line counts as the head and the value is empty.
        line.value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
        // Parameters are cut before the group is looked for, since a dot inside a parameter, as in
        // "TEL;X=a.b", would otherwise pass for the group's dot.
        head = head.substr(0, head.find(';'));
        if (const auto dot = head.find('.'); dot != std::string::npos) head = head.substr(dot + 1);
        for (char& ch : head) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        line.name = head;
        line.text = std::move(text);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Component i of a structured value (split at unescaped semicolons), still escaped.
std::string Component(const std::string& value, int i) {
    // In ";;Hauptstr. 1;Bonn" component 2 is "Hauptstr. 1" and component 3 is "Bonn". A backslash
    // is copied together with the character after it, so "\;" does not split. An index past the
    // last component gives an empty string.
    int n = 0;
    std::string part;
    for (std::size_t k = 0; k < value.size(); ++k) {
        if (value[k] == '\\' && k + 1 < value.size()) {
            part += value[k];
            part += value[++k];
        } else if (value[k] == ';') {
            if (n == i) return part;
            ++n;
            part.clear();
        } else {
            part += value[k];
        }
    }
    return n == i ? part : std::string();
}

// Compares in escaped form, as the line was written. An empty column matches nothing, so an empty
// line on the server is not claimed by it.
bool SameText(const std::string& escaped, const AddressRow& row, Col c) {
    const std::string v = TextOf(row, c);
    return !v.empty() && escaped == EscapeText(v);
}

// Whether a line of the server's card is one the book's address replaces.
bool Owned(const Line& line, const AddressRow& synced) {
    static const std::set<std::string> single = {
        "N",          "FN",  "KIND",  "X-KIND", "GENDER",     "X-GENDER",
        "X-ABSHOWAS", "ORG", "TITLE", "NOTE",   "CATEGORIES", "X-QUORVANE-ADR"};
    if (single.count(line.name)) return true;
    // Of repeated properties only the value that stood in the book's column.
    if (line.name == "TEL")
        return SameText(line.value, synced, kColTelefonPrivat) ||
               SameText(line.value, synced, kColTelefonDienst) ||
               SameText(line.value, synced, kColFax);
    if (line.name == "EMAIL") return SameText(line.value, synced, kColEMail);
    if (line.name == "URL") return SameText(line.value, synced, kColURL);
    if (line.name == "ADR") {
        const std::string street = Component(line.value, 2), town = Component(line.value, 3);
        const std::string s = TextOf(synced, kColStrasse), t = TextOf(synced, kColOrt);
        // Street and town must both match; an address with neither claims no ADR line at all.
        return (s.empty() && t.empty()) ? false : street == EscapeText(s) && town == EscapeText(t);
    }
    return false;
}

// The resize makes sure that both columns exist before they are set, even in a shorter row.
AddressRow WithoutIdAndPhoto(AddressRow row) {
    row.resize(kColCount);
    row[kColIDNo] = nullptr;
    row[kColFotoFile] = nullptr;
    return row;
}

// Servers that store cards through a vCard library (Radicale with vobject) escape the
// semicolons of properties they do not know: the program's own postal-code line comes back as
// one component. Its two parts never hold a semicolon of their own.
QByteArray UnescapeOwnLines(const QByteArray& card) {
    QByteArrayList lines = card.split('\n');
    for (QByteArray& line : lines) {
        if (!line.toUpper().startsWith("X-QUORVANE-ADR:")) continue;
        const qsizetype colon = line.indexOf(':');
        QByteArray value = line.mid(colon + 1);
        bool plain = false;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // Skips the escaped character, so that only a bare semicolon marks the line as already
            // in order. "12\;34" becomes "12;34", and "12;34" is left alone.
            if (value[i] == '\\') {
                ++i;
            } else if (value[i] == ';') {
                plain = true;
            }
        }
        if (!plain) line = line.left(colon + 1) + value.replace("\\;", ";");
    }
    return lines.join('\n');
}

}  // namespace

std::optional<AddressRow> RowOfCard(const QByteArray& serverCard) {
    const QByteArray vcard = UnescapeOwnLines(serverCard);
    // The reader wants a FILE, so the card is opened in memory for reading only. vcard has to live
    // until fclose, and the reader is gone by then because its block has ended.
    std::FILE* f =
        fmemopen(const_cast<char*>(vcard.constData()), static_cast<std::size_t>(vcard.size()), "r");
    if (!f) return std::nullopt;
    std::optional<AddressRow> row;
    try {
        VCardReader reader(f);
        ImportedContact contact;
        if (reader.Next(contact)) row = WithoutIdAndPhoto(contact.fitted.row);
    } catch (...) {
        row.reset();
    }
    std::fclose(f);
    return row;
}

QByteArray NewCard(const AddressRow& row, const QString& uid) {
    std::string card = VCardCard(WithoutIdAndPhoto(row), VCardVersion::V3);
    std::string uidLine;
    AppendFolded(uidLine, "UID:" + EscapeText(uid.toStdString()));
    // The UID goes directly after the VERSION line, which relies on VCardCard ending that line
    // with CRLF; the 2 steps over it.
    const std::size_t afterVersion = card.find("\r\n", card.find("VERSION:")) + 2;
    card.insert(afterVersion, uidLine);
    return QByteArray::fromStdString(card);
}

QByteArray UpdatedCard(const QByteArray& serverCard, const AddressRow& row,
                       const AddressRow& synced) {
    const std::vector<Line> server = Unfold(serverCard);
    bool v4 = false;
    for (const Line& l : server)
        if (l.name == "VERSION") v4 = l.value.rfind("4", 0) == 0;
    // The server's VERSION line stays, so the book's lines are written in that version: "4.0"
    // selects V4, anything else V3.
    const std::vector<Line> mine = Unfold(QByteArray::fromStdString(
        VCardCard(WithoutIdAndPhoto(row), v4 ? VCardVersion::V4 : VCardVersion::V3)));
    std::string out;
    bool inCard = false, done = false;
    for (const Line& l : server) {
        if (done) break;
        if (l.name == "BEGIN") {
            if (!inCard) AppendFolded(out, l.text);
            inCard = true;
            continue;
        }
        if (l.name == "END") {
            for (const Line& m : mine)
                if (m.name != "BEGIN" && m.name != "END" && m.name != "VERSION")
                    AppendFolded(out, m.text);
            AppendFolded(out, l.text);
            done = true;
            continue;
        }
        // Ownership is judged by the row as last synced, not the new one. If the telephone was 111
        // then and is 222 now, TEL 111 goes, 222 is added at the end and a TEL 333 stays.
        if (!Owned(l, synced)) AppendFolded(out, l.text);
    }
    return QByteArray::fromStdString(out);
}

QString Digest(const AddressRow& row) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const ColumnDef& c : kAddressColumns) {
        if (!Synced(c.col)) continue;
        const std::string v =
            c.col == kColGeschlecht ? std::to_string(GenderOf(row)) : TextOf(row, c.col);
        hash.addData(QByteArrayView(v.data(), static_cast<qsizetype>(v.size())));
        // The separator keeps neighbouring columns apart: "ab" and "c" would otherwise give the
        // same digest as "a" and "bc".
        hash.addData(QByteArrayView("\x1f", 1));
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace qv::carddav
