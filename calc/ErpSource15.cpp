/*
 * Reads payments, invoices, orders and credit notes with their positions, articles and order
 * discounts from one schema's tables, for the chunked walk of ChunkedSource. Row readers turn a
 * chunk's rows into entries of chunk_, and what those need by key is then fetched in bulk;
 * readPositions and orderDiscount answer from these buffers first and fall back to a statement for
 * the single document. For payments and invoices the document key is that of the order, because
 * the positions hang on it. The list of unpaid invoices holds places in chunk_, so it has to be
 * worked off before entries are taken out of the chunk.
 */
#include "calc/ErpSource15.h"

#include <unordered_set>

#include "calc/ReadAhead.h"
#include "calc/WorkDatabase.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

namespace {
constexpr const char* NoManufacturer = "kein Hersteller";
}

ErpSource15::ErpSource15(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace,
                         InvoiceSelection selection, data::SqlBackend* copies)
    : ChunkedSource(backend, settings, trace, copies), selection_(selection)
{
}

ErpSource15::~ErpSource15() = default;

bool ErpSource15::allInvoices() const
{
    // The selection given at construction or the setting is enough. invoiceWhere and invoiceParams
    // both ask here, which keeps the placeholders and their values in step.
    return selection_ == InvoiceSelection::AllOfPeriod || settings_.alleRechnungen;
}

// The order (b) as SucheBestellung fetches it.
std::string ErpSource15::orderColumns()
{
    return "b.kBestellung, b.tKunde_kKunde, b.cBestellNr, b.dErstellt, b.kShop, b.cInet, b.fGutschein";
}

void ErpSource15::orderInto(Query& q, int c, Document& d)
{
    // A NULL order key means the outer join found no order. Key 0 then marks the document as one
    // without positions or order discount, and its customer keys stay 0.
    if (q.isNull(c)) {
        trace_("Bestellung nicht vorhanden/ gefunden (ID:", d.key, ")");
        d.key = 0;
        d.orderNumber = NoOrder;
        return;
    }
    // The offsets follow the column list of orderColumns(). A column added there also moves the
    // invoice columns that readPayment takes from 12 on, since the order fills 5 to 11.
    d.key = q.integer(c);
    d.customerKey = d.orderCustomerKey = q.integer(c + 1);
    d.orderNumber = q.text(c + 2);
    d.orderDate = storedDay(q, c + 3, "tBestellung.dErstellt", d.dateFault);
    d.shopKey = q.integer(c + 4);
    d.internetFlag = q.text(c + 5);
    d.voucher = settings_.gutschein ? q.real(c + 6) : 0;
}

// ---------------------------------------------------------------- the views

std::string ErpSource15::invoiceWhere() const
{
    const data::Dialect& dialect = docDialect();
    return allInvoices() ? "(" + docPeriodWhere(keyWalk(dialect, "r.dErstellt")) + ")"
                         : keyWalk(dialect, "r.cBezahlt") + " = 'N'";
}

std::string ErpSource15::orderWhere() const
{
    const data::Dialect& dialect = docDialect();
    const std::string invoiceKey = keyWalk(dialect, "b.tRechnung_kRechnung");
    // The parentheses matter: AND binds tighter than OR, so without them the cType test and the
    // key condition appended later would apply to the NULL case only.
    return (selection_ == InvoiceSelection::AllOfPeriod ? "(" + invoiceKey + " = 0 OR " + invoiceKey + " IS NULL)"
                                                        : invoiceKey + " = 0")
           + " AND " + keyWalk(dialect, "b.cType") + " = 'B'";
}

std::vector<odbc::Param> ErpSource15::invoiceParams() const
{
    return allInvoices() ? docPeriodParams() : std::vector<odbc::Param>{};
}

