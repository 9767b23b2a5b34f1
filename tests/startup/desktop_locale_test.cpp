// The program as a German sales office's desktop starts it, LANG=de_DE.UTF-8 with a Turkish
// character locale (LC_CTYPE=tr_TR.UTF-8), against LANG=C: it opens the demo tenant, and
// the March run of each variant, the sales-manager statement and the accounting export
// give the same rows and files. Each program is the real start-up in a child process of
// its own, whose QApplication takes the locale from the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo/DemoTenant.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TestTenant.h"

namespace {

using namespace qav;

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Every locale variable but the ones given is taken out: the child has the locale named.
std::vector<std::string> localeOnly(std::vector<std::string> given)
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY", "LC_MESSAGES",
                             "LANGUAGE", "LANG"}) {
        bool set = false;
        for (const std::string& g : given)
            set = set || g.rfind(std::string(name) + "=", 0) == 0;
        if (!set)
            given.emplace_back(name);
    }
    return given;
}

struct Outputs {
    std::string seen;
    std::vector<std::pair<std::string, std::string>> files; // name, contents
};

Outputs runOnDemoTenant(const test::TempDir& dir, const std::string& generation,
                        const std::vector<std::string>& variants, const std::vector<std::string>& locale)
{
    demo::DemoOptions options;
    options.outDir = dir.file("demo");
    options.workDir = dir.path();
    options.positions = 80;
    options.generation = generation;
    demo::createDemoTenant(options);
    std::filesystem::create_directories(dir.file("tmp"));
    test::ChildProgram program(LOCALE_CHILD, variants, dir.path(), dir.file("tmp"), localeOnly(locale));
    EXPECT_TRUE(program.started());
    const int status = program.waitForEnd(240);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Outputs out;
    out.seen = fileText(dir.file("seen.txt"));
    std::vector<std::string> names{"statement.txt", "export.csv"};
    for (const std::string& v : variants)
        names.push_back("rows-" + v + ".txt");
    for (const std::string& name : names)
        out.files.emplace_back(name, fileText(dir.file(name)));
    return out;
}

TEST(DesktopLocale, AGermanDesktopWithATurkishCharacterLocaleComputesAndWritesAsTheCLocale)
{
    struct Case {
        const char* generation;
        std::vector<std::string> variants;
    } cases[] = {
        {"1.6", {"V16"}},
        {"1.5", {"Object", "SQLite"}},
    };
    // The Turkish character locale alone, and with the German numbers of the users.
    const std::vector<std::vector<std::string>> desktops{
        {"LANG=C", "LC_CTYPE=tr_TR.UTF-8"},
        {"LANG=de_DE.UTF-8", "LC_CTYPE=tr_TR.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ERP schema ") + c.generation);
        test::TempDir plainDir;
        const Outputs plain = runOnDemoTenant(plainDir, c.generation, c.variants, {"LANG=C"});
        // The tenant opened (no tenant list), everything was written, and nothing was said.
        EXPECT_NE(plain.seen.find("frame\n"), std::string::npos) << plain.seen;
        EXPECT_NE(plain.seen.find("done\n"), std::string::npos) << plain.seen;
        for (const auto& desktop : desktops) {
            SCOPED_TRACE(desktop[0] + " " + desktop[1]);
            test::TempDir usersDir;
            const Outputs users = runOnDemoTenant(usersDir, c.generation, c.variants, desktop);
            EXPECT_EQ(users.seen, plain.seen);
            for (size_t i = 0; i < plain.files.size(); ++i) {
                const auto& [name, text] = plain.files[i];
                SCOPED_TRACE(name);
                EXPECT_GT(lineCount(text), 3u) << "too little written under LANG=C: " << text;
                EXPECT_TRUE(users.files[i].second == text) << "under LANG=C:\n"
                                                           << text.substr(0, 3000) << "\nunder the users' locale:\n"
                                                           << users.files[i].second.substr(0, 3000);
            }
        }
    }
}

} // namespace
