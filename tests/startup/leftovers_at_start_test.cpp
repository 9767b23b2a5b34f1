// A write cut off by the end of the program (killed during the write of its INI or of an
// export) leaves its temporary file beside the file; the next start takes it away, in the
// working folder and in EXPORT, DATEIEN and SKRIPT, and leaves every file of the user where
// it is, whatever its name looks like.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "runtime/IniFile.h"
#include "tests/startup/ProgramOnDemoTenant.h"

namespace qav::shell {
namespace {

namespace fs = std::filesystem;

// A child that writes the INI beside itself and is killed in the middle of the write; the
// temporary file it leaves.
std::string iniWriteKilled(const std::string& ini)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        AsideFile file(ini);
        if (file.open() && file.write("[MANDANT]\r\nNum")) {
            const std::string path = file.path();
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
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

TEST_F(ProgramOnDemoTenant, TheNextStartRemovesTheProgramsOwnCutOffWritesAndNoFileOfTheUser)
{
    makeTenant("1.6");
    const std::string killedIni = iniWriteKilled(dir.file("QAVAddOn.INI"));
    ASSERT_FALSE(killedIni.empty());
    ASSERT_TRUE(fs::exists(killedIni));
    std::vector<std::string> goes = {killedIni};
    std::vector<std::string> stays;
    for (const char* folder : {"", "EXPORT/", "DATEIEN/", "SKRIPT/"}) {
        fs::create_directories(dir.file(folder));
        for (const char* name : {"Provision.csv.202512", "Bericht.pdf.backup", "QAVAddOn.INI.alt001",
                                 "Abrechnung.PDF.Kopie1", "Umsatz.csv.sicher", "BERATER_20261218.CSV"})
            stays.push_back(dir.file(std::string(folder) + name));
        // As an export cut off by a kill leaves it there.
        const std::string killedExport = iniWriteKilled(dir.file(std::string(folder) + "BERATER_20261218.CSV"));
        ASSERT_FALSE(killedExport.empty());
        goes.push_back(killedExport);
    }
    for (const std::string& file : stays) {
        std::ofstream(file) << "Kunde;Betrag";
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    ASSERT_TRUE(fs::exists(dir.file("QAVAddOn.INI"))) << "the cut-off writes lie beside the INI";

    bool checked = false;
    runProgram([&](MainFrame&) {
        checked = true;
        for (const std::string& file : goes)
            EXPECT_FALSE(fs::exists(file)) << file;
        for (const std::string& file : stays)
            EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_TRUE(fs::exists(dir.file("QAVAddOn.INI")));
    });
    EXPECT_TRUE(checked) << "the frame did not open";
}

} // namespace
} // namespace qav::shell
