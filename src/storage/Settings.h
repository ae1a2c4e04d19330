// Program settings: the database passwords of the book files and of SYSTEM.ADM.
#pragma once

#include <string>

namespace qv {

struct ProgramSettings {
    std::string BookDbPassword = "t3u8k2o7v4b";
    std::string SystemDbPassword = "p7r2y9f4c3";
};

// Reads the optional Quorvane.ini in the program directory ([Datenbank] BookDbPassword=...,
// SystemDbPassword=...); missing file or keys keep the defaults. Never written by the program.
ProgramSettings LoadProgramSettings(const std::string& programDir);
// The same from a named file; an empty name or a missing file keeps the defaults.
ProgramSettings LoadProgramSettingsFile(const std::string& iniFile);

}  // namespace qv
