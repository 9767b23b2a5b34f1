// A record appended to a text file that cannot take it: the add fails with the cause, and
// the file never ends in half a record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/DataContext.h"
#include "runtime/FileUtil.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TenantTest.h"

using namespace qav;
using namespace qav::data;

namespace {

using TextFileAppend = test::TenantTest;

TEST_F(TextFileAppend, AFailedAddIsReportedAndLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        // Runs before the table opens, while add runs on the open table. The size limit is
        // therefore in force for the write alone and not for opening the file.
        std::function<void()> spoil; // makes "dupes.txt" fail
        std::function<void(Table&)> add;
        const char* why;
    } cases[] = {
        {"a full disk", [] { std::filesystem::create_symlink("/dev/full", "dupes.txt"); },
         [](Table& t) { t.add(); }, "Kein Platz mehr auf dem Datenträger"},
        {"a record that breaks off at the file size limit",
         [] { std::ofstream("dupes.txt", std::ios::binary) << "alt\r\n"; },
         [](Table& t) { test::withFileSizeLimit(10, [&] { t.add(); }); }, "Die Datei wird zu groß"},
    };
    ctx.setVariable("GLO:DUPEFILENAME", "dupes.txt");
    auto& DPFI = ctx.DPFI;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a symbolic link deletes the link and not its target, and a missing file is no
        // error, so the first case can start here too.
        std::filesystem::remove("dupes.txt");
        c.spoil();
        // The link leads to a device, which has no earlier content to compare.
        const bool realFile = !std::filesystem::is_symlink("dupes.txt");
        DPFI.openDirect();
        ASSERT_EQ(DPFI.errorCode(), NoError) << DPFI.fileError();
        // The old content takes 5 bytes, so under the limit of 10 just 5 more fit. This line is
        // far longer and breaks off partway, and those bytes must be gone again afterwards.
        DPFI.Line = "doppelt: K1 mit einer Zeile, die länger ist als der Rest";
        c.add(DPFI);
        EXPECT_EQ(DPFI.errorCode(), FileSystemErr);
        EXPECT_NE(DPFI.fileError().find(c.why), std::string::npos) << DPFI.fileError();
        DPFI.closeDirect();
        if (realFile) {
            std::string content;
            readWholeFile("dupes.txt", content);
            EXPECT_EQ(content, "alt\r\n");
        }
        std::filesystem::remove("dupes.txt");
    }
}

} // namespace
