#include "calc/ErpSource16.h"

#include <cmath>

#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

struct ErpSource16::Invoice {
    int64_t key = 0;
    std::string number;
    DateTime created;
    int64_t customerKey = 0;
    std::string currency;
    double factor = 0;
    bool hasKeyData = false; // its tRechnungEckdaten row exists
    int32_t paidDate = 0;    // tRechnungEckdaten.dBezahlt; 0 while unpaid (NULL)
    std::string orderNumbers;
    bool orderFound = false;
    std::string orderNumber;
    int32_t orderDate = 0;
    std::string internetFlag;
    int64_t shopKey = 0;
    int64_t orderCustomerKey = 0;
};

ErpSource16::ErpSource16(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace)
    : backend_(backend), settings_(settings), trace_(trace)
{
}

ErpSource16::~ErpSource16() = default;

std::string ErpSource16::name(const char* label) const { return tableName(backend_.dialect(), label); }

Query& ErpSource16::query(std::unique_ptr<Query>& slot, const std::string& sql)
{
    if (!slot)
        slot = std::make_unique<Query>(backend_, sql);
    return *slot;
}

std::string ErpSource16::invoiceColumns() const
{
    return "r.kRechnung, r.cRechnungsnr, r.dErstellt, r.kKunde, r.cWaehrung, r.fWaehrungsfaktor, e.kRechnung,"
           " e.dBezahlt, e.cAuftragsnummern, a.kAuftrag, a.cAuftragsNr, a.dErstellt, a.cInet, a.kShop, a.kKunde";
}

std::string ErpSource16::invoiceJoins() const
{
    return " LEFT JOIN " + name("tRechnungEckdaten") + " e ON e.kRechnung = r.kRechnung LEFT JOIN " + name("tAuftrag")
           + " a ON a.cAuftragsNr = SUBSTRING(e.cAuftragsnummern, 1, 50) AND a.nType = 1";
}

void ErpSource16::openPhase(Phase phase, const Period& period)
{
    phase_ = phase;
    const data::Dialect& dialect = backend_.dialect();
    // The views take whole days: from the start date's 00:00:00 to the end date's 23:59:59.
    odbc::Param from = dateTimeParam(dialect, period.startDate, makeTime(0, 0, 0));
    odbc::Param to = dateTimeParam(dialect, period.endDate, makeTime(23, 59, 59));
    switch (phase) {
    case Phase::Payments:
        // Each payment with its invoice: the invoice is read by the payment's kRechnung.
        view_ = &query(payments_, "SELECT z.kZahlung, z.dDatum, z.kRechnung, " + invoiceColumns() + " FROM "
                                      + name("tZahlung1") + " z LEFT JOIN " + name("tRechnung1")
                                      + " r ON r.kRechnung = z.kRechnung" + invoiceJoins()
                                      + " WHERE (z.dDatum >= ? AND z.dDatum <= ?) AND z.nAnzahlung = 0"
                                        " ORDER BY z.dDatum, z.kZahlung");
        view_->run({from, to});
        paymentDay_ = 0;
        settledOnPaymentDay_.clear();
        break;
    case Phase::Invoices:
        view_ = &query(invoices_, "SELECT " + invoiceColumns() + " FROM " + name("tRechnung1") + " r" + invoiceJoins()
                                      + " WHERE (r.dErstellt >= ? AND r.dErstellt <= ?)"
                                      + (settings_.alleRechnungen ? "" : " AND e.dBezahlt IS NULL")
                                      + " AND r.kRechnung >= 1 ORDER BY r.kRechnung");
        view_->run({from, to});
        break;
    case Phase::Orders:
        // No date condition: every order without invoice, whatever its date.
        view_ = &query(openOrders_,
                       "SELECT a.kAuftrag, a.cAuftragsNr, a.dErstellt, a.cInet, a.kShop, a.kKunde, a.cWaehrung,"
                       " a.fFaktor, a.nStorno FROM "
                           + name("tAuftrag") + " a JOIN " + name("tAuftragEckdaten")
                           + " e ON e.kAuftrag = a.kAuftrag WHERE e.nRechnungStatus = 0 AND a.nType = 1"
                             " AND a.kAuftrag >= 1 ORDER BY a.kAuftrag");
        view_->run();
        break;
    case Phase::CreditNotes:
        view_ = &query(creditNotes_, "SELECT kGutschrift, cGutschriftNr, dErstellt, kKunde, cWaehrung, fFaktor FROM "
                                         + name("tgutschrift")
                                         + " WHERE (dErstellt >= ? AND dErstellt <= ?) ORDER BY kGutschrift");
        view_->run({from, to});
        break;
    case Phase::SalesManagers: view_ = nullptr; break;
    }
}

Fetch ErpSource16::next(Document& document)
{
    if (!view_)
        return Fetch::End;
    switch (phase_) {
    case Phase::Payments: return nextPayment(document);
    case Phase::Invoices: return nextInvoice(document);
    case Phase::Orders: return nextOrder(document);
    case Phase::CreditNotes: return nextCreditNote(document);
    case Phase::SalesManagers: break;
    }
    return Fetch::End;
}

