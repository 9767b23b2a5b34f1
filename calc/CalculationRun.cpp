#include "calc/CalculationRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "calc/CommissionRules.h"
#include "calc/RowWriter.h"
#include "calc/RunGuard.h"
#include "calc/RunLog.h"
#include "calc/RunSqlHelpers.h"
#include "calc/SalesOrganisation.h"
#include "calc/Trace.h"
#include "calc/WorkDatabase.h"
#include "data/DataContext.h"
#include "data/RunSql.h"
#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::calc {

int64_t DocumentCounts::totalOf(Phase phase) const
{
    switch (phase) {
    case Phase::Payments: return payments;
    case Phase::Invoices: return invoices;
    case Phase::Orders: return openOrders;
    case Phase::SalesManagers: return teamLeaderRows;
    case Phase::CreditNotes: return creditNotes;
    }
    return 0;
}

namespace {

constexpr const char* RunCaption = "Ermittle Provisionen";
constexpr const char* NoPurchasePriceRemark = "kein EK-Preis eingetragen";
constexpr const char* SalesManagerRemark = "Provision auf Teamleiterprovision";
constexpr const char* ComputedRow = "A";

struct Cancelled {};
// A run that must not start: another one holds the tenant, or the settings are unknown.
struct Refused {
    std::string text;
};

// Reads one counter; false when the statement failed (RunSQL has said why).
bool readCount(data::DataContext& ctx, const std::string& statement, int64_t& counter)
{
    int64_t value = 0;
    if (!data::RunSQL(ctx, statement, nullptr, {data::SqlVar(value)}))
        return false;
    counter = value;
    return true;
}

// Whether a count statement reads the copies (the team-leader rows and the credit notes
// are always counted in the tenant).
bool countsCopies(const DocumentSource::CountStatements& s, const std::string& statement)
{
    return s.onWorkTables && &statement != &s.teamLeaderRows && &statement != &s.creditNotes;
}

// A count of the copies when the statements name them, otherwise through RunSQL.
bool readCount(data::DataContext& ctx, WorkDatabase* work, const DocumentSource::CountStatements& s,
               const std::string& statement, int64_t& counter)
{
    if (countsCopies(s, statement))
        return work && work->count(statement, counter);
    return readCount(ctx, statement, counter);
}

// The profile's source: over the tenant, or over the tenant and the copies it reads.
std::unique_ptr<DocumentSource> makeSourceOf(const VariantProfile& profile, data::SqlBackend& tenant,
                                             WorkDatabase* work, const CalcSettings& settings, const Trace& trace)
{
    if (!profile.readsWorkTables)
        return profile.makeSource(tenant, settings, trace);
    data::SqlBackend* copies = work ? work->backend() : nullptr;
    if (!copies)
        throw DatabaseError(work ? work->error() : std::string("Keine Daten im Speicher"));
    return profile.makeCopiesSource(tenant, *copies, settings, trace);
}

// The agent a document is handled for, with what SucheBerater and SucheTeamLeiter found.
struct AgentTerms {
    int64_t id = 0;
    std::string number;
    bool active = false;
    Rates own;      // the agent record's rates
    Rates document; // the document's working rates: the own ones, 0 without team leader
    double reducedRate = 0; // the working reduced rate and threshold
    double threshold = 0;
    double ownReducedRate = 0; // the agent record's fProvSatzRed and fRabatt
    double ownThreshold = 0;
    Tiers tiers;
    bool hasTeamLeader = false;
    int64_t teamLeaderId = 0;
    Rates teamLeaderRates;
};

// What the document's last position taken leaves to its quantity row (ProvArt2): its
// discount.
struct LastPosition {
    double discount = 0;
};

// What the positions of one document gather for its team-leader, quantity and voucher
// rows.
struct DocumentWork {
    Sums sums;
    double quantity = 0;
    double highestVat = 0;
    LastPosition last;
    // The working rates the last article look-up left, whatever the manufacturer test or
    // loop after it found: the rates of the quantity row and of the voucher. In the
    // manufacturer loop each agent found then puts his rates for the document in their
    // place. None while no position was looked up: then the agent's rates for the
    // document.
    std::optional<Rates> workingRates;
    // The article of that same look-up (the missing article while none was made): the
    // purchase price and manufacturer of the voucher and the manufacturer of the quantity
    // row, so that neither row mixes the rate of one article with another's.
    Article article;
    std::optional<AgentTerms> loopAgent; // the manufacturer loop's last agent
    bool teamLeaderMissing = false;
};

std::string phaseBanner(Phase phase, bool allInvoices)
{
    switch (phase) {
    case Phase::Payments: return "------- Zahlungen ------------------ ";
    case Phase::Invoices:
        return allInvoices ? "----- Rechnungen bezahlt + unbezahlt------------------ "
                           : "----- Rechnungen unbezahlt------------------ ";
    case Phase::Orders: return "----- Aufträge ohne Rechnungen ------------------";
    case Phase::CreditNotes: return "----- Gutschriften ------------------";
    case Phase::SalesManagers: break;
    }
    return {};
}

// A day's year and month as one number, 202609.
int monthNumber(int32_t date)
{
    int y = 0, m = 0, d = 0;
    splitDate(date, y, m, d);
    return y * 100 + m;
}

// "YYYYMM" of a day, made again only when the month changes.
class MonthText {
public:
    const std::string& of(int32_t date)
    {
        const int number = monthNumber(date);
        if (!made_ || number != number_) {
            number_ = number;
            text_ = yearMonth(date);
            made_ = true;
        }
        return text_;
    }

private:
    bool made_ = false;
    int number_ = 0;
    std::string text_;
};

// The texts that every row of a document repeats, made once per distinct value instead
// of once per row: the period of a date, the customer's display name and today's date;
// the months of the team-leader rows.
class RepeatedTexts {
public:
    MonthText invoiceMonth; // a team-leader row's CZeitraum
    MonthText runMonth;     // the month its run computed it for

