#pragma once
// What the benchmarks that run on a named tenant share: the tenant's settings row and the
// ERP's rounding setting, copied into the globals the way the start-up does it, so that a
// run on the tenant works with the tenant's own settings. Nothing is written.
#include <mutex>
#include <string>

#include "calc/CalcSettings.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/MessageService.h"
#include "shell/SettingsGlobals.h"
#include "shell/services/StartupDatabase.h"

namespace qav::bench {

// Points the globals at the tenant's connection and the run's period, as the frame does
// before it opens a run window.
inline void setTenantAndPeriod(const std::string& connection, const calc::Period& period)
{
    std::lock_guard lock(globalsMutex());
    GLO().ConnectString = connection;
    GLO().AbDatum__Date = period.startDate;
    GLO().AbDatum__Time = period.startTime;
    GLO().BisDatum__Date = period.endDate;
    GLO().BisDatum__Time = period.endTime;
}

// False when the row could not be read (no file, no row, a held lock or another driver error).
// The data layer's messages of a failed read are held back: their words come back in
// `cause` (one line), so that the caller says the refusal once.
inline bool loadSettingsRow(std::string* cause = nullptr)
{
    HeldMessages held;
    const auto causeOfFailure = [&] {
        if (!cause)
            return;
        cause->clear();
        for (const std::string& text : held.texts())
            *cause += (cause->empty() ? "" : " ") + text;
        for (char& c : *cause)
            if (c == '|')
                c = ' ';
    };
    data::DataContext ctx;
    auto& ARC = ctx.ARC;
    bool read = false;
    if (ARC.access().open() == data::LevelBenign) {
        ARC.setPhysical();
        ARC.next();
        if (ARC.errorCode() == 0) {
            shell::copySettingsToGlobals(ARC);
            read = true;
        }
        ARC.access().close();
    }
    if (read)
        shell::readRoundingSetting(ctx);
    else
        causeOfFailure();
    return read;
}

} // namespace qav::bench
