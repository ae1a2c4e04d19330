// Helpers of the engine tests: a temporary directory per test and the sqlcipher command-line
// tool for looking at files from outside.
#pragma once

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "storage/Database.h"
#include "storage/file/SqliteEngine.h"

namespace qv::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Dir() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

struct CliResult {
    std::string output;  // stdout and stderr together
    int status = 0;
};

// Runs the sqlcipher tool on a file with the given script on its standard input.
inline CliResult RunCli(const TempDir& dir, const std::string& db, const std::string& script) {
    const std::string scriptFile = dir.File("cli-script.sql");
    {
        std::ofstream out(scriptFile, std::ios::binary);
        out << script;
    }
    const std::string cmd =
        std::string("'") + QV_SQLCIPHER_CLI + "' '" + db + "' < '" + scriptFile + "' 2>&1";
    CliResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return {"popen failed", -1};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    r.status = pclose(p);
    return r;
}

inline std::string FirstBytes(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

// Expects the call to throw an EngineError with this number; returns its description.
template <typename F>
std::string ExpectEngineError(F&& f, int number) {
    try {
        f();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.Number(), number) << e.Description();
        return e.Description();
    }
    ADD_FAILURE() << "no EngineError, expected number " << number;
    return {};
}

}  // namespace qv::test
