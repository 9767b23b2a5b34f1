// The updater's progress window: the run's steps go on its timer until the file is done.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "runtime/MessageService.h"
#include "sqltools/ui/UpdaterProgressWindow.h"
#include "tests/sqltools/SqlToolsTestSupport.h"
#include "tests/support/TestTenant.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/TestApplication.h"

using namespace qav;
using namespace qav::sqltools;

namespace {

// Seven small scripts go through the real updater with the progress window plugged in, and the
// result, the log and the recorded messages are checked afterwards.
TEST(UpdaterProgressWindow, RunsEveryStepInsideTheWindowAndCloses)
{
    test::app();
    test::TempDir dir;
    test::FakeServer server;
    // Declared after the server it refers to, so it is destroyed first, while that server still
    // exists.
    test::FakeServer::Installed installed(server);
    ScopedMessageRecorder messages;
    std::vector<test::ScriptRecord> records;
    // The names run from vw1 to vw7, while the SQL text is the same in each record.
    for (int i = 1; i <= 7; ++i)
        records.push_back({0, i, i, "View", "vw" + std::to_string(i), 1, "CREATE VIEW v AS SELECT 1 AS x"});
    test::writeScriptFile(dir.file("s.tps"), records);
    ScriptUpdaterClass updater;
    updater.setProgressFactory(&ui::makeUpdaterProgressWindow);
    ScriptUpdateRequest r;
    r.folder = dir.path();
    r.fileName = "s.tps";
    r.server = "sql01";
    r.database = "db";
    EXPECT_EQ(updater.RunSQLScriptUpdate(r), UpdateProcessed);
    // One log entry per record: a step left out or logged twice would change the seven.
    EXPECT_EQ(updater.runLog().size(), 7u);
    EXPECT_TRUE(messages.recorder.texts().empty());
}

} // namespace