ErpSource16::Invoice ErpSource16::readInvoice(Query& q, int c) const
{
    Invoice inv;
    inv.key = q.integer(c);
    inv.number = q.text(c + 1);
    inv.created = q.dateTime(c + 2);
    inv.customerKey = q.integer(c + 3);
    inv.currency = q.text(c + 4);
    inv.factor = q.real(c + 5);
    inv.hasKeyData = !q.isNull(c + 6);
    inv.paidDate = q.dateTime(c + 7).date;
    inv.orderNumbers = q.text(c + 8);
    inv.orderFound = !q.isNull(c + 9);
    inv.orderNumber = q.text(c + 10);
    inv.orderDate = q.dateTime(c + 11).date;
    inv.internetFlag = q.text(c + 12);
    inv.shopKey = q.integer(c + 13);
    inv.orderCustomerKey = q.integer(c + 14);
    return inv;
}

void ErpSource16::invoiceDocument(const Invoice& invoice, Document& document)
{
    document = Document{};
    document.key = invoice.key;
    document.number = invoice.number;
    document.invoiceDate = invoice.created.date;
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
        trace_("Bestellung nicht vorhanden/ gefunden (ID:", std::string(cutToChars(invoice.orderNumbers, 50)), ")");
        document.orderNumber = NoOrder;
    }
}

Fetch ErpSource16::nextPayment(Document& document)
{
    Query& v = *view_;
    if (!v.next())
        return Fetch::End;
    const DateTime paid = v.dateTime(2);
    const int64_t invoiceKey = v.integer(3);
    trace_("Datensatz tZahlung : ", germanDate(paid.date));
    if (v.isNull(4))
        return Fetch::PassOver; // the invoice is missing
    Invoice invoice = readInvoice(v, 4);
    trace_("Rechnung ", invoice.number);
    if (!invoice.hasKeyData) {
        trace_("keine Eckdaten zu ", invoice.number);
        return Fetch::PassOver;
    }
    // Only a payment of the day the invoice was settled hands it on, and only the first
    // of that day's payments.
    if (invoice.paidDate != paid.date)
        return Fetch::PassOver;
    if (paid.date != paymentDay_) {
        paymentDay_ = paid.date;
        settledOnPaymentDay_.clear();
    }
    if (!settledOnPaymentDay_.insert(invoiceKey).second)
        return Fetch::PassOver;

    trace_("Prozess Zahlungen ---------------");
    invoiceDocument(invoice, document);
    document.mode = Phase::Payments;
    document.status = StatusPaid;
    document.periodDate = paid.date;
    document.paymentDate = paid.date;
    return Fetch::Handle;
}

Fetch ErpSource16::nextInvoice(Document& document)
{
    Query& v = *view_;
    if (!v.next())
        return Fetch::End;
    Invoice invoice = readInvoice(v, 1);
    trace_("Prozess alle Rechnungen ---------------");
    invoiceDocument(invoice, document);
    document.mode = Phase::Invoices;
    document.status = invoice.paidDate == 0 ? StatusUnpaid : StatusPaid;
    document.periodDate = invoice.created.date;
    document.paymentDate = invoice.paidDate;
    return Fetch::Handle;
}

Fetch ErpSource16::nextOrder(Document& document)
{
    Query& v = *view_;
    if (!v.next())
        return Fetch::End;
    document = Document{};
    document.mode = Phase::Orders;
    document.key = v.integer(1);
    document.number = v.text(2);
    document.orderDate = v.dateTime(3).date;
    document.internetFlag = v.text(4);
    document.shopKey = v.integer(5);
    document.customerKey = v.integer(6);
    document.currency = v.text(7);
    document.factor = v.real(8);
    if (v.integer(9) != 0)
        return Fetch::PassOver; // cancelled
    trace_("Prozess Auftraege ---------------");
    document.orderCustomerKey = document.customerKey;
    document.orderNumber = document.number;
    document.status = StatusNoInvoice;
    document.periodDate = document.orderDate;
    return Fetch::Handle;
}

Fetch ErpSource16::nextCreditNote(Document& document)
{
    Query& v = *view_;
    if (!v.next())
        return Fetch::End;
    document = Document{};
    document.mode = Phase::CreditNotes;
    document.key = v.integer(1);
    document.number = v.text(2);
    int32_t created = v.dateTime(3).date;
    document.customerKey = document.orderCustomerKey = v.integer(4);
    document.currency = v.text(5);
    document.factor = v.real(6);
    trace_("ProzessGutschriften ---------------");
    document.status = StatusPaid;
    document.periodDate = document.invoiceDate = document.paymentDate = document.orderDate = created;
    return Fetch::Handle;
}