    const std::string& period(int32_t date)
    {
        if (!periodMade_ || date != periodDate_) {
            periodDate_ = date;
            periodText_ = yearMonth(date);
            periodMade_ = true;
        }
        return periodText_;
    }
    const std::string& customerName(const Customer& c)
    {
        if (!nameMade_ || c.firma != customer_.firma || c.anrede != customer_.anrede || c.vorname != customer_.vorname
            || c.name != customer_.name || c.plz != customer_.plz || c.ort != customer_.ort) {
            customer_ = c;
            name_ = customerDisplayName(c.firma, c.anrede, c.vorname, c.name, c.plz, c.ort);
            nameMade_ = true;
        }
        return name_;
    }
    // The day the rows are made: read again for every document, so that a run going on
    // past midnight dates its later rows with the new day.
    void readToday() { today_ = qav::today(); }
    int32_t today() const { return today_; }

private:
    bool periodMade_ = false;
    int32_t periodDate_ = 0;
    std::string periodText_;
    bool nameMade_ = false;
    Customer customer_;
    std::string name_;
    int32_t today_ = qav::today();
};

} // namespace

// ---------------------------------------------------------------- the engine

class CalculationRun::Engine {
public:
    Engine(const VariantProfile& profile, const CalcSettings& settings, RunObserver* observer,
           std::atomic<bool>& cancel, WorkDatabase* work, const std::optional<DocumentCounts>& counts)
        : profile_(profile), settings_(settings), observer_(observer), work_(work), cancel_(cancel), givenCounts_(counts),
          trace_(settings.debug, settings.protokoll), type_(commissionTypeOf(settings.provArt)),
          basis_(basisOf(settings.provBasis))
    {
    }

    RunResult run();

private:
    void connect();
    void beginWork();
    void work();
    void clearOldResults();
    void runStatement(const std::string& statement);
    int64_t countTeamLeaderRows();

    void documentPhase(Phase phase);
    void handleDocument(const Document& document);
    // A document whose date could not be read: named in the protocol, no rows.
    void leaveOut(const Document& document);
    // How a document finds its agents: by the positions' manufacturers, as each active
    // agent of the customer, or as the customer's (first) agent.
    enum class AgentsBy { Manufacturer, EachActiveAgent, CustomersAgent };
    AgentsBy agentsBy() const;
    // Reads ahead what the documents of a chunk look up by key.
    void readAhead(const DocumentSource::ChunkKeys& keys);
    void handleForAgent(const Document& document, const Customer& customer, int64_t agentId);
    std::optional<AgentTerms> searchAgent(int64_t agentId);
    // The positions of a document for one agent, or (agent nullptr) for the agents of
    // each position's manufacturer.
    void positions(const Document& document, const Customer& customer, const AgentTerms* agent);
    void detailsPos(const Document& document, const Customer& customer, const AgentTerms& agent,
                    const Position& position, const Article& master, const Rates& rates, DocumentWork& work);
    void positionRow(const Document& document, const Customer& customer, const AgentTerms& agent,
                     const Position& position, const Article& article, const Rates& rates, double discount,
                     bool voucher, Sums& sums);
    void voucherRow(const Document& document, const Customer& customer, const AgentTerms& agent,
                    const DocumentWork& work);
    bool givesDocumentRow(const PhaseSet& phases, Phase phase) const;
    // The values every agent row of the document carries, in a cleared record.
    void rowHead(tables::QAVVertreterUmsatzTable& row, const Document& document, const Customer& customer,
                 const AgentTerms& agent);
    void quantityRow(const Document& document, const Customer& customer, const AgentTerms& agent,
                     const DocumentWork& work);
    void teamLeaderRow(const Document& document, const AgentTerms& agent, const Sums& sums);
    // The month of the run's period a document was computed for: what marks its
    // team-leader row as this period's (TEAUM:Dummy), since the row's own CZeitraum is the
    // month of the invoice, often an earlier one.
    const std::string& runMonthOf(const Document& document);

    void salesManagerPhase();
    Sums teamLeaderSums(int64_t teamLeaderId);

    void beginPhase(Phase phase, int64_t total);
    void progress();
    void endPhase();
    void bump();
    void reportCounter(bool now);
    void checkCancel() const
    {
        if (cancel_.load(std::memory_order_relaxed))
            throw Cancelled{};
    }
    double rowFactor(const Document& document) const
    {
        // A document whose currency factor is 0, NULL (read as 0) or below 0 was never
        // given one: it is taken as being in the house currency (factor 1), since
        // multiplying by it would pay nothing on it or turn its amounts' signs. The row's
        // fFaktor still shows the document's own factor.
        return settings_.currencyOff || !(document.factor > 0) ? 1.0 : document.factor;
    }
    double rb(double amount) const { return RundeBetrag(settings_.nRunden, amount); }

    const VariantProfile& profile_;
    const CalcSettings& settings_;
    RunObserver* observer_;
    WorkDatabase* work_;
    std::atomic<bool>& cancel_;
    std::optional<DocumentCounts> givenCounts_;
    Trace trace_;
    CommissionType type_;
    Basis basis_;
    const bool perArticle_ = clip(settings_.provArt) == "ProvArt3"; // taken once, not per position

    std::unique_ptr<data::DataContext> ctx_;
    data::SqlBackend* backend_ = nullptr;
    std::unique_ptr<DocumentSource> source_;
    std::unique_ptr<SalesOrganisation> org_;
    std::unique_ptr<RowWriter> agentRows_, teamLeaderRows_, salesManagerRows_;

    DocumentCounts counts_;
    std::vector<Position> positions_; // of the document being handled
    bool positionsRead_ = false;
    RepeatedTexts texts_;
    Phase phase_ = Phase::Payments;
    int64_t total_ = 0;
    int64_t read_ = 0;
    int percent_ = 0;
    int64_t counter_ = 0; // LOC:ZAEHLER
    std::vector<std::string> leftOut_;
    std::chrono::steady_clock::time_point lastReport_{};
    bool commitUnknown_ = false; // the server never confirmed the commit
};

