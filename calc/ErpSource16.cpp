/*
 * Reads payments, invoices, orders without invoice and credit notes from SQL tables and turns
 * their rows into Document records, with positions and article data looked up by key. Invoices,
 * orders and credit notes come in chunks through readDocuments(); payments come by a key list,
 * which readPaymentKeys() collects and readPayments() resolves. Payments and invoices share one
 * column list and one join, which readInvoice() takes apart by column position, so list and reader
 * must change together. The current phase decides which statement runs and which positions are
 * loaded ahead for the chunk; readPositions() uses those first and otherwise asks for the single
 * document.
 */
#include "calc/ErpSource16.h"


#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

// One invoice row joined with its key data and its order, as readInvoice() fills it. It stands
// between the row and the Document so that paymentRow() can reject a payment before a document is
// built.
struct ErpSource16::Invoice {
    int64_t key = 0;
    std::string number;
    int32_t created = 0;
    int64_t customerKey = 0;
    std::string currency;
    double factor = 0;
    bool hasKeyData = false; // its tRechnungEckdaten row exists
    // tRechnungEckdaten.dBezahlt: paid when it is not NULL, as the unpaid invoices'
    // condition "dBezahlt IS NULL" reads it; a paid date stored as '' is paid without a day.
    bool paid = false;
    int32_t paidDate = 0;
    // Kept apart from dateFault, which may name another date: paymentRow() must know whether this
    // very date can be compared.
    bool paidDateUnreadable = false;
    std::string orderNumbers;
    bool orderFound = false;
    std::string orderNumber;
    int32_t orderDate = 0;
    std::string internetFlag;
    int64_t shopKey = 0;
    int64_t orderCustomerKey = 0;
    std::string dateFault; // a date of the invoice, its key data or its order that is no date
};

ErpSource16::ErpSource16(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace)
    : ChunkedSource(backend, settings, trace)
{
}

ErpSource16::~ErpSource16() = default;

// The order of these 14 columns is a contract with readInvoice(), which reads them by offset from
// the first. A column added in the middle shifts all later offsets.
std::string ErpSource16::invoiceColumns() const
{
    // The order is told found by its number: the join matches no NULL number.
    return "r.kRechnung, r.cRechnungsnr, r.dErstellt, r.kKunde, r.cWaehrung, r.fWaehrungsfaktor, e.kRechnung,"
           " e.dBezahlt, e.cAuftragsnummern, a.cAuftragsNr, a.dErstellt, a.cInet, a.kShop, a.kKunde";
}

// Both joins are LEFT joins, so an invoice without key data or without an order still yields a row
// with NULL columns. The nType condition belongs in the ON clause for the same reason: in a WHERE
// it would drop such invoices. The order is sought by the first 50 characters of cAuftragsnummern.
std::string ErpSource16::invoiceJoins() const
{
    return " LEFT JOIN " + name("tRechnungEckdaten") + " e ON e.kRechnung = r.kRechnung LEFT JOIN " + name("tAuftrag")
           + " a ON a.cAuftragsNr = SUBSTRING(e.cAuftragsnummern, 1, 50) AND a.nType = 1";
}

// ---------------------------------------------------------------- the views

std::string ErpSource16::invoiceWhere() const
{
    // The parentheses keep the period's conditions together before the AND. As the key data are
    // LEFT joined, "dBezahlt IS NULL" also holds for an invoice that has no key data row, which
    // then counts as unpaid.
    return "(" + periodWhere(keyWalk(backend_.dialect(), "r.dErstellt")) + ")"
           + (settings_.alleRechnungen ? "" : " AND e.dBezahlt IS NULL");
}

// Relies on the aliases a (tAuftrag) and e (tAuftragEckdaten) of the statement in readDocuments().
// That statement uses an inner join, so an order without key data is not read.
std::string ErpSource16::orderWhere() const
{
    const data::Dialect& dialect = backend_.dialect();
    return keyWalk(dialect, "e.nRechnungStatus") + " = 0 AND " + keyWalk(dialect, "a.nType") + " = 1";
}