int ErpSource15::readDocuments()
{
    // The documents behind the last key read, in ascending key order.
    switch (phase_) {
    case Phase::Invoices: {
        Query& q = docQuery(invoices_, selectRows(docDialect(), ChunkRows,
                                               "r.kRechnung, r.cRechnungsNr, r.cBezahlt, r.dErstellt, " + orderColumns()
                                                   + " FROM " + docName("trechnung") + " r LEFT JOIN "
                                                   + docName("tBestellung")
                                                   + " b ON b.kBestellung = r.tBestellung_kBestellung WHERE "
                                                   + invoiceWhere() + " AND r.kRechnung > ? ORDER BY r.kRechnung"));
        // Values go in the order of the question marks: the period's bounds, if there are any,
        // stand in the WHERE before the last key.
        std::vector<odbc::Param> params = invoiceParams();
        params.push_back(intParam(lastKey_));
        q.run(params);
        // Emptied before the rows are read, because invoiceRow fills it. readFirstPayments has to
        // wait until collect is done, as it looks the invoices up in chunk_.
        unpaidInvoices_.clear();
        const int rows = collect(q, [this](Query& r) { return invoiceRow(r); });
        readFirstPayments();
        return rows;
    }
    case Phase::Orders: {
        // No date condition: every order without invoice, whatever its date.
        Query& q = docQuery(openOrders_, selectRows(docDialect(), ChunkRows,
                                                 "b.kBestellung, b.cBestellNr, b.dErstellt, b.tKunde_kKunde, b.nStorno,"
                                                 " b.fGutschein FROM " + docName("tBestellung") + " b WHERE "
                                                     + orderWhere() + " AND b.kBestellung > ? ORDER BY b.kBestellung"));
        q.run({intParam(lastKey_)});
        return collect(q, [this](Query& r) { return orderRow(r); });
    }
    case Phase::CreditNotes: return readCreditNotes(creditNotes_, "");
    // Payments are read through readPayments by their keys, and the sales managers' phase has no
    // documents of its own here; 0 rows is the answer for both.
    case Phase::Payments:
    case Phase::SalesManagers: break;
    }
    return 0;
}

void ErpSource15::readChunkPositions(const std::vector<int64_t>& documentKeys)
{
    // The statements of one document's positions, for the chunk's documents at once: a
    // payment and an invoice take the positions of their order.
    switch (phase_) {
    case Phase::Payments:
    case Phase::Invoices:
    case Phase::Orders:
        // The first column is the key that assigns a row to its document. The sort keeps a
        // document's rows together and, within it, in the key order that readPositions promises.
        chunkPositions_.load(keyListQuery(chunkOrderPositions_, docs_,
                                                 "SELECT p.tBestellung_kBestellung, " + positionColumns(false) + " FROM "
                                                     + docName("tbestellpos") + " p WHERE p.tBestellung_kBestellung IN "
                                                     + std::string(KeyList)
                                                     + " ORDER BY p.tBestellung_kBestellung, p.kBestellPos"),
                                    documentKeys, [](Query& r, int first) { return positionAt(r, first, false); });
        break;
    case Phase::CreditNotes:
        loadCreditChunkPositions(creditChunkPositions_, positionColumns(true), documentKeys,
                                 [](Query& r, int first) { return positionAt(r, first, true); });
        break;
    case Phase::SalesManagers: break;
    }
}

void ErpSource15::readPaymentKeys(std::vector<int64_t>& keys)
{
    // Down payments are left out here already. The payment key as second sort column settles the
    // order of payments of the same date, and the chunks are cut from this list.
    Query& q = docQuery(paymentKeyQuery_, "SELECT z.kZahlung FROM " + docName("tZahlung")
                                              + " z WHERE (" + docPeriodWhere("z.dDatum") + ") AND z.nAnzahlung = 0"
                                                " ORDER BY z.dDatum, z.kZahlung");
    q.run(docPeriodParams());
    while (q.next())
        keys.push_back(q.integer(1));
    q.close();
}

