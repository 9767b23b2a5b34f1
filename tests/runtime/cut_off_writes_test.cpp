// What a write aside leaves behind when the program ends during it (the fallback after a
// signal, a power cut) goes at the next start; everything else in the folder stays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "tests/support/TestTenant.h"

using namespace qav;

namespace {

namespace fs = std::filesystem;

enum class Kind { File, Folder, Link };

void make(const std::string& path, Kind kind, std::chrono::minutes age)
{
    if (kind == Kind::Folder)
        fs::create_directory(path);
    else if (kind == Kind::Link)
        fs::create_symlink("/dev/null", path);
    else
        std::ofstream(path) << "[Teil";
    if (kind != Kind::Link)
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(CutOffWrites, TheTemporaryFilesOfWritesCutOffGoAndNothingElse)
{
    using std::chrono::minutes;
    struct Case {
        const char* name;
        Kind kind;
        minutes age;
        bool removed;
    } const cases[] = {
        {"QAVAddOn.INI.Hq5A12", Kind::File, minutes(60), true},
        {"BERATER_20261218.CSV.aB3dE9", Kind::File, minutes(60), true},
        {"Extract.TRN.000000", Kind::File, minutes(11), true},
        {"Druck.pdf.zzZZ99", Kind::File, minutes(60 * 24), true},
        // A write aside going on now (another instance, the viewer beside the main program).
        {"QAVAddOn.INI.Kq5A12", Kind::File, minutes(1), false},
        // Not of the helper's form, or not of a kind the program writes.
        {"QAVAddOn.INI", Kind::File, minutes(60), false},
        {"QAVAddOn.INI.bak", Kind::File, minutes(60), false},
        {"QAVAddOn.INI.Hq5A1", Kind::File, minutes(60), false},
        {"QAVAddOn.INI.Hq5A123", Kind::File, minutes(60), false},
        {"QAVAddOn.INI.Hq5-12", Kind::File, minutes(60), false},
        {"Vertrag.DOC.Hq5A12", Kind::File, minutes(60), false},
        {"INI.Hq5A12", Kind::File, minutes(60), false},
        {".INI.Hq5A12", Kind::File, minutes(60), false},
        {"Ordner.INI.Hq5A12", Kind::Folder, minutes(60), false},
        {"Verweis.INI.Hq5A12", Kind::Link, minutes(60), false},
    };
    test::TempDir dir;
    for (const Case& c : cases)
        make(dir.file(c.name), c.kind, c.age);
    // One as the write aside itself makes it.
    std::string made = asideFileTemplate(dir.file("QAVAddOn.INI"));
    const int fd = mkstemp(made.data());
    ASSERT_GE(fd, 0);
    close(fd);
    fs::last_write_time(made, fs::file_time_type::clock::now() - minutes(60));

    EXPECT_EQ(removeCutOffWrites(dir.path()), 5);
    for (const Case& c : cases)
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir.file(c.name))), c.removed) << c.name;
    EXPECT_FALSE(fs::exists(made)) << made;
}

} // namespace