// Continues behind lastKey_ by a key comparison instead of an offset, which needs the ascending
// ORDER BY on the same key: without it rows could be skipped or read twice.
int ErpSource16::readDocuments()
{
    // The documents behind the last key read, in ascending key order.
    const data::Dialect& dialect = backend_.dialect();
    switch (phase_) {
    case Phase::Invoices: {
        Query& q = query(invoices_, selectRows(dialect, ChunkRows,
                                               invoiceColumns() + " FROM " + name("tRechnung1") + " r" + invoiceJoins()
                                                   + " WHERE " + invoiceWhere()
                                                   + " AND r.kRechnung > ? ORDER BY r.kRechnung"));
        // The parameters follow the order of the question marks in the text: first those of the
        // period from invoiceWhere(), then the last key.
        std::vector<odbc::Param> params = periodParams();
        params.push_back(intParam(lastKey_));
        q.run(params);
        return collect(q, [this](Query& r) { return invoiceRow(r); });
    }
    case Phase::Orders: {
        // No date condition: every order without invoice, whatever its date.
        Query& q = query(openOrders_, selectRows(dialect, ChunkRows,
                                                 "a.kAuftrag, a.cAuftragsNr, a.dErstellt, a.cInet, a.kShop, a.kKunde,"
                                                 " a.cWaehrung, a.fFaktor, a.nStorno FROM "
                                                     + name("tAuftrag") + " a JOIN " + name("tAuftragEckdaten")
                                                     + " e ON e.kAuftrag = a.kAuftrag WHERE " + orderWhere()
                                                     + " AND a.kAuftrag > ? ORDER BY a.kAuftrag"));
        q.run({intParam(lastKey_)});
        return collect(q, [this](Query& r) { return orderRow(r); });
    }
    // The two extra columns arrive as columns 5 and 6, where creditNoteRow() reads them.
    case Phase::CreditNotes: return readCreditNotes(creditNotes_, ", g.cWaehrung, g.fFaktor");
    // Payments are read through their key list in readPayments(), so this walk has nothing to
    // deliver for them.
    case Phase::Payments:
    case Phase::SalesManagers: break;
    }
    return 0;
}

// Each statement selects the document's key first and the position columns after it, and sorts by
// that key first so that the positions of one document lie together. In the payments phase the
// keys are invoice keys, because invoiceDocument() puts the invoice's key into the document.
void ErpSource16::readChunkPositions(const std::vector<int64_t>& documentKeys)
{
    // The statements of one document's positions, for the chunk's documents at once.
    auto order = [](Query& r, int first) { return positionAt(r, first, false); };
    switch (phase_) {
    case Phase::Payments: // the invoices the payments settle
    case Phase::Invoices:
        chunkPositions_.load(keyListQuery(invoiceChunkPositions_, backend_,
                                                 "SELECT p.kRechnung, " + positionColumns(Phase::Invoices) + " FROM "
                                                     + name("tRechnungPosition") + " p WHERE p.kRechnung IN "
                                                     + std::string(KeyList)
                                                     + " ORDER BY p.kRechnung, p.kRechnungPosition"),
                                    documentKeys, order);
        break;
    case Phase::Orders:
        chunkPositions_.load(keyListQuery(orderChunkPositions_, backend_,
                                                 "SELECT p.kAuftrag, " + positionColumns(Phase::Orders) + " FROM "
                                                     + name("tAuftragPosition") + " p WHERE p.kAuftrag IN "
                                                     + std::string(KeyList) + " ORDER BY p.kAuftrag, p.kAuftragPosition"),
                                    documentKeys, order);
        break;
    case Phase::CreditNotes:
        loadCreditChunkPositions(creditChunkPositions_, positionColumns(Phase::CreditNotes), documentKeys,
                                 [](Query& r, int first) { return positionAt(r, first, true); });
        break;
    case Phase::SalesManagers: break;
    }
}

