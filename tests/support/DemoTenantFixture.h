#pragma once
// A test fixture over a demo tenant made afresh for every test in a temporary folder, which
// is the working folder (with an INI of its own) while the test runs. The process-wide values
// point at the tenant for the year 2026 and are put back afterwards; the messages shown are
// printed when the test fails.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "data/Globals.h"
#include "demo/DemoTenant.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::test {

template <class Base = ::testing::Test>
class DemoTenantFixture : public Base {
protected:
    TempDir dir;
    demo::DemoResult tenant;
    ScopedMessageRecorder messages;
    Globals saved;
    std::string previousDir;
    std::unique_ptr<ScopedIni> ini;

    // Makes the tenant with `positions` order positions and goes into its folder.
    void enterDemoTenant(int positions)
    {
        app();
        demo::DemoOptions options;
        options.outDir = dir.file("tenant");
        options.workDir = dir.path();
        options.positions = positions;
        options.writeTenantFile = false;
        tenant = demo::createDemoTenant(options);
        char buffer[4096];
        previousDir = getcwd(buffer, sizeof buffer) ? buffer : "";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        ini = std::make_unique<ScopedIni>(dir.file("QAVAddOn.INI"));
        std::lock_guard lock(globalsMutex());
        saved = GLO();
        GLO().ConnectString = tenant.connectString;
        GLO().DBVersion = "1.6";
        GLO().AbDatum__Date = makeDate(2026, 1, 1);
        GLO().BisDatum__Date = makeDate(2026, 12, 31);
    }

    // Connects to the tenant's database with a driver time-out of `timeoutMs` for a lock.
    void connectWithTimeout(int timeoutMs)
    {
        std::lock_guard lock(globalsMutex());
        GLO().ConnectString = "DRIVER=SQLite3;Database=" + tenant.databasePath + ";Timeout=" + std::to_string(timeoutMs) + ";";
    }

    void TearDown() override
    {
        ini.reset();
        {
            std::lock_guard lock(globalsMutex());
            GLO() = saved;
        }
        if (!previousDir.empty() && chdir(previousDir.c_str()) != 0)
            ADD_FAILURE() << "chdir back";
        if (Base::HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }
};

} // namespace qav::test
