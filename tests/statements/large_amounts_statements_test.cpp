// Every statement reads its rows' amounts whole from 10^12 up: an agent, a team leader and a
// sales manager each have four rows, 123.456.789.012.345,67 and 12.345.678.901.231,25
// and the same without their cents negated, whose sum 0,92 every statement prints. Read
// at the ODBC driver's 15 digits they would sum to 1,30.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/statements/FourRowsStatementsTest.h"

using namespace qav;

namespace {

class LargeAmountsStatementsTest : public test::FourRowsStatementsTest {
protected:
    void SetUp() override
    {
        FourRowsStatementsTest::SetUp();
        const std::vector<std::string> amounts = {"123456789012345.67", "-123456789012345", "12345678901231.25",
                                                  "-12345678901231"};
        std::vector<AgentRow> rows;
        for (int i = 0; i < 4; ++i)
            rows.push_back({i + 1, 1, amounts[i]});
        enterRows("Groß", "Betrag", rows, amounts);
    }
};

// The texts of the pages that are exactly `shown`, blanks around it aside.
int shownAs(const std::vector<report::Page>& pages, const std::string& shown)
{
    int n = 0;
    for (auto& page : pages)
        for (auto& text : page.texts()) {
            const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
            if (first != std::string::npos && text.substr(first, last - first + 1) == shown)
                ++n;
        }
    return n;
}

} // namespace

TEST_F(LargeAmountsStatementsTest, EveryStatementSumsTheAmountsWithTheirCents)
{
    checkEveryStatement(true, [](const report::MemoryPages& pages) {
        EXPECT_GT(shownAs(pages.pages, "0,92"), 0);
        EXPECT_EQ(shownAs(pages.pages, "1,30"), 0);
    });
}