RunResult CalculationRun::Engine::run()
{
    RunResult result;
    const auto started = std::chrono::steady_clock::now();
    result.startClock = clockNow();
    try {
        if (!settings_.settingsRead)
            throw Refused{SettingsUnreadText};
        connect();
        // The log row names the run from its start; a refused run writes none.
        if (profile_.logsRun)
            result.logId = logRunStart(profile_.logName.empty() ? profile_.procedureName : profile_.logName, settings_.period);
        beginWork();
        work();
        if (result.logId != 0)
            logRunEndWithin(*backend_, result.logId);
        else
            backend_->proveCommitBy({"die Provisionsberechnung", "", {}});
        odbc::Error e;
        if (!backend_->commit(e)) {
            commitUnknown_ = e.outcomeUnknown();
            throw DatabaseError("COMMIT", e);
        }
        result.outcome = RunOutcome::Completed;
    } catch (const Refused& refused) {
        result.outcome = settings_.settingsRead ? RunOutcome::AlreadyRunning : RunOutcome::Failed;
        result.message = refused.text;
    } catch (const Cancelled&) {
        result.outcome = RunOutcome::Cancelled;
    } catch (const DatabaseError& e) {
        // A tenant this user may not write: the folder is named, not the database's words.
        result.outcome = RunOutcome::Failed;
        result.message = runFailureText(e);
    } catch (const std::exception& e) {
        // A database error, or anything else that stops the run half-way.
        result.outcome = RunOutcome::Failed;
        result.message = e.what();
    }
    // A statement failed because the run was cancelled while it waited: that is the cancel.
    if (result.outcome == RunOutcome::Failed && cancel_.load())
        result.outcome = RunOutcome::Cancelled;
    if (result.outcome != RunOutcome::Completed && backend_ && backend_->inTransaction()) {
        odbc::Error ignored;
        backend_->rollback(ignored);
    }
    result.leftOut = leftOut_;
    if (agentRows_) {
        result.agentRows = agentRows_->rowsWritten();
        result.teamLeaderRows = teamLeaderRows_->rowsWritten();
        result.salesManagerRows = salesManagerRows_->rowsWritten();
    }
    reportCounter(true);
    // Statements and the connection (with the run's lock) go before the log row is
    // completed on a connection of its own: nothing of the run may still hold the database.
    agentRows_.reset();
    teamLeaderRows_.reset();
    salesManagerRows_.reset();
    org_.reset();
    source_.reset();
    backend_ = nullptr;
    ctx_.reset();

    result.endClock = clockNow();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    trace_("Ende der Berechnung, Dauer ", ElapsedTimeText(result.startClock, result.endClock, 1));
    // A completed run has completed its own start row with its commit; a start that found
    // another run holding the tenant after all completes it now.
    if (result.logId != 0 && result.outcome == RunOutcome::AlreadyRunning)
        logRunEnd(result.logId);
    if (result.outcome == RunOutcome::AlreadyRunning)
        Message(result.message, RunCaption, Icon::Exclamation);
    else if (result.outcome == RunOutcome::Completed && !result.leftOut.empty())
        Message(leftOutText(result.leftOut.size()), RunCaption, Icon::Exclamation);
    else if (result.outcome == RunOutcome::Failed && commitUnknown_)
        Message(data::unknownOutcomeText("die Provisionsberechnung") + "|" + result.message, RunCaption, Icon::Hand);
    else if (result.outcome == RunOutcome::Failed)
        Message(settings_.settingsRead ? "Die Provisionsberechnung ist fehlgeschlagen; die bisherigen Provisionsdaten "
                                         "bleiben unverändert.|"
                                             + result.message
                                       : result.message,
                RunCaption, Icon::Hand);
    return result;
}

void CalculationRun::Engine::connect()
{
    // Before connecting: while another program's run holds the tenant's write lock, its
    // holder file still says who runs.
    if (std::string refusal = claimRunHolder(profile_.procedureName); !refusal.empty())
        throw Refused{refusal};
    ctx_ = std::make_unique<data::DataContext>();
    odbc::Error e;
    backend_ = ctx_->sqlBackend(ctx_->VERUM, e);
    if (!backend_)
        throw DatabaseError("Verbindung zur Datenbank", e);
    // The statements of the run write dates day.month.year.
    if (backend_->dialect().kind() == data::SqlDialect::SqlServer)
        Query(*backend_, "SET DATEFORMAT dmy").run();
    prepareWriteConnection(*backend_);
    std::string refusal = DatabaseRunLock::acquire(*backend_, profile_.procedureName);
    if (!refusal.empty())
        throw Refused{refusal};
}

void CalculationRun::Engine::beginWork()
{
    odbc::Error e;
    if (!backend_->begin(e))
        throw DatabaseError("BEGIN TRANSACTION", e);
    std::string refusal = DatabaseRunLock::hold(*backend_);
    if (!refusal.empty())
        throw Refused{refusal};
    source_ = makeSourceOf(profile_, *backend_, work_, settings_, trace_);
    org_ = std::make_unique<SalesOrganisation>(*backend_);
    source_->setReadAhead([this](const DocumentSource::ChunkKeys& keys) { readAhead(keys); });
    agentRows_ = std::make_unique<RowWriter>(*backend_, ctx_->VERUM);
    teamLeaderRows_ = std::make_unique<RowWriter>(*backend_, ctx_->TEAUM);
    salesManagerRows_ = std::make_unique<RowWriter>(*backend_, ctx_->VKLUM);
}

void CalculationRun::Engine::work()
{
    counts_ = givenCounts_ ? *givenCounts_ : countDocuments(*ctx_, profile_, settings_, {}, work_);
    if (observer_)
        observer_->countsTaken(counts_);
    clearOldResults();
    trace_("Auswertungszeitraum ab: ", germanDate(settings_.period.startDate), " bis ",
           germanDate(settings_.period.endDate));
    trace_(std::string(49, '-'));
    counter_ = 0;
    if (profile_.paymentPhase && !settings_.alleRechnungen)
        documentPhase(Phase::Payments);
    documentPhase(Phase::Invoices);
    documentPhase(Phase::Orders);
    salesManagerPhase();
    if (settings_.gutschrift)
        documentPhase(Phase::CreditNotes);
    agentRows_->flush();
    teamLeaderRows_->flush();
    salesManagerRows_->flush();
}

// ---------------------------------------------------------------- clearing and counting

void CalculationRun::Engine::runStatement(const std::string& statement)
{
    // The run has one message, after its rollback: what the pass-through would say at once
    // (a lock's time-out on a DELETE) is held back and becomes the run's cause.
    HeldMessages held;
    if (!data::RunSQL(*ctx_, statement))
        throw DatabaseError(held.texts().empty() ? statement : held.texts().front());
}

