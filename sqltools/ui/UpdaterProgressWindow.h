#pragma once
// The progress window of the script updater: "Progress..." with a bar, the user text,
// the percentage text and "Cancel"; the run's steps go on its timer, so the window stays
// responsive and "Cancel" takes effect between two steps.
#include <memory>

#include "sqltools/ScriptUpdater.h"

namespace qav::sqltools::ui {

std::unique_ptr<UpdaterProgress> makeUpdaterProgressWindow();

} // namespace qav::sqltools::ui