// A payment row taken apart: the payment, its order and the order's invoice.
struct ErpSource15::PaymentRead {
    // readPaymentRows reads this member by its name to bring the rows into the view's order.
    int64_t key = 0;
    int32_t paid = 0;
    std::string hint;  // the first two characters of z.cHinweis, in capitals
    std::string fault; // the payment's or the order's settling date is no date
    bool orderFound = false;
    int32_t settled = 0;
    Document document; // the order, and the invoice's number and date
    bool invoiceFound = false;
    std::string paidFlag;
};

void ErpSource15::readPayments(const std::vector<odbc::Param>& params, const std::vector<int64_t>& keys)
{
    // Each payment with its order and the order's invoice, in ascending payment date.
    // The order is read by the payment's kBestellung, so the order's own key stands for it.
    readPaymentRows<PaymentRead>(
        payments_, orderedPayments_,
        "SELECT z.kZahlung, z.dDatum, z.cHinweis, b.dBezahlt, " + orderColumns()
            + ", r.kRechnung, r.cRechnungsNr, r.cBezahlt, r.dErstellt FROM " + docName("tZahlung") + " z LEFT JOIN "
            + docName("tBestellung") + " b ON b.kBestellung = z.kBestellung LEFT JOIN " + docName("trechnung")
            + " r ON r.kRechnung = b.tRechnung_kRechnung WHERE z.kZahlung IN " + paymentKeyList(),
        " ORDER BY z.dDatum, z.kZahlung", params, keys, [this](Query& q) { return readPayment(q); },
        [this](PaymentRead& payment) { return paymentRow(payment); });
}

// Only takes the row apart. The rows may arrive in any order, and are read a second time when a
// payment key is held twice, so the test for the first settlement of a day has to wait for
// paymentRow.
ErpSource15::PaymentRead ErpSource15::readPayment(Query& q)
{
    PaymentRead p;
    p.key = q.integer(1);
    p.paid = storedDay(q, 2, "tZahlung.dDatum", p.fault);
    const std::string hintText = q.text(3);
    p.hint = upperAscii(cutToChars(hintText, 2));
    // Column 5 is the order's own key, which is NULL only if the join found no order; the
    // payment's kBestellung would not show that.
    p.orderFound = !q.isNull(5);
    if (!p.orderFound)
        return p;
    p.settled = storedDay(q, 4, "tBestellung.dBezahlt", p.fault);
    Document& d = p.document;
    // Copied before orderInto and the invoice date can add faults of their own: p.fault covers
    // just the two dates that paymentRow compares, while dateFault covers all dates of the
    // document.
    d.dateFault = p.fault;
    orderInto(q, 5, d);
    p.invoiceFound = !q.isNull(12);
    if (!p.invoiceFound)
        return p;
    p.paidFlag = q.text(14);
    d.number = q.text(13);
    d.invoiceDate = storedDay(q, 15, "trechnung.dErstellt", d.dateFault);
    return p;
}

// Called row by row in the view's order, which decides which of several payments on one day hands
// the order on.
ErpSource15::Read ErpSource15::paymentRow(PaymentRead& p)
{
    // Starts as passed over, so each early return below still counts as a row read; only the end
    // of the method turns it into a document to handle.
    Read read{Fetch::PassOver, {}};
    if (trace_.on())
        trace_("Datensatz tZahlung : ", germanDate(p.paid));
    if (!p.orderFound)
        return read; // the order is missing
    // Only a payment of the day the order was settled hands it on, and only once;
    // payments marked as credit notes ("GU") or returns ("RK") never do. A payment or
    // settling date that is no date cannot be compared: a document it would hand on is
    // named and left out.
    if (p.hint == "GU" || p.hint == "RK")
        return read;
    // The days are compared first, so a payment of another day does not mark the order as handed
    // on. For an order settled on the 5th with payments on the 3rd, the 5th and again the 5th,
    // only the second passes. The GU and RK test stands before this one so that a marked payment
    // does not use up the order's turn.
    if (p.fault.empty() && (p.settled != p.paid || !firstSettlementOfDay(p.document.key, p.paid)))
        return read;
    trace_("Prozess Zahlungen ---------------");
    Document& d = read.document;
    // The row's document is given away here; the invoice flags read below are members of the row
    // itself and remain usable.
    d = std::move(p.document);
    d.mode = Phase::Payments;
    d.periodDate = d.paymentDate = p.paid;
    // SucheRechnung: the order's invoice; its rows only when it is paid.
    if (!p.invoiceFound) {
        trace_("keine Rechnung zu ", d.orderNumber);
        return read;
    }
    if (clip(p.paidFlag) != "Y")
        return read; // "Anzahlung": the invoice is not settled yet
    d.status = StatusPaid;
    read.fetch = Fetch::Handle;
    return read;
}

