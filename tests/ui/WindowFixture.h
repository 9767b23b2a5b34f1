#pragma once
// A fixture for window tests that need no tenant: the application object, the messages
// shown, and a throw-away settings file in a temporary folder.
#include <gtest/gtest.h>

#include "runtime/MessageService.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::test {

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    ScopedMessageRecorder messages;
    TempDir dir;
    ScopedIni ini{dir.file("QAVAddOn.INI")};
};

} // namespace qav::test
