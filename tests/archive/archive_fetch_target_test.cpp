// The archive's own files at their last step: fetching an archive into a file the caller
// names leaves that file as it was when the fetch fails, whether reading the database or
// writing the file; archiving a report whose working files cannot be written says why and
// stores nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/ArchiveFunctions.h"
#include "archive/ArchiveStore.h"
#include "archive/Kivofunc.h"
#include "data/odbc/Odbc.h"
#include "runtime/FileUtil.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/FileFaults.h"

using namespace qav;

namespace {

// Both tests work on the fixture's throw-away tenant; the two helpers let them compare a file's
// content and count what lies beside it.
class ArchiveFetchTarget : public test::ArchiveLibraryTest {
protected:
    // Must be defined because the fixture leaves it pure virtual; neither test opens a preview.
    bool previewPages(const std::vector<std::string>&) override { return false; }

    static std::string contentOf(const std::string& path)
    {
        std::string content;
        readWholeFile(path, content);
        return content;
    }
    // Counts the direct entries of a folder, so that a partial file left beside the target shows
    // up as a second one.
    static size_t filesIn(const std::string& folder)
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++n;
        return n;
    }
};

TEST_F(ArchiveFetchTarget, AFailedFetchLeavesTheNamedFileAsItWas)
{
    std::string bytes;
    // Three full blocks and a rest of 7 bytes make four blocks. The letters repeat every 23 bytes,
    // which does not divide the block size: with 32,000 bytes the second block starts at 'h'
    // instead of 'a', so swapped blocks would show.
    for (size_t i = 0; i < 3 * archive::ArchiveBlockSize + 7; ++i)
        bytes.push_back(char('a' + i % 23));
    const std::string zip = tenant.dir().file("big.zip"), ini = tenant.dir().file("big.ini");
    ASSERT_TRUE(writeFileAtomically(zip, bytes));
    ASSERT_TRUE(writeFileAtomically(ini, "[Report]\r\nReportCode=GROSS\r\nTitle=Blöcke\r\nRunDate=1\r\nRunTime=2\r\n"
                                         "PageCount=1\r\n"));
    ASSERT_EQ(PUTARCHIVEFILE(zip.c_str(), ini.c_str()), 0);

    const std::string folder = tenant.dir().file("ziel");
    std::filesystem::create_directory(folder);
    const std::string target = folder + "/KIV1.ZIP";
    ASSERT_TRUE(writeFileAtomically(target, "die vorige Datei"));

    // The database fails at every call in turn, between blocks too.
    bool brokenHalfWay = false;
    int32_t rc = -1;
    // Each round lets a later call fail; the sweep ends when n lies beyond the last call the fetch
    // makes and it returns 0.
    for (int n = 1; n < 60 && rc != 0; ++n) {
        const archive::ArchiveBlockCounts before = archive::archiveBlockCounts();
        odbc::failNthCall(n);
        rc = GETARCHIVEFILE(1, target.c_str());
        // Disarmed before the checks, so that a failure not yet used up cannot hit a later call.
        odbc::failNthCall(0);
        if (rc == 0)
            break;
        SCOPED_TRACE("call " + std::to_string(n));
        EXPECT_EQ(rc, -4);
        const int64_t read = archive::archiveBlockCounts().read - before.read;
        // The counters keep running, so only the difference belongs to this fetch: 1 to 3 of the 4
        // blocks means it broke between blocks.
        brokenHalfWay |= read > 0 && read < 4;
        EXPECT_EQ(contentOf(target), "die vorige Datei");
        EXPECT_EQ(filesIn(folder), 1u);
    }
    // Without this the sweep could pass with failures only before the first block or after the
    // last.
    EXPECT_TRUE(brokenHalfWay);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(contentOf(target) == bytes);

    // A full disk: the file stays, and the reason names it.
    ASSERT_TRUE(writeFileAtomically(target, "die vorige Datei"));
    std::string detail;
    // The limit lets one block of four be written, so the failure comes from the file (-3) and not
    // from the database (-4).
    EXPECT_EQ(test::withFileSizeLimit(archive::ArchiveBlockSize, [&] { return archive::fetchArchive(1, target, &detail); }),
              -3);
    EXPECT_EQ(detail, "Archivdatei nicht geschrieben: " + target + ": Die Datei wird zu groß");
    EXPECT_EQ(contentOf(target), "die vorige Datei");
    EXPECT_EQ(filesIn(folder), 1u);
}

TEST_F(ArchiveFetchTarget, AReportWhoseWorkingFilesCannotBeWrittenIsNotArchived)
{
    std::string page = "<svg>";
    // The numbered lines keep the page from shrinking below the 4096 bytes that the zip case
    // allows.
    for (int i = 0; i < 4000; ++i)
        page += "<text>Zeile " + std::to_string(i) + "</text>";
    page += "</svg>";
    const std::string file = tenant.dir().file("PAGE0001.SVG");
    ASSERT_TRUE(writeFileAtomically(file, page));
    const char* pages[] = {file.c_str()};
    struct Case {
        const char* name;
        rlim_t limit;
        const char* what; // the working file that fails, as the message names it
    } cases[] = {
        {"the description", 16, "REPORT.INI nicht geschrieben: "},
        {"the zip", 4096, "Zip-Archiv "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.recorder.clear();
        const int32_t rc = test::withFileSizeLimit(
            c.limit, [&] { return REPORTARCHIVER("BERATER", "Buchauszug", 1, 1, pages, 1, "QAVAddOn40", "", "x", "y"); });
        EXPECT_EQ(rc, -1);
        ASSERT_EQ(messages.recorder.texts().size(), 1u);
        const std::string text = messages.recorder.texts()[0];
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message.
        EXPECT_EQ(text.rfind("Der Bericht konnte nicht archiviert werden.|" + std::string(c.what), 0), 0u) << text;
        EXPECT_NE(text.find(": Die Datei wird zu groß"), std::string::npos) << text;
        EXPECT_EQ(countOf("QAVKIVOArchiv"), 0);
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the working folder goes with the call";
    }
}

} // namespace