// Appends the keys of the period's payments that are not marked as down payments. They are sorted
// by date and then by key, the same order readPayments() asks for.
void ErpSource16::readPaymentKeys(std::vector<int64_t>& keys)
{
    Query& q = query(paymentKeyQuery_, "SELECT z.kZahlung FROM " + name("tZahlung1")
                                           + " z WHERE (" + periodWhere("z.dDatum") + ") AND z.nAnzahlung = 0"
                                             " ORDER BY z.dDatum, z.kZahlung");
    q.run(periodParams());
    while (q.next())
        keys.push_back(q.integer(1));
    q.close();
}

// A payment row taken apart: the payment and its invoice.
struct ErpSource16::PaymentRead {
    int64_t key = 0;
    int32_t paid = 0;
    std::string paymentFault; // the payment's date is no date
    bool invoiceFound = false;
    Invoice invoice;
};

// The payment takes columns 1 and 2, so the invoice columns start at 3, as readPayment() expects.
// The LEFT JOIN keeps a payment whose invoice does not exist; paymentRow() then passes it over.
// The sorting matters because paymentRow() lets the first payment of a day win.
void ErpSource16::readPayments(const std::vector<odbc::Param>& params, const std::vector<int64_t>& keys)
{
    // Each payment with its invoice: the invoice is read by the payment's kRechnung, so
    // the invoice's own key stands for it.
    readPaymentRows<PaymentRead>(
        payments_, orderedPayments_,
        "SELECT z.kZahlung, z.dDatum, " + invoiceColumns() + " FROM " + name("tZahlung1") + " z LEFT JOIN "
            + name("tRechnung1") + " r ON r.kRechnung = z.kRechnung" + invoiceJoins() + " WHERE z.kZahlung IN "
            + paymentKeyList(),
        " ORDER BY z.dDatum, z.kZahlung", params, keys, [this](Query& q) { return readPayment(q); },
        [this](PaymentRead& payment) { return paymentRow(payment); });
}

ErpSource16::PaymentRead ErpSource16::readPayment(Query& q) const
{
    PaymentRead payment;
    payment.key = q.integer(1);
    payment.paid = storedDay(q, 2, "tZahlung.dDatum", payment.paymentFault);
    // Column 3 is the invoice's own key, which is NULL exactly when the join found no invoice. The
    // invoice member then keeps its defaults and must not be used.
    payment.invoiceFound = !q.isNull(3);
    if (payment.invoiceFound)
        payment.invoice = readInvoice(q, 3);
    return payment;
}

// The parameter c is the column where invoiceColumns() begins: 1 in the invoice phase, 3 behind
// the two payment columns. So dBezahlt at c + 7 is column 8 in the first case and column 10 in the
// second.
ErpSource16::Invoice ErpSource16::readInvoice(Query& q, int c) const
{
    Invoice inv;
    inv.key = q.integer(c);
    inv.number = q.text(c + 1);
    inv.created = storedDay(q, c + 2, "Rechnung.tRechnung.dErstellt", inv.dateFault);
    inv.customerKey = q.integer(c + 3);
    inv.currency = q.text(c + 4);
    inv.factor = q.real(c + 5);
    inv.hasKeyData = !q.isNull(c + 6);
    // Fetched once as a value, because both the NULL test and the date are taken from it: an empty
    // text is not NULL and so still means paid.
    const Value paid = q.get(c + 7, odbc::ColumnKind::Text);
    inv.paid = !paid.isNull();
    // A separate text, so that paidDateUnreadable reflects the paid date alone. It goes into
    // dateFault only if the invoice date left no fault there, so the earlier fault stays the one
    // reported.
    std::string paidFault;
    inv.paidDate = storedDay(paid, "Rechnung.tRechnungEckdaten.dBezahlt", paidFault);
    inv.paidDateUnreadable = !paidFault.empty();
    if (inv.dateFault.empty())
        inv.dateFault = paidFault;
    inv.orderNumbers = q.text(c + 8);
    // The order counts as found when its number is not NULL, not by its text.
    bool noOrder = true;
    inv.orderNumber = q.text(c + 9, noOrder);
    inv.orderFound = !noOrder;
    inv.orderDate = storedDay(q, c + 10, "Verkauf.tAuftrag.dErstellt", inv.dateFault);
    inv.internetFlag = q.text(c + 11);
    inv.shopKey = q.integer(c + 12);
    inv.orderCustomerKey = q.integer(c + 13);
    return inv;
}

