/*
 * Rebuilds the turnover rows of orders and computes the scale bonuses of agents and team leaders.
 * Each run passes its work to inTransaction, which takes the run locks, opens a connection and
 * commits, or rolls back when the work throws. OrderTurnover walks orders and positions side by
 * side and writes rows; ScaleBonus then sums such rows per owner and looks up the bonus that sum
 * earns. Rows are filled in a record buffer of the DataContext that a RowWriter was built on, so
 * the buffer must be complete before add(), and flush() must come before the work returns. The
 * observer carries progress, pause and cancel.
 */
#include "calc/BonusRuns.h"

#include <chrono>
#include <climits>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "calc/CommissionRules.h"
#include "calc/RowWriter.h"
#include "calc/RunGuard.h"
#include "calc/RunSqlHelpers.h"
#include "calc/SalesOrganisation.h"
#include "data/DataContext.h"
#include "data/Dialect.h"
#include "data/Globals.h"
#include "data/SharedServices.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"

namespace qav::calc {

namespace {

// Thrown by checkpoint and caught in inTransaction. It has no std::exception base, so only the
// handler that names it reports a cancel, and the run does not end as Failed.
struct Cancelled {};

// Orders read per statement: a chunk's positions are read with one range query.
constexpr int OrdersPerChunk = 1000;
// Must equal the DSTyp literal in the sums of ScaleBonus, or the rebuilt rows would not count
// towards a bonus.
constexpr const char* TurnoverRowType = "A";
constexpr const char* TurnoverProcedure = "KalkuliereBonus_ausAuftrag";

// Holds the run while its window pauses it, and stops it when the window cancels.
void checkpoint(BonusObserver* observer)
{
    // A run without an observer can be neither paused nor cancelled.
    if (!observer)
        return;
    // Cancel is tested in the loop too, so a paused run can be ended without resuming it first.
    // The transaction stays open during the wait.
    while (observer->paused() && !observer->cancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The exception leaves the work function before any commit, so inTransaction rolls back the
    // deletions along with the rows written so far.
    if (observer->cancelled())
        throw Cancelled{};
}

// Progress to the window a few times a second, and always at the end.
class ProgressReport {
public:
    // Reports 0 of total at once, before the first item is done.
    ProgressReport(BonusObserver* observer, int64_t total) : observer_(observer), total_(total) { send(); }
    void advance()
    {
        ++done_;
        auto now = std::chrono::steady_clock::now();
        // Items finished within 100 ms of the last report are counted but not sent, so a loop has
        // to end with finish() for the window to see the final count.
        if (now - last_ >= std::chrono::milliseconds(100))
            send();
    }
    void finish() { send(); }

private:
    void send()
    {
        last_ = std::chrono::steady_clock::now();
        if (observer_)
            observer_->progress(done_, total_);
    }
    BonusObserver* observer_;
    int64_t total_;
    int64_t done_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

void step(BonusObserver* observer, const std::string& text)
{
    if (observer)
        observer->step(text);
}

void appendLine(const std::string& line, const char* file) { AppendToFile(line, file); }

// Builds a protocol line from mixed parts: arithmetic ones go through formatNumber as double, the
// others are appended as text. A large 64-bit key would lose digits as a double and a single char
// would print as a number, so pass such values as strings.
template <class... Parts>
std::string joined(const Parts&... parts)
{
    std::string line;
    auto add = [&line](const auto& part) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>)
            line += formatNumber(double(part));
        else
            line += part;
    };
    (add(parts), ...);
    return line;
}

// Reads the first column of the first row and gives 0 when the statement returns no row.
int64_t scalarCount(data::SqlBackend& backend, const std::string& sql, const std::vector<odbc::Param>& params = {})
{
    Query q(backend, sql);
    q.run(params);
    int64_t n = q.next() ? q.integer(1) : 0;
    q.close();
    return n;
}

void execute(data::SqlBackend& backend, const std::string& sql, const std::vector<odbc::Param>& params = {})
{
    Query q(backend, sql);
    q.run(params);
    q.close();
}

// One run: its own context and connection, one transaction, one run at a time.
template <class Work>
BonusResult inTransaction(const std::string& procedure, const char* stores, Work work)
{
    BonusResult result;
    // Held until this function returns. Since slot is declared before ctx, the context is
    // destroyed first and the slot is given up last.
    std::unique_ptr<RunSlot> slot = RunSlot::acquire();
    if (!slot) {
        result.outcome = RunOutcome::AlreadyRunning;
        result.message = AlreadyRunningText;
        return result;
    }
    // Across programs: the holder file first (readable while another run writes), then
    // the database's run lock, as the calculation runs take them.
    if (std::string refusal = claimRunHolder(procedure); !refusal.empty()) {
        result.outcome = RunOutcome::AlreadyRunning;
        result.message = refusal;
        return result;
    }
    data::DataContext ctx;
    odbc::Error e;
    data::SqlBackend* backend = ctx.sqlBackend(ctx.VERUM, e);
    if (!backend) {
        // No transaction exists yet, so there is nothing to roll back; the outcome keeps the value
        // BonusResult starts with.
        result.message = DatabaseError("Verbindung zur Datenbank", e).what();
        return result;
    }
    try {
        // A lock held by another program ends as AlreadyRunning, while other errors are thrown to
        // the handlers below and end as Failed.
        if (!backend->begin(e)) {
            // Another program's write lock is said as a calculation run says it.
            if (DatabaseError(std::string(), e).code() == data::RecordHeldErr) {
                result.outcome = RunOutcome::AlreadyRunning;
                result.message = lockedRefusal(*backend);
                return result;
            }
            throw DatabaseError("BEGIN TRANSACTION", e);
        }
        // The work must have flushed its writers when it returns, because the commit follows
        // directly. Its return value is the row count shown to the caller.
        result.rows = work(ctx, *backend);
        // No row tells whether the run's deletions and rows were stored, should the server
        // never confirm the commit: the next start names the run.
        backend->proveCommitBy({stores, "", {}});
        if (!backend->commit(e)) {
            // Has to be noted before the throw: the handler only sees the exception and could no
            // longer tell a refused commit from an unconfirmed one.
            result.commitUnknown = e.outcomeUnknown();
            throw DatabaseError("COMMIT", e);
        }
        // Set only after the commit succeeded; the rollback below relies on any other outcome
        // meaning that the work was not confirmed.
        result.outcome = RunOutcome::Completed;
    } catch (const Cancelled&) {
        result.outcome = RunOutcome::Cancelled;
        result.rows = 0;
    } catch (const DatabaseError& ex) {
        result.outcome = RunOutcome::Failed;
        // A tenant this user may not write: the folder is named, not the database's words.
        result.message = runFailureText(ex);
        // When the commit fails, work has already delivered its count, so it is taken back here.
        result.rows = 0;
    } catch (const std::exception& ex) {
        result.outcome = RunOutcome::Failed;
        result.message = ex.what();
        result.rows = 0;
    }
    // The transaction may not be open here, for instance when begin itself failed, hence the
    // question to the backend. An error of the rollback is dropped so that the message of the
    // first failure stays.
    if (result.outcome != RunOutcome::Completed && backend->inTransaction()) {
        odbc::Error ignored;
        backend->rollback(ignored);
    }
    return result;
}

// Rates as fractions of the amount.
struct Fractions {
    double direct = 0;
    double online = 0;
    // Callers pass shop == 1, so an order of shop 1 takes the online rate and any other shop the
    // direct one.
    double of(bool online_) const { return online_ ? online : direct; }
};

// A rate of 5 percent becomes 0.05, so the commission formulas multiply by it directly. Code that
// stores a percentage has to multiply by 100 again.
Fractions fractions(const Rates& percent) { return Fractions{percent.direct / 100, percent.online / 100}; }

// ---------------------------------------------------------------- order turnover

class OrderTurnover {
public:
    // Keeps references to all its arguments, so they must outlive the object. The writer is bound
    // to ctx.VERUMB, the same buffer writeRow fills.
    OrderTurnover(data::DataContext& ctx, data::SqlBackend& backend, const CalcSettings& settings,
                  BonusObserver* observer, std::vector<std::string>& leftOut)
        : ctx_(ctx), backend_(backend), settings_(settings), observer_(observer), org_(backend),
          writer_(backend, ctx.VERUMB), leftOut_(leftOut)
    {
    }