// Changes the status of the chunk's unpaid invoices to a down payment where the order's earliest
// payment is one. One statement serves the whole chunk.
void ErpSource15::readFirstPayments()
{
    static_assert(ChunkRows <= PaymentChunk, "a chunk's orders fit one key list");
    // Also protects the filling below, which repeats the last key and so needs at least one.
    if (unpaidInvoices_.empty())
        return;
    std::vector<odbc::Param> keys;
    keys.reserve(PaymentChunk);
    for (size_t i : unpaidInvoices_)
        keys.push_back(intParam(chunk_[i].document.key));
    // The statement has a fixed number of placeholders. For 3 unpaid invoices the third key is
    // repeated 497 times, and a repeated key in an IN list brings no further rows.
    while (keys.size() < size_t(PaymentChunk))
        keys.push_back(keys.back());
    // Each order's payments in a fixed order, whatever order the server keeps: the first
    // row of an order is its first payment.
    Query& q = docQuery(firstPayment_, "SELECT kBestellung, nAnzahlung FROM " + docName("tZahlung")
                                           + " WHERE kBestellung IN " + paymentKeyList()
                                           + " ORDER BY kBestellung, dDatum, kZahlung");
    q.run(keys);
    std::unordered_set<int64_t> seen, downPayment;
    while (q.next()) {
        const int64_t order = q.integer(1);
        // The insert comes first in the condition, so only an order's first row can count:
        // payments with nAnzahlung 0 and then 1 leave the invoice unpaid, 1 and then 0 make it a
        // down payment.
        if (seen.insert(order).second && q.integer(2) == 1)
            downPayment.insert(order);
    }
    q.close();
    // Goes over the invoices rather than the orders found, so two unpaid invoices of one order
    // both get the status.
    for (size_t i : unpaidInvoices_)
        if (downPayment.count(chunk_[i].document.key))
            chunk_[i].document.status = StatusDownPayment;
    unpaidInvoices_.clear();
}

ErpSource15::Read ErpSource15::invoiceRow(Query& q)
{
    Read read{Fetch::Handle, {}};
    Document& d = read.document;
    d.mode = Phase::Invoices;
    d.number = q.text(2);
    const std::string paidFlag = q.text(3);
    d.invoiceDate = storedDay(q, 4, "trechnung.dErstellt", d.dateFault);
    trace_("Prozess Rechnungen ---------------", d.number);
    orderInto(q, 5, d);
    // PruefeAnzahlung: "nicht bezahlt" until the order's first payment says otherwise.
    d.status = StatusPaid;
    // Only "N" makes an invoice unpaid; an empty or different flag leaves it paid.
    if (clip(paidFlag) == "N") {
        d.status = StatusUnpaid;
        // The row is not in chunk_ yet, so the present size is the place it will take. This holds
        // as long as collect appends each row right after it was read.
        unpaidInvoices_.push_back(chunk_.size());
    }
    // An invoice counts for the period of its order's date, whereas a payment counts for its own
    // date.
    d.periodDate = d.orderDate;
    if (d.key != 0) // the rows take the period of the order's date
        requireDay(d.orderDate, "tBestellung.dErstellt", d.dateFault);
    return read;
}

