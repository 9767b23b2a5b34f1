// What a write aside leaves behind when the program ends during it (the fallback after a
// signal, a power cut) goes at the next start; everything else in the folder stays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <sys/wait.h>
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

// The number of a process that has ended: a child that wrote part of a file aside and was
// killed in the middle, as a kill -9 during the INI's write leaves it. Its temporary file
// comes back in `left`.
pid_t killedDuringAWrite(const std::string& target, std::string& left)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        AsideFile file(target);
        if (file.open() && file.write("[MANDANT]\r\nNummer=")) {
            const std::string path = file.path() + "\n";
            (void)!write(pipeFds[1], path.data(), path.size());
        }
        raise(SIGKILL);
    }
    close(pipeFds[1]);
    char buffer[4096];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    left = n > 0 ? std::string(buffer, size_t(n - 1)) : std::string();
    return child;
}

TEST(CutOffWrites, TheProgramsOwnTemporaryFilesGoOnceTheirProgramEndedAndNothingElse)
{
    using std::chrono::minutes;
    test::TempDir dir;
    std::string killedWrite;
    const pid_t ended = killedDuringAWrite(dir.file("QAVAddOn.INI"), killedWrite);
    ASSERT_GT(ended, 0);
    ASSERT_FALSE(killedWrite.empty());
    ASSERT_TRUE(fs::exists(killedWrite));
    const std::string here = ".qavtmp-" + thisMachineName() + "-";
    const std::string gone = std::to_string(ended);
    const std::string running = std::to_string(getpid());
    struct Case {
        std::string name;
        Kind kind;
        minutes age;
        bool removed;
    } const cases[] = {
        // The program's own, of a program that ended: however fresh (a start right after a kill).
        {here + gone + "-Hq5A12", Kind::File, minutes(0), true},
        {here + gone + "-aB3dE9", Kind::File, minutes(60), true},
        // Of a program running now: its write goes on; once untouched for a day the number
        // belongs to another program.
        {here + running + "-Kq5A12", Kind::File, minutes(60), false},
        {here + running + "-Kq5A13", Kind::File, minutes(25 * 60), true},
        // Of another machine sharing the folder, whose processes cannot be asked: its number
        // runs nowhere here, yet its write may go on there until nobody wrote for a day.
        {".qavtmp-buero-pc2-" + gone + "-Hq5A12", Kind::File, minutes(0), false},
        {".qavtmp-buero-pc2-" + gone + "-Hq5A13", Kind::File, minutes(23 * 60), false},
        {".qavtmp-KASSE.lan-" + running + "-Hq5A12", Kind::File, minutes(60), false},
        {".qavtmp-buero-pc2-" + gone + "-Hq5A14", Kind::File, minutes(25 * 60), true},
        // The older form without the machine: made here or elsewhere, so handled as another
        // machine's.
        {".qavtmp-" + gone + "-Hq5A12", Kind::File, minutes(0), false},
        {".qavtmp-" + gone + "-aB3dE9", Kind::File, minutes(25 * 60), true},
        // The user's own files, whatever their names look like.
        {"Provision.csv.202512", Kind::File, minutes(60), false},
        {"Bericht.pdf.backup", Kind::File, minutes(60), false},
        {"Abrechnung.PDF.Kopie1", Kind::File, minutes(60), false},
        {"Umsatz.csv.sicher", Kind::File, minutes(60), false},
        {"QAVAddOn.INI.alt001", Kind::File, minutes(60), false},
        {"QAVAddOn.INI.Hq5A12", Kind::File, minutes(60 * 24 * 30), false},
        {"QAVAddOn.INI", Kind::File, minutes(60), false},
        // Near the program's form, but not of it.
        {here + gone + "-Hq5A1", Kind::File, minutes(60 * 24 * 30), false},
        {here + gone + "-Hq5A123", Kind::File, minutes(60 * 24 * 30), false},
        {here + gone + "-Hq5-12", Kind::File, minutes(60 * 24 * 30), false},
        {".qavtmp--Hq5A12", Kind::File, minutes(60 * 24 * 30), false},
        {".qavtmp-12a-Hq5A12", Kind::File, minutes(60 * 24 * 30), false},
        {".qavtmp--" + gone + "-Hq5A12", Kind::File, minutes(60 * 24 * 30), false},
        {".qavtmp-b\u00fcro-" + gone + "-Hq5A12", Kind::File, minutes(60 * 24 * 30), false},
        {".qavtmp-buero-" + gone + "x-Hq5A12", Kind::File, minutes(60 * 24 * 30), false},
        {"x" + here + gone + "-Hq5A12", Kind::File, minutes(60 * 24 * 30), false},
        {here + gone + "-Ordner", Kind::Folder, minutes(60), false},
        {here + gone + "-Verwei", Kind::Link, minutes(60), false},
    };
    for (const Case& c : cases)
        make(dir.file(c.name), c.kind, c.age);

    EXPECT_EQ(removeCutOffWrites(dir.path()), 6);
    for (const Case& c : cases)
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir.file(c.name))), c.removed) << c.name;
    EXPECT_FALSE(fs::exists(killedWrite)) << killedWrite;
}

TEST(CutOffWrites, AWriteAsideNamesItsFileInTheProgramsOwnForm)
{
    test::TempDir dir;
    AsideFile file(dir.file("Provision.csv"));
    ASSERT_TRUE(file.open());
    const std::string name = fs::path(file.path()).filename().string();
    const std::string prefix = ".qavtmp-" + thisMachineName() + "-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(name.substr(0, prefix.size()), prefix) << name;
    EXPECT_EQ(name.size(), prefix.size() + 6) << name;
    EXPECT_EQ(fs::path(file.path()).parent_path(), fs::path(dir.path())) << "beside its target";
    // A write of this program going on now stays.
    EXPECT_EQ(removeCutOffWrites(dir.path()), 0);
    EXPECT_TRUE(fs::exists(file.path()));
}

} // namespace
