#pragma once
// The process-wide values a statement run reads (the evaluation period and the archive
// switch), set for one test and put back as they were when the test ends, also when it
// ends early on a failed assertion.
#include <mutex>

#include "data/Globals.h"

namespace qav::test {

class ScopedReportGlobals {
public:
    ScopedReportGlobals(const Globals& period, int archiveSwitch)
    {
        std::lock_guard lock(globalsMutex());
        saved_ = GLO();
        GLO().AbDatum__Date = period.AbDatum__Date;
        GLO().BisDatum__Date = period.BisDatum__Date;
        GLO().DruckArchiv = archiveSwitch;
    }
    ~ScopedReportGlobals()
    {
        std::lock_guard lock(globalsMutex());
        GLO() = saved_;
    }
    ScopedReportGlobals(const ScopedReportGlobals&) = delete;
    ScopedReportGlobals& operator=(const ScopedReportGlobals&) = delete;

private:
    Globals saved_;
};

} // namespace qav::test