    int64_t rebuild();

private:
    struct Order {
        int64_t key = 0;
        std::string number;
        int32_t date = 0;
        std::string dateFault; // its date could not be read: no period for its rows
        int64_t customerKey = 0;
        int64_t shop = 0;
        std::string inet;
    };
    // The field order holds the key of the owning Order; rebuild matches the two lists on it.
    struct Position {
        int64_t order = 0;
        int64_t key = 0;
        std::string article;
        std::string text;
        double quantity = 0;
        double gross = 0;
        double net = 0;
        double discount = 0;
    };
    // found stays false for a key without a customer, and that answer is cached like a real row.
    struct CustomerRow {
        bool found = false;
        std::string number;
        std::string display; // "Vorname Name, PLZ Ort"
    };
    // The agent an order is credited to. Only a known agent gets rows.
    struct Agent {
        bool known = false;
        int64_t id = 0;
        std::string number; // for the protocol: the agent's number or "ohne Zuordnung"
        Fractions own;      // the agent record's rates
        Fractions working;  // 0 when the agent has no team leader
        // Printed at the head of each position line; it is NoAssignment for a known agent without
        // a team leader and otherwise stays empty.
        std::string teamLeaderMarker;
    };
    // noPurchasePrice tells a margin commission that could not be computed from one that came out
    // as 0; writeRow turns it into a remark on the row.
    struct Commission {
        double amount = 0;
        bool noPurchasePrice = false;
    };

