// Every reader and writer of numbers in the program and the archive library gives the
// same value and the same text under the C locale and under a German one, whose decimal
// separator is a comma (the process locale a QApplication takes from LANG=de_DE.UTF-8;
// the C++ global locale too, as a library may set it).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>

#include "archive/ArchiveStore.h"
#include "calc/CommissionRules.h"
#include "data/DataContext.h"
#include "data/RunSql.h"
#include "data/SharedServices.h"
#include "import/SourceReader.h"
#include "masterdata/ChangeLog.h"
#include "report/ExactSum.h"
#include "runtime/NumberText.h"
#include "tests/support/ProcessLocale.h"

namespace qav::test {
namespace {

struct Conversion {
    const char* what;
    std::function<std::string()> run; // the value read (written by formatNumber) or the text written
    const char* expected;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.what; }

// A value read, as text; "refused" when the reader refused the text.
std::string readImport(const char* text)
{
    double v = 0;
    return import::parseNumber(text, v) ? formatNumber(v) : "refused";
}

std::string readSqlVariable(const char* text)
{
    double v = 0;
    data::SqlVar(v).assign(text);
    return formatNumber(v);
}

std::string readIntoField(const char* text)
{
    data::DataContext ctx;
    data::SqlVar(ctx.VER.fProvSatz).assign(text);
    return formatNumber(ctx.VER.fProvSatz.value());
}

// The agent record with one rate set, for the change log's texts.
std::vector<Value> agentWith(double fProvWert1)
{
    data::DataContext ctx;
    ctx.VER.clear();
    ctx.VER.fProvWert1 = fProvWert1;
    return ctx.VER.snapshot();
}

std::string restoredRate(const char* loggedText)
{
    data::DataContext ctx;
    ctx.VER.clear();
    std::vector<Value> agent = ctx.VER.snapshot();
    masterdata::restoreLoggedValue(agent, "FPROVSATZ", loggedText);
    ctx.VER.restore(agent);
    return formatNumber(ctx.VER.fProvSatz.value());
}

std::string exactSum(std::initializer_list<double> amounts)
{
    report::ExactSum sum;
    for (double a : amounts)
        sum.add(a);
    return formatNumber(sum.value());
}

std::string reportIniLine(const char* key)
{
    archive::ReportDescription d;
    d.runDate = 81234;
    d.runTime = 3600001;
    d.pageNames = {"PAGE0001.SVG"};
    const std::string text = archive::reportIniText(d);
    const size_t at = text.find(std::string(key) + "=");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\r', at) - at);
}

const Conversion Conversions[] = {
    // imports: the wizard's and the fixed imports' numbers and their log texts
    {"import reads 1.234,56", [] { return readImport("1.234,56"); }, "1234.56"},
    {"import reads 1234.56", [] { return readImport("1234.56"); }, "1234.56"},
    {"import reads 12,5", [] { return readImport("12,5"); }, "12.5"},
    {"import reads 7", [] { return readImport("7"); }, "7"},
    {"import reads 0,25 %", [] { return readImport("0,25 %"); }, "0.25"},
    {"import refuses 1e5", [] { return readImport("1e5"); }, "refused"},
    {"import log writes 7", [] { return import::numberText(7); }, "7"},
    {"import log writes 12.5", [] { return import::numberText(12.5); }, "12.5"},
    {"import log writes -0.25", [] { return import::numberText(-0.25); }, "-0.25"},
    // the calculation: the team leaders' sums come back as text
    {"sums read 20323.761", [] { return formatNumber(calc::parseSumText("20323.761")); }, "20323.761"},
    {"sums read 24185.28", [] { return formatNumber(calc::parseSumText("24185.28")); }, "24185.28"},
    {"sums read 20.323,761", [] { return formatNumber(calc::parseSumText("20.323,761")); }, "20323.761"},
    {"rounding 203.23761", [] { return formatNumber(RundeBetrag(1, 203.23761)); }, "203.25"},
    {"rounding 0.125", [] { return formatNumber(RundeBetrag(1, 0.125)); }, "0.15"},
    {"rounding -0.125", [] { return formatNumber(RundeBetrag(1, -0.125)); }, "-0.15"},
    // the table layer and SQL results
    {"result into a real variable", [] { return readSqlVariable("203.23761"); }, "203.23761"},
    {"result into a REAL field", [] { return readIntoField("8.5"); }, "8.5"},
    // the change log and its rollback
    {"log writes 1.5", [] { return masterdata::logValueText(agentWith(1.5), "fProvWert1"); }, "      1,50"},
    {"log writes 0.8", [] { return masterdata::logValueText(agentWith(0.8), "fProvWert1"); }, "      0,80"},
    {"log writes 1234.567", [] { return masterdata::logValueText(agentWith(1234.567), "fProvWert1"); }, " 1.234,567"},
    {"rollback reads 8,50", [] { return restoredRate("      8,50"); }, "8.5"},
    {"rollback reads 1.234,50", [] { return restoredRate("  1.234,50"); }, "1234.5"},
    // reports and the archive library
    {"statement sum", [] { return exactSum({20323.761, 0.5, -0.25}); }, "20324.011"},
    {"archive run date", [] { return reportIniLine("RunDate"); }, "RunDate=81234"},
    {"archive run time", [] { return reportIniLine("RunTime"); }, "RunTime=3600001"},
};

class NumberTextsTest : public ::testing::TestWithParam<std::tuple<const char*, Conversion>> {};

TEST_P(NumberTextsTest, SameUnderEveryLocale)
{
    const auto& [locale, conversion] = GetParam();
    ProcessLocale scope(locale);
    if (!scope.set())
        GTEST_SKIP() << "the locale " << locale << " is not installed";
    EXPECT_EQ(conversion.run(), conversion.expected) << conversion.what << " under " << locale;
}

// Named by the conversion and the locale ("import_reads_12_5_German").
std::string caseName(const ::testing::TestParamInfo<NumberTextsTest::ParamType>& info)
{
    std::string name = std::get<1>(info.param).what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + (std::string(std::get<0>(info.param)) == "C" ? "_C" : "_German");
}

INSTANTIATE_TEST_SUITE_P(Programs, NumberTextsTest,
                         ::testing::Combine(::testing::ValuesIn(NumberLocales), ::testing::ValuesIn(Conversions)),
                         caseName);

} // namespace
} // namespace qav::test