// Starts from a fresh Document, so callers must set mode, status, period date and payment date
// afterwards; anything set before is lost.
void ErpSource16::invoiceDocument(const Invoice& invoice, Document& document) const
{
    document = Document{};
    document.key = invoice.key;
    document.number = invoice.number;
    document.invoiceDate = invoice.created;
    document.dateFault = invoice.dateFault;
    document.customerKey = invoice.customerKey;
    document.currency = invoice.currency;
    document.factor = invoice.factor;
    // SucheBestellung from the invoice.
    if (invoice.orderFound) {
        document.orderNumber = invoice.orderNumber;
        document.orderDate = invoice.orderDate;
        document.internetFlag = invoice.internetFlag;
        document.shopKey = invoice.shopKey;
        document.orderCustomerKey = invoice.orderCustomerKey;
    } else {
        // Cut to the same 50 characters the join compares, so the trace shows the text that found
        // no order.
        trace_("Bestellung nicht vorhanden/ gefunden (ID:", std::string(cutToChars(invoice.orderNumbers, 50)), ")");
        document.orderNumber = NoOrder;
    }
}

// Decides whether a payment hands its invoice on. The result starts as PassOver and becomes Handle
// only after the checks for a missing invoice, missing key data and the settling day.
ErpSource16::Read ErpSource16::paymentRow(PaymentRead& payment)
{
    Read read{Fetch::PassOver, {}};
    const std::string& paymentFault = payment.paymentFault;
    const int32_t paid = payment.paid;
    // The guard spares formatting the date for each payment when tracing is off.
    if (trace_.on())
        trace_("Datensatz tZahlung : ", germanDate(paid));
    if (!payment.invoiceFound)
        return read; // the invoice is missing
    const Invoice& invoice = payment.invoice;
    const int64_t invoiceKey = invoice.key;
    trace_("Rechnung ", invoice.number);
    if (!invoice.hasKeyData) {
        trace_("keine Eckdaten zu ", invoice.number);
        return read;
    }
    // Only a payment of the day the invoice was settled hands it on, and only the first
    // of that day's payments. A payment or settling date that is no date cannot be
    // compared: the invoice is named and left out.
    const bool comparable = paymentFault.empty() && !invoice.paidDateUnreadable;
    // If the invoice was settled on the 20th and has payments on the 10th, the 20th and again the
    // 20th, the first fails the day comparison, the second goes on and the third is stopped by
    // firstSettlementOfDay(). That call comes last, so a payment of another day never reaches it.
    // With an unreadable date both tests are skipped and the document goes on with its fault.
    if (comparable && (invoice.paidDate != paid || !firstSettlementOfDay(invoiceKey, paid)))
        return read;
    // The payment's own fault takes precedence over one of the invoice.
    const std::string fault = paymentFault.empty() ? invoice.dateFault : paymentFault;
    trace_("Prozess Zahlungen ---------------");
    read.fetch = Fetch::Handle;
    invoiceDocument(invoice, read.document);
    read.document.mode = Phase::Payments;
    read.document.status = StatusPaid;
    // The payment's day places the document in the period here; in invoiceRow() it is the
    // invoice's creation date.
    read.document.periodDate = paid;
    read.document.paymentDate = paid;
    read.document.dateFault = fault;
    return read;
}

