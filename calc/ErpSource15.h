#pragma once
// The documents of the ERP's schema generation 1.5: orders in dbo.tBestellung, invoices in
// dbo.trechnung, the positions of both in dbo.tbestellpos, payments in dbo.tZahlung,
// credit notes in dbo.tgutschrift, the article master dbo.tArtikel with its manufacturer
// in dbo.tHersteller, and the customer view Kunde.lvKunde.
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_set>

#include "calc/BoundedCache.h"
#include "calc/Documents.h"
#include "calc/PositionBatch.h"
#include "calc/SqlSupport.h"
#include "calc/Trace.h"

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

class ErpSource15 final : public DocumentSource {
public:
    ErpSource15(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace,
                InvoiceSelection selection = InvoiceSelection::UnpaidOrAllBySetting);
    ~ErpSource15() override;

    void openPhase(Phase phase, const Period& period) override;
    Fetch next(Document& document) override;
    void readPositions(const Document& document, std::vector<Position>& positions) override;
    Customer customer(int64_t key) override;
    Article article(const std::string& articleNumber) override;
    CountStatements countStatements(const CalcSettings& settings) const override;

    // Documents read per statement of a phase's view.
    static constexpr int ChunkRows = 500;

    // PruefeAnzahlung: the status of an invoice by its paid flag and its order's first
    // payment (by payment date, then key): a down payment gives "Anzahlung".
    std::string invoiceStatus(const std::string& paidFlag, int64_t orderKey);

private:
    struct Read {
        Fetch fetch;
        Document document;
    };
    bool readChunk();
    void readPaymentsOfDay(int32_t day);
    Read paymentRow(Query& q);
    Read invoiceRow(Query& q);
    Read orderRow(Query& q);
    Read creditNoteRow(Query& q);
    // The positions of the documents just read, in one statement: the document key of the
    // positions (order or credit note), then the position columns.
    void readChunkPositions(Query& q, const std::vector<odbc::Param>& params);
    static Position positionAt(Query& q, int first, bool creditNote);
    static std::string positionColumns(bool creditNote);
    // The order columns of orderColumns() from column `first` on into the document.
    void orderInto(Query& q, int first, Document& document);
    static std::string orderColumns();
    std::string name(const char* label) const;
    Query& query(std::unique_ptr<Query>& slot, const std::string& sql);
    bool allInvoices() const;

    data::SqlBackend& backend_;
    const CalcSettings& settings_;
    const Trace& trace_;
    InvoiceSelection selection_;
    Phase phase_ = Phase::Invoices;
    Period period_;
    std::deque<Read> chunk_;
    bool viewEnded_ = true;
    int64_t lastKey_ = 0;
    int32_t nextDay_ = 0;
    // Orders handed on by a payment of the day being read. An order is settled on one
    // day only, so a later payment of it, adjacent or not, is passed over.
    std::unordered_set<int64_t> settledToday_;
    std::unique_ptr<Query> payments_, invoices_, openOrders_, creditNotes_, orderPositions_, creditNotePositions_,
        article_, firstPayment_, dayPositions_, invoicePositions_, openOrderPositions_, creditChunkPositions_;
    PositionBatch chunkPositions_;
    CustomerMaster customers_;
    BoundedCache<std::string, Article> articleCache_;
};

} // namespace qav::calc