ErpSource15::Read ErpSource15::orderRow(Query& q)
{
    Read read{Fetch::Handle, {}};
    Document& d = read.document;
    d.mode = Phase::Orders;
    d.key = q.integer(1);
    d.number = d.orderNumber = q.text(2);
    d.orderDate = d.periodDate = storedDay(q, 3, "tBestellung.dErstellt", d.dateFault);
    d.customerKey = d.orderCustomerKey = q.integer(4);
    // Read without shop key and internet flag: the direct rate applies.
    d.voucher = settings_.gutschein ? q.real(6) : 0;
    // Tested after the row's key and dates are read; the cancelled order is passed over before a
    // missing date could be noted by requireDay.
    if (q.integer(5) != 0) {
        read.fetch = Fetch::PassOver; // cancelled without invoice
        return read;
    }
    trace_("Prozess Auftraege ---------------");
    d.status = StatusNoInvoice;
    requireDay(d.orderDate, "tBestellung.dErstellt", d.dateFault);
    return read;
}

// ---------------------------------------------------------------- by key

std::string ErpSource15::positionColumns(bool creditNote)
{
    // positionAt reads these columns by their offset, so both must change together. The purchase
    // price stands last because the credit-note list ends without it.
    return creditNote ? "p.cArtNr, p.cString, p.nAnzahl, p.fVKNetto, p.fVKPreis, p.fRabatt, p.fMwSt"
                      : "p.cArtNr, p.cString, p.nAnzahl, p.fVKNetto, p.fVKPreis, p.fRabatt, p.fMwSt, p.fEKNetto";
}

Position ErpSource15::positionAt(Query& q, int c, bool creditNote)
{
    Position p;
    // NULL and an empty article number both give an empty text; articleNull keeps them apart.
    p.articleNumber = q.text(c, p.articleNull);
    p.description = cutToChars(q.text(c + 1), 79);
    p.quantity = q.real(c + 2);
    p.net = q.real(c + 3);
    p.gross = q.real(c + 4);
    p.discount = q.real(c + 5);
    p.vat = q.real(c + 6);
    // Reading an eighth column from a credit-note row would go past its select list; the purchase
    // price stays 0 there.
    if (!creditNote)
        p.purchasePrice = q.real(c + 7);
    return p;
}

void ErpSource15::readPositions(const Document& document, std::vector<Position>& positions)
{
    positions.clear();
    if (document.key == 0 || document.mode == Phase::SalesManagers)
        return;
    const bool credit = document.isCreditNote();
    // Read with the document's chunk (once: a second document of the same order reads
    // them again).
    if (credit == (phase_ == Phase::CreditNotes) && chunkPositions_.take(document.key, positions))
        return;
    // Credit notes are read from the tenant in any case, order positions from the document tables,
    // which may be the copies.
    Query& q = credit ? query(creditNotePositions_, "SELECT " + positionColumns(true) + " FROM " + name("tGutschriftPos")
                                                        + " p WHERE p.tGutschrift_kGutschrift = ? ORDER BY p.kGutschriftPos")
                      : docQuery(orderPositions_, "SELECT " + positionColumns(false) + " FROM " + docName("tbestellpos")
                                                   + " p WHERE p.tBestellung_kBestellung = ? ORDER BY p.kBestellPos");
    q.run({intParam(document.key)});
    while (q.next())
        positions.push_back(positionAt(q, 1, credit));
    q.close();
}

namespace {
// The article of the columns purchase price and manufacturer name from `first` on.
Article article15At(Query& q, int first)
{
    Article a;
    a.found = true;
    a.purchasePrice = q.real(first);
    a.manufacturer = clip(cutToChars(q.text(first + 1), 50));
    // An article without a manufacturer gets the same name as a missing article, so only found
    // tells the two apart.
    if (a.manufacturer.empty())
        a.manufacturer = NoManufacturer;
    return a;
}
} // namespace