    bool readOrders(int64_t after, std::vector<Order>& orders);
    void readPositions(int64_t first, int64_t last, std::vector<Position>& positions);
    void handleOrder(const Order& order, const Position* begin, const Position* end);
    void handlePosition(const Order& order, const CustomerRow& customer, const Agent& agent, const Position& p);
    Commission commission(const Order& order, const Position& p, const Fractions& rates, double purchasePrice) const;
    void writeRow(const Order& order, const CustomerRow& customer, const Agent& agent, const Position& p,
                  const Commission& c, double purchasePrice);
    void positionLine(const Agent& agent, const Position& p, double commission) const;
    CustomerRow customer(int64_t key);
    Agent agentOf(const CustomerRow& customer);
    std::optional<double> purchasePrice(const std::string& article);
    // The amounts of a written row, turnover, margin and commission alike, pass through here and
    // so follow the same nRunden setting.
    double rb(double amount) const { return RundeBetrag(settings_.nRunden, amount); }

    data::DataContext& ctx_;
    data::SqlBackend& backend_;
    const CalcSettings& settings_;
    BonusObserver* observer_;
    SalesOrganisation org_;
    RowWriter writer_;
    // Built on first use and run again with new parameters. Each reader closes its query before it
    // returns, so that the next call can run it again.
    std::unique_ptr<Query> orders_, positions_, customer_, article_;
    // Both caches last for one rebuild, so a customer or article is read once however many orders
    // name it, and later calls get the values of that first read.
    std::unordered_map<int64_t, CustomerRow> customers_;
    std::unordered_map<std::string, std::optional<double>> purchasePrices_;
    std::vector<std::string>& leftOut_;
};

// Replaces the whole table by walking orders and positions like a merge: both come sorted by order
// key, so one pointer moves forward through the positions of a chunk and no query per order is
// needed.
int64_t OrderTurnover::rebuild()
{
    const data::Dialect& d = backend_.dialect();
    // Uses the same cType filter as readOrders, so that the progress count can reach the total.
    const int64_t total = scalarCount(
        backend_, "SELECT COUNT(kBestellung) FROM " + tableName(d, "tBestellung") + " WHERE cType = 'B'");
    // Deletes without a period, because the rows of all orders are written anew. It runs inside
    // the transaction, so a cancelled or failed run gets the former rows back.
    execute(backend_, "DELETE FROM " + tableName(d, "QAVVertBonusUmsatz"));
    ProgressReport report(observer_, total);
    std::vector<Order> orders;
    std::vector<Position> positions;
    int64_t after = INT64_MIN;
    // Pages by key instead of by offset: if a chunk ends with order 1040, the next one asks for
    // kBestellung > 1040. An empty chunk ends the loop, so front() and back() below have an
    // element.
    while (readOrders(after, orders)) {
        readPositions(orders.front().key, orders.back().key, positions);
        const Position* p = positions.data();
        const Position* end = p + positions.size();
        for (const Order& order : orders) {
            checkpoint(observer_);
            // The key range also fetches positions of orders that the cType filter left out. With
            // orders 10 and 12 and positions of 10, 11 and 12, the pointer stands on 11 after the
            // first order and is moved on to 12 here.
            while (p != end && p->order < order.key)
                ++p;
            const Position* first = p;
            while (p != end && p->order == order.key)
                ++p;
            // For an order without positions first equals p. It is still handled, which gives it
            // its line in the protocol and its step of progress.
            handleOrder(order, first, p);
            report.advance();
        }
        after = orders.back().key;
    }
    // Hands over what the writer still holds before the count is taken; in an agent bonus run on
    // orders the sums are read right after this.
    writer_.flush();
    report.finish();
    return writer_.rowsWritten();
}

// Fills orders with the next chunk after the given key, in ascending key order, and returns false
// once none are left. The paging and the walk in rebuild both depend on the ORDER BY.
bool OrderTurnover::readOrders(int64_t after, std::vector<Order>& orders)
{
    orders.clear();
    const data::Dialect& d = backend_.dialect();
    if (!orders_)
        orders_ = std::make_unique<Query>(
            backend_, selectRows(d, OrdersPerChunk,
                                 "kBestellung, cBestellNr, dErstellt, tKunde_kKunde, kShop, cInet FROM "
                                     + tableName(d, "tBestellung")
                                     + " WHERE cType = 'B' AND kBestellung > ? ORDER BY kBestellung"));
    orders_->run({intParam(after)});
    while (orders_->next()) {
        Order o;
        o.key = orders_->integer(1);
        o.number = clip(orders_->text(2));
        // Both calls get o.dateFault; if it holds a text afterwards, handleOrder leaves the order
        // out, so an unreadable date costs one order and not the run.
        o.date = storedDay(*orders_, 3, "tBestellung.dErstellt", o.dateFault);
        requireDay(o.date, "tBestellung.dErstellt", o.dateFault);
        o.customerKey = orders_->integer(4);
        o.shop = orders_->integer(5);
        o.inet = clip(orders_->text(6));
        orders.push_back(std::move(o));
    }
    orders_->close();
    return !orders.empty();
}

// Both bounds are inclusive. The sort by order key must match that of readOrders, or rebuild would
// run past positions and lose them.
void OrderTurnover::readPositions(int64_t first, int64_t last, std::vector<Position>& positions)
{
    positions.clear();
    if (!positions_)
        positions_ = std::make_unique<Query>(
            backend_, "SELECT tBestellung_kBestellung, kBestellPos, cArtNr, cString, nAnzahl, fVKPreis, fVKNetto,"
                      " fRabatt FROM " + tableName(backend_.dialect(), "tbestellpos")
                          + " WHERE tBestellung_kBestellung >= ? AND tBestellung_kBestellung <= ?"
                            " ORDER BY tBestellung_kBestellung, kBestellPos");
    positions_->run({intParam(first), intParam(last)});
    while (positions_->next()) {
        Position p;
        p.order = positions_->integer(1);
        p.key = positions_->integer(2);
        p.article = clip(positions_->text(3));
        p.text = clip(positions_->text(4));
        p.quantity = positions_->real(5);
        p.gross = positions_->real(6);
        p.net = positions_->real(7);
        p.discount = positions_->real(8);
        positions.push_back(std::move(p));
    }
    positions_->close();
}

// Looks in the cache first and stores misses too, so an unknown customer key is queried only once.
OrderTurnover::CustomerRow OrderTurnover::customer(int64_t key)
{
    auto it = customers_.find(key);
    if (it != customers_.end())
        return it->second;
    if (!customer_)
        customer_ = std::make_unique<Query>(
            backend_, backend_.dialect().selectFirst("cKundenNr, cVorname, cName, cPLZ, cOrt FROM "
                                                     + tableName(backend_.dialect(), "lvKunde") + " WHERE kKunde = ?"));
    customer_->run({intParam(key)});
    CustomerRow c;
    if (customer_->next()) {
        c.found = true;
        c.number = clip(customer_->text(1));
        c.display = clip(customer_->text(2)) + " " + clip(customer_->text(3)) + ", " + clip(customer_->text(4)) + " "
                    + clip(customer_->text(5));
    }
    customer_->close();
    return customers_.emplace(key, std::move(c)).first->second;
}

// An empty result means that the article does not exist, which handlePosition treats differently
// from a price of 0: only for an existing article does it look for article rates.
std::optional<double> OrderTurnover::purchasePrice(const std::string& article)
{
    auto it = purchasePrices_.find(article);
    if (it != purchasePrices_.end())
        return it->second;
    if (!article_)
        article_ = std::make_unique<Query>(
            backend_, backend_.dialect().selectFirst("fEKNetto FROM " + tableName(backend_.dialect(), "tartikel")
                                                     + " WHERE cArtNr = ?"));
    article_->run({textParam(article)});
    std::optional<double> price;
    if (article_->next())
        price = article_->real(1);
    article_->close();
    return purchasePrices_.emplace(article, price).first->second;
}

// Resolves customer to agent in steps and returns as soon as one fails. A missing customer or
// assignment leaves NoAssignment as the number, an agent without a record leaves it blank; in both
// cases known stays false and no row is written.
OrderTurnover::Agent OrderTurnover::agentOf(const CustomerRow& customer)
{
    Agent agent;
    agent.number = NoAssignment;
    if (!customer.found)
        return agent;
    std::optional<int64_t> id = org_.agentOfCustomer(customer.number);
    if (!id)
        return agent;
    AgentRecord record = org_.agent(*id);
    agent.id = *id;
    if (!record.found) {
        // An assignment to an agent who no longer exists credits nobody.
        agent.number.clear();
        return agent;
    }
    agent.known = true;
    // Shortened to 20 characters, the width to which positionLine fills the column.
    agent.number = std::string(cutToChars(clip(record.number), 20));
    agent.own = fractions(record.rates);
    agent.working = agent.own;
    // Without a team leader the working rates drop to 0, so ProvArt1 still writes rows but with no
    // commission. The own rates stay, since ProvArt3 may fall back on them. The lookup takes the
    // number as stored, not the shortened one.
    if (!org_.teamLeaderOfAgent(record.number)) {
        agent.working = Fractions{};
        agent.teamLeaderMarker = NoAssignment;
    }
    return agent;
}

void OrderTurnover::handleOrder(const Order& order, const Position* begin, const Position* end)
{
    if (!order.dateFault.empty()) {
        // Its rows would have no month: the order is named in the protocol instead.
        leftOut_.push_back(protocolLine(TurnoverProcedure, "Auftrag " + order.number + " (Schlüssel "
                                                               + std::to_string(order.key)
                                                               + ") nicht berechnet: " + order.dateFault));
        return;
    }
    const CustomerRow c = customer(order.customerKey);
    // Resolved once per order and shared by its positions.
    const Agent agent = agentOf(c);
    const bool protocol = settings_.protokoll;
    if (protocol)
        // This run reads no invoices: invoice number and date stay empty.
        appendLine(joined(order.number, "| ", "", "| ", "", "| ", c.found ? c.number : std::string(NoOrder)),
                   BonusStepFile);
    // With the protocol on, the positions of an unknown agent are still walked for their log
    // lines; writeRow then refuses the rows.
    if (!agent.known && !protocol)
        return; // nothing of this order is written
    for (const Position* p = begin; p != end; ++p)
        handlePosition(order, c, agent, *p);
}

void OrderTurnover::handlePosition(const Order& order, const CustomerRow& customer, const Agent& agent,
                                   const Position& p)
{
    const bool protocol = settings_.protokoll;
    // A position without an article number is passed over, and even the protocol does not mention
    // it.
    if (p.article.empty())
        return;
    if (org_.articleExcluded(p.article)) {
        if (protocol)
            appendLine(p.article + " nicht provisionieren", BonusProtocolFile);
        return;
    }
    // Rates stay 0 unless the article exists. Its own rates come first; the agent's rates step in
    // only when it has none and provfBerat is set.
    Fractions articleRates;
    double purchase = 0;
    if (std::optional<double> price = purchasePrice(p.article)) {
        purchase = *price;
        if (std::optional<Rates> rates = org_.articleRates(p.article))
            articleRates = fractions(*rates);
        else if (settings_.provfBerat)
            articleRates = agent.own;
    }
    if (protocol)
        appendLine(joined("Artikel ", p.article, " Provsatz ", articleRates.direct, " EK-Netto ", purchase),
                   BonusProtocolFile);

    const std::string& type = settings_.provArt;
    // ProvArt1 pays by the agent's working rates, ProvArt3 by the article's. Both write a row even
    // if the commission is 0, since the turnover itself counts for the bonus. A type that none of
    // the branches names writes nothing.
    if (type == "ProvArt1" || type == "ProvArt3") {
        const bool byArticle = type == "ProvArt3";
        const Commission c = commission(order, p, byArticle ? articleRates : agent.working, purchase);
        if (protocol)
            appendLine(joined(settings_.provArt, " ", settings_.provBasis, " Beraterprovision : ", c.amount),
                       BonusProtocolFile);
        writeRow(order, customer, agent, p, c, purchase);
        if (protocol) {
            if (byArticle)
                appendLine("Procart3 werte berechnen", BonusProtocolFile);
            positionLine(agent, p, c.amount);
        }
    } else if (type == "ProvArt2") {
        // Quantity commission is not a turnover row.
        if (protocol)
            positionLine(agent, p, 0);
    }
}

// Gross and net take the unit price times rate times quantity and leave the discount aside; only
// the margin deducts it. Net 50, discount 10, purchase price 30, rate 0.05 and quantity 2 give (50
// - 5 - 30) * 0.05 * 2 = 1.5 before rounding.
OrderTurnover::Commission OrderTurnover::commission(const Order& order, const Position& p, const Fractions& rates,
                                                    double purchasePrice) const
{
    const double rate = rates.of(order.shop == 1);
    Commission c;
    switch (basisOf(settings_.provBasis)) {
    case Basis::Gross: c.amount = rb(p.gross * rate * p.quantity); break;
    case Basis::Net: c.amount = rb(p.net * rate * p.quantity); break;
    case Basis::Margin:
        // With a purchase price of 0 the full net price would pass as margin, so no commission is
        // computed and the flag is set instead.
        if (purchasePrice != 0)
            c.amount = rb((p.net - p.net * p.discount / 100 - purchasePrice) * rate * p.quantity);
        else
            c.noPurchasePrice = true;
        break;
    // The amount stays 0, and the caller still writes the row.
    case Basis::Unknown: break;
    }
    return c;
}

void OrderTurnover::writeRow(const Order& order, const CustomerRow& customer, const Agent& agent, const Position& p,
                             const Commission& c, double purchasePrice)
{
    if (!agent.known)
        return;
    // This buffer is reused for each row. fDB and cAnmerkung are set only on some rows, so without
    // clear() they could carry over from the row before.
    auto& R = ctx_.VERUMB;
    R.clear();
    R.ID_REL = agent.id;
    // The month of the order, the key by which ScaleBonus later picks the rows of a period.
    R.CZeitraum = yearMonth(order.date);
    R.DSTyp = TurnoverRowType;
    R.cAuftragsNr = order.number;
    R.cKundenNr = customer.number;
    R.cKunde = customer.display;
    R.cArtNr = p.article;
    R.cBez = p.text;
    R.nAnzahl = p.quantity;
    R.fNetto = rb(p.net * p.quantity);
    R.fBrutto = rb(p.gross * p.quantity);
    if (basisOf(settings_.provBasis) == Basis::Margin)
        R.fDB = rb((p.net - p.net * p.discount / 100 - purchasePrice) * p.quantity);
    R.fProvision = c.amount;
    R.cINet = order.inet;
    if (c.noPurchasePrice)
        R.cAnmerkung = "kein EK-Preis eingetragen";
    R.dErstellt_DATE = today();
    R.dAuftrag_DATE = order.date;
    R.Status = TurnoverStatus;
    R.fProzSatz = agent.working.of(order.shop == 1) * 100;
    writer_.add();
}

void OrderTurnover::positionLine(const Agent& agent, const Position& p, double commission) const
{
    std::string number = agent.number;
    // Fills the column to 20. Taking the larger size keeps resize from cutting a longer number.
    number.resize(std::max<size_t>(number.size(), 20), ' ');
    appendLine(joined(agent.teamLeaderMarker, "| ", number, "| ", std::to_string(p.key), "| ", p.article, "| ", p.text,
                      "| ", p.quantity, "| ", p.gross, "| ", commission),
               BonusProtocolFile);
}

// ---------------------------------------------------------------- bonus by scale

// Whose bonus a run computes, and from which rows.
struct BonusOwners {
    const char* ownerTable;   // the owners walked
    const char* numberColumn; // their order
    const char* sumTable;     // the rows summed
    bool paidOnly;            // only rows of status "bezahlt"
    const char* scaleType;    // QAVBonus.Bonustyp
};

// Computes a bonus in three calls per owner: turnover() sums the rows, basisTurnover() picks the
// sum that counts, bonus() looks it up in the scale. The BonusOwners argument is kept by
// reference, so it must outlive the object, as the constants below do.
class ScaleBonus {
public:
    ScaleBonus(data::SqlBackend& backend, const CalcSettings& settings, const BonusOwners& owners)
        : backend_(backend), settings_(settings), owners_(owners)
    {
        const data::Dialect& d = backend.dialect();
        std::string sums = "SELECT SUM(fBrutto), SUM(fNetto), SUM(fDB) FROM " + tableName(d, owners.sumTable)
                           + " WHERE CZeitraum >= ? AND CZeitraum <= ? AND ID_REL = ?";
        if (owners.paidOnly)
            sums += " AND Status = 'bezahlt'";
        // Only turnover rows are summed. Bonus rows lie in the same table for two of the three
        // owner sets and would otherwise raise the next bonus.
        sums += " AND DSTyp = 'A'";
        sums_ = std::make_unique<Query>(backend, sums);
        scale_ = std::make_unique<Query>(backend, "SELECT MAX(Umsatz), MAX(Bonus) FROM " + tableName(d, "QAVBonus")
                                                      + " WHERE Bonustyp = ? AND Umsatz <= ?");
    }

