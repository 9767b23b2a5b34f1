#pragma once
// The documents of the ERP's schema generation 1.5: orders in dbo.tBestellung, invoices in
// dbo.trechnung, the positions of both in dbo.tbestellpos, payments in dbo.tZahlung,
// credit notes in dbo.tgutschrift, the article master dbo.tArtikel with its manufacturer
// in dbo.tHersteller, and the customer view Kunde.lvKunde.
// The payments, invoices, orders and positions may be read from their copies in a work
// database instead (MZAHLUNG, MRECHNUNG, MBESTELLUNG, MBESTELLPOS: same columns).
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "calc/BoundedCache.h"
#include "calc/ChunkedSource.h"

namespace qav::calc {

// Which invoices the invoice phase reads.
enum class InvoiceSelection {
    // Unpaid invoices (cBezahlt "N") of any date; with GLO:AlleRechnungen every invoice
    // created in the period.
    UnpaidOrAllBySetting,
    // Every invoice created in the period, whatever the setting (the all-invoices run);
    // orders without invoice also when their invoice key is NULL.
    AllOfPeriod,
};

class ErpSource15 final : public ChunkedSource {
public:
    ErpSource15(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace,
                InvoiceSelection selection = InvoiceSelection::UnpaidOrAllBySetting,
                data::SqlBackend* copies = nullptr);
    ~ErpSource15() override;

    void readPositions(const Document& document, std::vector<Position>& positions) override;
    Article article(const std::string& articleNumber) override;
    // No purchase price, and "kein Hersteller" as the manufacturer look-up names none.
    Article missingArticle() const override;
    void readAheadArticles(const std::vector<std::string>& articleNumbers) override;
    // The order's fRabatt, by key from the tenant's tBestellung (the copies do not keep it).
    double orderDiscount(const Document& document) override;
    CountStatements countStatements(const CalcSettings& settings) const override;
    CountStatements copiesCountStatements(const CalcSettings& settings) const;

private:
    // The status of an unpaid invoice by its order's first payment (by payment date, then
    // key): a down payment gives "Anzahlung". Read for the chunk's unpaid invoices at once.
    void readFirstPayments();
    void readPaymentKeys(std::vector<int64_t>& keys) override;
    void readPayments(const std::vector<odbc::Param>& params, const std::vector<int64_t>& keys) override;
    int readDocuments() override;
    void readChunkPositions(const std::vector<int64_t>& documentKeys) override;
    // The order discounts of the chunk's documents with a voucher, read at once.
    void readAheadForChunk() override;
    struct PaymentRead;
    PaymentRead readPayment(Query& q);
    Read paymentRow(PaymentRead& payment);
    Read invoiceRow(Query& q);
    Read orderRow(Query& q);
    // The order columns of orderColumns() from column `first` on into the document.
    void orderInto(Query& q, int first, Document& document);
    static std::string orderColumns();
    // The conditions of the invoice (r) and order (b) views, and the
    // parameters of the invoices' condition.
    std::string invoiceWhere() const;
    std::string orderWhere() const;
    std::vector<odbc::Param> invoiceParams() const;
    static std::string positionColumns(bool creditNote);
    static Position positionAt(Query& q, int first, bool creditNote);
    bool allInvoices() const;

    InvoiceSelection selection_;
    std::unique_ptr<Query> payments_, orderedPayments_, invoices_, openOrders_, creditNotes_, orderPositions_, creditNotePositions_,
        article_, orderDiscount_, firstPayment_, paymentKeyQuery_;
    std::unique_ptr<KeyListQuery> articlesAhead_, orderDiscountsAhead_, chunkOrderPositions_, creditChunkPositions_;
    BoundedCache<std::string, Article> articleCache_;
    // The chunk's unpaid invoices (their places in chunk_), whose status readFirstPayments() sets.
    std::vector<size_t> unpaidInvoices_;
    // The discounts of the current chunk's orders read ahead, by order key.
    std::unordered_map<int64_t, double> chunkOrderDiscounts_;
};

} // namespace qav::calc
