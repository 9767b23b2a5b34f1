// Every SQL table declaration opens and reads on a demo tenant of either ERP generation.
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"

using namespace qav;
using namespace qav::data;

namespace {

class DeclarationsOnDemoTenant : public ::testing::TestWithParam<const char*> {};

TEST_P(DeclarationsOnDemoTenant, EveryOdbcTableOpensAndReads)
{
    test::TempDir dir;
    demo::DemoOptions options;
    options.outDir = dir.file("demo");
    options.workDir = dir.path();
    options.positions = 60;
    options.generation = GetParam();
    demo::DemoResult tenant = demo::createDemoTenant(options);
    {
        // The connection string is shared by the whole process, so it is set under its mutex; the
        // block ends that lock before the context is made and its tables are opened.
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = tenant.connectString;
    }
    ScopedMessageRecorder messages;
    DataContext ctx;
    for (Table* table : ctx.tables()) {
        if (table->decl().driver != Driver::Odbc)
            continue;
        SCOPED_TRACE(table->decl().label);
        ASSERT_EQ(table->access().open(), LevelBenign) << table->fileError();
        table->setPhysical();
        table->next();
        // A demo table may be empty, so "no record" passes beside "no error"; with another code
        // the test fails and the trace names the table by its label.
        EXPECT_TRUE(table->errorCode() == NoError || table->errorCode() == NoRecordErr) << table->fileError();
        table->access().close();
    }
    EXPECT_TRUE(messages.recorder.shown().empty());
}

// Test names may hold no dot, so the parameter's third character picks the name: "1.6" gives
// Erp16, "1.5" gives Erp15.
INSTANTIATE_TEST_SUITE_P(Generations, DeclarationsOnDemoTenant, ::testing::Values("1.6", "1.5"),
                         [](const auto& info) { return std::string(info.param[2] == '6' ? "Erp16" : "Erp15"); });

} // namespace