// Used for the invoice phase with and without the setting alleRechnungen, so paid invoices can
// occur here as well.
ErpSource16::Read ErpSource16::invoiceRow(Query& q)
{
    Read read{Fetch::Handle, {}};
    const Invoice invoice = readInvoice(q, 1);
    trace_("Prozess alle Rechnungen ---------------");
    invoiceDocument(invoice, read.document);
    read.document.mode = Phase::Invoices;
    // Uses the paid flag and not paidDate, since an invoice can be paid without a usable day.
    read.document.status = invoice.paid ? StatusPaid : StatusUnpaid;
    read.document.periodDate = invoice.created;
    read.document.paymentDate = invoice.paidDate;
    requireDay(invoice.created, "Rechnung.tRechnung.dErstellt", read.document.dateFault);
    return read;
}

// The column numbers follow the select list in readDocuments(). An order stands for itself here:
// its number and its customer fill both the document's fields and the order's fields.
ErpSource16::Read ErpSource16::orderRow(Query& q)
{
    Read read{Fetch::Handle, {}};
    Document& d = read.document;
    d.mode = Phase::Orders;
    d.key = q.integer(1);
    d.number = q.text(2);
    d.orderDate = storedDay(q, 3, "Verkauf.tAuftrag.dErstellt", d.dateFault);
    d.internetFlag = q.text(4);
    d.shopKey = q.integer(5);
    d.customerKey = d.orderCustomerKey = q.integer(6);
    d.currency = q.text(7);
    d.factor = q.real(8);
    // Cancelled orders are sorted out here and not in the statement, so they still take up rows of
    // the chunk.
    if (q.integer(9) != 0) {
        read.fetch = Fetch::PassOver; // cancelled
        return read;
    }
    trace_("Prozess Auftraege ---------------");
    d.orderNumber = d.number;
    d.status = StatusNoInvoice;
    d.periodDate = d.orderDate;
    requireDay(d.orderDate, "Verkauf.tAuftrag.dErstellt", d.dateFault);
    return read;
}

// The base class reads the common columns; currency and factor are the two columns that
// readDocuments() appends.
ErpSource16::Read ErpSource16::creditNoteRow(Query& q)
{
    Read read = ChunkedSource::creditNoteRow(q);
    read.document.currency = q.text(5);
    read.document.factor = q.real(6);
    return read;
}

// ---------------------------------------------------------------- by key

std::string ErpSource16::positionColumns(Phase phase)
{
    return phase == Phase::CreditNotes ? "p.cArtNr, p.cString, p.nAnzahl, p.fVKNetto, p.fVKPreis, p.fRabatt"
                                       : "p.cArtNr, p.cName, p.fAnzahl, p.fVkNetto, p.fMwSt, p.fRabatt, p.fEkNetto";
}

// The parameter c is the column of the article number: 1 when one document is read, later when a
// key column precedes it. For a credit note purchasePrice keeps its default, as no such column is
// selected.
Position ErpSource16::positionAt(Query& q, int c, bool creditNote)
{
    Position p;
    p.articleNumber = q.text(c, p.articleNull);
    p.description = q.text(c + 1);
    p.quantity = q.real(c + 2);
    p.net = q.real(c + 3);
    if (creditNote) {
        p.gross = q.real(c + 4);
        p.discount = q.real(c + 5);
    } else {
        // A net price of 100 at a rate of 19 gives 100 × (1 + 0.19) = 119.
        p.gross = p.net * (1 + q.real(c + 4) / 100); // N × (1 + VAT rate / 100)
        p.discount = q.real(c + 5);
        p.purchasePrice = q.real(c + 6);
    }
    return p;
}