    // The owners who may get a bonus, in the order of their numbers.
    std::vector<int64_t> owners()
    {
        // A set bBonus takes the owner out, while 0 and NULL both leave it in. The ID settles the
        // order among equal numbers.
        Query q(backend_, "SELECT ID FROM " + tableName(backend_.dialect(), owners_.ownerTable)
                              + " WHERE bBonus = 0 OR bBonus IS NULL ORDER BY " + owners_.numberColumn + ", ID");
        q.run();
        std::vector<int64_t> ids;
        while (q.next())
            ids.push_back(q.integer(1));
        q.close();
        return ids;
    }

    struct Turnover {
        double gross = 0, net = 0, margin = 0;
    };
    Turnover turnover(int64_t owner)
    {
        // The bounds are months, not days, just like the stored CZeitraum.
        const Period& p = settings_.period;
        sums_->run({textParam(p.startMonth()), textParam(p.endMonth()), intParam(owner)});
        Turnover t;
        if (sums_->next())
            t = Turnover{sums_->real(1), sums_->real(2), sums_->real(3)};
        sums_->close();
        return t;
    }

    // The turnover the basis names; nothing for an unknown basis.
    std::optional<double> basisTurnover(const Turnover& t) const
    {
        switch (basisOf(settings_.provBasis)) {
        case Basis::Gross: return t.gross;
        case Basis::Net: return t.net;
        case Basis::Margin: return t.margin;
        case Basis::Unknown: break;
        }
        // Both callers take the missing value as a bonus of 0 and write no row.
        return std::nullopt;
    }

