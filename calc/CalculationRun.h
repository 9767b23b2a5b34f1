#pragma once
// The calculation run: clears the old computed rows of the period, walks the ERP's
// payments, invoices, orders without invoice and credit notes, writes agent rows per
// position and team-leader rows per document, then sales-manager rows per team leader.
// GUI-free: it runs on the calling (worker) thread with a data context and connection of
// its own, and all its clearing and writing is one transaction: a run that fails, is
// cancelled or is killed leaves the previous results as they were.
#include <atomic>
#include <memory>
#include <optional>

#include "calc/CalcSettings.h"
#include "calc/RunObserver.h"
#include "calc/VariantProfile.h"

namespace qav::data {
class DataContext;
}
namespace qav::odbc {
class CancelToken;
}

namespace qav::calc {

class WorkDatabase;

class CalculationRun {
public:
    // The settings are the snapshot the run works with (CalcSettings::fromGlobals()).
    CalculationRun(const VariantProfile& profile, CalcSettings settings, RunObserver* observer = nullptr);
    ~CalculationRun();

    // Runs to the end; a second run in the process is refused while one is working.
    RunResult run();
    // Asks a working run to stop (from any thread): the statement it waits for is cancelled
    // at once, and it rolls back and ends Cancelled.
    void requestCancel();
    // The work database whose copies a profile that reads them uses (read on the run's
    // thread while the run works; its owner leaves it alone meanwhile).
    void setWorkDatabase(WorkDatabase* work) { work_ = work; }
    // The counts the run window took when it opened or its period changed: a run given
    // them takes them as its progress totals and does not count the documents again.
    void setCounts(const DocumentCounts& counts) { counts_ = counts; }

private:
    class Engine;
    const VariantProfile& profile_;
    CalcSettings settings_;
    RunObserver* observer_;
    WorkDatabase* work_ = nullptr;
    std::optional<DocumentCounts> counts_;
    std::atomic<bool> cancel_{false};
    std::shared_ptr<odbc::CancelToken> token_; // the run's statements answer to it
};

// The condition of the computed team-leader rows a run over `period` clears: those marked
// with a month of the period as the month their run computed them for (TEAUM:Dummy),
// whatever the month of their invoice; unmarked ones by their own CZeitraum.
std::string computedTeamLeaderRowsOf(const Period& period);

// The six counters of the run window, read through the pass-through executor on ctx.
// A counter that cannot be read keeps the value in `previous`, and so do the counters
// after it: the first failure (which RunSQL reports) ends the counting, so a locked
// database costs one wait. When the tenant cannot be reached at all nothing is reported
// here: `unreached` (when given) gets the reason.
// The first four count the copies of `work` when the profile reads them.
DocumentCounts countDocuments(data::DataContext& ctx, const VariantProfile& profile, const CalcSettings& settings,
                              const DocumentCounts& previous = {}, WorkDatabase* work = nullptr,
                              std::string* unreached = nullptr);

} // namespace qav::calc
