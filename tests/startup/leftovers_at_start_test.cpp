// A write cut off by the end of the program (the fallback after a signal ends it during the
// write of its INI or of an export) leaves its temporary file beside the file; the next
// start takes it away, and leaves every other file where it is.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/startup/ProgramOnDemoTenant.h"

namespace qav::shell {
namespace {

namespace fs = std::filesystem;

TEST_F(ProgramOnDemoTenant, TheNextStartRemovesTheTemporaryFilesOfWritesCutOffAndNothingElse)
{
    makeTenant("1.6");
    fs::create_directory(dir.file("EXPORT"));
    struct Left {
        const char* file;
        bool goes;
    } const left[] = {
        {"QAVAddOn.INI.Hq5A12", true},
        {"EXPORT/BERATER_20261218.CSV.aB3dE9", true},
        {"EXPORT/BERATER_20261218.CSV", false},
        {"EXPORT/Notiz.txt", false},
        {"QAVAddOn.INI.alt", false},
        {"Vertrag.DOC.Hq5A12", false},
    };
    for (const Left& l : left) {
        std::ofstream(dir.file(l.file)) << "[MANDANT";
        fs::last_write_time(dir.file(l.file), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    ASSERT_TRUE(fs::exists(dir.file("QAVAddOn.INI"))) << "the cut-off writes lie beside the INI";

    bool checked = false;
    runProgram([&](MainFrame&) {
        checked = true;
        for (const Left& l : left)
            EXPECT_EQ(!fs::exists(dir.file(l.file)), l.goes) << l.file;
        EXPECT_TRUE(fs::exists(dir.file("QAVAddOn.INI")));
    });
    EXPECT_TRUE(checked) << "the frame did not open";
}

} // namespace
} // namespace qav::shell
