/*
 * Builds the German sentences for failed operations and translates between table checks and their
 * names. The text functions are pure: they put names, paths or limits into fixed sentences and
 * hand back a string, leaving the throwing and the error number to the caller. CheckName and
 * CheckText are two directions over one prefix table, so a check's name alone is enough to get
 * back to a sentence naming the field. Words from a server or library pass through Detail, which
 * makes them one short line.
 */
#include "storage/EngineErrors.h"

namespace qv {

NotABookFile::NotABookFile()
    : EngineError(kErrNotADb,
                  "Das ist keine gültige QUORVANE-Datei und kann daher nicht geöffnet werden!") {}

// Quotation marks inside s are not escaped, so the result is for display and not for SQL or a
// file.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string TextTooLong(const std::string& field, int size) {
    std::string s = "Der Text ist zu lang für das Feld " + Quote(field);
    // A size of 0 or less means the limit is unknown and the bracket is left out; CheckText relies
    // on this.
    if (size > 0) s += " (höchstens " + std::to_string(size) + " Zeichen)";
    return s + ".";
}

std::string EmptyText(const std::string& field) {
    return "Das Feld " + Quote(field) + " darf keinen leeren Text enthalten.";
}

std::string OutOfRange(const std::string& field) {
    return "Der Wert im Feld " + Quote(field) + " liegt außerhalb des erlaubten Bereichs.";
}

std::string MustHaveValue(const std::string& field) {
    return "Das Feld " + Quote(field) + " muss einen Wert haben.";
}

std::string DuplicateValue(const std::string& where) {
    return "Der Wert im Feld " + Quote(where) +
           " ist bereits vorhanden; doppelte Werte sind dort nicht erlaubt.";
}

std::string DuplicateUserName() {
    return "Diesen Benutzernamen gibt es bereits (Groß- und Kleinschreibung zählt dabei nicht).";
}

std::string BrokenRule() { return "Die Änderung verstößt gegen eine Regel der Tabelle."; }

std::string NoCurrentRecord() { return "Kein aktueller Datensatz."; }

std::string BookLocked() {
    return "Die Datenbank ist gesperrt, weil ein anderer Benutzer oder ein anderes Programm "
           "gerade darauf zugreift. Bitte versuchen Sie es gleich noch einmal.";
}

std::string FileNotFound(const std::string& path) {
    return "Die Datei " + Quote(path) + " wurde nicht gefunden oder kann nicht geöffnet werden.";
}

std::string FileReplaced(const std::string& path) {
    return "Die Datei " + Quote(path) +
           " wurde während der Prüfung durch eine andere ersetzt oder verändert und wird nicht "
           "geöffnet. Bitte öffnen Sie sie noch einmal.";
}

std::string FileNotVerifiable(const std::string& path) {
    return "Die Datei " + Quote(path) + " kann nicht sicher geöffnet werden.";
}

std::string ServerConnectionLost() {
    // The sentence promises that nothing was executed, so it fits only where the caller knows
    // that.
    return "Die Verbindung zum Datenbank-Server ist abgebrochen. Der Befehl wurde nicht "
           "ausgeführt; bitte versuchen Sie es erneut.";
}

std::string NotAllowed(const std::string& path, bool change, const std::string& owner,
                       const std::string& group) {
    std::string text =
        "Sie dürfen die Datei " + Quote(path) + (change ? " nicht ändern." : " nicht lesen.");
    // A group is named only together with an owner; a group without an owner is dropped.
    if (!owner.empty()) {
        text += " Sie gehört dem Benutzer " + Quote(owner);
        if (!group.empty()) text += " und der Gruppe " + Quote(group);
        text += ".";
    }
    return text;
}

std::string UnverifiedServer(const std::string& host, const std::string& sslmode) {
    // The bracket shows what the link has now: "require" gives "sslmode=require statt
    // sslmode=verify-full", an empty mode gives "kein sslmode".
    return "Die Verbindung zum Datenbank-Server " + Quote(host) +
           " wird nicht aufgebaut: Der Server steht auf einem anderen Computer, und die "
           "Verknüpfungsdatei verlangt keine Prüfung seines Zertifikats (" +
           (sslmode.empty() ? std::string("kein sslmode") : "sslmode=" + sslmode) +
           " statt sslmode=verify-full). Ohne diese Prüfung könnte sich ein fremder Computer als "
           "Server ausgeben und Kennwörter und Adressen mitlesen. Bitte lassen Sie die "
           "Verknüpfungsdatei vom Verwalter der Datenbank mit \"quorvane-server verknuepfen\" "
           "neu schreiben.";
}

std::string TableMissing(const std::string& table) {
    return "Die Tabelle " + Quote(table) + " ist nicht vorhanden.";
}

std::string UnknownEngineError(const std::string& foreign) {
    // Detail brings its own leading blank and brackets or nothing at all, so the sentence ends
    // properly in both cases.
    return "Die Datenbank hat den Befehl nicht ausgeführt" + Detail(foreign) + ".";
}

// Line breaks and tabs become blanks, and runs of blanks shrink to one: "a\n\tb" gives " (a b)".
// Input with nothing but blanks and control characters gives an empty string, without brackets.
std::string Detail(const std::string& foreign, std::size_t limit) {
    std::string text;
    for (char c : foreign) {
        // One line: the server's hints come on lines of their own.
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative there
        // and be dropped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return {};
    // The limit counts bytes, not characters, and the ellipsis and brackets come on top of it.
    // With limit 4, "abcüde" would be cut between the two bytes of ü; the loop steps back to 3 and
    // leaves "abc …".
    if (text.size() > limit) {
        std::size_t cut = limit;
        // Never in the middle of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text = text.substr(0, cut) + " …";
    }
    return " (" + text + ")";
}

namespace {

// Read by both functions below, so a prefix cannot differ between writing and reading. No prefix
// is the start of another, so the order of the rows does not matter. A new kind needs a row here
// and a case in CheckText; without the case its names end in nullopt.
constexpr struct {
    CheckKind kind;
    const char* prefix;
} kCheckPrefixes[] = {
    {CheckKind::Length, "len:"}, {CheckKind::NonEmpty, "nonempty:"}, {CheckKind::Range, "range:"}};

}  // namespace

std::string CheckName(CheckKind kind, const std::string& field) {
    for (const auto& p : kCheckPrefixes)
        if (p.kind == kind) return p.prefix + field;
    return field;
}

// For example "len:Ort" gives the text for a too long value in the field "Ort".
std::optional<std::string> CheckText(const std::string& name) {
    for (const auto& p : kCheckPrefixes) {
        const std::string prefix = p.prefix;
        // Searching backwards from position 0 can match only at the very start, so a prefix
        // further inside the name does not count.
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string field = name.substr(prefix.size());
        switch (p.kind) {
            case CheckKind::Length:
                // The name carries no limit, so 0 leaves the number of characters out.
                return TextTooLong(field, 0);
            case CheckKind::NonEmpty:
                return EmptyText(field);
            case CheckKind::Range:
                return OutOfRange(field);
        }
    }
    return std::nullopt;
}

}  // namespace qv