Article ErpSource15::missingArticle() const
{
    Article a;
    a.manufacturer = NoManufacturer;
    return a;
}

Article ErpSource15::article(const std::string& articleNumber)
{
    return articleCache_.get(articleNumber, [&] {
        Query& q = query(article_, backend_.dialect().selectFirst(
                                       "a.fEKNetto, h.cName FROM " + name("tArtikel01") + " a LEFT JOIN "
                                       + name("tHersteller") + " h ON h.kHersteller = a.kHersteller WHERE a.cArtNr = ?"));
        q.run({textParam(articleNumber)});
        // The article is built while the row is still current, before the query is closed. A
        // number without a row is an ordinary result and yields the missing article.
        const Article a = q.next() ? article15At(q, 1) : missingArticle();
        q.close();
        return a;
    });
}

void ErpSource15::readAheadArticles(const std::vector<std::string>& articleNumbers)
{
    // The number has to be the first column for the bulk read, so the article starts at column 2
    // here and at column 1 in the single look-up.
    readAheadArticleMaster(articleCache_, articlesAhead_,
                           "SELECT a.cArtNr, a.fEKNetto, h.cName FROM " + name("tArtikel01") + " a LEFT JOIN "
                               + name("tHersteller") + " h ON h.kHersteller = a.kHersteller WHERE a.cArtNr IN ",
                           articleNumbers, [](Query& q) { return article15At(q, 2); }, missingArticle());
}

void ErpSource15::readAheadForChunk()
{
    // Emptied before the early return below, so the discounts of an earlier chunk cannot outlast
    // it even when this chunk needs none.
    chunkOrderDiscounts_.clear();
    std::vector<int64_t> orders;
    // The order discount is wanted for vouchers only. With the gutschein setting off the vouchers
    // are all 0, and the chunk costs no statement.
    for (const Read& read : chunk_)
        if (read.fetch == Fetch::Handle && read.document.voucher != 0 && read.document.key != 0
            && !read.document.isCreditNote())
            orders.push_back(read.document.key);
    // The predicate says no for each key, as the map was emptied just above and holds nothing to
    // reuse.
    orders = keysToRead(orders, [](int64_t) { return false; });
    if (orders.empty())
        return;
    // The lambda captures nothing, so the plus sign in the call below can turn it into a plain
    // function pointer.
    auto key = [](const int64_t& k) { return intParam(k); };
    readForKeys<int64_t>(keyListQuery(orderDiscountsAhead_, backend_,
                                      "SELECT b.kBestellung, b.fRabatt FROM " + name("tBestellung")
                                          + " b WHERE b.kBestellung IN " + std::string(KeyList)),
                         orders, +key, [&](Query& q, size_t, size_t) {
                             // An order key held by more than one row is left to its own look-up.
                             std::unordered_set<int64_t> twice;
                             while (q.next()) {
                                 const int64_t order = q.integer(1);
                                 // emplace keeps the first row's value and reports a later one.
                                 // Erasing waits until all rows are read: if it were done at the
                                 // second row, a third would be entered as though it were the only
                                 // one.
                                 if (!chunkOrderDiscounts_.emplace(order, q.real(2)).second)
                                     twice.insert(order);
                             }
                             for (int64_t order : twice)
                                 chunkOrderDiscounts_.erase(order);
                         });
}