void CalculationRun::Engine::clearOldResults()
{
    if (settings_.deleteComplete) {
        // Every row of every period and type, bonus and manual rows too.
        runStatement("Delete from QAVVertreterUmsatz");
        runStatement("Delete from QAVTeamleiterUmsatz");
        runStatement("Delete from QAVVerkaufsleiterUmsatz");
        return;
    }
    const std::string from = settings_.period.startMonth();
    const std::string to = settings_.period.endMonth();
    // Agents: the computed rows of the period, then every row that is not paid, in every
    // period; manual rows are the user's and stay.
    runStatement("Delete from QAVVertreterUmsatz where CZeitraum >= '" + from + "' AND CZeitraum <= '" + to
                 + "' AND DSTyp = 'A'");
    runStatement("Delete from QAVVertreterUmsatz where (Status IS NULL OR Status <> 'bezahlt')"
                 " AND (DSTyp IS NULL OR DSTyp <> 'M')");
    // Team leaders: the computed rows this period's runs wrote, whatever their own period.
    runStatement("Delete from QAVTeamleiterUmsatz where " + computedTeamLeaderRowsOf(settings_.period));
    // Sales managers: the computed rows of the period.
    runStatement("Delete from QAVVerkaufsleiterUmsatz  where CZeitraum >= '" + from + "' AND " + "CZeitraum <= '" + to
                 + "' AND " + "DSTyp  = 'A'");
}

int64_t CalculationRun::Engine::countTeamLeaderRows()
{
    // The only count that changes during a run: the team-leader rows it has just written.
    DocumentSource::CountStatements s = source_->countStatements(settings_);
    readCount(*ctx_, work_, s, s.teamLeaderRows, counts_.teamLeaderRows);
    if (observer_)
        observer_->countsTaken(counts_);
    return counts_.teamLeaderRows;
}

// ---------------------------------------------------------------- progress

void CalculationRun::Engine::beginPhase(Phase phase, int64_t total)
{
    phase_ = phase;
    total_ = total;
    read_ = 0;
    percent_ = 0;
    if (observer_) {
        observer_->phaseStarted(phase, total);
        observer_->phaseProgress(phase, 0);
    }
}

void CalculationRun::Engine::progress()
{
    ++read_;
    if (percent_ >= 100)
        return;
    int percent = total_ > 0 ? int(std::min<int64_t>(100, read_ * 100 / total_)) : 100;
    if (percent != percent_) {
        percent_ = percent;
        if (observer_)
            observer_->phaseProgress(phase_, percent);
    }
}

void CalculationRun::Engine::endPhase()
{
    // A counter that counted fewer documents than the view gave must not leave the bar
    // short of its end.
    if (percent_ < 100 && observer_)
        observer_->phaseProgress(phase_, 100);
    percent_ = 100;
    reportCounter(true);
}

void CalculationRun::Engine::bump()
{
    ++counter_;
    reportCounter(false);
}

void CalculationRun::Engine::reportCounter(bool now)
{
    if (!observer_)
        return;
    auto t = std::chrono::steady_clock::now();
    if (!now && t - lastReport_ < std::chrono::milliseconds(100))
        return;
    lastReport_ = t;
    observer_->itemsHandled(counter_);
}

// ---------------------------------------------------------------- document phases

void CalculationRun::Engine::documentPhase(Phase phase)
{
    // The count taken when the run began is the progress total: the run writes no
    // documents, so it still holds. The phase reads its documents whatever it says.
    const int64_t total = counts_.totalOf(phase);
    beginPhase(phase, total);
    trace_(phaseBanner(phase, settings_.alleRechnungen), total);
    bump();
    source_->openPhase(phase, settings_.period);
    Document document;
    for (;;) {
        checkCancel();
        Fetch fetched = source_->next(document);
        if (fetched == Fetch::End)
            break;
        if (fetched == Fetch::Handle && !document.dateFault.empty())
            leaveOut(document);
        else if (fetched == Fetch::Handle)
            handleDocument(document);
        progress();
        bump();
    }
    endPhase();
}

void CalculationRun::Engine::leaveOut(const Document& document)
{
    const char* kind = "Beleg";
    switch (document.mode) {
    case Phase::Payments: kind = "Zahlung zu"; break;
    case Phase::Invoices: kind = "Rechnung"; break;
    case Phase::Orders: kind = "Auftrag"; break;
    case Phase::CreditNotes: kind = "Gutschrift"; break;
    case Phase::SalesManagers: break;
    }
    const std::string text = std::string(kind) + " " + clip(document.number) + " (Schlüssel "
                             + std::to_string(document.key) + ") nicht berechnet: " + document.dateFault;
    trace_(text);
    leftOut_.push_back(protocolLine(profile_.procedureName, text));
}

CalculationRun::Engine::AgentsBy CalculationRun::Engine::agentsBy() const
{
    const AgentSearch search = profile_.agentSearch;
    if (search == AgentSearch::ManufacturerLoopBySetting && settings_.provBerHer)
        return AgentsBy::Manufacturer;
    if (search == AgentSearch::EachAssignedAgent
        || (search == AgentSearch::CustomerOrEachAgentBySetting && settings_.doppelterKunde))
        return AgentsBy::EachActiveAgent;
    return AgentsBy::CustomersAgent;
}

void CalculationRun::Engine::readAhead(const DocumentSource::ChunkKeys& keys)
{
    const AgentsBy by = agentsBy();
    if (by != AgentsBy::Manufacturer)
        org_->readAheadAgentsOfCustomers(keys.customerNumbers, by == AgentsBy::EachActiveAgent);
    // The article numbers as the positions look them up.
    std::vector<std::string> rules, master;
    for (const std::string& number : keys.articleNumbers) {
        const std::string article = clip(number);
        if (article.empty())
            continue;
        rules.emplace_back(cutToChars(article, 30));
        master.emplace_back(cutToChars(article, 100));
    }
    org_->readAheadArticles(rules);
    source_->readAheadArticles(master);
}

void CalculationRun::Engine::handleDocument(const Document& read)
{
    positionsRead_ = false;
    texts_.readToday();
    Document document = read;
    if (profile_.downPaymentUnpaidWithAllInvoices && settings_.alleRechnungen && document.status == StatusDownPayment)
        document.status = StatusUnpaid;
    const AgentsBy by = agentsBy();
    if (by == AgentsBy::Manufacturer) {
        // The positions find their agents by the manufacturer; the customer only names
        // the rows.
        Customer customer = source_->customer(document.customerKey);
        if (!customer.found)
            customer.number = NoOrder;
        trace_("Kundensuche ", customer.number);
        positions(document, customer, nullptr);
    } else if (by == AgentsBy::EachActiveAgent) {
        // Each active agent the customer is assigned to, in ID order; an inactive agent
        // is passed over and the loop goes on.
        trace_("Aufruf PE.Suche, Parameter ", 3);
        Customer customer = source_->customer(document.orderCustomerKey);
        if (!customer.found)
            trace_("Kunde ", NoOrder, " / ", NoAssignment);
        else
            for (int64_t agentId : org_->activeAgentsOfCustomer(customer.number))
                handleForAgent(document, customer, agentId);
    } else {
        trace_("Aufruf PE.Suche, Parameter ", 2);
        Customer customer = source_->customer(document.customerKey);
        if (!customer.found)
            trace_("Kunde ", NoOrder, " / ", NoAssignment);
        else if (std::optional<int64_t> agentId = org_->agentOfCustomer(customer.number))
            handleForAgent(document, customer, *agentId);
        else
            trace_("Kunde ", customer.number, " / ", NoAssignment);
    }
    bump();
}