    // The highest bonus of the scale rows whose threshold the turnover reaches.
    double bonus(double turnover)
    {
        // The threshold itself counts as reached. With steps 1000 for 10 and 5000 for 75, a
        // turnover of 4000 gives 10 and one of 5000 gives 75. The result is an amount, not a
        // percentage, and is stored as the commission unchanged.
        scale_->run({textParam(owners_.scaleType), odbc::Param{Value(turnover)}});
        double b = scale_->next() ? scale_->real(2) : 0;
        scale_->close();
        return b;
    }

private:
    data::SqlBackend& backend_;
    const CalcSettings& settings_;
    const BonusOwners& owners_;
    std::unique_ptr<Query> sums_, scale_;
};

// Removes the rows of type 'B' in the period and leaves the turnover rows alone. The runs store a
// bonus under period.endMonth(), which this range includes; a bonus of another period that ends
// within the range is deleted as well.
void deleteBonusRows(data::SqlBackend& backend, const char* table, const Period& period)
{
    execute(backend, "DELETE FROM " + tableName(backend.dialect(), table)
                         + " WHERE CZeitraum >= ? AND CZeitraum <= ? AND DSTyp = 'B'",
            {textParam(period.startMonth()), textParam(period.endMonth())});
}

// Both agent sets use the same owners and the same scale; they differ in the table summed and in
// whether a row must be paid to count.
const BonusOwners AgentsOnPaidRows{"QAVVertreter", "cVertreterNr", "QAVVertreterUmsatz", true, "BR"};
const BonusOwners AgentsOnOrders{"QAVVertreter", "cVertreterNr", "QAVVertBonusUmsatz", false, "BR"};
const BonusOwners TeamLeaders{"QAVTeamleiter", "cTeamleiterNr", "QAVTeamleiterUmsatz", false, "TL"};

} // namespace

// Covers all orders of cType 'B': the rebuild does not look at settings.period.
BonusResult rebuildOrderTurnover(const CalcSettings& settings, BonusObserver* observer)
{
    std::vector<std::string> leftOut;
    BonusResult result = inTransaction(TurnoverProcedure, OrderTurnoverWork, [&](data::DataContext& ctx, data::SqlBackend& backend) {
        return OrderTurnover(ctx, backend, settings, observer, leftOut).rebuild();
    });
    // Moved over for any outcome, so a failed or cancelled run still names the orders it had left
    // out by then.
    result.leftOut = std::move(leftOut);
    return result;
}

// Deletes the old bonus rows of the period, rebuilds the order turnover first if that is the
// source, then writes one row for each agent whose turnover earns a bonus.
BonusResult runAgentBonus(BonusSource source, const CalcSettings& settings, BonusObserver* observer)
{
    const bool onOrders = source == BonusSource::Orders;
    std::vector<std::string> leftOut;
    BonusResult result = inTransaction(onOrders ? "KalkuliereBonusBR_ausAuftrag" : "KalkuliereBonusBR", BonusWork, [&](data::DataContext& ctx, data::SqlBackend& backend) -> int64_t {
        const Period& period = settings.period;
        step(observer, "ggf. vorhandenen DS löschen");
        // Done for both sources, because both store their bonus in this table; a run on orders
        // therefore replaces the bonus of a run on invoices for the same period, and the other way
        // round.
        deleteBonusRows(backend, "QAVVertreterUmsatz", period);
        if (onOrders) {
            step(observer, "Umsatz aller Aufträge ermitteln");
            // Shares the connection and transaction, so the sums below see the new rows before any
            // commit, and a cancel undoes both parts. Its row count is dropped: the run returns
            // the number of bonus rows only.
            OrderTurnover(ctx, backend, settings, observer, leftOut).rebuild();
        }
        step(observer, "");
        if (settings.protokoll) {
            appendLine("Auswertungszeitraum ab: " + germanDate(period.startDate) + " bis " + germanDate(period.endDate),
                       BonusStepFile);
            appendLine(std::string(49, '-'), BonusStepFile);
        }
        ScaleBonus scale(backend, settings, onOrders ? AgentsOnOrders : AgentsOnPaidRows);
        RowWriter writer(backend, ctx.VERUM);
        const std::vector<int64_t> agents = scale.owners();
        // Starts again from 0 with the number of agents as its total, after the rebuild has
        // reported its orders.
        ProgressReport report(observer, int64_t(agents.size()));
        for (int64_t agent : agents) {
            checkpoint(observer);
            if (onOrders)
                appendLine("Gesamtumsatz", BonusStepFile);
            const ScaleBonus::Turnover t = scale.turnover(agent);
            if (onOrders && settings.protokoll)
                appendLine(joined(period.startMonth(), " ", t.gross, " ", t.net, t.margin), BonusStepFile);
            if (onOrders)
                appendLine("Berechnen", BonusStepFile);
            const std::optional<double> turnover = scale.basisTurnover(t);
            const double bonus = turnover ? scale.bonus(*turnover) : 0;
            if (onOrders && settings.protokoll)
                appendLine(joined(settings.provArt, " ", settings.provBasis, " BeraterBonus : ", bonus),
                           BonusProtocolFile);
            // Only a positive bonus gives a row. It also guarantees that turnover holds a value,
            // which the row text below dereferences.
            if (bonus > 0) {
                if (onOrders)
                    appendLine("speichern", BonusStepFile);
                auto& R = ctx.VERUM;
                R.clear();
                R.ID_REL = agent;
                // One row stands for the whole period and is filed under its last month: a run
                // from January to December puts it in December.
                R.CZeitraum = period.endMonth();
                R.DSTyp = BonusRowType;
                R.cAuftragsNr = bonusRowText(onOrders ? "Bonus auf Auftrag " : "Bonus auf Rechnungen ", *turnover);
                R.fProvision = bonus;
                // The bonus belongs to no single invoice, order or payment, so all three dates
                // take the last day of the period.
                R.dRechDat_DATE = period.endDate;
                R.dAuftrag_DATE = period.endDate;
                R.dZahlDat_DATE = period.endDate;
                R.dErstellt_DATE = today();
                R.Status = StatusPaid;
                writer.add();
            }
            report.advance();
        }
        writer.flush();
        report.finish();
        return writer.rowsWritten();
    });
    result.leftOut = std::move(leftOut);
    return result;
}

// The same scheme on the team leaders' table, with the TL scale. It sums the turnover rows already
// stored there and creates none, so these must exist before the run.
BonusResult runTeamLeaderBonus(const CalcSettings& settings, BonusObserver* observer)
{
    return inTransaction("KalkuliereBonusTL", BonusWork, [&](data::DataContext& ctx, data::SqlBackend& backend) -> int64_t {
        const Period& period = settings.period;
        deleteBonusRows(backend, "QAVTeamleiterUmsatz", period);
        ScaleBonus scale(backend, settings, TeamLeaders);
        RowWriter writer(backend, ctx.TEAUM);
        const std::vector<int64_t> leaders = scale.owners();
        ProgressReport report(observer, int64_t(leaders.size()));
        for (int64_t leader : leaders) {
            checkpoint(observer);
            const std::optional<double> turnover = scale.basisTurnover(scale.turnover(leader));
            const double bonus = turnover ? scale.bonus(*turnover) : 0;
            if (bonus > 0) {
                auto& T = ctx.TEAUM;
                T.clear();
                T.ID_REL = leader;
                T.CZeitraum = period.endMonth();
                T.DSTyp = BonusRowType;
                // The description goes into this column here, whereas the agent rows carry theirs
                // in cAuftragsNr.
                T.CBERATERNR = bonusRowText("Bonus auf Umsatz ", *turnover);
                T.fProvision = bonus;
                T.dErstellt_DATE = today();
                writer.add();
            }
            report.advance();
        }
        // Must come before rowsWritten() and the commit, so that the last rows are part of both.
        writer.flush();
        report.finish();
        return writer.rowsWritten();
    });
}

// Puts the turnover that earned the bonus into the row's text, so the amount can be traced without
// summing again.
std::string bonusRowText(std::string_view prefix, double turnover)
{
    return std::string(prefix) + formatPicture(Value(turnover), "@N10.`2");
}

namespace bonuscount {

// Uses the same filter as the rebuild, so it gives the number of orders that run will walk. Like
// its neighbours it only builds the statement; the caller runs it.
std::string turnoverOrders() { return "Select COUNT(kBestellung) from tBestellung  where cType = 'B'"; }

// Does not filter by DSTyp, so turnover and bonus rows are counted together.
std::string agentRowsOfPeriod(const Period& period)
{
    return "Select COUNT(ID) from QAVVertreterUmsatz  where CZeitraum >= '" + period.startMonth() + "' AND "
           + "CZeitraum <= '" + period.endMonth() + "'";
}

std::string teamLeaderRowsOfPeriod(const Period& period)
{
    return "Select COUNT(ID) from QAVTeamleiterUmsatz  where CZeitraum >= '" + period.startMonth() + "' AND "
           + "CZeitraum <= '" + period.endMonth() + "'";
}

// Counts all agents, including those whose bBonus keeps them out of ScaleBonus::owners().
std::string agents() { return "Select COUNT(ID) from QAVVertreter"; }

// Bounded by date and time of dErstellt rather than by month, and without the cType filter of
// turnoverOrders, so the two counts are not comparable.
std::string ordersOfPeriod(const data::Dialect& dialect, const Period& period)
{
    return "Select COUNT(kBestellung) from tBestellung  where ("
           + periodText(dialect, "dErstellt", period.startDate, period.startTime, period.endDate, period.endTime) + ")";
}

} // namespace bonuscount

} // namespace qav::calc
