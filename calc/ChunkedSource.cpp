/*
 * Serves the documents of one phase one at a time while reading them from the database in chunks,
 * so that positions and customers are fetched for a whole chunk at once. openPhase resets the walk
 * and must come before next, which empties the queue and then has readChunk refill it. Payments
 * are read by a list of keys gathered up front; the other documents are walked upwards by key,
 * with lastKey_ marking how far the walk has come. The statements stay in slots and are reused, so
 * key lists have a fixed number of markers and short ones are padded.
 */
#include "calc/ChunkedSource.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "calc/ReadAhead.h"
#include "calc/WorkDatabase.h"
#include "runtime/DateTime.h"

namespace qav::calc {

ChunkedSource::ChunkedSource(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace,
                             data::SqlBackend* documents)
    : backend_(backend), docs_(documents ? *documents : backend), settings_(settings), trace_(trace),
      customers_(backend)
{
}

ChunkedSource::~ChunkedSource() = default;

std::string ChunkedSource::name(const char* label) const { return tableName(backend_.dialect(), label); }

// The text counts only on the first call for a slot; later calls get the existing query back
// whatever they pass. Anything that changes between runs, such as the period or the last key,
// therefore has to travel as a parameter.
Query& ChunkedSource::query(std::unique_ptr<Query>& slot, const std::string& sql)
{
    if (!slot)
        slot = std::make_unique<Query>(backend_, sql);
    return *slot;
}

std::string ChunkedSource::docName(const char* label) const
{
    return readsCopies() ? workTableOf(label) : name(label);
}

// Same slot rule as query, but on docs_, which is the main backend unless the constructor was
// given a separate one for documents. Table names in its SQL should come from docName, which
// switches to the work tables when copies are read.
Query& ChunkedSource::docQuery(std::unique_ptr<Query>& slot, const std::string& sql)
{
    if (!slot)
        slot = std::make_unique<Query>(docs_, sql);
    return *slot;
}

namespace {
// The phases read whole days: the period's dates, not its times.
data::PeriodBound firstDay(const Period& p) { return {p.startDate, makeTime(0, 0, 0)}; }
data::PeriodBound lastDay(const Period& p) { return {p.endDate, makeTime(23, 59, 59)}; }
} // namespace

// Belongs with periodParams: both use the same dialect and the same whole-day bounds, so the
// markers in the text and the values bound to them stay in step.
std::string ChunkedSource::periodWhere(std::string_view column) const
{
    return backend_.dialect().periodCondition(column, firstDay(period_), lastDay(period_));
}

std::vector<odbc::Param> ChunkedSource::periodParams() const
{
    return backend_.dialect().periodParams(firstDay(period_), lastDay(period_));
}

// Uses the dialect of docs_, which can differ from that of backend_; pair it with docPeriodParams,
// not with periodParams.
std::string ChunkedSource::docPeriodWhere(std::string_view column) const
{
    return docs_.dialect().periodCondition(column, firstDay(period_), lastDay(period_));
}

std::vector<odbc::Param> ChunkedSource::docPeriodParams() const
{
    return docs_.dialect().periodParams(firstDay(period_), lastDay(period_));
}

// The brackets keep the condition a single operand when the caller appends further AND terms.
std::string ChunkedSource::creditWhere() const
{
    return "(" + periodWhere(keyWalk(backend_.dialect(), "g.dErstellt")) + ")";
}

// Reads the next chunk by key: rows beyond lastKey_ in ascending order, so the last row collected
// is where the following chunk starts. Extra columns go after the four fixed ones, which leaves
// the column numbers in creditNoteRow valid.
int ChunkedSource::readCreditNotes(std::unique_ptr<Query>& slot, const std::string& moreColumns)
{
    Query& q = query(slot, selectRows(backend_.dialect(), ChunkRows,
                                      "g.kGutschrift, g.cGutschriftNr, g.dErstellt, g.kKunde" + moreColumns + " FROM "
                                          + name("tgutschrift") + " g WHERE " + creditWhere()
                                          + " AND g.kGutschrift > ? ORDER BY g.kGutschrift"));
    std::vector<odbc::Param> params = periodParams();
    // The key is bound last because its marker stands after those of the period condition.
    params.push_back(intParam(lastKey_));
    q.run(params);
    return collect(q, [this](Query& r) { return creditNoteRow(r); });
}

// Turns a row into a document. Problems with the creation date are noted in dateFault, and the row
// is still returned as one to handle.
ChunkedSource::Read ChunkedSource::creditNoteRow(Query& q)
{
    Read read{Fetch::Handle, {}};
    Document& d = read.document;
    d.mode = Phase::CreditNotes;
    d.key = q.integer(1);
    d.number = q.text(2);
    const int32_t created = storedDay(q, 3, "tgutschrift.dErstellt", d.dateFault);
    requireDay(created, "tgutschrift.dErstellt", d.dateFault);
    d.customerKey = d.orderCustomerKey = q.integer(4);
    trace_("ProzessGutschriften ---------------");
    d.status = StatusPaid;
    // A single date is read for a credit note, so the creation day fills all four date fields.
    d.periodDate = d.invoiceDate = d.paymentDate = d.orderDate = created;
    return read;
}

void ChunkedSource::loadCreditChunkPositions(std::unique_ptr<KeyListQuery>& slot, const std::string& positionColumns,
                                             const std::vector<int64_t>& keys,
                                             const std::function<Position(Query&, int)>& position)
{
    // Sorting by credit note and then by position key keeps the positions of one document together
    // and in a fixed order.
    chunkPositions_.load(keyListQuery(slot, backend_,
                                             "SELECT p.tGutschrift_kGutschrift, " + positionColumns + " FROM "
                                                 + name("tGutschriftPos") + " p WHERE p.tGutschrift_kGutschrift IN "
                                                 + std::string(KeyList)
                                                 + " ORDER BY p.tGutschrift_kGutschrift, p.kGutschriftPos"),
                                keys, position);
}

// Builds the marker list, for example "(?,?,?)" for a chunk of three. Its length must match the
// padded parameters that readPaymentChunk prepares.
std::string ChunkedSource::paymentKeyList()
{
    std::string list = "(";
    for (int i = 0; i < PaymentChunk; ++i)
        list += i ? ",?" : "?";
    return list + ")";
}

// Works out in which sequence to take the rows so that they follow keys. With keys {7,3,9} and
// rowKeys {9,7}, rowAt becomes {1,none,0} and order {1,0}: key 3 has no row and is left out. An
// unknown or repeated row key gives false and leaves order untouched.
bool ChunkedSource::inViewOrder(const std::vector<int64_t>& keys, const std::vector<int64_t>& rowKeys,
                                std::vector<size_t>& order)
{
    std::unordered_map<int64_t, size_t> place;
    place.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        place.emplace(keys[i], i);
    std::vector<size_t> rowAt(keys.size(), SIZE_MAX);
    for (size_t r = 0; r < rowKeys.size(); ++r) {
        auto it = place.find(rowKeys[r]);
        if (it == place.end() || rowAt[it->second] != SIZE_MAX)
            return false;
        rowAt[it->second] = r;
    }
    order.clear();
    for (size_t r : rowAt)
        if (r != SIZE_MAX)
            order.push_back(r);
    return true;
}

// True the first time a key is seen on a day. Only the current day is remembered, so calls must
// come grouped by day; a day that returns after another one starts afresh.
bool ChunkedSource::firstSettlementOfDay(int64_t key, int32_t day)
{
    if (day != settledDay_) {
        settledToday_.clear();
        settledDay_ = day;
    }
    return settledToday_.insert(key).second;
}

DocumentSource::CountStatements ChunkedSource::sharedCountStatements(const Period& p) const
{
    const data::Dialect& dialect = backend_.dialect();
    // The period is written into the text here, with its times, whereas the phases read from the
    // start of the first day to the end of the last.
    auto period = [&](const char* column) {
        return periodText(dialect, column, p.startDate, p.startTime, p.endDate, p.endTime);
    };
    CountStatements s;
    s.orders = "Select COUNT(kBestellung) from tBestellung  where " + period("dErstellt");
    s.payments = "SELECT count(kZahlung) FROM tZahlung where (" + period("dDatum") + ") AND nAnzahlung = 0";
    s.teamLeaderRows = "Select COUNT(ID) from QAVTeamleiterUmsatz  where CZeitraum >= '" + p.startMonth() + "' AND "
                       + "CZeitraum <= '" + p.endMonth() + "'";
    s.creditNotes = "Select COUNT(kGutschrift) from tgutschrift  where (" + period("dErstellt") + ")";
    return s;
}

void ChunkedSource::openPhase(Phase phase, const Period& period)
{
    phase_ = phase;
    period_ = period;
    chunk_.clear();
    // The sales-manager phase has no documents to read, so next reports the end straight away.
    viewEnded_ = phase == Phase::SalesManagers;
    // Invoices and orders are read from key 1 on, credit notes from the first.
    lastKey_ = phase == Phase::CreditNotes ? std::numeric_limits<int64_t>::min() : 0;
    paymentKeys_.clear();
    // Clearing alone would keep the capacity of a possibly long key list.
    paymentKeys_.shrink_to_fit();
    nextPayment_ = 0;
    paymentKeysRead_ = false;
    settledToday_.clear();
    settledDay_ = 0;
    chunkPositions_.clear();
}

Fetch ChunkedSource::next(Document& document)
{
    // A loop rather than a single test, because a payment chunk can succeed without putting
    // anything in the queue.
    while (chunk_.empty())
        if (viewEnded_ || !readChunk())
            return Fetch::End;
    Read read = std::move(chunk_.front());
    chunk_.pop_front();
    // For any other result the caller's document is left unchanged.
    if (read.fetch == Fetch::Handle)
        document = std::move(read.document);
    return read.fetch;
}

bool ChunkedSource::readChunk()
{
    if (!(phase_ == Phase::Payments ? readPaymentChunk() : readKeyedChunk()))
        return false;
    // Positions have to be loaded before preloadCustomers, which gathers the article numbers from
    // them.
    readChunkPositions(chunkDocumentKeys());
    readAheadForChunk();
    preloadCustomers();
    return true;
}

bool ChunkedSource::readPaymentChunk()
{
    // The period's payment keys in one statement, then the payments behind them in
    // chunks, each chunk in the view's order.
    if (!paymentKeysRead_) {
        readPaymentKeys(paymentKeys_);
        paymentKeysRead_ = true;
    }
    if (nextPayment_ >= paymentKeys_.size()) {
        viewEnded_ = true;
        return false;
    }
    const size_t end = std::min(paymentKeys_.size(), nextPayment_ + size_t(PaymentChunk));
    std::vector<odbc::Param> keys;
    keys.reserve(PaymentChunk);
    for (size_t i = nextPayment_; i < end; ++i)
        keys.push_back(intParam(paymentKeys_[i]));
    // The statement has a fixed number of markers, so a short last chunk repeats its final key; a
    // repeated value in an IN list adds no rows. chunkKeys holds just the real keys.
    while (keys.size() < size_t(PaymentChunk))
        keys.push_back(intParam(paymentKeys_[end - 1]));
    const std::vector<int64_t> chunkKeys(paymentKeys_.begin() + std::ptrdiff_t(nextPayment_),
                                         paymentKeys_.begin() + std::ptrdiff_t(end));
    nextPayment_ = end;
    readPayments(keys, chunkKeys);
    return true;
}

bool ChunkedSource::readKeyedChunk()
{
    const int rows = readDocuments();
    // Fewer rows than asked for means the walk is finished, which saves an empty read. If the last
    // chunk is exactly full, one more read finds nothing and ends the phase.
    if (rows < ChunkRows)
        viewEnded_ = true;
    return rows > 0;
}

// A chunk's documents ask for their positions in one statement.
static_assert(size_t(ChunkedSource::ChunkRows) <= KeyListQuery::Lengths[1]);

// Distinct keys in the order of the queue, limited to documents that will be handled, so no
// positions are requested for skipped ones.
std::vector<int64_t> ChunkedSource::chunkDocumentKeys() const
{
    std::vector<int64_t> keys;
    std::unordered_set<int64_t> seen;
    for (const Read& read : chunk_)
        if (read.fetch == Fetch::Handle && seen.insert(read.document.key).second)
            keys.push_back(read.document.key);
    return keys;
}

void ChunkedSource::preloadCustomers()
{
    std::vector<int64_t> keys;
    keys.reserve(chunk_.size() * 2);
    for (const Read& read : chunk_)
        if (read.fetch == Fetch::Handle) {
            keys.push_back(read.document.customerKey);
            keys.push_back(read.document.orderCustomerKey);
        }
    customers_.preload(keys);
    if (!readAhead_)
        return;
    ChunkKeys chunkKeys;
    std::unordered_set<int64_t> seen;
    for (int64_t key : keys)
        if (seen.insert(key).second) {
            // Read after the preload so that the look-up can normally be answered from the cache.
            // Customers that were not found contribute no number.
            const Customer c = customers_.get(key);
            if (c.found)
                chunkKeys.customerNumbers.push_back(c.number);
        }
    std::unordered_set<std::string> articles;
    chunkPositions_.forEach([&](const Position& p) {
        if (!p.articleNull && articles.insert(p.articleNumber).second)
            chunkKeys.articleNumbers.push_back(p.articleNumber);
    });
    readAhead_(chunkKeys);
}

// Asks only for numbers the cache lacks and runs no statement when none remain. selectIn must end
// where the key list is to follow, and as the slot keeps its first text, each slot belongs to one
// selectIn.
void ChunkedSource::readAheadArticleMaster(BoundedCache<std::string, Article>& cache, std::unique_ptr<KeyListQuery>& slot,
                                           const std::string& selectIn, const std::vector<std::string>& articleNumbers,
                                           Article (*row)(Query&), const Article& notFound)
{
    const std::vector<std::string> numbers =
        keysToRead(articleNumbers, [&](const std::string& k) { return cache.contains(k); });
    if (numbers.empty())
        return;
    auto text = [](const std::string& k) { return textParam(k); };
    // The plus sign turns the lambda into a plain function pointer.
    readForKeys<std::string>(keyListQuery(slot, backend_, selectIn + std::string(KeyList)), numbers, +text,
                             [&](Query& q, size_t first, size_t end) {
                                 settleTextKeys<Article>(
                                     q, numbers, first, end, false, false, row,
                                     [&](const std::string& k, const Article& a) { cache.put(k, a); }, notFound);
                             });
}

// Column 1 must be the document key and the rows must arrive in ascending order, since lastKey_
// ends up as the key of the last row. Skipped rows count and move the key too; otherwise the end
// test in readKeyedChunk would stop early.
int ChunkedSource::collect(Query& q, const std::function<Read(Query&)>& row)
{
    int rows = 0;
    while (q.next()) {
        ++rows;
        lastKey_ = q.integer(1);
        chunk_.push_back(row(q));
    }
    q.close();
    return rows;
}

// ---------------------------------------------------------------- customers

CustomerMaster::CustomerMaster(data::SqlBackend& backend) : backend_(backend) {}
CustomerMaster::~CustomerMaster() = default;

namespace {
constexpr size_t CustomersPerStatement = 500;
// customerAt reads these by position, so both must change together. It starts at column 2 in
// preload, where kKunde comes first, and at column 1 in get.
const char* const CustomerColumns = "cKundenNr, cFirma, cAnrede, cVorname, cName, cPLZ, cOrt";

Customer customerAt(Query& q, int c)
{
    Customer customer;
    customer.found = true;
    customer.number = q.text(c);
    customer.firma = q.text(c + 1);
    customer.anrede = q.text(c + 2);
    customer.vorname = q.text(c + 3);
    customer.name = q.text(c + 4);
    customer.plz = q.text(c + 5);
    customer.ort = q.text(c + 6);
    return customer;
}
} // namespace

// Fills the cache for keys it lacks, each requested once. With 1200 missing keys it runs the
// statement three times, for 500, 500 and 200 keys, the last padded with 300 repeats.
void CustomerMaster::preload(const std::vector<int64_t>& keys)
{
    std::vector<int64_t> missing;
    std::unordered_set<int64_t> seen;
    for (int64_t key : keys)
        if (!cache_.contains(key) && seen.insert(key).second)
            missing.push_back(key);
    for (size_t first = 0; first < missing.size(); first += CustomersPerStatement) {
        const size_t end = std::min(missing.size(), first + CustomersPerStatement);
        if (!many_) {
            std::string list;
            for (size_t i = 0; i < CustomersPerStatement; ++i)
                list += i ? ",?" : "?";
            many_ = std::make_unique<Query>(backend_, "SELECT kKunde, " + std::string(CustomerColumns) + " FROM "
                                                          + tableName(backend_.dialect(), "lvKunde")
                                                          + " WHERE kKunde IN (" + list + ")");
        }
        std::vector<odbc::Param> params;
        params.reserve(CustomersPerStatement);
        for (size_t i = first; i < end; ++i)
            params.push_back(intParam(missing[i]));
        while (params.size() < CustomersPerStatement)
            params.push_back(intParam(missing[end - 1]));
        // A key held by more than one row is left to the look-up of its own.
        std::unordered_map<int64_t, Customer> found;
        std::unordered_set<int64_t> ambiguous;
        Query& q = *many_;
        q.run(params);
        while (q.next()) {
            const int64_t key = q.integer(1);
            if (!found.emplace(key, customerAt(q, 2)).second)
                ambiguous.insert(key);
        }
        q.close();
        for (size_t i = first; i < end; ++i) {
            // Leaves the key uncached, so get later picks one row through its own first-row query.
            if (ambiguous.count(missing[i]))
                continue;
            auto it = found.find(missing[i]);
            // A key without a row is cached as an empty Customer, which spares asking for it
            // again.
            cache_.put(missing[i], it == found.end() ? Customer{} : std::move(it->second));
        }
    }
}

Customer CustomerMaster::get(int64_t key)
{
    return cache_.get(key, [&] {
        if (!query_)
            query_ = std::make_unique<Query>(
                backend_, backend_.dialect().selectFirst(std::string(CustomerColumns) + " FROM "
                                                         + tableName(backend_.dialect(), "lvKunde")
                                                         + " WHERE kKunde = ?"));
        Query& q = *query_;
        q.run({intParam(key)});
        Customer c;
        if (q.next())
            c = customerAt(q, 1);
        // Closed before returning because the same query object serves the next key.
        q.close();
        return c;
    });
}

} // namespace qav::calc