// Replaces the content of positions. The chunk's positions are used only if the document's mode is
// the current phase, because keys of different tables can coincide: invoice 7 and order 7 are
// different documents. Otherwise a statement for this one document runs, with the same columns and
// the same sorting within the document.
void ErpSource16::readPositions(const Document& document, std::vector<Position>& positions)
{
    positions.clear();
    if (document.mode == Phase::SalesManagers)
        return;
    // Read with the document's chunk (once: a second document of the same key reads them
    // again).
    if (document.mode == phase_ && chunkPositions_.take(document.key, positions))
        return;
    Query* q = nullptr;
    switch (document.mode) {
    case Phase::Payments:
    case Phase::Invoices:
        q = &query(invoicePositions_, "SELECT " + positionColumns(document.mode) + " FROM " + name("tRechnungPosition")
                                          + " p WHERE p.kRechnung = ? ORDER BY p.kRechnungPosition");
        break;
    case Phase::Orders:
        q = &query(orderPositions_, "SELECT " + positionColumns(document.mode) + " FROM " + name("tAuftragPosition")
                                        + " p WHERE p.kAuftrag = ? ORDER BY p.kAuftragPosition");
        break;
    case Phase::CreditNotes:
        q = &query(creditNotePositions_, "SELECT " + positionColumns(document.mode) + " FROM " + name("tGutschriftPos")
                                             + " p WHERE p.tGutschrift_kGutschrift = ? ORDER BY p.kGutschriftPos");
        break;
    case Phase::SalesManagers: return;
    }
    q->run({intParam(document.key)});
    while (q->next())
        positions.push_back(positionAt(*q, 1, document.isCreditNote()));
    q->close();
}

namespace {
// The parameter first is the column of the purchase price: 1 in article(), 2 in the read-ahead,
// where the article number comes first.
Article article16At(Query& q, int first)
{
    Article a;
    a.found = true;
    a.purchasePrice = q.real(first);
    a.manufacturer = q.text(first + 1);
    return a;
}
} // namespace

// Asks the database only when the cache has no entry for the number. An unknown number yields
// missingArticle() through the same path.
Article ErpSource16::article(const std::string& articleNumber)
{
    return articleCache_.get(articleNumber, [&] {
        Query& q = query(article_, backend_.dialect().selectFirst("fEKNetto, cHersteller FROM " + name("vStandardArtikel")
                                                                  + " WHERE cArtNr = ?"));
        q.run({textParam(articleNumber)});
        const Article a = q.next() ? article16At(q, 1) : missingArticle();
        q.close();
        return a;
    });
}

// Fills the cache that article() reads, with many numbers per statement. The article number is
// selected as well, so that a row can be matched to the number asked for.
void ErpSource16::readAheadArticles(const std::vector<std::string>& articleNumbers)
{
    readAheadArticleMaster(articleCache_, articlesAhead_,
                           "SELECT cArtNr, fEKNetto, cHersteller FROM " + name("vStandardArtikel") + " WHERE cArtNr IN ",
                           articleNumbers, [](Query& q) { return article16At(q, 2); }, missingArticle());
}

// ---------------------------------------------------------------- counters

DocumentSource::CountStatements ErpSource16::countStatements(const CalcSettings& settings) const
{
    const Period& p = settings.period;
    // Shared beginning of two counts; it ends in a space so that a WHERE can follow directly.
    // Counting kAuftrag leaves out rows of the outer join that have no order, since COUNT of a
    // column ignores NULL.
    const std::string ordersByInvoiceState =
        "SELECT Count(Verkauf.tAuftrag.kAuftrag) FROM Verkauf.tAuftrag FULL OUTER JOIN Verkauf.tAuftragEckdaten ON "
        "Verkauf.tAuftrag.kAuftrag = Verkauf.tAuftragEckdaten.kAuftrag ";
    CountStatements s = sharedCountStatements(p);
    // Follows the settings passed in, not the member settings_. With alleRechnungen it counts
    // invoices created in the period; otherwise it counts orders without a paid date, whatever
    // their date.
    s.invoices = settings.alleRechnungen
                     ? "Select COUNT(kRechnung) from Rechnung.tRechnung  where "
                           + periodText(backend_.dialect(), "dErstellt", p.startDate, p.startTime, p.endDate, p.endTime)
                     : ordersByInvoiceState + "where dBezahlt IS NULL";
    s.openOrders = ordersByInvoiceState + "Where nRechnungStatus = 0 AND nType = 1 and cRechnungsnummern IS Null";
    return s;
}

} // namespace qav::calc
