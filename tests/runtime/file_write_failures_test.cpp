// A file replaced all at once that cannot be written: the old file stays as it was, nothing
// is left beside it, and the reason names the file and the cause in German.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/FileUtil.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestTenant.h"

using namespace qav;

namespace {

std::string contentOf(const std::string& path)
{
    std::string content;
    readWholeFile(path, content);
    return content;
}

TEST(FileWriteFailures, TheOldFileStaysAndTheReasonNamesFileAndCause)
{
    const std::string bigger(100000, 'x');
    struct Case {
        const char* name;
        const char* file; // in the test's folder
        std::function<std::string(const std::string& folder, const std::string& path)> write;
        const char* why;
    } cases[] = {
        {"a full disk (the file size limit)", "voll.csv",
         [&](const std::string&, const std::string& path) {
             std::string error;
             test::withFileSizeLimit(4096, [&] { return writeFileAtomically(path, bigger, &error); });
             return error;
         },
         "Die Datei wird zu groß"},
        {"a folder the user may not write", "gesperrt.csv",
         [&](const std::string& folder, const std::string& path) {
             return test::withReadOnlyFolder(folder, [&] {
                 std::string error;
                 return writeFileAtomically(path, bigger, &error) ? std::string("geschrieben") : error;
             });
         },
         "Zugriff verweigert"},
        {"a folder in place of the file", "ordner",
         [&](const std::string&, const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
             std::string error;
             writeFileAtomically(path, bigger, &error);
             return error;
         },
         "Der Name ist ein Ordner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(writeFileAtomically(path, "alt\r\n"));
        const std::string error = c.write(dir.path(), path);
        EXPECT_EQ(error, path + ": " + c.why);
        if (std::filesystem::is_regular_file(path)) {
            EXPECT_EQ(contentOf(path), "alt\r\n");
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
            ++files;
        EXPECT_EQ(files, 1u) << "nothing is left beside the file";
    }
}

// A program under a file size limit: the write fails and says so, the program goes on
// and leaves no half-written file.
TEST(FileWriteFailures, AWriteBeyondTheFileSizeLimitFailsInsteadOfEndingTheProgram)
{
    test::TempDir dir;
    const std::string path = dir.file("gross.csv");
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL); // as a program starts
        failOversizeWritesInsteadOfEnding();
        rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
        std::string error;
        const bool written = writeFileAtomically(path, std::string(100000, 'x'), &error);
        ::_exit(!written && error == path + ": Die Datei wird zu groß" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
