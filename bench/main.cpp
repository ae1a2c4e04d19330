// quorvane_bench: generates books of N German addresses and measures the cases of
// BenchCases.cpp, each beside the sqlcipher tool where that is a fair anchor. One line per
// case and size on standard output:
//   <case> n=<N> ours=<s> anchor=<s or -> ratio=<ours/anchor or -> [spread=<min>-<max>]
//   peak_kb=<kB>
// Each measurement of ours runs in a fresh process of this program (peak_kb is the largest
// peak resident size of those processes); each side runs --repeat times (at least three) and
// its median is reported. --keep PATH keeps the largest book at PATH and, when PATH already
// holds a book of that size, runs on it instead of writing a new one.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "AddressGenerator.h"
#include "BenchCases.h"
#include "storage/Database.h"
#include "storage/Settings.h"

extern char** environ;

namespace {

using namespace qv::bench;
namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) parts.push_back(item);
    return parts;
}

const BenchCase* FindCase(const std::string& name) {
    for (const auto& c : Cases())
        if (name == c.name) return &c;
    return nullptr;
}

// The process's own peak resident size. getrusage's ru_maxrss is no use here: a child made by
// posix_spawn inherits the parent's peak across exec.
long PeakKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// Child side: measures ours once and reports "<seconds> <peak kB>".
int RunChild(const std::string& name, const Book& book) {
    const BenchCase* c = FindCase(name);
    if (c == nullptr) return 2;
    try {
        const double seconds = c->ours(book);
        std::printf("%.9f %ld\n", seconds, PeakKb());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        return 1;
    }
}

void Usage() {
    std::cerr << "usage: quorvane_bench [--sizes 1000,100000,1000000] [--cases open,step,count]\n"
                 "                      [--keep PATH] [--repeat R]\n";
}

}  // namespace

namespace qv::bench {

// Parent side: runs one measurement of ours in a fresh process.
bool MeasureInChild(const std::string& name, const Book& book, double& seconds, long& peakKb) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = {"/proc/self/exe", "--child",     name,
                                     book.path,        book.password, std::to_string(book.n),
                                     book.scratchDir};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(out.c_str(), "%lf %ld", &seconds, &peakKb) == 2;
}

}  // namespace qv::bench

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The number of addresses of a kept book, or -1 when it cannot be read.
std::int64_t KeptBookSize(const std::string& path, const std::string& password) {
    try {
        auto db = qv::Database::OpenDatabase(path, password);
        return db->QueryInt("SELECT count(*) FROM Daten");
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--load-client") == 0)
        return qv::bench::RunLoadClient(argc, argv);
    if (argc == 7 && std::strcmp(argv[1], "--child") == 0) {
        Book book{argv[3], argv[4], std::stoll(argv[5]), argv[6]};
        return RunChild(argv[2], book);
    }
    std::vector<std::int64_t> sizes = {1000, 100000, 1000000};
    std::vector<std::string> caseNames;
    // The server cases need a server (scripts/bench starts one when they are named).
    for (const auto& c : Cases())
        if (std::string(c.name).rfind("server-", 0) != 0) caseNames.push_back(c.name);
    std::string keep;
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--sizes") {
            sizes.clear();
            for (const auto& s : Split(v)) sizes.push_back(std::stoll(s));
        } else if (a == "--cases") {
            caseNames = Split(v);
        } else if (a == "--keep") {
            keep = v;
        } else if (a == "--repeat") {
            repeat = std::max(3, std::stoi(v));
        } else {
            Usage();
            return 2;
        }
    }
    for (const auto& name : caseNames) {
        if (FindCase(name) == nullptr) {
            std::cerr << "unknown case: " << name << "\n";
            return 2;
        }
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    std::string tmp = (fs::temp_directory_path() / "quorvane-bench-XXXXXX").string();
    if (mkdtemp(tmp.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string password = qv::ProgramSettings{}.BookDbPassword;
    int failures = 0;
    std::string largest;
    for (std::int64_t n : sizes) {
        Book book{tmp + "/book-" + std::to_string(n) + ".mdb", password, n, tmp};
        if (!keep.empty() && n == sizes.back() && fs::exists(keep) &&
            KeptBookSize(keep, password) == n) {
            book.path = keep;
            std::cerr << "using the kept book of " << n << " addresses at " << keep << "\n";
        } else {
            std::cerr << "writing a book of " << n << " addresses ..." << std::flush;
            const double start = Now();
            WriteBook(book.path, password, n);
            std::cerr << " " << Now() - start << " s, " << fs::file_size(book.path) / 1024
                      << " kB\n";
            largest = book.path;
        }
        for (const auto& name : caseNames) {
            const BenchCase* c = FindCase(name);
            std::vector<double> oursRuns, anchorRuns;
            long peak = 0;
            bool ok = true;
            for (int r = 0; r < repeat && ok; ++r) {
                double s = 0;
                long kb = 0;
                ok = MeasureInChild(name, book, s, kb);
                oursRuns.push_back(s);
                peak = std::max(peak, kb);
                if (ok && c->anchor) {
                    try {
                        anchorRuns.push_back(c->anchor(book));
                        if (c->check) c->check(book);
                    } catch (const std::exception& e) {
                        std::cerr << name << " anchor: " << e.what() << "\n";
                        ok = false;
                    }
                }
            }
            if (!ok) {
                std::cerr << name << " n=" << n << " failed\n";
                ++failures;
                continue;
            }
            const double ours = Median(oursRuns);
            const double anchor = c->anchor ? Median(anchorRuns) : 0;
            char line[256];
            if (c->anchor) {
                // The spread of the runs' own ratios shows how far one run can be trusted.
                double low = 0, high = 0;
                for (std::size_t r = 0; r < oursRuns.size() && r < anchorRuns.size(); ++r) {
                    const double ratio = oursRuns[r] / anchorRuns[r];
                    low = r == 0 ? ratio : std::min(low, ratio);
                    high = r == 0 ? ratio : std::max(high, ratio);
                }
                std::snprintf(line, sizeof line,
                              "%s n=%lld ours=%.9f anchor=%.9f ratio=%.3f spread=%.3f-%.3f "
                              "peak_kb=%ld",
                              name.c_str(), static_cast<long long>(n), ours, anchor, ours / anchor,
                              low, high, peak);
            } else {
                std::snprintf(line, sizeof line, "%s n=%lld ours=%.9f anchor=- ratio=- peak_kb=%ld",
                              name.c_str(), static_cast<long long>(n), ours, peak);
            }
            std::cout << line << std::endl;
        }
    }
    if (!keep.empty() && !largest.empty()) {
        std::error_code ec;
        fs::rename(largest, keep, ec);
        if (ec) fs::copy_file(largest, keep, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::cerr << "cannot keep the book at " << keep << ": " << ec.message() << "\n";
            ++failures;
        } else {
            std::cerr << "book of " << sizes.back() << " addresses kept at " << keep << "\n";
        }
    }
    std::error_code ec;
    fs::remove_all(tmp, ec);
    return failures == 0 ? 0 : 1;
}
