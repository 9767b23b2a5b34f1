// FreeTDS gives each column of a row once, and only in increasing column order (a second
// read answers SQL_NO_DATA, an earlier column fails): the ODBC layer keeps what it read, so
// every reader may read a row's columns in any order, as often and in any kind it likes,
// long texts and binary values included.
#include <gtest/gtest.h>

#include <ostream>

#include "data/odbc/Odbc.h"
#include "tests/support/TdsTestServer.h"
#include "tests/support/TestTenant.h"

namespace qav {
namespace {

// The size is checked before each piece is added, so the text ends on a whole piece, a little past
// 9000 bytes, and no umlaut is cut in half.
const std::string kLongText = [] {
    std::string s;
    for (int i = 0; s.size() < 9000; ++i)
        s += "Zeile " + std::to_string(i) + " äöü;";
    return s;
}();
// 5000 bytes as 10000 hex digits. Byte i is i * 7 modulo 256, high digit first: for i = 37 the
// product is 259, which gives the digits 0 and 3, so byte 03. As 7 is odd, every byte value
// occurs, zero included, so a reader that stops at a zero byte fails the comparison.
const std::string kBinaryHex = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) {
        static const char* digits = "0123456789abcdef";
        s += digits[(i * 7 / 16) % 16];
        s += digits[(i * 7) % 16];
    }
    return s;
}();

// Takes two digits at a time. Writing the bound as i + 1 < size keeps an empty string from
// underflowing and drops an odd last digit; std::stoi throws where a pair does not start with a
// hex digit.
std::string bytesOfHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A long value as a failure shows it.
std::string shortened(const std::string& value)
{
    return std::to_string(value.size()) + " bytes: " + value.substr(0, 40) + "...";
}

// One read of a column: a kind, or the column's NULL test, or its blocks.
struct Read {
    // Counted from 1 in the order of the SELECT list: 1 is kZeile, 6 is bDaten.
    int column;
    enum How { Integer, Real, Text, Null, Blocks } how;
};

struct Case {
    const char* what;
    // Carried out in this order on each row; the order and the repeats are what a case tests.
    std::vector<Read> reads;
};
// Printed by what it reads: gtest would print its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ColumnsReadOnce : public ::testing::TestWithParam<Case> {};

TEST_P(ColumnsReadOnce, EveryReadGivesTheRowsValue)
{
    QAV_NEED_TDS_SERVER();
    test::TempDir dir;
    // Same order as the column list of the rule below. The empty QJsonValue makes cLeer the one
    // NULL column, and the binary value is handed over as hex digits.
    const QJsonArray row{41, 12.5, "B-100", QJsonValue(), QString::fromStdString(kLongText),
                         QString::fromStdString(kBinaryHex)};
    // Declared after the directory and before the connection, so on leaving the test the statement
    // goes first, then the connection, the server and the directory.
    test::TdsTestServer server(
        dir.path(), {"", test::tdsRules({test::tdsResultRule("FROM dbo\\.tZeile",
                                                             {{"kZeile", "int"},
                                                              {"fBetrag", "float"},
                                                              {"cNr", "text"},
                                                              {"cLeer", "text"},
                                                              {"cText", "longtext"},
                                                              {"bDaten", "binary"}},
                                                             QJsonArray{row, row})})});
    ASSERT_TRUE(server.listening());
    odbc::Connection connection;
    odbc::Error error;
    ASSERT_TRUE(connection.connect(server.connectString(), error)) << error.message();
    odbc::Statement st(connection);
    ASSERT_TRUE(st.execDirect("SELECT kZeile, fBetrag, cNr, cLeer, cText, bDaten FROM dbo.tZeile", {}, error))
        << error.message();
    const std::string binary = bytesOfHex(kBinaryHex);
    // The same reads run on both rows, so the second pass begins again at a column that may lie
    // before the last one read.
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(st.fetch(error), 1) << error.message();
        for (const Read& read : GetParam().reads) {
            SCOPED_TRACE(std::string(GetParam().what) + ", row " + std::to_string(r + 1) + ", column "
                         + std::to_string(read.column));
            Value v;
            switch (read.how) {
            case Read::Null: {
                bool null = false;
                ASSERT_TRUE(st.isNull(read.column, null, error)) << error.message();
                EXPECT_EQ(null, read.column == 4);
                // Goes on to the next read: v was not filled, so the value check below must be
                // passed over.
                continue;
            }
            case Read::Blocks: {
                std::string got;
                bool null = false;
                ASSERT_TRUE(st.getBlocks(
                    read.column, 1000,
                    [&](const char* bytes, size_t n) {
                        got.append(bytes, n);
                        return true;
                    },
                    null, error))
                    << error.message();
                // EXPECT_TRUE on a comparison, because EXPECT_EQ would print thousands of bytes on
                // a failure. Any column but 6 is held against the long text, so a Blocks read
                // suits only columns 5 and 6.
                EXPECT_TRUE(got == (read.column == 6 ? binary : kLongText)) << shortened(got);
                continue;
            }
            case Read::Integer: ASSERT_TRUE(st.get(read.column, odbc::ColumnKind::Integer, v, error)); break;
            case Read::Real: ASSERT_TRUE(st.get(read.column, odbc::ColumnKind::Real, v, error)); break;
            case Read::Text:
                // Column 6 is asked for as Binary even in a Text read, as the bytes themselves are
                // expected and not their hex digits.
                ASSERT_TRUE(st.get(read.column, read.column == 6 ? odbc::ColumnKind::Binary : odbc::ColumnKind::Text,
                                   v, error))
                    << error.message();
                break;
            }
            // Chosen by column and not by kind, so the number 41 read as text must still convert
            // back to 41.
            switch (read.column) {
            case 1: EXPECT_EQ(v.toInt(), 41); break;
            case 2: EXPECT_DOUBLE_EQ(v.toReal(), 12.5); break;
            case 3: EXPECT_EQ(v.toText(), "B-100"); break;
            case 4: EXPECT_TRUE(v.isNull()); break;
            case 5: EXPECT_TRUE(v.toText() == kLongText) << shortened(v.toText()); break;
            case 6: EXPECT_TRUE(v.toText() == binary) << shortened(v.toText()); break;
            }
        }
    }
    EXPECT_EQ(st.fetch(error), 0);
}

using R = Read;
// The tests are named by index, case0 to case6, since gtest allows no spaces or commas in a name;
// the description shows up through PrintTo and the trace.
INSTANTIATE_TEST_SUITE_P(
    Readers, ColumnsReadOnce,
    ::testing::Values(
        Case{"the key read twice, as a chunked reader does", {{1, R::Integer}, {1, R::Integer}, {2, R::Real}}},
        Case{"a number read as a number and as text", {{1, R::Integer}, {1, R::Text}, {2, R::Real}, {2, R::Text}}},
        Case{"a later column first", {{3, R::Text}, {1, R::Integer}, {2, R::Real}, {6, R::Text}, {5, R::Text}}},
        Case{"a NULL test before the value", {{4, R::Null}, {4, R::Text}, {3, R::Null}, {3, R::Text}}},
        Case{"a long text and a binary value twice", {{5, R::Text}, {5, R::Text}, {6, R::Text}, {6, R::Text}}},
        Case{"a binary value in blocks after the columns before it", {{1, R::Integer}, {6, R::Blocks}}},
        Case{"a long text read whole, then in blocks", {{5, R::Text}, {5, R::Blocks}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace qav
