// The import's source reader: separators, quotes, ends of record, byte positions, code
// pages; and the reading of numbers as people write them.
#include <gtest/gtest.h>

#include <fstream>

#include "import/SourceReader.h"
#include "tests/import/TextBytes.h"
#include "tests/support/TestTenant.h"

using namespace qav::import;
using qav::import::test::utf16;

namespace {

// One file and what must come of it. The name becomes part of the test's name, so it has to be
// unique and may hold letters, digits and underscores, as gtest demands.
struct SplitCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    std::vector<std::vector<std::string>> records;
};
// Named in the test's output (gtest would print its bytes, padding included).
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SourceReaderSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SourceReaderSplit, ReadsEveryRecordIntoItsFields)
{
    qav::test::TempDir dir;
    std::string path = dir.file("source.csv");
    // Binary mode keeps the platform from rewriting line ends, which are the very thing tested.
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reader opens it.
    std::ofstream(path, std::ios::binary) << GetParam().bytes;
    SourceReader reader;
    for (const auto& o : GetParam().options)
        ASSERT_TRUE(reader.sendOption(o)) << o;
    ASSERT_TRUE(reader.open(path));
    std::vector<std::vector<std::string>> got;
    // A record with a fault still counts as read: in the stray quote case next() goes on to B and
    // C. An empty file ends the loop at once.
    while (reader.next())
        got.push_back(reader.fields());
    EXPECT_EQ(got, GetParam().records);
}

