// Files written all or nothing: a failed or killed write leaves the old file, Retry after a
// full disk ends with a complete file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "exchange/AtomicFile.h"
#include "exchange/TextFormats.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qvatomic-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() {
        SetWriteFaultHook({});
        fs::remove_all(path);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
        return names;
    }
    fs::path path;
};

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Line i of 100 characters: five digits and 95 x.
std::string Line(int i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", i);
    return digits + std::string(95, 'x');
}

// Writes n lines, as an export would.
void WriteLines(AtomicFileWriter& writer, int n) {
    LineWriter lines(writer.File());
    for (int i = 0; i < n; ++i) lines.Write(Line(i));
    lines.Flush();
}

TEST(AtomicFile, ReplacesOnlyWhenComplete) {
    Folder dir;
    const std::string target = dir.File("Export.TXT");
    std::ofstream(target) << "alt\r\n";
    ::chmod(target.c_str(), 0640);
    AtomicFileWriter writer(target);
    writer.Start();
    WriteLines(writer, 10);
    EXPECT_EQ(Read(target), "alt\r\n");  // untouched until Commit
    writer.Commit();
    EXPECT_EQ(Read(target).size(), 10u * 102u);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));  // the replaced file's mode stays
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Export.TXT"});
}

// A full disk, then space freed: the failed attempt leaves the old file, the next attempt
// (Retry starts the file over) leaves a complete one, and no temporary file stays.
TEST(AtomicFile, FullDiskThenRetryEndsComplete) {
    Folder dir;
    const std::string target = dir.File("Serien.TXT");
    std::ofstream(target) << "alt\r\n";
    int failures = 0;
    SetWriteFaultHook([&](std::size_t offset, std::size_t) {
        if (offset >= 70000 && failures < 2) {
            ++failures;
            return ENOSPC;
        }
        return 0;
    });
    AtomicFileWriter writer(target);
    for (int attempt = 1;; ++attempt) {
        ASSERT_LE(attempt, 3);
        try {
            writer.Start();
            WriteLines(writer, 2000);
            writer.Commit();
            break;
        } catch (const FileError& e) {
            EXPECT_EQ(e.Number(), ENOSPC);
            EXPECT_EQ(Read(target), "alt\r\n");
        }
    }
    EXPECT_EQ(failures, 2);
    const std::string text = Read(target);
    ASSERT_EQ(text.size(), 2000u * 102u);
    EXPECT_EQ(text.substr(text.size() - 102), Line(1999) + "\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Serien.TXT"});
}

TEST(AtomicFile, AbandonAndKillLeaveTheOldFile) {
    Folder dir;
    const std::string target = dir.File("Adressen.TXT");
    std::ofstream(target) << "alt\r\n";
    {
        AtomicFileWriter writer(target);
        writer.Start();
        WriteLines(writer, 100);
    }  // destroyed without Commit
    EXPECT_EQ(Read(target), "alt\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Adressen.TXT"});

    // A process killed in the middle of its export.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetWriteFaultHook([](std::size_t offset, std::size_t) {
            if (offset > 50000) ::kill(::getpid(), SIGKILL);
            return 0;
        });
        AtomicFileWriter writer(target);
        writer.Start();
        WriteLines(writer, 5000);
        writer.Commit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Read(target), "alt\r\n");
}

}  // namespace
}  // namespace qv
