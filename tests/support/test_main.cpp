#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/PendingLaters.h"
#include "tests/support/ProgramLocale.h"

namespace {
std::string configFolder;
void removeConfigFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(configFolder, ec);
}
// A crash prints the test and the stack before the process ends as it would have, so that a
// failure seen only once (on a slower machine) says where it happened.
void printCrash(int signal)
{
    const char* name = strsignal(signal);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string head = std::string("\n*** ") + (name ? name : "signal") + " in "
                       + (test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("no test"))
                       + "\n";
    if (write(STDERR_FILENO, head.data(), head.size()) < 0) {
    }
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Each test's pending test::later timers end with it.
class DropPendingLaters : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { qav::test::dropPendingLaters(); }
};
} // namespace

int main(int argc, char** argv)
{
    // A Qt GUI binary without a display aborts; tests always run offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The program's locale: the users' desktop as the run gives it (tests/support/ProgramLocale.h).
    qav::test::takeTheProgramsLocale();
    // The user's configuration folder (where the key of the tenant passwords lives) is a
    // throw-away folder of this run, never the real one of whoever runs the tests; it goes
    // also when a test ends the program with exit().
    configFolder = (std::filesystem::temp_directory_path() / "qav-config-XXXXXX").string();
    if (mkdtemp(configFolder.data())) {
        setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
        std::atexit(removeConfigFolder);
    }
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's own report says more
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(signal, printCrash);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DropPendingLaters);
    return RUN_ALL_TESTS();
}
