#pragma once
// What the document sources of both schema generations share: a phase's view is read in
// chunks along its primary key (payments in chunks of the period's payments in their
// order), the positions of a chunk come with it in one statement by the keys of its
// documents, and the customer master is kept for the run. A schema's source says which
// statements read its documents and their positions.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "calc/Documents.h"
#include "calc/PositionBatch.h"
#include "calc/ReadAhead.h"
#include "calc/RunSqlHelpers.h"
#include "calc/Trace.h"

namespace qav::calc {

class ChunkedSource : public DocumentSource {
public:
    void openPhase(Phase phase, const Period& period) override;
    Fetch next(Document& document) override;
    Customer customer(int64_t key) override { return customers_.get(key); }

    // Documents read per statement of a phase's view.
    static constexpr int ChunkRows = 500;

protected:
    // `documents`: the database the schema's document tables are read from when it is not
    // the tenant (the work database holding copies of them); nullptr: the tenant.
    ChunkedSource(data::SqlBackend& backend, const CalcSettings& settings, const Trace& trace,
                  data::SqlBackend* documents = nullptr);
    ~ChunkedSource() override;

    struct Read {
        Fetch fetch;
        Document document;
    };
    // The keys of the period's payments in the view's order (payment date, then key).
    virtual void readPaymentKeys(std::vector<int64_t>& keys) = 0;
    // The payments of `keys` (a chunk of the view's keys, in its order), in the view's
    // order, into chunk_; `params` holds the keys as PaymentChunk parameters, the last
    // repeated to fill the list.
    virtual void readPayments(const std::vector<odbc::Param>& params, const std::vector<int64_t>& keys) = 0;
    // Payments read per statement, and the list "(?, ?, ...)" of their keys.
    static constexpr int PaymentChunk = 500;
    static std::string paymentKeyList();
    // Reads the payments of a chunk into chunk_, in the view's order. `select` is the
    // statement up to its ORDER BY, its first column z.kZahlung; `read` takes a row apart
    // (a Row with the payment key in `key`) without handing anything on, `handle` then
    // makes each row's Read in the view's order. The rows are read without the ORDER BY
    // and put in the order of `keys`, which is the view's: the server need not sort them.
    // Only when a payment key is held by more than one row is the statement run again
    // with `orderBy`, which orders such rows as the view does.
    template <class Row, class ReadRow, class Handle>
    void readPaymentRows(std::unique_ptr<Query>& unordered, std::unique_ptr<Query>& ordered, const std::string& select,
                         const std::string& orderBy, const std::vector<odbc::Param>& params,
                         const std::vector<int64_t>& keys, ReadRow read, Handle handle)
    {
        std::vector<Row> rows;
        rows.reserve(keys.size());
        auto readAll = [&](Query& q) {
            rows.clear();
            q.run(params);
            while (q.next())
                rows.push_back(read(q));
            q.close();
        };
        readAll(docQuery(unordered, select));
        std::vector<int64_t> rowKeys;
        rowKeys.reserve(rows.size());
        for (const Row& r : rows)
            rowKeys.push_back(r.key);
        std::vector<size_t> order;
        if (!inViewOrder(keys, rowKeys, order)) {
            readAll(docQuery(ordered, select + orderBy));
            order.resize(rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                order[i] = i;
        }
        for (size_t i : order)
            chunk_.push_back(handle(rows[i]));
    }
    // The rows of `rowKeys` in the order of `keys` (each row's place in `order`); false
    // when a key is held by more than one row or by none of `keys`.
    static bool inViewOrder(const std::vector<int64_t>& keys, const std::vector<int64_t>& rowKeys,
                            std::vector<size_t>& order);
    // Whether a payment of `day` is the first of that day to settle the document `key`:
    // a later payment of the same document that day is passed over.
    bool firstSettlementOfDay(int64_t key, int32_t day);
    // The next chunk of the keyed view behind lastKey_; returns the rows read (collect()).
    virtual int readDocuments() = 0;
    // The positions of the documents of the chunk just read, by the keys they take their
    // positions by (each once). Asked by key, not by the view's condition over the chunk's
    // key range: that range holds every document the view passed over too, and their
    // positions were all read to be dropped.
    virtual void readChunkPositions(const std::vector<int64_t>& documentKeys) = 0;

    // Reads ahead into `cache` the article master of these numbers not kept yet:
    // `selectIn` ends with "... WHERE <number column> IN ", its first column the number,
    // `row` reads an article from the rest; `notFound` is kept for a number without row. A
    // number held by more than one row is left to its own look-up.
    void readAheadArticleMaster(BoundedCache<std::string, Article>& cache, std::unique_ptr<KeyListQuery>& slot,
                                const std::string& selectIn, const std::vector<std::string>& articleNumbers,
                                Article (*row)(Query&), const Article& notFound);
    // Reads the rows of a run statement into chunk_; the first column is the key walked.
    int collect(Query& q, const std::function<Read(Query&)>& row);
    Query& query(std::unique_ptr<Query>& slot, const std::string& sql);
    std::string name(const char* label) const;
    // The same for statements on the document tables (the tenant's or their copies).
    Query& docQuery(std::unique_ptr<Query>& slot, const std::string& sql);
    std::string docName(const char* label) const;
    const data::Dialect& docDialect() const { return docs_.dialect(); }
    bool readsCopies() const { return &docs_ != &backend_; }
    // The condition of the credit notes (g) of the period, the same in both schemas.
    std::string creditWhere() const;
    // The next chunk of the period's credit notes behind lastKey_: g.kGutschrift,
    // g.cGutschriftNr, g.dErstellt, g.kKunde and then `moreColumns`, each by creditNoteRow().
    int readCreditNotes(std::unique_ptr<Query>& slot, const std::string& moreColumns);
    // A credit note from its first four columns; a schema reading more adds them.
    virtual Read creditNoteRow(Query& q);
    // The positions of the chunk's credit notes of these keys, each read by `position` from
    // the columns `positionColumns`.
    void loadCreditChunkPositions(std::unique_ptr<KeyListQuery>& slot, const std::string& positionColumns,
                                  const std::vector<int64_t>& keys,
                                  const std::function<Position(Query&, int)>& position);
    // Called once a chunk and its positions are read, before its documents are handed
    // on: a schema reads ahead what its documents look up by key.
    virtual void readAheadForChunk() {}
    // The counters both schemas word alike: orders, payments, team leader rows and credit
    // notes of the period in the tenant's tables.
    CountStatements sharedCountStatements(const Period& period) const;
    // The condition that `column` lies on the period's days, whatever its time of day
    // (from the first day's 00:00:00 to the last day's 23:59:59), with its two bounds as
    // parameters, and their values; the doc... forms on the document tables.
    std::string periodWhere(std::string_view column) const;
    std::vector<odbc::Param> periodParams() const;
    std::string docPeriodWhere(std::string_view column) const;
    std::vector<odbc::Param> docPeriodParams() const;

    data::SqlBackend& backend_;
    data::SqlBackend& docs_;
    const CalcSettings& settings_;
    const Trace& trace_;
    Phase phase_ = Phase::Invoices;
    Period period_;
    std::deque<Read> chunk_;
    int64_t lastKey_ = 0; // keyed views continue behind the last key read
    // The documents already handed on by a payment of the day being read: a later payment
    // of the same document that day is passed over, whatever was read in between.
    std::unordered_set<int64_t> settledToday_;
    int32_t settledDay_ = 0;
    PositionBatch chunkPositions_;

private:
    // The next chunk with its positions and read-aheads; false at the end of the view.
    bool readChunk();
    // The chunk's documents alone, of the payment view or of a keyed view.
    bool readPaymentChunk();
    bool readKeyedChunk();
    // The keys of the chunk's documents to be handled, each once, in the chunk's order.
    std::vector<int64_t> chunkDocumentKeys() const;
    // The customers of the chunk's documents, read ahead in bulk; then the chunk's keys go
    // to the read-ahead.
    void preloadCustomers();

    bool viewEnded_ = true;
    // The period's payment keys in the view's order, read once per phase, and the next to read.
    std::vector<int64_t> paymentKeys_;
    size_t nextPayment_ = 0;
    bool paymentKeysRead_ = false;
    CustomerMaster customers_;
};

} // namespace qav::calc
