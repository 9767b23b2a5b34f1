#pragma once
// A test fixture over a throw-away tenant: the tenant, a message recorder (whose
// messages are printed when the test fails) and a data context.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"

namespace qav::test {

class TenantTest : public ::testing::Test {
protected:
    TestTenant tenant;
    ScopedMessageRecorder messages;
    data::DataContext ctx;

    void TearDown() override
    {
        if (HasFailure())
            for (auto& text : messages.recorder.texts())
                std::printf("message shown: %s\n", text.c_str());
    }

    int countOf(const std::string& table, const std::string& where = "1=1") const
    {
        return std::stoi(tenant.scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }
};

} // namespace qav::test
