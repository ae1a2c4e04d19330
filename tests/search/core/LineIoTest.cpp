// Reading and writing the lines of the text files through real FILE streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "search/core/TextFormats.h"

namespace qv {
namespace {

// Feeds exact bytes to LineReader and takes exact bytes back from LineWriter through temporary
// files, so line ends, encoding and error reports are checked on real streams. TempWith rewinds
// what it wrote before a reader sees it, ReadAll drains a stream into lines, and Contents flushes
// and rewinds to show what a writer left. The error tests use streams opened in the wrong mode or
// on a full device and expect a FileError. File owns the stream while readers and writers get the
// raw pointer, so it must outlive them.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File TempWith(const std::string& bytes) {
    File f(std::tmpfile());
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.get()), bytes.size());
    std::rewind(f.get());
    return f;
}

std::vector<std::string> ReadAll(std::FILE* f) {
    LineReader reader(f);
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line)) lines.push_back(line);
    EXPECT_FALSE(reader.Next(line));  // stays at the end
    return lines;
}

std::string Contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string all;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    return all;
}

TEST(LineReader, LineEnds) {
    const std::string big(64 * 1024 - 1, 'x');  // puts the CR last in the first read block
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A CR directly before an LF makes one line end with it; otherwise each ends a line alone. In
    // "a\r\r\nb" the first CR ends "a" and the second pairs with the LF, which leaves one empty
    // line between. The byte case gives its lengths explicitly because a string built from a plain
    // literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"no line end after the last line", "a\r\nb", {"a", "b"}},
        {"empty file", "", {}},
        {"one empty line", "\r\n", {""}},
        {"empty lines between", "a\r\n\r\n\nb", {"a", "", "", "b"}},
        {"LF CR is two line ends", "\n\r", {"", ""}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"CR LF split across reads", big + "\r\ny", {big, "y"}},
        {"CR alone at the end of a read", big + "\rz\n", {big, "z"}},
        {"a line longer than a read", big + big + "\r\n", {big + big}},
        {"bytes kept as they are",
         std::string("\xE4\x80;\"\0x\r\n", 7),
         {std::string("\xE4\x80;\"\0x", 6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f = TempWith(c.bytes);
        EXPECT_EQ(ReadAll(f.get()), c.lines);
    }
}

TEST(LineReader, ReadErrorIsReported) {
    // A stream opened for writing only cannot be read.
    File f(std::tmpfile());
    ASSERT_NE(f, nullptr);
    // Opening the /proc path gives a second stream on the same temporary file with a mode of its
    // own, so the read fails with EBADF although the file itself is fine.
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(f.get()));
    File writeOnly(std::fopen(path.c_str(), "w"));
    ASSERT_NE(writeOnly, nullptr);
    LineReader reader(writeOnly.get());
    std::string line;
    try {
        reader.Next(line);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Number(), EBADF);
        EXPECT_FALSE(e.Description().empty());
    }
}

TEST(LineWriter, WritesCp1252WithCrLf) {
    File f(std::tmpfile());
    ASSERT_NE(f, nullptr);
    LineWriter writer(f.get());
    writer.Write("\"Größe\";\"€\"");
    writer.Write("");
    writer.Write("中");
    writer.Flush();
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it. The empty line leaves just CR LF, and the character
    // outside the code page becomes "?".
    EXPECT_EQ(Contents(f.get()), std::string("\"Gr\xF6\xDF"
                                             "e\";\"\x80\"\r\n\r\n?\r\n"));
}

TEST(LineWriter, ExportedHinweisWithLineBreakReadsAsTwoLines) {
    AddressRow row(20);
    row[2] = "Muster";
    row[3] = 0;
    row[18] = "erste Zeile\r\nzweite Zeile";
    row[19] = "foto.bmp";
    File f(std::tmpfile());
    ASSERT_NE(f, nullptr);
    LineWriter writer(f.get());
    writer.Write(BookExportLine(row));
    writer.Flush();
    std::rewind(f.get());
    const std::vector<std::string> lines = ReadAll(f.get());
    // The break inside the text goes out unchanged and looks like the end that Write adds, so one
    // record reads as two lines. The second line starts with the rest of the text, which puts the
    // photo name at index 1.
    ASSERT_EQ(lines.size(), 2u);
    const auto first = SplitImportLine(FromCp1252(lines[0]));
    const auto second = SplitImportLine(FromCp1252(lines[1]));
    EXPECT_EQ(first[0], "Muster");
    EXPECT_EQ(first[17], "erste Zeil");  // the line's last character falls out
    EXPECT_EQ(second[0], "zweite Zeile");
    EXPECT_EQ(second[1], "foto.bmp");
}

TEST(LineWriter, FullDiskIsReported) {
    // The device opens normally and refuses the data with ENOSPC, so the error appears only once
    // buffered bytes are really written.
    File f(std::fopen("/dev/full", "w"));
    if (!f) GTEST_SKIP() << "no /dev/full";
    LineWriter writer(f.get());
    try {
        // The stream's buffer may take the first lines; the flush must not.
        for (int i = 0; i < 1000; ++i) writer.Write(std::string(100, 'x'));
        writer.Flush();
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Number(), ENOSPC);
        EXPECT_EQ(e.Description(), "Auf dem Datenträger ist kein Platz mehr frei.");
    }
}

TEST(LineWriter, WriteToReadOnlyStreamIsReported) {
    File f(std::tmpfile());
    ASSERT_NE(f, nullptr);
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(f.get()));
    File readOnly(std::fopen(path.c_str(), "r"));
    ASSERT_NE(readOnly, nullptr);
    LineWriter writer(readOnly.get());
    // Both calls stand inside the expectation because buffering may put off the error from the
    // write to the flush.
    EXPECT_THROW(
        {
            writer.Write("x");
            writer.Flush();
        },
        FileError);
}

}  // namespace
}  // namespace qv
