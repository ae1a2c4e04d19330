// Reading and writing the lines of the text files through real FILE streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TempFile.h"
#include "exchange/TextFormats.h"

namespace qv {
namespace {

using test::File;
using test::TempWith;

// Line ends only: room for lines far longer than an address line.
std::vector<std::string> ReadAll(std::FILE* f) {
    LineReader reader(f, 1 << 20);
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
        {"bytes kept as they are", "\xE4\x80;\"\x01x\r\n", {"\xE4\x80;\"\x01x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f = TempWith(c.bytes);
        EXPECT_EQ(ReadAll(f.get()), c.lines);
    }
}

// A line longer than any address line, or with a NUL byte, is refused with its number, and
// the reader stops there instead of reading the rest of that line.
TEST(LineReader, OverlongLinesAndNulBytesAreRefused) {
    const std::size_t max = MaxImportLineBytes();
    EXPECT_EQ(max, 1076u);  // 19 full fields, quoted, with 18 semicolons
    const std::string full(max, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        int good;  // lines read before the refusal; -1: none refused
        int number;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"longest valid line", "x\r\n" + full + "\r\n", -1, 0, ""},
        {"one byte more", "x\r\n" + full + "a\r\ny\r\n", 1, kErrImportLineTooLong,
         "Zeile 2 der Import-Datei ist länger als 1076 Zeichen"},
        {"endless line", "x\ny\n" + std::string(8 << 20, ';'), 2, kErrImportLineTooLong,
         "Zeile 3 der Import-Datei ist länger"},
        {"NUL in a line", std::string("a\r\nb\0c\r\n", 8), 1, kErrImportNulByte,
         "Zeile 2 der Import-Datei enthält ein Nullzeichen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File f = TempWith(c.bytes);
        LineReader reader(f.get());
        std::string line;
        int read = 0;
        try {
            while (reader.Next(line)) ++read;
            EXPECT_EQ(c.good, -1);
            continue;
        } catch (const ImportLineError& e) {
            EXPECT_EQ(read, c.good);
            EXPECT_EQ(e.number, c.number);
            EXPECT_EQ(e.description.rfind(c.text, 0), 0u) << e.description;
        }
        // Only a block past the limit was read, not the rest of the line.
        EXPECT_LE(std::ftell(f.get()), long(max + 2 * 64 * 1024));
        // Asking again gives the same refusal.
        EXPECT_THROW(reader.Next(line), ImportLineError);
    }
}

TEST(LineReader, ReadErrorIsReported) {
    // A stream opened for writing only cannot be read.
    File f(std::tmpfile());
    ASSERT_NE(f, nullptr);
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
    ASSERT_EQ(lines.size(), 2u);
    const auto first = SplitImportLine(FromCp1252(lines[0]));
    const auto second = SplitImportLine(FromCp1252(lines[1]));
    EXPECT_EQ(first[0], "Muster");
    EXPECT_EQ(first[17], "erste Zeil");  // the line's last character falls out
    EXPECT_EQ(second[0], "zweite Zeile");
    EXPECT_EQ(second[1], "foto.bmp");
}

TEST(LineWriter, FullDiskIsReported) {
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
    EXPECT_THROW(
        {
            writer.Write("x");
            writer.Flush();
        },
        FileError);
}

}  // namespace
}  // namespace qv