void CalculationRun::Engine::handleForAgent(const Document& document, const Customer& customer, int64_t agentId)
{
    std::optional<AgentTerms> agent = searchAgent(agentId);
    if (!agent)
        return;
    trace_("GLO:ProvArt ", settings_.provArt, " | GLO:ProvBasis ", settings_.provBasis);
    positions(document, customer, &*agent);
}

std::optional<AgentTerms> CalculationRun::Engine::searchAgent(int64_t agentId)
{
    trace_("SucheBerater ---------------------------------");
    AgentRecord record = org_->agent(agentId);
    if (!record.found) {
        // An assignment to an agent that no longer exists: the document has no agent.
        trace_("Berater nicht gefunden (ID:", agentId, ") ", NoAssignment);
        return std::nullopt;
    }
    AgentTerms agent;
    agent.id = agentId;
    agent.number = record.number;
    agent.active = record.active;
    agent.own = record.rates;
    agent.document = record.rates;
    agent.tiers = record.tiers;
    agent.ownReducedRate = record.reducedRate;
    agent.ownThreshold = record.discountThreshold;
    const ReducedRateRule& rule = profile_.reducedRate;
    if (rule.onlyAboveZero ? record.discountThreshold > 0 : record.discountThreshold != 0) {
        agent.threshold = record.discountThreshold;
        agent.reducedRate = record.reducedRate;
    }
    std::optional<int64_t> teamLeader = org_->teamLeaderOfAgent(clip(record.number));
    if (!teamLeader) {
        trace_("TeamleiterID nicht gefunden/ BeraterID ", agentId);
        agent.document = Rates{};
        agent.reducedRate = 0;
        if (!rule.thresholdStaysWithoutTeamLeader)
            agent.threshold = 0;
        return agent;
    }
    agent.hasTeamLeader = true;
    agent.teamLeaderId = *teamLeader;
    trace_("SucheTeamLeiter ---------------------------------");
    TeamLeaderRecord leader = org_->teamLeader(*teamLeader);
    agent.teamLeaderRates = leader.found ? leader.rates : Rates{};
    trace_(agent.number, "| ", agent.document.direct, "| ", agent.document.online, "| TeamleiterID ",
           agent.teamLeaderId);
    return agent;
}

bool CalculationRun::Engine::givesDocumentRow(const PhaseSet& phases, Phase phase) const
{
    return phases.has(phase)
           || (phase == Phase::Invoices && profile_.invoicesGiveRowsWithAllInvoices && settings_.alleRechnungen);
}

void CalculationRun::Engine::positions(const Document& document, const Customer& customer,
                                       const AgentTerms* documentAgent)
{
    trace_("BestellPosS1 -------------------------------------------------");
    trace_(settings_.provArt, "/ ", settings_.provBasis, "/ ", settings_.bonusArt, "/ ", int(settings_.gutschein),
           "/ ", int(settings_.noRabatt), "/ ", settings_.firma);
    const bool credit = document.isCreditNote();
    const bool filterByManufacturer =
        documentAgent && settings_.provBerHer && profile_.manufacturerRule == ManufacturerRule::Filter;
    // The document's agent as one position sees him: a position on the agent's own rates
    // may take his reduced rate and threshold again, for itself only; the next position,
    // the voucher and the team-leader row start from the document's terms again.
    std::optional<AgentTerms> terms;
    if (documentAgent)
        terms = *documentAgent;
    AgentTerms* agent = terms ? &*terms : nullptr;
    const bool retakes = credit ? profile_.reducedRate.retakenForCreditPositions
                                : profile_.reducedRate.retakenForOrderPositions;
    DocumentWork work;
    work.article = source_->missingArticle();
    if (!positionsRead_) {
        // Read once per document, whatever the number of its agents.
        source_->readPositions(document, positions_);
        positionsRead_ = true;
    }
    for (const Position& position : positions_) {
        bump();
        // Every position read counts for the voucher's VAT rate, taken or passed over.
        work.highestVat = std::max(work.highestVat, position.vat);
        const std::string article = clip(position.articleNumber);
        if (position.articleNull || article.empty()) {
            trace_("Abbruch AN leer  ");
            continue;
        }
        const std::string article30(cutToChars(article, 30));
        if (org_->articleExcluded(article30)) {
            if (trace_.protocol())
                trace_(article, " nicht provisionieren");
            continue;
        }
        // SucheWerte_aus_ArtStamm: rates and purchase price of the article.
        const Article master = source_->article(std::string(cutToChars(article, 100)));
        if (!master.found)
            trace_("Artikel nicht gefunden");
        work.article = master;
        const std::optional<Rates> articleRow = master.found ? org_->articleRates(article30) : std::nullopt;
        if (agent) {
            const Rates rates = positionRates(master.found, articleRow, settings_.provfBerat, agent->own, agent->document);
            work.workingRates = rates;
            const bool retaken = retakes && agent->ownThreshold > 0
                                 && takesAgentOwnRates(master.found, articleRow, settings_.provfBerat);
            agent->reducedRate = retaken ? agent->ownReducedRate : documentAgent->reducedRate;
            agent->threshold = retaken ? agent->ownThreshold : documentAgent->threshold;
            trace_("SucheWerte_aus_ArtStamm ------------------------------------ ", article, "| ", rates.direct, "| ",
                   master.purchasePrice);
            if (filterByManufacturer
                && !org_->agentHasManufacturer(agent->id, std::string(cutToChars(master.manufacturer, 50)))) {
                trace_("Fehler beim Suchen ", agent->id, "/ ", master.manufacturer);
                continue;
            }
            detailsPos(document, customer, *agent, position, master, rates, work);
            continue;
        }
        // The look-up works with the agent the loop found last in this document, as any
        // look-up works with the document's agent: his own rates where the article has
        // no rate of its own and GLO:ProvfBerat is on (or the master lacks the article),
        // else his rates for the document. Before the first agent of the document it
        // leaves nothing: the next loop that finds an agent sets the rates anyway, and a
        // document without one writes no row.
        if (work.loopAgent)
            work.workingRates = positionRates(master.found, articleRow, settings_.provfBerat, work.loopAgent->own,
                                              work.loopAgent->document);
        // The manufacturer loop: every active agent of the article's manufacturer, each
        // with his own rates in place of the article's.
        trace_("Hersteller ", master.manufacturer);
        if (master.manufacturer.empty() || master.manufacturer == "kein Hersteller")
            continue;
        for (int64_t agentId : org_->agentsOfManufacturer(std::string(cutToChars(master.manufacturer, 50)))) {
            std::optional<AgentTerms> found = searchAgent(agentId);
            if (!found || !found->active)
                continue;
            trace_("Berater ", found->number);
            // An agent of the document without team leader leaves the document without
            // team-leader row.
            if (!found->hasTeamLeader)
                work.teamLeaderMissing = true;
            work.workingRates = found->document;
            detailsPos(document, customer, *found, position, master, found->document, work);
            work.loopAgent = std::move(found);
        }
    }
    trace_("Bestellpositionen abgearbeitet");
    const AgentTerms* rowAgent = documentAgent ? documentAgent : (work.loopAgent ? &*work.loopAgent : nullptr);
    if (!rowAgent)
        return; // no position found an agent
    if (type_ == CommissionType::PerArticle && givesDocumentRow(profile_.teamLeaderPhases, document.mode)
        && !work.teamLeaderMissing)
        teamLeaderRow(document, *rowAgent, work.sums);
    else if (type_ == CommissionType::QuantityTiers && givesDocumentRow(profile_.quantityPhases, document.mode))
        quantityRow(document, customer, *rowAgent, work);
    if (settings_.gutschein && document.voucher != 0 && !credit)
        voucherRow(document, customer, *rowAgent, work);
}

