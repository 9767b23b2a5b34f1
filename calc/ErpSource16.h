#pragma once
// The documents of the ERP's schema generation 1.6: invoices in the schema Rechnung,
// orders in Verkauf, payments in dbo.tZahlung, credit notes in dbo.tgutschrift, the
// article master dbo.vStandardArtikel and the customer view Kunde.lvKunde.
#include <memory>
#include <unordered_set>

#include "calc/BoundedCache.h"
#include "calc/Documents.h"
#include "calc/SqlSupport.h"
#include "calc/Trace.h"

namespace qav::calc {

class ErpSource16 final : public DocumentSource {
public:
    ErpSource16(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace);
    ~ErpSource16() override;

    void openPhase(Phase phase, const Period& period) override;
    Fetch next(Document& document) override;
    void openPositions(const Document& document) override;
    bool nextPosition(Position& position) override;
    Customer customer(int64_t key) override;
    Article article(const std::string& articleNumber) override;
    CountStatements countStatements(const CalcSettings& settings) const override;

private:
    struct Invoice;
    Fetch nextPayment(Document& document);
    Fetch nextInvoice(Document& document);
    Fetch nextOrder(Document& document);
    Fetch nextCreditNote(Document& document);
    // The columns of invoiceColumns() from the current row of q, from column `first` on.
    Invoice readInvoice(Query& q, int first) const;
    void invoiceDocument(const Invoice& invoice, Document& document);
    // An invoice joined with its key data (e) and its order (a): the order is the one
    // with the invoice's first order number (its first 50 characters) and nType 1.
    std::string invoiceColumns() const;
    std::string invoiceJoins() const;
    std::string name(const char* label) const;
    Query& query(std::unique_ptr<Query>& slot, const std::string& sql);

    data::SqlBackend& backend_;
    const CalcSettings& settings_;
    const Trace& trace_;
    Phase phase_ = Phase::Invoices;
    Query* view_ = nullptr; // the phase's view
    Query* positions_ = nullptr;
    bool creditPositions_ = false;
    std::unique_ptr<Query> payments_, invoices_, openOrders_, creditNotes_, invoicePositions_, orderPositions_,
        creditNotePositions_, customer_, article_;
    // The invoices handed on by a payment of the day being read: the payments come in
    // date order, so a second payment of an invoice on its settling day is recognised
    // whatever was read in between, and the set never holds more than one day.
    int32_t paymentDay_ = 0;
    std::unordered_set<int64_t> settledOnPaymentDay_;
    BoundedCache<int64_t, Customer> customerCache_;
    BoundedCache<std::string, Article> articleCache_;
};

} // namespace qav::calc
