// Every export of the SQL tools whose file cannot be written: one message naming the file
// and the cause, no completion message, and an earlier file of that name left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/FileUtil.h"
#include "sqltools/CommissionExports.h"
#include "sqltools/DataSetCsv.h"
#include "sqltools/DebugTransfer.h"
#include "sqltools/OdbcDataSet.h"
#include "sqltools/QueueExport.h"
#include "tests/sqltools/DataSetFixture.h"
#include "tests/support/FileFaults.h"

using namespace qav;
using namespace qav::sqltools;
using ::testing::HasSubstr;

namespace {

using ExportFileFailures = test::DataSetFixture;

// Four exports are crossed with two faults. Each pass puts an earlier file at the path, applies
// the fault, runs the export and then checks its return value, the single message, the earlier
// content and the folder around the file. The message must name path and cause and, where the
// export has a completion text, must not contain it.
TEST_F(ExportFileFailures, NoExportCallsItselfDoneWithoutItsFile)
{
    // What each export writes: well beyond the file size limit of the full disk below.
    auto& ds = AppOdbcDataSet();
    // Every row carries at least "Zeile " and a digit, so 2000 rows give well over 14000 bytes of
    // text against a limit of 4096. A much smaller result could fit under the limit and the fault
    // would never occur.
    ds.QUERY = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000) "
               "SELECT n, 'Zeile ' || n AS t FROM c";
    ds.Requery();
    ASSERT_EQ(ds.RESULTSETROWCOUNT, 2000);
    QueueView queue;
    queue.columns = {{"Nummer", false}, {"Text", true}};
    ExportState commissions;
    commissions.titles = ColumnTitles::fromHeadline("Nummer|Text");
    for (int i = 0; i < 2000; ++i) {
        queue.rows.push_back({std::to_string(i), "Zeile " + std::to_string(i)});
        commissions.rows.add({std::to_string(i), "Zeile " + std::to_string(i)});
    }
    test::TempDir dir;
    // The lambdas capture the data set, the queue and the commission rows by reference, so those
    // must outlive this array. The debug export takes no path and ignores its argument, which is
    // why its entry has to hold debugZipPath() itself.
    struct Member {
        const char* name;
        std::string path;
        std::function<bool(const std::string&)> write; // true: it says it is done
        const char* done; // the completion message, when it shows one
    } members[] = {
        {"the data set's CSV export", dir.file("ergebnis.csv"),
         [&](const std::string& path) { return ExportCsv(ds, path); }, nullptr},
        {"the queue export", dir.file("queue.csv"),
         [&](const std::string& path) { return QueueExport(queue, 1, false, path) != 0; }, nullptr},
        {"the commission export", dir.file("PROVISION_20260131.CSV"),
         [&](const std::string& path) { return exportRows(commissions, path); }, "erstellt"},
        {"the debug export", debugZipPath(), [&](const std::string&) { return debugExport(ds); }, "erstellt"},
    };
    // A fault acts in one of two places: spoil changes what lies at the path beforehand, while run
    // wraps the call, because the size limit has to be in force during the write.
    struct Fault {
        const char* name;
        std::function<void(const std::string& path)> spoil;
        std::function<bool(const Member&)> run;
        const char* why;
    } faults[] = {
        {"a full disk", [](const std::string&) {},
         [](const Member& m) { return test::withFileSizeLimit(4096, [&] { return m.write(m.path); }); },
         "Die Datei wird zu groß"},
        {"a folder in place of the file",
         [](const std::string& path) {
             // The earlier file holds the name, and a directory cannot be created until it is
             // gone.
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         [](const Member& m) { return m.write(m.path); }, "Der Name ist ein Ordner"},
    };
    // The debug path does not come from the temporary directory, so its folder is created here;
    // the directory listing below needs it too.
    std::filesystem::create_directories(std::filesystem::path(debugZipPath()).parent_path());
    for (const Member& m : members)
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(m.name) + ", " + f.name);
            std::filesystem::remove_all(m.path);
            ASSERT_TRUE(writeFileAtomically(m.path, "die vorige Datei"));
            f.spoil(m.path);
            // Cleared right before the run, so that the count of one below covers this export
            // alone.
            messages.recorder.clear();
            EXPECT_FALSE(f.run(m));
            ASSERT_EQ(messages.recorder.texts().size(), 1u) << ::testing::PrintToString(messages.recorder.texts());
            const std::string text = messages.recorder.texts()[0];
            EXPECT_THAT(text, HasSubstr(m.path + ": " + f.why));
            if (m.done) {
                EXPECT_THAT(text, ::testing::Not(HasSubstr(m.done)));
            }
            // With the folder fault there is no earlier file left to compare.
            if (std::filesystem::is_regular_file(m.path)) {
                EXPECT_EQ(contentOf(m.path), "die vorige Datei");
            }
            // Counts names that begin with the file's name and a dot: "queue.csv.x" would count,
            // "queue.csv" itself does not.
            size_t beside = 0;
            for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(m.path).parent_path()))
                beside += entry.path().filename().string().rfind(std::filesystem::path(m.path).filename().string() + ".", 0) == 0;
            EXPECT_EQ(beside, 0u) << "no temporary file is left beside it";
            std::filesystem::remove_all(m.path);
        }
}

} // namespace