void CalculationRun::Engine::detailsPos(const Document& document, const Customer& customer, const AgentTerms& agent,
                                        const Position& position, const Article& master, const Rates& rates,
                                        DocumentWork& work)
{
    const bool credit = document.isCreditNote();
    const double discount =
        positionDiscount(credit, position.discount, settings_, profile_.creditDiscountByNoRabatt);
    work.last.discount = discount;
    // A credit note's quantities add up unsigned, whatever the signs of its fields: its
    // quantity row then negates the tiered commission of that sum (see quantityRow).
    if (type_ == CommissionType::QuantityTiers)
        work.quantity += credit ? std::fabs(position.quantity) : position.quantity;
    else if (type_ == CommissionType::PerArticle)
        positionRow(document, customer, agent, position, master, rates, discount, false, work.sums);
}

void CalculationRun::Engine::voucherRow(const Document& document, const Customer& customer, const AgentTerms& agent,
                                        const DocumentWork& work)
{
    // The voucher as a position of its own document: quantity 1, the voucher as net and
    // with the document's highest VAT rate as gross, the discount of its order (none
    // under GLO:NoRabatt). It has no purchase price of its own: it takes the master's
    // price and the manufacturer of the article the positions last looked up (no price
    // and a missing article's manufacturer when none was), and computes with the working
    // rates that same look-up left, taken or passed over by the manufacturer test, as the
    // quantity row shows them; the agent's for the document when no position was looked
    // up. So the row is one article's throughout. Its reduced rate and threshold are the
    // document's.
    trace_("1. ", int(settings_.gutschein), "/ ", settings_.provBasis, "/ ", document.voucher, "/ ", work.highestVat);
    Position voucher;
    voucher.articleNumber = "GS";
    voucher.description = "Gutschein";
    voucher.quantity = 1;
    voucher.net = document.voucher;
    voucher.gross = rb(document.voucher * work.highestVat / 100 + document.voucher);
    const Article& master = work.article;
    const Rates rates = work.workingRates ? *work.workingRates : agent.document;
    Sums ignored; // written after the team-leader commission: the voucher does not enter it
    const double discount = positionDiscount(false, source_->orderDiscount(document), settings_);
    positionRow(document, customer, agent, voucher, master, rates, discount, true, ignored);
}

void CalculationRun::Engine::rowHead(tables::QAVVertreterUmsatzTable& R, const Document& document,
                                     const Customer& customer, const AgentTerms& agent)
{
    R.clear();
    R.ID_REL = agent.id;
    R.CZeitraum = texts_.period(document.periodDate);
    if (profile_.currencyColumns) {
        R.cWaehrung = document.currency;
        R.fFaktor = document.factor;
    }
    R.DSTyp = ComputedRow;
    R.cAuftragsNr = document.number;
    R.cKundenNr = customer.number;
    R.cKunde = texts_.customerName(customer);
    R.cINet = document.internetFlag;
    R.Status = document.status;
    R.dRechDat_DATE = document.invoiceDate;
    R.dZahlDat_DATE = document.paymentDate;
    R.dAuftrag_DATE = document.orderDate;
    R.dErstellt_DATE = texts_.today();
}

