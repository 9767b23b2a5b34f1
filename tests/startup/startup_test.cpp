// Program start-up and shut-down.
#include <gtest/gtest.h>

#include <fstream>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/ErrorManager.h"
#include "shell/Startup.h"
#include "tests/support/TestApplication.h"
#include "tests/support/TestTenant.h"

using namespace qav;

namespace {

// The destructor puts the saved hooks back because `startupHooks()` hands out one shared object.
// The lambdas set below capture locals of their test by reference and must not remain there once
// it has ended.
struct StartupRun : ::testing::Test {
    test::TestTenant tenant;
    ScopedMessageRecorder messages;
    shell::StartupHooks saved = shell::startupHooks();
    ~StartupRun() override { shell::startupHooks() = saved; }

    // The argument list follows the rules of `main`: writable characters, hence the array instead
    // of a literal, and a null pointer after the last argument.
    int run()
    {
        char name[] = "qavaddon50";
        char* argv[] = {name, nullptr};
        EXPECT_TRUE(test::endTestApplication());
        return shell::runProgram(1, argv);
    }
};

TEST_F(StartupRun, TranslationsLoadOnlyWhenBothFilesExist)
{
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before `run()` starts.
    std::ofstream("ORIGINAL.TRN") << "Datei\n";
    bool loaded = false;
    shell::startupHooks().loadTranslations = [&](const std::string&, const std::string&) { loaded = true; };
    shell::startupHooks().mainFrame = [] { return 0; };
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(messages.recorder.shown().empty());

    std::ofstream("GERMAN.TRN") << "Datei\n";
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(loaded);
}

TEST_F(StartupRun, SetsProcessValuesAndClosesTheFirstThreadsTablesAtTheEnd)
{
    data::Table* opened = nullptr;
    shell::startupHooks().mainFrame = [&] {
        auto& ctx = data::threadContext();
        EXPECT_EQ(ctx.VER.access().open(), data::LevelBenign);
        // The address is kept merely to show that the hook ran. It must not be dereferenced after
        // `run()`, when its context is gone.
        opened = &ctx.VER;
        std::lock_guard lock(globalsMutex());
        EXPECT_EQ(GLO().ActLogDatePicture, "@D6");
        EXPECT_EQ(GLO().QueryWizardFileName, "Query.TPS");
        EXPECT_EQ(GLO().ExclusiveAccess, 0);
        EXPECT_FALSE(GLO().ExePath.empty());
        return 7;
    };
    EXPECT_EQ(run(), 7);
    ASSERT_NE(opened, nullptr);
    // The first thread's context was killed with the frame: a new one starts closed.
    EXPECT_FALSE(data::threadContext().VER.isOpen());
    EXPECT_EQ(data::threadContext().VER.access().openCount(), 0);
}

} // namespace
