#pragma once
// The documents of the ERP's schema generation 1.6: invoices in the schema Rechnung,
// orders in Verkauf, payments in dbo.tZahlung, credit notes in dbo.tgutschrift, the
// article master dbo.vStandardArtikel and the customer view Kunde.lvKunde.
#include <cstdint>
#include <memory>

#include "calc/BoundedCache.h"
#include "calc/ChunkedSource.h"

namespace qav::calc {

class ErpSource16 final : public ChunkedSource {
public:
    ErpSource16(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace);
    ~ErpSource16() override;

    void readPositions(const Document& document, std::vector<Position>& positions) override;
    Article article(const std::string& articleNumber) override;
    void readAheadArticles(const std::vector<std::string>& articleNumbers) override;
    CountStatements countStatements(const CalcSettings& settings) const override;

private:
    struct Invoice;
    void readPaymentKeys(std::vector<int64_t>& keys) override;
    void readPayments(const std::vector<odbc::Param>& params, const std::vector<int64_t>& keys) override;
    int readDocuments() override;
    void readChunkPositions(const std::vector<int64_t>& documentKeys) override;
    struct PaymentRead;
    PaymentRead readPayment(Query& q) const;
    Read paymentRow(PaymentRead& payment);
    Read invoiceRow(Query& q);
    Read orderRow(Query& q);
    Read creditNoteRow(Query& q) override;

    // The columns of invoiceColumns() from the current row of q, from column `first` on.
    Invoice readInvoice(Query& q, int first) const;
    void invoiceDocument(const Invoice& invoice, Document& document) const;
    // An invoice (r) joined with its key data (e) and its order (a): the order is the one
    // with the invoice's first order number (its first 50 characters) and nType 1.
    std::string invoiceColumns() const;
    std::string invoiceJoins() const;
    // The conditions of the invoice (r, e) and order (a, e) views.
    std::string invoiceWhere() const;
    std::string orderWhere() const;
    static std::string positionColumns(Phase phase);
    static Position positionAt(Query& q, int first, bool creditNote);

    std::unique_ptr<Query> payments_, orderedPayments_, invoices_, openOrders_, creditNotes_, invoicePositions_, orderPositions_,
        creditNotePositions_, article_, paymentKeyQuery_;
    std::unique_ptr<KeyListQuery> articlesAhead_, invoiceChunkPositions_, orderChunkPositions_, creditChunkPositions_;
    BoundedCache<std::string, Article> articleCache_;
};

} // namespace qav::calc