void CalculationRun::Engine::positionRow(const Document& document, const Customer& customer, const AgentTerms& agent,
                                         const Position& position, const Article& article, const Rates& rates,
                                         double d, bool voucher, Sums& sums)
{
    const bool credit = document.isCreditNote();
    const double sign = credit ? -1 : 1;
    // A credit note's position counts against the agent, whatever the signs of its fields.
    const double q = credit ? std::fabs(position.quantity) : position.quantity;
    const double n = credit ? std::fabs(position.net) : position.net;
    const double g = credit ? std::fabs(position.gross) : position.gross;
    const double p = position.purchasePrice != 0 ? position.purchasePrice : article.purchasePrice;
    const int nRunden = settings_.nRunden;

    CommissionInput in;
    in.basis = basis_;
    in.net = n;
    in.gross = g;
    in.quantity = q;
    in.discount = d;
    in.purchasePrice = p;
    in.rates = rates;
    in.reducedRate = agent.reducedRate;
    in.threshold = agent.threshold;
    in.online = !credit && document.shopKey == 1;
    in.nRunden = nRunden;
    Commission commission = agentCommission(in);
    trace_("BerechneProvisionBerater ---------------------------------");
    std::optional<double> manufacturerLimit;
    if (settings_.grenzRabHerst) {
        manufacturerLimit = org_->manufacturerLimit(std::string(cutToChars(article.manufacturer, 50)));
        trace_(manufacturerLimit ? "Hersteller Grenzrabatt erfüllt " : "Hersteller Grenzrabatt nicht erfüllt ",
               article.manufacturer);
    }
    const bool perArticle = perArticle_;
    const bool limitTested = !(credit && perArticle && !profile_.creditLimitUnderProvArt3);
    const bool limitReached = limitTested && limitDiscountExceeded(d, manufacturerLimit, settings_);
    if (limitReached)
        commission.amount = 0;
    commission.amount *= sign;
    trace_(settings_.provArt, " ", settings_.provBasis, " Beraterprovision Bestelung: ", commission.amount);

    auto& R = ctx_->VERUM;
    rowHead(R, document, customer, agent);
    const double factor = rowFactor(document);
    R.cArtNr = clip(position.articleNumber);
    R.cBez = position.description;
    R.nAnzahl = sign * q;
    const double netValue = sign * lineValue(n, d, q, nRunden);
    const double grossValue = sign * lineValue(g, d, q, nRunden);
    R.fNetto = converted(netValue, factor, nRunden);
    R.fBrutto = converted(grossValue, factor, nRunden);
    if (basis_ == Basis::Margin && p != 0)
        R.fDB = converted(sign * marginValue(n, d, p, q, nRunden), factor, nRunden);
    R.fProvision = converted(commission.amount, factor, nRunden);
    // Under ProvArt3 the row shows the rate it was computed with, the reduced one too.
    const bool showReduced = profile_.reducedRateShownUnderProvArt3 && perArticle && !voucher && commission.reduced;
    R.fProzSatz = showReduced ? agent.reducedRate : document.shopKey != 0 ? rates.online : rates.direct;
    if (profile_.currencyColumns) {
        R.fNetto_Cur = netValue;
        R.fBrutto_Cur = grossValue;
        if (basis_ == Basis::Margin && p != 0)
            R.fDB_Cur = sign * marginValue(n, d, p, q, nRunden);
        R.fProvision_Cur = commission.amount;
        R.fRabatt = d;
        R.bGrenzRabatt = limitReached ? 1 : 0;
    }
    R.cHersteller = article.manufacturer;
    R.cAnmerkung = basis_ == Basis::Margin && commission.noPurchasePrice ? NoPurchasePriceRemark : "";
    agentRows_->add();
    if (document.status == StatusPaid || (profile_.sumsOfEveryStatus && !credit)) {
        sums.net += R.fNetto;
        sums.gross += R.fBrutto;
        if (basis_ == Basis::Margin)
            sums.margin += R.fDB;
    }
}

void CalculationRun::Engine::quantityRow(const Document& document, const Customer& customer, const AgentTerms& agent,
                                         const DocumentWork& work)
{
    const double quantity = work.quantity;
    const double value = tierValue(quantity, agent.tiers);
    trace_("StaffelwertMenge ", quantity, " -> ", value);
    // A credit note's quantity row counts against the agent, in every variant by the same
    // rule: the quantity sold and its tiered commission, both negated (3 pieces at a tier
    // of 1.00 give quantity -3 and commission -3.00). Tiering the negative quantity would
    // reverse only part of what was paid (a quantity below M6 takes W6), and the positive
    // one unnegated would pay the agent for the credit note.
    const double sign = document.isCreditNote() ? -1 : 1;
    auto& R = ctx_->VERUM;
    rowHead(R, document, customer, agent);
    R.nAnzahl = sign * quantity;
    R.fProvision = sign * value * quantity;
    // The rate shown is the working rate the last article look-up left, also when the
    // manufacturer test then passed every position over; the agent's for the document
    // when no position was looked up.
    const Rates& rates = work.workingRates ? *work.workingRates : agent.document;
    R.fProzSatz = document.shopKey != 0 ? rates.online : rates.direct;
    if (profile_.currencyColumns)
        R.fRabatt = work.last.discount;
    R.cHersteller = work.article.manufacturer;
    agentRows_->add();
}

const std::string& CalculationRun::Engine::runMonthOf(const Document& document)
{
    // The day the phase chose the document by: a payment's, an invoice's or credit note's
    // creation; orders without invoice are chosen whatever their date.
    const int32_t day = document.mode == Phase::Payments ? document.paymentDate
                        : document.mode == Phase::Orders ? document.orderDate
                                                         : document.invoiceDate;
    const int month = monthNumber(day);
    const bool inPeriod =
        month >= monthNumber(settings_.period.startDate) && month <= monthNumber(settings_.period.endDate);
    return texts_.runMonth.of(inPeriod ? day : settings_.period.endDate);
}

void CalculationRun::Engine::teamLeaderRow(const Document& document, const AgentTerms& agent, const Sums& sums)
{
    trace_("BerechneProvisionTeamleiter------------------------------------");
    trace_("GLO:DBminusProvz : ", int(settings_.dbMinusProv));
    if (!agent.hasTeamLeader)
        return; // "ohne Zuordnung": no team-leader row
    const double rate = document.shopKey == 1 ? agent.teamLeaderRates.online : agent.teamLeaderRates.direct;
    const double commission = commissionOnSums(sums, rate, basis_, settings_.dbMinusProv, settings_.nRunden);
    trace_("Teamleiter-Umsatz : ", commission);
    if (!(commission > 0))
        return;
    trace_("ProvisionSpeichernTeamleiter ------------------------------------");
    auto& T = ctx_->TEAUM;
    T.clear();
    T.ID_REL = agent.teamLeaderId;
    T.CZeitraum = texts_.invoiceMonth.of(document.invoiceDate);
    T.CBERATERNR = agent.number;
    T.fNetto = rb(sums.net);
    T.fBrutto = rb(sums.gross);
    if (settings_.dbMinusProv)
        T.fDB = rb(sums.margin - sums.commission);
    else if (basis_ == Basis::Margin)
        T.fDB = rb(sums.margin);
    T.fProvision = rb(commission);
    T.cAnmerkung = document.orderNumber;
    T.dErstellt_DATE = document.invoiceDate;
    T.Dummy = runMonthOf(document);
    T.DSTyp = ComputedRow;
    teamLeaderRows_->add();
    trace_("Teamleiter-ProvisionsDS angelegt : ", commission);
}

