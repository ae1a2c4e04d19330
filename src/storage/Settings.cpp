/*
 * Reads the two database passwords from an ini file into settings that start out with defaults.
 * LoadProgramSettings only forms the path; LoadProgramSettingsFile walks the lines, remembers the
 * current section and takes keys from [Datenbank] alone. A file that cannot be opened leaves the
 * defaults without an error.
 */
#include "storage/Settings.h"

#include <filesystem>
#include <fstream>

namespace qv {

namespace {

std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

ProgramSettings LoadProgramSettings(const std::string& programDir) {
    return LoadProgramSettingsFile((std::filesystem::path(programDir) / "Quorvane.ini").string());
}

ProgramSettings LoadProgramSettingsFile(const std::string& iniFile) {
    ProgramSettings settings;
    if (iniFile.empty()) return settings;
    std::ifstream in(std::filesystem::path(iniFile), std::ios::binary);
    if (!in) return settings;
    std::string line, section;
    bool first = true;
    while (std::getline(in, line)) {
        // Left in place, the BOM would hide a '[' at the start of the first line, and the section
        // with it.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 BOM
        first = false;
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            // Without a ']' the rest of the line is the name. In "[Datenbank]" it stands at 10, so
            // 9 characters are taken.
            section = Lower(
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        // Only the first '=' splits, so a value may contain more of them.
        auto eq = line.find('=');
        if (eq == std::string::npos || section != "datenbank") continue;
        std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        // Quotes come off after trimming, so they preserve blanks at the edges of a value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // An empty value would leave the files unencrypted: it keeps the default instead.
        if (value.empty()) continue;
        if (key == "bookdbpassword") settings.BookDbPassword = value;
        if (key == "systemdbpassword") settings.SystemDbPassword = value;
    }
    return settings;
}

}  // namespace qv