double ErpSource15::orderDiscount(const Document& document)
{
    // The key of a credit note is kGutschrift and could hit an unrelated order of the same number.
    if (document.key == 0 || document.isCreditNote())
        return 0;
    if (auto found = chunkOrderDiscounts_.find(document.key); found != chunkOrderDiscounts_.end())
        return found->second;
    // Reached for orders not read ahead, such as those without a voucher or with several rows; an
    // order without a row gives 0. The tenant is asked here, as in the read-ahead, even when
    // documents come from copies.
    Query& q = query(orderDiscount_, backend_.dialect().selectFirst("b.fRabatt FROM " + name("tBestellung")
                                                                    + " b WHERE b.kBestellung = ?"));
    q.run({intParam(document.key)});
    const double discount = q.next() ? q.real(1) : 0;
    q.close();
    return discount;
}

// ---------------------------------------------------------------- counters

DocumentSource::CountStatements ErpSource15::countStatements(const CalcSettings& settings) const
{
    const Period& p = settings.period;
    const bool allOfPeriod = selection_ == InvoiceSelection::AllOfPeriod;
    const CountStatements shared = sharedCountStatements(p);
    // The shared texts stay in force for orders and payments unless the copies are used, whose set
    // replaces the whole structure.
    CountStatements s = shared;
    if (readsCopies())
        s = copiesCountStatements(settings);
    else {
        // These two counts repeat the conditions of invoiceWhere and orderWhere on the tenant's
        // tables; a change there has to be made here too, or the counters no longer match the
        // documents read.
        s.invoices = allOfPeriod || settings.alleRechnungen
                         ? "Select COUNT(kRechnung) from trechnung  where "
                               + periodText(backend_.dialect(), "dErstellt", p.startDate, p.startTime, p.endDate,
                                            p.endTime)
                         : "Select COUNT(kRechnung) from trechnung  where cBezahlt = 'N'";
        s.openOrders = allOfPeriod
                           ? "Select COUNT(kBestellung) from tBestellung  where (tRechnung_kRechnung = 0 OR "
                             "tRechnung_kRechnung IS NULL) AND cType='B'"
                           : "Select COUNT(kBestellung) from tBestellung where tRechnung_kRechnung = 0 AND cType ='B'";
    }
    // The all-invoices run words the team leader count with a single blank.
    s.teamLeaderRows = allOfPeriod ? "Select COUNT(ID) from QAVTeamleiterUmsatz where CZeitraum >= '" + p.startMonth()
                                         + "' AND " + "CZeitraum <= '" + p.endMonth() + "'"
                                   : shared.teamLeaderRows;
    // Set again because the copies' set leaves this text empty: credit notes are counted in the
    // tenant's tables in both cases.
    s.creditNotes = shared.creditNotes;
    return s;
}

// The counts over the copies in the work database: dates as year-month-day texts.
DocumentSource::CountStatements ErpSource15::copiesCountStatements(const CalcSettings& settings) const
{
    const Period& p = settings.period;
    // The work database has its own dialect, whatever server the tenant runs on, so the period
    // texts must not be built with the tenant's.
    const data::Dialect work(data::SqlDialect::Sqlite);
    auto period = [&](const char* column) {
        return periodText(work, column, p.startDate, p.startTime, p.endDate, p.endTime);
    };
    CountStatements s;
    // Tells the caller to run the first four statements on the work database; the other two are
    // filled in by countStatements for the tenant.
    s.onWorkTables = true;
    s.orders = "Select COUNT(KBESTELLUNG) from MBESTELLUNG where " + period("DERSTELLT");
    s.payments = "SELECT count(KZAHLUNG) FROM MZAHLUNG where (" + period("DDATUM") + ") AND NANZAHLUNG = 0";
    s.invoices = settings.alleRechnungen ? "Select COUNT(KRECHNUNG) from MRECHNUNG  where " + period("DERSTELLT")
                                         : std::string("Select COUNT(KRECHNUNG) from MRECHNUNG  where CBEZAHLT = 'N'");
    s.openOrders = "Select COUNT(KBESTELLUNG) from MBESTELLUNG where TRECHNUNG_KRECHNUNG = 0 AND CTYPE ='B'";
    return s;
}

} // namespace qav::calc
