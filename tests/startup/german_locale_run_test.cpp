// The program's process under LANG=de_DE.UTF-8: a March 2026 run of every variant on the
// demo tenant writes the same rows, to the last digit of every amount, as under LANG=C,
// and the sales-manager statements print the same sums; also when a library sets the
// numeric locale from the environment again after the start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "demo/DemoTenant.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessLocale.h"
#include "tests/support/TestTenant.h"

namespace qav::test {
namespace {

namespace fs = std::filesystem;

struct Variant {
    const char* name;
    const char* generation;
};
const Variant Variants[] = {{"V16", "1.6"},        {"Object", "1.5"}, {"OneProcess", "1.5"}, {"Marke", "1.5"},
                            {"FiveProcess", "1.5"}, {"RE", "1.5"},     {"SQLite", "1.5"}};

struct Configuration {
    const char* name;
    const char* lang;
    bool numericFromEnvironment;
    const char* numericLocaleSeen; // the child's LC_NUMERIC while it runs
};
const Configuration Configurations[] = {
    {"C", "C", false, "C"},
    {"German", "de_DE.UTF-8", false, "C"},
    {"German with a German numeric locale", "de_DE.UTF-8", true, "de_DE.UTF-8"},
};

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first line where two outputs differ, with its number; empty when they are the same.
std::string firstDifference(const std::string& a, const std::string& b)
{
    size_t lineStart = 0, line = 1;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            auto lineOf = [&](const std::string& s) { return s.substr(lineStart, s.find('\n', lineStart) - lineStart); };
            return "line " + std::to_string(line) + ": \"" + lineOf(a) + "\" instead of \"" + lineOf(b) + "\"";
        }
        if (a[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return a.size() == b.size() ? std::string() : "line " + std::to_string(line) + ": one output ends here";
}

class GermanLocaleRun : public ::testing::Test {
protected:
    static inline TempDir* dir = nullptr;

    // One demo tenant of each schema generation, copied for every run.
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        for (const char* generation : {"1.6", "1.5"}) {
            demo::DemoOptions options;
            options.outDir = dir->file(std::string("tenant-") + generation);
            options.workDir = dir->path();
            options.generation = generation;
            options.writeTenantFile = false;
            demo::createDemoTenant(options);
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // The child's output for one configuration: every variant on a copy of its tenant.
    std::string runUnder(const Configuration& c)
    {
        const fs::path folder = fs::path(dir->path()) / c.name;
        fs::create_directories(folder / "tmp");
        std::vector<std::string> arguments{(folder / "out.txt").string()};
        for (const Variant& v : Variants) {
            const fs::path copy = folder / v.name;
            fs::copy(fs::path(dir->path()) / (std::string("tenant-") + v.generation), copy, fs::copy_options::recursive);
            arguments.push_back(v.name);
            arguments.push_back((copy / "tenant.db").string());
        }
        if (c.numericFromEnvironment)
            arguments.push_back("--numeric-from-environment");
        ChildProgram child(LOCALE_RUN_CHILD, arguments, folder.string(), (folder / "tmp").string(),
                           {std::string("LANG=") + c.lang, "LC_ALL=", "LC_NUMERIC=", "LANGUAGE="});
        EXPECT_TRUE(child.started());
        const int status = child.waitForEnd(300);
        const std::string out = fileText(folder / "out.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status << "\n" << out;
        return out;
    }
};

TEST_F(GermanLocaleRun, EveryVariantWritesTheSameRowsAndTheStatementsTheSameSums)
{
    ProcessLocale german("de_DE.UTF-8");
    if (!german.set())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
    std::vector<std::string> outputs;
    for (const Configuration& c : Configurations) {
        std::string out = runUnder(c);
        const std::string firstLine = out.substr(0, out.find('\n'));
        EXPECT_EQ(firstLine, std::string("LC_NUMERIC ") + c.numericLocaleSeen) << c.name;
        outputs.push_back(out.substr(out.find('\n') + 1));
    }
    const std::string& reference = outputs[0];
    // The reference itself: every variant ran and wrote agent and sales-manager rows.
    for (const Variant& v : Variants) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(reference, m,
                                      std::regex(std::string("== ") + v.name
                                                 + ": (\\d+) agent rows, \\d+ team-leader rows, (\\d+) sales-manager rows")))
            << v.name << "\n" << reference;
        EXPECT_GT(std::stoi(m[1]), 0) << v.name;
        EXPECT_GT(std::stoi(m[2]), 0) << v.name;
    }
    EXPECT_NE(reference.find("Provision Gesamtsumme\n"), std::string::npos) << reference;
    for (size_t i = 1; i < outputs.size(); ++i)
        EXPECT_EQ(firstDifference(outputs[i], reference), "") << Configurations[i].name;
}

} // namespace
} // namespace qav::test