// ---------------------------------------------------------------- sales managers

void CalculationRun::Engine::salesManagerPhase()
{
    // The team-leader rows just written are read back by the count and the sums.
    teamLeaderRows_->flush();
    const int64_t total = countTeamLeaderRows();
    beginPhase(Phase::SalesManagers, total);
    for (const SalesManagerRecord& manager : org_->activeSalesManagers()) {
        checkCancel();
        trace_("ProzessVerkaufsleiter ---------------", manager.id);
        for (const std::string& number : org_->teamLeadersOfSalesManager(manager.id)) {
            const int64_t teamLeaderId = org_->teamLeaderIdByNumber(number);
            trace_(number, " TeamleiterID ", teamLeaderId);
            const Sums sums = teamLeaderSums(teamLeaderId);
            const double commission =
                commissionOnSums(sums, manager.rates.direct, basis_, settings_.dbMinusProv, settings_.nRunden);
            trace_(manager.id, "/ ", teamLeaderId, "/ ", sums.gross);
            auto& V = ctx_->VKLUM;
            V.clear();
            V.ID_REL = manager.id;
            V.CZeitraum = settings_.period.endMonth();
            V.CTEAMLEITERNR = number;
            V.fBrutto = sums.gross;
            V.fNetto = sums.net;
            V.fDB = sums.margin - sums.commission;
            V.fProvision = commission;
            V.cAnmerkung = SalesManagerRemark;
            V.dErstellt_DATE = today();
            V.DSTyp = ComputedRow;
            salesManagerRows_->add();
        }
        progress();
    }
    endPhase();
}

Sums CalculationRun::Engine::teamLeaderSums(int64_t teamLeaderId)
{
    // SummenTeamleiterUmsatz: the computed rows of the whole period (first to last month).
    std::string statement = settings_.dbMinusProv
                                ? "Select ROUND(SUM(fBrutto), 2), SUM(fNetto), SUM(fDB), SUM(fProvision)  from "
                                  "QAVTeamleiterUmsatz  where CZeitraum >= '"
                                : "Select ROUND(SUM(fBrutto), 2), SUM(fNetto), SUM(fDB)  from QAVTeamleiterUmsatz  "
                                  "where CZeitraum >= '";
    statement += settings_.period.startMonth() + "' AND " + "CZeitraum <= '" + settings_.period.endMonth()
                 + "' AND ID_REL = " + std::to_string(teamLeaderId) + " AND DSTyp  = 'A'";
    std::string gross, net, margin, commission;
    std::vector<data::SqlVar> variables{data::SqlVar(gross), data::SqlVar(net), data::SqlVar(margin)};
    if (settings_.dbMinusProv)
        variables.emplace_back(commission);
    if (!data::RunSQL(*ctx_, statement, nullptr, variables))
        throw DatabaseError(statement);
    Sums sums;
    sums.gross = parseSumText(gross);
    sums.net = parseSumText(net);
    sums.margin = parseSumText(margin);
    sums.commission = parseSumText(commission);
    return sums;
}

// ---------------------------------------------------------------- public

CalculationRun::CalculationRun(const VariantProfile& profile, CalcSettings settings, RunObserver* observer)
    : profile_(profile), settings_(std::move(settings)), observer_(observer),
      token_(std::make_shared<odbc::CancelToken>())
{
}

CalculationRun::~CalculationRun() = default;

RunResult CalculationRun::run()
{
    std::unique_ptr<RunSlot> slot = RunSlot::acquire();
    if (!slot) {
        Message(AlreadyRunningText, RunCaption, Icon::Exclamation);
        RunResult refused;
        refused.outcome = RunOutcome::AlreadyRunning;
        refused.message = AlreadyRunningText;
        return refused;
    }
    if (profile_.readsWorkTables && !(work_ && work_->loaded())) {
        RunResult refused;
        refused.outcome = RunOutcome::Failed;
        refused.message = work_ ? work_->notLoadedText()
                                : std::string("Es sind keine Daten im Speicher geladen; die Berechnung wird nicht gestartet.");
        Message(refused.message, RunCaption, Icon::Exclamation);
        return refused;
    }
    // The run's reads may take long; a cancel reaches the statement running.
    odbc::CancelScope cancellable(token_);
    odbc::LongReads longReads;
    Engine engine(profile_, settings_, observer_, cancel_, work_, counts_);
    return engine.run();
}

std::string computedTeamLeaderRowsOf(const Period& period)
{
    const std::string from = period.startMonth(), to = period.endMonth();
    // Rows without the mark (re-bookings, and the rows of runs that did not mark theirs)
    // go by their own period, as the run's rows once did.
    return "DSTyp = 'A' AND ((Dummy >= '" + from + "' AND Dummy <= '" + to + "') OR ((Dummy IS NULL OR Dummy = '')"
           + " AND CZeitraum >= '" + from + "' AND CZeitraum <= '" + to + "'))";
}

void CalculationRun::requestCancel()
{
    cancel_ = true;
    token_->cancel();
}

DocumentCounts countDocuments(data::DataContext& ctx, const VariantProfile& profile, const CalcSettings& settings,
                              const DocumentCounts& previous, WorkDatabase* work, std::string* unreached)
{
    DocumentCounts counts = previous;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.AQRY, e);
    if (!backend) {
        if (unreached)
            *unreached = e.message();
        return counts;
    }
    Trace silent(false, false);
    std::unique_ptr<DocumentSource> source;
    try {
        source = makeSourceOf(profile, *backend, work, settings, silent);
    } catch (const DatabaseError&) {
        return counts;
    }
    DocumentSource::CountStatements s = source->countStatements(settings);
    // A statement on the tenant that fails ends the counting (RunSQL has said why): under
    // another program's lock every further one would wait again.
    bool tenantRead = true;
    for (auto [statement, counter] :
         {std::pair{&s.orders, &counts.orders}, std::pair{&s.payments, &counts.payments},
          std::pair{&s.invoices, &counts.invoices}, std::pair{&s.openOrders, &counts.openOrders},
          std::pair{&s.teamLeaderRows, &counts.teamLeaderRows}, std::pair{&s.creditNotes, &counts.creditNotes}})
        if (tenantRead && !readCount(ctx, work, s, *statement, *counter))
            tenantRead = countsCopies(s, *statement);
    return counts;
}

} // namespace qav::calc