// A separator is given by its character code: 59 is the semicolon, 44 the comma, 9 the tab.
// ENDOFRECORD gives the number of characters first, then their codes, so "2,13,10" is CR LF.
// Literals such as "\xDF" "e" are split because a hex escape takes every hex digit that follows;
// joined, the e would belong to the escape.
INSTANTIATE_TEST_SUITE_P(
    Files, SourceReaderSplit,
    ::testing::Values(
        SplitCase{"semicolon_crlf", "A1;12,5\r\nB2;3\r\n", {"FIELDDELIMITER=1,59"}, {{"A1", "12,5"}, {"B2", "3"}}},
        SplitCase{"comma_lf", "A1,x\nB2,y", {"COMMA=44"}, {{"A1", "x"}, {"B2", "y"}}},
        SplitCase{"tab", "A1\tx y\t\n", {"COMMA=9"}, {{"A1", "x y", ""}}},
        SplitCase{"quoted_separator_and_quotes",
                  "\"Muster; GmbH\";\"sagt \"\"hallo\"\"\";3\r\n",
                  {"COMMA=59"},
                  {{"Muster; GmbH", "sagt \"hallo\"", "3"}}},
        SplitCase{"quotes_off_keeps_them", "\"A\";B\n", {"COMMA=59", "ALWAYSQUOTE=OFF"}, {{"\"A\"", "B"}}},
        SplitCase{"carriage_return_records", "A;1\rB;2\r", {"COMMA=59", "ENDOFRECORD= 1,13"}, {{"A", "1"}, {"B", "2"}}},
        // Beside the chosen end of record a line end outside quotes is no data.
        SplitCase{"crlf_option_drops_a_lone_lf_inside", "A\nx;1\r\nB;2\r\n", {"COMMA=59", "ENDOFRECORD= 2,13,10"},
                  {{"Ax", "1"}, {"B", "2"}}},
        SplitCase{"lf_option_drops_the_cr_before_it", "M\xC3\xBCller & S\xC3\xB6hne;x\r\nB;y\r\n",
                  {"COMMA=59", "ENDOFRECORD= 1,10"}, {{"Müller & Söhne", "x"}, {"B", "y"}}},
        SplitCase{"cr_option_drops_the_lf_behind_it", "A;1\r\nB;2\r\n", {"COMMA=59", "ENDOFRECORD= 1,13"},
                  {{"A", "1"}, {"B", "2"}}},
        // Without an end of record: CR LF, LF and CR alone, mixed.
        SplitCase{"cr_alone", "A;1\rB;2\r", {"COMMA=59"}, {{"A", "1"}, {"B", "2"}}},
        SplitCase{"mixed_line_ends", "A;1\r\nB;2\nC;3\rD;4", {"COMMA=59"}, {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
        SplitCase{"blank_lines_are_no_records", "A;1\r\n\r\n\nB;2\r\r\n", {"COMMA=59"}, {{"A", "1"}, {"B", "2"}}},
        SplitCase{"quoted_field_across_line_ends", "\"Q\r\n2\";2\r\nB;3\r\n", {"COMMA=59"}, {{"Q\r\n2", "2"}, {"B", "3"}}},
        SplitCase{"quoted_field_across_line_ends_with_crlf_option", "\"Q\n2\";2\r\nB;3\r\n",
                  {"COMMA=59", "ENDOFRECORD= 2,13,10"}, {{"Q\n2", "2"}, {"B", "3"}}},
        // A quote that never closes is refused with its own line; the lines after it stay.
        SplitCase{"stray_quote_keeps_the_lines_after_it", "\"offen;1\r\nB;2\r\nC;3\r\n", {"COMMA=59"},
                  {{"offen;1"}, {"B", "2"}, {"C", "3"}}},
        SplitCase{"utf8_byte_order_mark", "\xEF\xBB\xBF" "Artikelnummer;X\r\n", {"COMMA=59"}, {{"Artikelnummer", "X"}}},
        SplitCase{"utf16le_with_mark", utf16("Müller;€\r\nB;2\r\n", true), {"COMMA=59"}, {{"Müller", "€"}, {"B", "2"}}},
        SplitCase{"utf16be_with_mark", utf16("Müller;€\r\nB;2\r\n", false), {"COMMA=59"}, {{"Müller", "€"}, {"B", "2"}}},
        SplitCase{"utf16le_without_mark", utf16("A;B\r\nStraße;1\r\n", true, false), {"COMMA=59"},
                  {{"A", "B"}, {"Straße", "1"}}},
        SplitCase{"one_windows_line_among_utf8", "M\xC3\xBCller;1\nStra\xDF" "e;2\nPreis\xE2\x82\xAC" "5;3\n",
                  {"COMMA=59"}, {{"Müller", "1"}, {"Straße", "2"}, {"Preis€5", "3"}}},
        SplitCase{"empty_file", "", {"COMMA=59"}, {}},
        SplitCase{"umlauts_in_utf8", "Müller;Straße\n", {"COMMA=59"}, {{"Müller", "Straße"}}},
        SplitCase{"umlauts_in_windows_code_page", "M\xFCller;Stra\xDF" "e\n", {"COMMA=59"}, {{"Müller", "Straße"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions are byte offsets from the start of the file. The three records take 8, 5 and 7 bytes,
// line ends included, so they start at 0, 8 and 13 and the file has 20 bytes.
TEST(SourceReader, ReadsByBytePositionAndReportsLengthsAndSize)
{
    qav::test::TempDir dir;
    std::string path = dir.file("p.csv");
    std::ofstream(path, std::ios::binary) << "Kopf;X\r\nA;1\r\nBB;22\r\n";
    SourceReader reader;
    reader.sendOption("COMMA=59");
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.fileSize(), 20);
    ASSERT_TRUE(reader.readAt(0));
    EXPECT_EQ(reader.length(), 8);
    // Position plus length is the start of the following record: 0 + 8 = 8, where "A;1" stands.
    // This works because length() counts the line end too.
    ASSERT_TRUE(reader.readAt(reader.position() + reader.length()));
    EXPECT_EQ(reader.field(1), "A");
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.field(2), "22");
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.readAt(20));
}

TEST(SourceReader, OemOptionReadsTheDosCodePageAndMissingFileIsReported)
{
    qav::test::TempDir dir;
    std::string path = dir.file("oem.csv");
    // In the DOS code page 0x81 is ü and 0x84 is ä; the Windows code page has other characters for
    // these bytes.
    std::ofstream(path, std::ios::binary) << "M\x81ller;\x84\n";
    SourceReader reader;
    reader.sendOption("COMMA=59");
    reader.setOemToAnsi(true);
    ASSERT_TRUE(reader.open(path));
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.field(1), "Müller");
    EXPECT_EQ(reader.field(2), "ä");

    SourceReader missing;
    EXPECT_FALSE(missing.open(dir.file("fehlt.csv")));
    EXPECT_TRUE(missing.missing());
    EXPECT_FALSE(missing.error().empty());
}

TEST(SourceReader, RecordsAcrossReadBlocksAndOverlongRecords)
{
    // The file is read through a window of a few blocks: an end of record split over two
    // reads, a record far longer than any block, and reading back from a byte position
    // all give the records as they stand in the file.
    qav::test::TempDir dir;
    struct Case {
        const char* eor; // empty: the default (LF, with or without CR)
        std::string crlf;
    };
    // Each case writes the same file name anew. With CR LF the first CR is byte 262143 and its LF
    // byte 262144, so a read ending at the mark sees half an end of record. With LF alone the end
    // is the last byte before the mark and the next record starts right on it.
    for (const Case& c : {Case{"ENDOFRECORD= 2,13,10", "\r\n"}, Case{"", "\r\n"}, Case{"ENDOFRECORD= 1,10", "\n"}}) {
        SCOPED_TRACE(c.eor);
        std::string path = dir.file("blocks.csv");
        std::string bytes;
        // The first end of record straddles the 256 KiB mark, the other marks fall anywhere.
        bytes += std::string(262144 - 1, 'x') + c.crlf;
        std::vector<std::pair<int64_t, std::string>> expected;
        // The filler runs from 0 to 36 bytes and starts over, so the record boundaries shift
        // against the read blocks. The start is noted before the record is appended.
        for (int i = 0; bytes.size() < 700000; ++i) {
            expected.emplace_back(int64_t(bytes.size()), "R" + std::to_string(i));
            bytes += "R" + std::to_string(i) + ";" + std::string(size_t(i % 37), 'y') + c.crlf;
        }
        const int64_t longAt = int64_t(bytes.size());
        // 1.5 MiB without a separator is above the reader's limit of 1 MB for a record. The short
        // last record has no end of record, so the end of the file must close it.
        bytes += std::string(1536 * 1024, 'L') + c.crlf + "Z;9";
        std::ofstream(path, std::ios::binary) << bytes;

        SourceReader reader;
        reader.sendOption("COMMA=59");
        if (*c.eor) {
            ASSERT_TRUE(reader.sendOption(c.eor));
        }
        ASSERT_TRUE(reader.open(path));
        ASSERT_TRUE(reader.next());
        // The field is cut to kMaxFieldBytes, while length() below still gives the whole record
        // with its line end: 262145 bytes for CR LF, 262144 for LF.
        EXPECT_EQ(reader.field(1), std::string(kMaxFieldBytes, 'x'));
        EXPECT_EQ(reader.length(), int64_t(262143 + c.crlf.size()));
        for (const auto& [position, first] : expected) {
            ASSERT_TRUE(reader.next());
            ASSERT_EQ(reader.position(), position);
            ASSERT_EQ(reader.field(1), first);
            ASSERT_TRUE(reader.problem().empty());
        }
        ASSERT_TRUE(reader.next());
        EXPECT_EQ(reader.position(), longAt);
        EXPECT_EQ(reader.problem(), "Datensatz länger als 1 MB");
        ASSERT_TRUE(reader.next());
        EXPECT_EQ(reader.fields(), (std::vector<std::string>{"Z", "9"}));
        EXPECT_FALSE(reader.next());
        EXPECT_FALSE(reader.failed());
        // Back to a record read long ago, then on from there.
        ASSERT_TRUE(reader.readAt(expected[5].first));
        // Index 5 holds "R5", since the entries were added in the order of i.
        EXPECT_EQ(reader.field(1), "R5");
        ASSERT_TRUE(reader.next());
        EXPECT_EQ(reader.field(1), "R6");
    }
}

TEST(SourceReader, RecordsThatCannotBeReadAsFieldsNameTheirFault)
{
    struct Case {
        std::string record;
        std::vector<std::string> fields;
        std::string problem;
    };
    // A quote opens a quoted field at the field's start; in ROHR-1/2" it is plain data. A blank
    // after the closing quote is dropped, other text there is a fault. The NUL case passes its
    // length of 7, as a string built from the bare literal would end at the NUL.
    const Case cases[] = {
        {"ROHR-1/2\";12,5", {"ROHR-1/2\"", "12,5"}, ""},
        {"A;\"x;y\";\"\"", {"A", "x;y", ""}, ""},
        {"A;\"B\" ;C", {"A", "B", "C"}, ""},
        {"\"offen;1", {"offen;1"}, "Anführungszeichen in Feld 1 nicht geschlossen"},
        {"A;\"zu\"x;1", {"A", "zu", "1"}, "Text nach dem schließenden Anführungszeichen in Feld 2"},
        {std::string("A;N\0L;1", 7), {"A", std::string("N\0L", 3), "1"}, "NUL-Zeichen in Feld 2"},
    };
    qav::test::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.file("p.csv");
        std::ofstream(path, std::ios::binary) << c.record << "\n";
        SourceReader reader;
        reader.sendOption("COMMA=59");
        ASSERT_TRUE(reader.open(path));
        ASSERT_TRUE(reader.next());
        EXPECT_EQ(reader.fields(), c.fields) << c.record;
        EXPECT_EQ(reader.problem(), c.problem) << c.record;
    }
}

// Records name the line of the file they begin on, counting the line ends inside quotes
// and the blank lines; the file's line ends are counted outside quotes.
TEST(SourceReader, LineNumbersAndTheLineEndsOfTheFile)
{
    qav::test::TempDir dir;
    std::string path = dir.file("n.csv");
    std::ofstream(path, std::ios::binary) << "A;1\r\n\"x\r\ny\";2\r\n\r\nB;3\rC;4\n";
    SourceReader reader;
    reader.sendOption("COMMA=59");
    ASSERT_TRUE(reader.open(path));
    std::vector<int64_t> lines;
    while (reader.next())
        lines.push_back(reader.lineNumber());
    EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 5, 6}));
    SourceReader::LineEnds ends = reader.lineEnds();
    EXPECT_EQ(ends.crlf, 3);
    EXPECT_EQ(ends.cr, 1);
    EXPECT_EQ(ends.lf, 1);
}