void ErpSource16::openPositions(const Document& document)
{
    creditPositions_ = document.isCreditNote();
    switch (document.mode) {
    case Phase::Payments:
    case Phase::Invoices:
        positions_ = &query(invoicePositions_, "SELECT cArtNr, cName, fAnzahl, fVkNetto, fMwSt, fRabatt, fEkNetto FROM "
                                                   + name("tRechnungPosition")
                                                   + " WHERE kRechnung = ? ORDER BY kRechnungPosition");
        break;
    case Phase::Orders:
        positions_ = &query(orderPositions_, "SELECT cArtNr, cName, fAnzahl, fVkNetto, fMwSt, fRabatt, fEkNetto FROM "
                                                 + name("tAuftragPosition")
                                                 + " WHERE kAuftrag = ? ORDER BY kAuftragPosition");
        break;
    case Phase::CreditNotes:
        positions_ = &query(creditNotePositions_,
                            "SELECT cArtNr, cString, nAnzahl, fVKNetto, fVKPreis, fRabatt FROM " + name("tGutschriftPos")
                                + " WHERE tGutschrift_kGutschrift = ? ORDER BY kGutschriftPos");
        break;
    case Phase::SalesManagers: positions_ = nullptr; return;
    }
    positions_->run({intParam(document.key)});
}

bool ErpSource16::nextPosition(Position& position)
{
    if (!positions_ || !positions_->next())
        return false;
    Query& q = *positions_;
    Value article = q.get(1, odbc::ColumnKind::Text);
    position.articleNull = article.isNull();
    position.articleNumber = article.isNull() ? std::string() : article.toText();
    position.description = q.text(2);
    position.quantity = q.real(3);
    position.net = q.real(4);
    if (creditPositions_) {
        position.gross = q.real(5);
        position.discount = q.real(6);
        position.purchasePrice = 0;
    } else {
        double vat = q.real(5);
        position.gross = position.net * (1 + vat / 100);
        position.discount = q.real(6);
        position.purchasePrice = q.real(7);
    }
    return true;
}

Customer ErpSource16::customer(int64_t key)
{
    return customerCache_.get(key, [&] {
        Query& q = query(customer_, backend_.dialect().selectFirst(
                                        "cKundenNr, cFirma, cAnrede, cVorname, cName, cPLZ, cOrt FROM " + name("lvKunde")
                                        + " WHERE kKunde = ?"));
        q.run({intParam(key)});
        Customer c;
        if (q.next()) {
            c.found = true;
            c.number = q.text(1);
            c.firma = q.text(2);
            c.anrede = q.text(3);
            c.vorname = q.text(4);
            c.name = q.text(5);
            c.plz = q.text(6);
            c.ort = q.text(7);
        }
        q.close();
        return c;
    });
}

Article ErpSource16::article(const std::string& articleNumber)
{
    return articleCache_.get(articleNumber, [&] {
        Query& q = query(article_, backend_.dialect().selectFirst("fEKNetto, cHersteller FROM " + name("vStandardArtikel")
                                                                  + " WHERE cArtNr = ?"));
        q.run({textParam(articleNumber)});
        Article a;
        if (q.next()) {
            a.found = true;
            a.purchasePrice = q.real(1);
            a.manufacturer = q.text(2);
        }
        q.close();
        return a;
    });
}

DocumentSource::CountStatements ErpSource16::countStatements(const CalcSettings& settings) const
{
    const data::Dialect& dialect = backend_.dialect();
    const Period& p = settings.period;
    const std::string start = sqlDateTimeText(dialect, p.startDate, p.startTime);
    const std::string end = sqlDateTimeText(dialect, p.endDate, p.endTime);
    const std::string ordersByInvoiceState =
        "SELECT Count(Verkauf.tAuftrag.kAuftrag) FROM Verkauf.tAuftrag FULL OUTER JOIN Verkauf.tAuftragEckdaten ON "
        "Verkauf.tAuftrag.kAuftrag = Verkauf.tAuftragEckdaten.kAuftrag ";
    CountStatements s;
    s.orders = "Select COUNT(kBestellung) from tBestellung  where dErstellt >= '" + start + "' AND " + "dErstellt <= '"
               + end + "'";
    s.payments = "SELECT count(kZahlung) FROM tZahlung where (dDatum >= '" + start + "' AND " + "dDatum <= '" + end
                 + "') AND nAnzahlung = 0";
    s.invoices = settings.alleRechnungen ? "Select COUNT(kRechnung) from Rechnung.tRechnung  where dErstellt >= '"
                                               + start + "' AND " + "dErstellt <= '" + end + "'"
                                         : ordersByInvoiceState + "where dBezahlt IS NULL";
    s.openOrders = ordersByInvoiceState + "Where nRechnungStatus = 0 AND nType = 1 and cRechnungsnummern IS Null";
    s.teamLeaderRows = "Select COUNT(ID) from QAVTeamleiterUmsatz  where CZeitraum >= '" + p.startMonth() + "' AND "
                       + "CZeitraum <= '" + p.endMonth() + "'";
    s.creditNotes = "Select COUNT(kGutschrift) from tGutschrift  where (dErstellt >= '" + start + "' AND "
                    + "dErstellt <= '" + end + "')";
    return s;
}

} // namespace qav::calc
