#pragma once
// The documents of the ERP's schema generation 1.6: invoices in the schema Rechnung,
// orders in Verkauf, payments in dbo.tZahlung, credit notes in dbo.tgutschrift, the
// article master dbo.vStandardArtikel and the customer view Kunde.lvKunde.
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

class ErpSource16 final : public DocumentSource {
public:
    ErpSource16(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace);
    ~ErpSource16() override;

    void openPhase(Phase phase, const Period& period) override;
    Fetch next(Document& document) override;
    void readPositions(const Document& document, std::vector<Position>& positions) override;
    Customer customer(int64_t key) override;
    Article article(const std::string& articleNumber) override;
    CountStatements countStatements(const CalcSettings& settings) const override;

    // Documents read per statement of a phase's view.
    static constexpr int ChunkRows = 500;

private:
    struct Invoice;
    struct Read {
        Fetch fetch;
        Document document;
    };
    // Reads the next chunk of the phase's view into chunk_; false at the end of the view.
    bool readChunk();
    void readPaymentsOfDay(int32_t day);
    Read paymentRow(Query& q);
    Read invoiceRow(Query& q);
    Read orderRow(Query& q);
    Read creditNoteRow(Query& q);

    // The columns of invoiceColumns() from the current row of q, from column `first` on.
    Invoice readInvoice(Query& q, int first) const;
    void invoiceDocument(const Invoice& invoice, Document& document) const;
    // An invoice (r) joined with its key data (e) and its order (a): the order is the one
    // with the invoice's first order number (its first 50 characters) and nType 1.
    std::string invoiceColumns() const;
    std::string invoiceJoins() const;
    std::string name(const char* label) const;
    static std::string positionColumns(Phase phase);
    static Position positionAt(Query& q, int first, bool creditNote);
    Query& query(std::unique_ptr<Query>& slot, const std::string& sql);

    data::SqlBackend& backend_;
    const CalcSettings& settings_;
    const Trace& trace_;
    Phase phase_ = Phase::Invoices;
    Period period_;
    std::deque<Read> chunk_;
    bool viewEnded_ = true;
    int64_t lastKey_ = 0;   // keyed views continue behind the last key read
    int32_t nextDay_ = 0;   // the payments view is read a day at a time
    // The invoices already handed on by a payment of the day being read: a later payment
    // of the same invoice that day is passed over, whatever was read in between.
    std::unordered_set<int64_t> settledToday_;
    std::unique_ptr<Query> payments_, invoices_, openOrders_, creditNotes_, invoicePositions_, orderPositions_,
        creditNotePositions_, article_;
    CustomerMaster customers_;
    // The positions of the documents of the current chunk (or day of payments).
    PositionBatch chunkPositions_;
    std::unique_ptr<Query> dayPositions_, invoiceChunkPositions_, orderChunkPositions_, creditChunkPositions_;
    BoundedCache<std::string, Article> articleCache_;
};

} // namespace qav::calc
