// The benchmark's cases. To add one, write a function that measures our side (and, where a
// fair comparison exists, the same work done by the sqlcipher tool) and add it to Cases().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::bench {

// What a case works on: a generated book of n addresses.
struct Book {
    std::string path;
    std::string password;
    std::int64_t n = 0;
    std::string scratchDir;  // a directory the case may write into
};

struct CaseResult {
    double ours = 0;               // seconds
    std::optional<double> anchor;  // seconds, when the case has one
};

struct BenchCase {
    const char* name;
    // Measures our side; runs in a fresh process of its own, so that peak memory is the case's.
    std::function<double(const Book&)> ours;
    // Measures the anchor (usually the sqlcipher tool as a child process); empty: none.
    std::function<double(const Book&)> anchor;
    // Run after each anchor: throws when the anchor's output differs from ours (files that
    // must be byte for byte the same). Empty: nothing to compare.
    std::function<void(const Book&)> check;
};

const std::vector<BenchCase>& Cases();
// search, export, import, mailmerge (SearchCases.cpp).
std::vector<BenchCase> SearchCases();
// vcard-export, vcard-import (ExchangeCases.cpp).
std::vector<BenchCase> ExchangeCases();
// server-open ... server-mailmerge on a server book (ServerCases.cpp); not run unless named.
std::vector<BenchCase> ServerCases();
// server-load, server-upload (ServerLoadCases.cpp); not run unless named.
std::vector<BenchCase> ServerLoadCases();
// One of server-load's users: "--load-client LINKFILE INDEX SECONDS SCRATCHDIR".
int RunLoadClient(int argc, char** argv);

// Seconds of wall-clock time the sqlcipher tool needs for the script on the book, from
// starting its process to its end. The script runs after `.load` of our extension (collation
// and pattern function) and the key pragmas, like every open of ours. Throws when the tool
// reports an error.
double TimeCli(const Book& book, const std::string& script);

double Now();

// Runs the case's own side once in a fresh process of this program; false when it failed.
bool MeasureInChild(const std::string& name, const Book& book, double& seconds, long& peakKb);

}  // namespace qv::bench
