#pragma once
// The process-wide values a window reads (period, commission kind and basis, the INI file),
// taken from a fixture's settings for each test and put back after it.
#include <functional>
#include <mutex>

#include "data/Globals.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::calc::test {

template <class Fixture>
class WithWindowGlobals : public Fixture {
protected:
    Globals saved;
    qav::test::ScopedIni ini{this->tenant.dir().file("QAVAddOn.INI")};

    void SetUp() override
    {
        Fixture::SetUp();
        qav::test::app();
        std::lock_guard lock(globalsMutex());
        saved = GLO();
        const CalcSettings& settings = this->settings;
        GLO().AbDatum__Date = settings.period.startDate;
        GLO().AbDatum__Time = settings.period.startTime;
        GLO().BisDatum__Date = settings.period.endDate;
        GLO().BisDatum__Time = settings.period.endTime;
        GLO().ProvArt = settings.provArt;
        GLO().ProvBasis = settings.provBasis;
    }
    void TearDown() override
    {
        {
            std::lock_guard lock(globalsMutex());
            GLO() = saved;
        }
        Fixture::TearDown();
    }
    void setGlobal(const std::function<void(Globals&)>& change)
    {
        std::lock_guard lock(globalsMutex());
        change(GLO());
    }
};

} // namespace qav::calc::test