TEST(SourceReader, KeepsAtMost119Fields)
{
    qav::test::TempDir dir;
    std::string path = dir.file("wide.csv");
    std::string line;
    // The line gets 130 numbers, each with a semicolon behind it. Fields from 120 on are dropped,
    // and asking for number 120 gives an empty string.
    for (int i = 1; i <= 130; ++i)
        line += std::to_string(i) + ";";
    std::ofstream(path, std::ios::binary) << line << "\n";
    SourceReader reader;
    reader.sendOption("COMMA=59");
    ASSERT_TRUE(reader.open(path));
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.fields().size(), 119u);
    EXPECT_EQ(reader.field(119), "119");
    EXPECT_EQ(reader.field(120), "");
}

TEST(ParseNumber, ReadsDecimalCommaAndPointAsWritten)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // A lone comma or point is the decimal sign; a repeated one separates thousands. With both,
    // the last is the decimal sign: 1.234,5 and 1,234.5 are both 1234.5. A percent sign does not
    // scale the number, so 10% is 10 and not 0.1, and empty text counts as 0.
    const Case cases[] = {
        {"12,5", true, 12.5},    {"12.5", true, 12.5},      {"1.234,5", true, 1234.5}, {"1,234.5", true, 1234.5},
        {"2.5", true, 2.5},      {" 7 ", true, 7},          {"", true, 0},             {"-0,25", true, -0.25},
        {"10%", true, 10},       {"1.234.567", true, 1234567}, {"abc", false, 0},      {"12,5x", false, 0},
        {"1,2,3.4,5", false, 0}, {"nan", false, 0},         {"1e5", false, 0},
        // Thousands separators only between groups of three digits.
        {"1,2,3", false, 0},     {"1..2", false, 0},        {"12,34,5", false, 0},     {"1234.567.890", false, 0},
        {"1.2.3", false, 0},     {"--5", false, 0},         {",5", true, 0.5},          {"-1.234.567", true, -1234567},
        {"12.345.678,9", true, 12345678.9},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(parseNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(numberText(12.5), "12.5");
    EXPECT_EQ(numberText(3), "3");
}

} // namespace
