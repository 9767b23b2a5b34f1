/*
 * Builds the profiles that tell the calculation variants apart. Each run function fills its
 * profile on the first call and hands out that same constant object from then on. A profile is
 * layered: the defaults of VariantProfile, then schema15, for some runs manufacturerFamily, and
 * last the run's own lines, where a later assignment replaces an earlier one. The factories stored
 * in a profile create a source only when called, from the backend, settings and trace passed to
 * them then.
 */
#include "calc/VariantProfile.h"

#include "calc/ErpSource15.h"
#include "calc/ErpSource16.h"

namespace qav::calc {

namespace {

// Starts from the defaults, which describe the schema 1.6 run, and sets what the 1.5 runs share. A
// change here reaches six of the seven profiles, except where one sets the field again.
VariantProfile schema15(std::string procedure, std::string label, InvoiceSelection selection)
{
    VariantProfile p;
    p.procedureName = std::move(procedure);
    p.windowLabel = std::move(label);
    // The selection is captured by value because the factory is called after this function has
    // returned, when a reference to the parameter would dangle.
    p.makeSource = [selection](data::SqlBackend& backend, const CalcSettings& settings,
                               const Trace& trace) -> std::unique_ptr<DocumentSource> {
        return std::make_unique<ErpSource15>(backend, settings, trace, selection);
    };
    p.currencyColumns = false;
    p.reducedRateShownUnderProvArt3 = true;
    p.screen01 = 5;
    p.screen02 = 200;
    return p;
}

// The runs told as the manufacturer-loop run's differences: no run log; team-leader and
// quantity rows from payments and credit notes only; rows of invoices and orders count
// for the sums whatever their status.
VariantProfile manufacturerFamily(std::string procedure, std::string label)
{
    VariantProfile p = schema15(std::move(procedure), std::move(label), InvoiceSelection::UnpaidOrAllBySetting);
    p.logsRun = false;
    // Assigning a list replaces the default set of all four document phases, it does not add to
    // it: has(Phase::Invoices) is now false for both sets.
    p.teamLeaderPhases = p.quantityPhases = {Phase::Payments, Phase::CreditNotes};
    p.sumsOfEveryStatus = true;
    p.downPaymentUnpaidWithAllInvoices = false;
    p.showsItemCounter = false;
    // Replaces the 200 from schema15; screen01 keeps its 5.
    p.screen02 = 300;
    return p;
}

} // namespace

// Sets only the names and the source and leaves the rest at the defaults. A changed default in
// VariantProfile therefore changes this run, and also each profile that does not set the field
// itself.
const VariantProfile& referenceRun()
{
    // A local static is initialised once, even when several threads arrive together, and lives
    // until the program ends, so callers may keep the reference.
    static const VariantProfile profile = [] {
        VariantProfile p;
        p.procedureName = "src_KalkProv_Object_V16_x";
        p.windowLabel = "On";
        p.makeSource = [](data::SqlBackend& backend, const CalcSettings& settings,
                          const Trace& trace) -> std::unique_ptr<DocumentSource> {
            return std::make_unique<ErpSource16>(backend, settings, trace);
        };
        return p;
    }();
    return profile;
}

// Plain schema15 with no differences of its own, so an edit to that helper shows here in full.
const VariantProfile& objectRun()
{
    static const VariantProfile profile = schema15("src_KalkuliereProvision_incl_GU_Marke_Object", "O",
                                                   InvoiceSelection::UnpaidOrAllBySetting);
    return profile;
}

const VariantProfile& oneProcessRun()
{
    static const VariantProfile profile = [] {
        VariantProfile p = schema15("src_KalkuliereProvision_incl_GU_Marke_OneProcess", "OP",
                                    InvoiceSelection::UnpaidOrAllBySetting);
        p.agentSearch = AgentSearch::EachAssignedAgent;
        p.showsDuration = false;
        // A negative fRabatt, say -5, passes the default test for "not 0" but not this one: the
        // agent search then leaves the reduced rate and threshold untaken.
        p.reducedRate.onlyAboveZero = true;
        p.reducedRate.thresholdStaysWithoutTeamLeader = true;
        p.reducedRate.retakenForOrderPositions = true;
        p.reducedRate.retakenForCreditPositions = true;
        return p;
    }();
    return profile;
}

const VariantProfile& manufacturerRun()
{
    static const VariantProfile profile = [] {
        VariantProfile p = manufacturerFamily("src_KalkuliereProvision_incl_GU_Marke", "MA");
        p.agentSearch = AgentSearch::ManufacturerLoopBySetting;
        p.creditDiscountByNoRabatt = true;
        p.creditLimitUnderProvArt3 = false;
        // Only credit-note positions retake the reduced rate here; retakenForOrderPositions keeps
        // its default false.
        p.reducedRate.retakenForCreditPositions = true;
        return p;
    }();
    return profile;
}

// Agents come from the customer's assignments, not from the article's manufacturer. The
// manufacturer rule stays at Filter, so with GLO:ProvBerHer a position still counts only for an
// agent who has its manufacturer.
const VariantProfile& fiveProcessRun()
{
    static const VariantProfile profile = [] {
        VariantProfile p = manufacturerFamily("src_KalkuliereProvision_incl_GU_Marke_FiveProcess", "FP");
        p.agentSearch = AgentSearch::EachAssignedAgent;
        // With every invoice read, invoices give team-leader and quantity rows too.
        p.invoicesGiveRowsWithAllInvoices = true;
        return p;
    }();
    return profile;
}

const VariantProfile& allInvoicesRun()
{
    static const VariantProfile profile = [] {
        VariantProfile p = manufacturerFamily("src_KalkuliereProvision_incl_GU_RE", "LS");
        // Takes the place of the factory from schema15, whose captured selection can no longer be
        // changed from outside.
        p.makeSource = [](data::SqlBackend& backend, const CalcSettings& settings,
                          const Trace& trace) -> std::unique_ptr<DocumentSource> {
            return std::make_unique<ErpSource15>(backend, settings, trace, InvoiceSelection::AllOfPeriod);
        };
        p.agentSearch = AgentSearch::CustomerAgent;
        p.manufacturerRule = ManufacturerRule::Ignored;
        // Without a payment phase the family's row sets would lack their main documents, so both
        // are replaced below: team-leader rows come from invoices and credit notes, quantity rows
        // from invoices alone.
        p.paymentPhase = false;
        p.teamLeaderPhases = {Phase::Invoices, Phase::CreditNotes};
        p.quantityPhases = {Phase::Invoices};
        // Turns the switch back on after manufacturerFamily has cleared it.
        p.downPaymentUnpaidWithAllInvoices = true;
        p.title = "Ermittle Provisionen (alle Rechnungen)";
        p.optionsInTitle = false;
        p.invoicesPrompt = "bezahlte und unbezahlte Rechnungen";
        p.reducedRate.retakenForOrderPositions = true;
        p.reducedRate.retakenForCreditPositions = true;
        return p;
    }();
    return profile;
}

const VariantProfile& sqliteRun()
{
    static const VariantProfile profile = [] {
        VariantProfile p = schema15("src_KalkuliereProvision_SQLite", "IM ", InvoiceSelection::UnpaidOrAllBySetting);
        // The run log row names the procedure with its prefix doubled.
        p.logName = "src_src_KalkuliereProvision_SQLite";
        // The makeSource set by schema15 stays in the profile; this flag says that
        // makeCopiesSource is the one to use.
        p.readsWorkTables = true;
        // The same source class as in the other 1.5 runs, with a pointer to the copies as an extra
        // argument. Both backends remain the caller's.
        p.makeCopiesSource = [](data::SqlBackend& tenant, data::SqlBackend& copies, const CalcSettings& settings,
                                const Trace& trace) -> std::unique_ptr<DocumentSource> {
            return std::make_unique<ErpSource15>(tenant, settings, trace, InvoiceSelection::UnpaidOrAllBySetting,
                                                 &copies);
        };
        // "Anzahlung" is kept with every invoice read.
        p.downPaymentUnpaidWithAllInvoices = false;
        // Under ProvArt3 a row shows the unreduced working rate.
        p.reducedRateShownUnderProvArt3 = false;
        // The window keeps nothing in the INI.
        p.screen01 = p.screen02 = 0;
        return p;
    }();
    return profile;
}

// Compares exactly, so "v16" finds nothing and the caller must test for nullptr. The result points
// to a static profile and must not be deleted; only the profile asked for gets built.
const VariantProfile* variantByName(const std::string& name)
{
    if (name == "SQLite")
        return &sqliteRun();
    if (name == "V16")
        return &referenceRun();
    if (name == "Object")
        return &objectRun();
    if (name == "OneProcess")
        return &oneProcessRun();
    if (name == "Marke")
        return &manufacturerRun();
    if (name == "FiveProcess")
        return &fiveProcessRun();
    if (name == "RE")
        return &allInvoicesRun();
    return nullptr;
}

} // namespace qav::calc
