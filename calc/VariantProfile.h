#pragma once
// A calculation variant as data: its name, its window's texts, whether it keeps a run
// log, how it finds the agents of a document, which documents give team-leader and
// quantity rows, and the source that reads its ERP schema. The engine (CalculationRun) is
// one; the variants differ only by their profile, so a rule mended in the engine is
// mended in every variant.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "calc/Documents.h"

namespace qav::data {
class SqlBackend;
}

namespace qav::calc {

class Trace;

// How a document finds the agents it is handled for.
enum class AgentSearch {
    // The customer's agent; with GLO:DoppelterKunde each active agent the customer is
    // assigned to, in ID order.
    CustomerOrEachAgentBySetting,
    // Each active agent the customer is assigned to, whatever the setting says (the
    // document is offered to every agent in turn).
    EachAssignedAgent,
    // The customer's agent; GLO:DoppelterKunde is not read.
    CustomerAgent,
    // With GLO:ProvBerHer each position goes to every active agent assigned to its
    // article's manufacturer; without it the customer's agent.
    ManufacturerLoopBySetting,
};

// What GLO:ProvBerHer does besides the manufacturer loop.
enum class ManufacturerRule {
    Filter,  // a position counts for an agent only when he has its manufacturer
    Ignored, // the setting is not read
};

// How the agent's reduced rate and its discount threshold (fProvSatzRed, fRabatt) reach a
// position. By default the agent search takes them when fRabatt is not 0, and an agent
// without team leader has neither.
struct ReducedRateRule {
    // The agent search takes them only when fRabatt is above 0.
    bool onlyAboveZero = false;
    // An agent without team leader keeps his threshold (his reduced rate is still 0).
    bool thresholdStaysWithoutTeamLeader = false;
    // Where a position works with the agent's own rates (article missing from the master,
    // or no article rate while GLO:ProvfBerat is on), his reduced rate and threshold are
    // taken again when fRabatt is above 0, for that position only (the next position and
    // the voucher have the document's again): for order and invoice positions, for
    // credit-note positions.
    bool retakenForOrderPositions = false;
    bool retakenForCreditPositions = false;
};

// A set of document phases.
class PhaseSet {
public:
    constexpr PhaseSet() = default;
    PhaseSet(std::initializer_list<Phase> phases)
    {
        for (Phase p : phases)
            bits_ |= 1u << unsigned(p);
    }
    static PhaseSet documents() { return {Phase::Payments, Phase::Invoices, Phase::Orders, Phase::CreditNotes}; }
    bool has(Phase p) const { return bits_ & (1u << unsigned(p)); }

private:
    unsigned bits_ = 0;
};

struct VariantProfile {
    std::string procedureName; // the name in the run log, the INI and error messages
    std::string windowLabel;   // the small variant label of the run window
    std::string logName;       // the procedure in the run log when it differs from procedureName
    bool logsRun = true;       // writes a row of QAVLogBerechnung
    AgentSearch agentSearch = AgentSearch::CustomerOrEachAgentBySetting;
    std::function<std::unique_ptr<DocumentSource>(data::SqlBackend&, const CalcSettings&, const Trace&)> makeSource;
    // A run that reads the copies in a work database (CalculationRun::setWorkDatabase)
    // makes its source over the tenant and that database; it does not start unless the
    // copies are complete.
    bool readsWorkTables = false;
    std::function<std::unique_ptr<DocumentSource>(data::SqlBackend& tenant, data::SqlBackend& copies,
                                                  const CalcSettings&, const Trace&)>
        makeCopiesSource;

    ManufacturerRule manufacturerRule = ManufacturerRule::Filter;
    bool paymentPhase = true; // reads payments unless GLO:AlleRechnungen
    // Documents whose positions give a team-leader row (ProvArt1, ProvArt3) and a quantity
    // row (ProvArt2); with GLO:AlleRechnungen and the last switch invoices give both.
    PhaseSet teamLeaderPhases = PhaseSet::documents();
    PhaseSet quantityPhases = PhaseSet::documents();
    bool invoicesGiveRowsWithAllInvoices = false;
    // Rows of invoices and orders add to the team-leader sums whatever their status
    // (otherwise only rows "bezahlt" do).
    bool sumsOfEveryStatus = false;
    // A credit-note position's discount: its own with GLO:RabattGU (otherwise 0), or its
    // own unless GLO:NoRabatt.
    bool creditDiscountByNoRabatt = false;
    // Under ProvArt3 the limit discount also takes a credit-note position's commission.
    bool creditLimitUnderProvArt3 = true;
    // With GLO:AlleRechnungen an invoice's "Anzahlung" is stored as "nicht bezahlt".
    bool downPaymentUnpaidWithAllInvoices = true;
    ReducedRateRule reducedRate;
    // Under ProvArt3 a row shows the reduced rate in fProzSatz when it applied.
    bool reducedRateShownUnderProvArt3 = false;
    // The row carries the currency, discount and limit-discount columns (schema 1.6).
    bool currencyColumns = true;

    // The window.
    std::string title = "Ermittle Provisionen";
    bool optionsInTitle = true;   // GLO:AlleRechnungen and GLO:ProvBerHer show in title and controls
    std::string invoicesPrompt;   // control 16's fixed text; empty: by the settings
    bool showsItemCounter = true; // LOC:ZAEHLER
    bool showsDuration = true;    // GLO:ShowTime's message after the run
    // LOC:Screen01 and LOC:Screen02 kept in "<procedure>_PreservedVars" (0: not kept).
    int screen01 = 0;
    int screen02 = 0;
};

// The reference run on the ERP schema 1.6 ("src_KalkProv_Object_V16_x").
const VariantProfile& referenceRun();
// The runs on the ERP schema 1.5.
const VariantProfile& objectRun();       // src_KalkuliereProvision_incl_GU_Marke_Object
const VariantProfile& oneProcessRun();   // src_KalkuliereProvision_incl_GU_Marke_OneProcess
const VariantProfile& manufacturerRun(); // src_KalkuliereProvision_incl_GU_Marke
const VariantProfile& fiveProcessRun();  // src_KalkuliereProvision_incl_GU_Marke_FiveProcess
const VariantProfile& allInvoicesRun();  // src_KalkuliereProvision_incl_GU_RE
// The Object run on the copies in the in-memory work database.
const VariantProfile& sqliteRun();       // src_KalkuliereProvision_SQLite

// A profile by its short name: V16, Object, OneProcess, Marke, FiveProcess, RE, SQLite; nullptr
// for another name.
const VariantProfile* variantByName(const std::string& name);

} // namespace qav::calc
