#pragma once
// Menu entries started on the demo tenant while another program holds it locked: the
// fixture (each test's parameter is an entry's id) and what tells that work still runs.
#include <string>

#include <QApplication>
#include <QWidget>

#include "tests/support/DemoTenantFixture.h"
#include "ui/Window.h"
#include "ui/WindowWorker.h"

namespace qav::shell {

// The demo tenant, connected with a lock time-out of `TimeoutMs`.
template <int TimeoutMs>
class EntriesUnderLock : public test::DemoTenantFixture<::testing::TestWithParam<std::string>> {
protected:
    static constexpr int kTimeoutMs = TimeoutMs;
    void SetUp() override
    {
        enterDemoTenant(20);
        if (HasFatalFailure())
            return;
        connectWithTimeout(kTimeoutMs);
    }
};

// Whether a window's work, or work its closed window left behind, still runs.
inline bool workGoesOn()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* window = qobject_cast<ui::Window*>(w); window && window->workRunning())
            return true;
    return ui::abandonedJobsRunning() > 0;
}

} // namespace qav::shell
