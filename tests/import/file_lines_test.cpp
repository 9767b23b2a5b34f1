// The viewer's lines of a file, read by the page: line ends, code pages, long lines, and
// a large file found and read with the same small memory.
#include <gtest/gtest.h>

#include <fstream>

#include "import/FileLines.h"
#include "tests/import/TextBytes.h"
#include "tests/support/TestTenant.h"

using namespace qav::import;
using qav::import::test::utf16;

namespace {

std::vector<std::string> allLines(FileLines& lines)
{
    std::vector<std::string> out;
    for (int64_t n = 0; !lines.line(n).empty() || n < lines.known(); ++n)
        out.push_back(lines.line(n));
    return out;
}

TEST(FileLines, LineEndsCodePagesAndLongLines)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Whatever the code page of the bytes, the lines come out as UTF-8. Of the 300 characters the
    // last 45 are dropped and do not form a line of their own, so Y comes next.
    const Case cases[] = {
        {"lf", "A;1\nB;2\n", {"A;1", "B;2"}},
        {"crlf_without_last_end", "A;1\r\nB;2", {"A;1", "B;2"}},
        {"empty_lines", "\n\nC\n", {"", "", "C"}},
        {"empty_file", "", {}},
        {"windows_1252", "M\xFCller \x80 \x84x\x93\n", {"Müller € „x“"}},
        {"utf8", "Müller €\n", {"Müller €"}},
        {"long_line_cut", std::string(300, 'x') + "\nY\n", {std::string(255, 'x'), "Y"}},
        {"cr_alone_and_mixed", "A;1\rB;2\r\nC;3\nD", {"A;1", "B;2", "C;3", "D"}},
        {"utf8_byte_order_mark", "\xEF\xBB\xBFKopf\nX\n", {"Kopf", "X"}},
        {"utf16le", utf16("Müller;€\r\nB;2\r\n", true), {"Müller;€", "B;2"}},
        {"utf16be", utf16("Müller;€\r\nB;2\r\n", false), {"Müller;€", "B;2"}},
    };
    qav::test::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.file(std::string(c.name) + ".txt");
        std::ofstream(path, std::ios::binary) << c.bytes;
        FileLines lines;
        ASSERT_TRUE(lines.open(path)) << c.name;
        EXPECT_EQ(allLines(lines), c.lines) << c.name;
        EXPECT_TRUE(lines.complete()) << c.name;
    }
    FileLines missing;
    EXPECT_FALSE(missing.open(dir.file("fehlt.txt")));
    EXPECT_FALSE(missing.error().empty());
    FileLines folder;
    EXPECT_FALSE(folder.open(dir.path()));
}

TEST(FileLines, ALargeFileIsReadByThePageInLittleMemory)
{
    qav::test::TempDir dir;
    std::string path = dir.file("gross.csv");
    const int total = 1000000; // 50 MB
    {
        std::ofstream out(path, std::ios::binary);
        // A line takes 13 + 1 + 6 + 1 + 30 + 2 = 53 bytes and fits.
        char line[64];
        for (int i = 0; i < total; ++i) {
            std::snprintf(line, sizeof line, "Zeile %07d;M\xFCller;%030d\r\n", i, i);
            out << line;
        }
    }
    FileLines lines;
    ASSERT_TRUE(lines.open(path));
    EXPECT_EQ(lines.discover(2000), 2000);
    EXPECT_EQ(lines.known(), 2000);
    EXPECT_FALSE(lines.complete());
    // 22 bytes, not characters: the umlaut takes two in UTF-8, so 14 + 7 + 1.
    EXPECT_EQ(lines.line(1999).substr(0, 22), "Zeile 0001999;Müller;");
    // Asking for a line further on finds the lines up to it.
    EXPECT_EQ(lines.line(654321).substr(0, 13), "Zeile 0654321");
    EXPECT_EQ(lines.line(total - 1).substr(0, 13), "Zeile 0999999");
    // Going back must work too, after the last line has been read.
    EXPECT_EQ(lines.line(0).substr(0, 13), "Zeile 0000000");
    EXPECT_TRUE(lines.line(total).empty());
    EXPECT_EQ(lines.known(), total);
    EXPECT_TRUE(lines.complete());
    // 1 MiB for a million lines is about one byte a line, which leaves no room for their texts or
    // for an offset of each.
    EXPECT_LT(lines.heldBytes(), size_t(1) << 20);
}

} // namespace
