#pragma once
// What the benchmarks that run on a named tenant share: the tenant's settings row and the
// ERP's rounding setting, copied into the globals the way the start-up does it, so that a
// run on the tenant works with the tenant's own settings. Nothing is written.
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "shell/SettingsGlobals.h"
#include "shell/services/StartupDatabase.h"

namespace qav::bench {

// False when the row could not be read (no file, no row, a held lock or another driver error).
inline bool loadSettingsRow()
{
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
    return read;
}

} // namespace qav::bench
