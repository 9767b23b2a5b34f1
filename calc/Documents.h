#pragma once
// What the run reads of the ERP, independent of the ERP's schema generation: documents
// with the values their rows need, their positions, and the article master. A document
// source reads them for one schema; the rules of the run never see the ERP's tables.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include "calc/BoundedCache.h"
#include "calc/CalcSettings.h"

namespace qav::data {
class Query;
class SqlBackend;
}

namespace qav::calc {

using data::Query;

// The run's phases; the document mode of a document is the phase that read it.
enum class Phase : uint8_t {
    Payments = 1,
    Invoices = 2,
    Orders = 3,        // orders without invoice
    SalesManagers = 4,
    CreditNotes = 5,
};

// Statuses of agent rows.
inline constexpr const char* StatusPaid = "bezahlt";
inline constexpr const char* StatusUnpaid = "nicht bezahlt";
inline constexpr const char* StatusNoInvoice = "keine Rechnung";
inline constexpr const char* StatusDownPayment = "Anzahlung";
// Fallbacks of the searches.
inline constexpr const char* NoOrder = "< ohne >";     // order (and customer) number when missing
inline constexpr const char* NoAssignment = "ohne Zuordnung";

struct Document {
    Phase mode = Phase::Invoices;
    int64_t key = 0;            // the key its positions hang on: kRechnung, kAuftrag, kGutschrift
    std::string number;         // the agent rows' cAuftragsNr: invoice, order or credit-note number
    std::string status;         // the agent rows' Status
    int32_t periodDate = 0;     // the agent rows' CZeitraum is its year and month
    int32_t invoiceDate = 0;    // dRechDat; also the team-leader row's date and period
    int32_t paymentDate = 0;    // dZahlDat
    int32_t orderDate = 0;      // dAuftrag
    std::string orderNumber;    // the team-leader row's remark
    std::string internetFlag;   // cINet
    int64_t shopKey = 0;        // 1: the online rates apply
    int64_t customerKey = 0;      // the customer whose agent is searched
    int64_t orderCustomerKey = 0; // the customer of the search for one given agent
    std::string currency;
    double factor = 1;          // the document's currency factor
    double voucher = 0;         // the order's voucher amount (schema 1.5; 0 without)
    // A date of the document that could not be read (a stored text that is no date, or no
    // date where its rows take their period from it): the run leaves the document out and
    // names it in its protocol instead of writing rows without their period.
    std::string dateFault;

    bool isCreditNote() const { return mode == Phase::CreditNotes; }
};

struct Position {
    bool articleNull = false;   // the article number column is NULL
    std::string articleNumber;
    std::string description;
    double quantity = 0;
    double net = 0;             // net unit price N
    double gross = 0;           // gross unit price G
    double discount = 0;        // the position's own discount, percent
    double purchasePrice = 0;   // the position's own purchase price (credit notes: none)
    double vat = 0;             // VAT rate, percent (the voucher's gross takes the highest)
};

struct Customer {
    bool found = false;
    std::string number; // cKundenNr
    std::string firma, anrede, vorname, name, plz, ort;
};

struct Article {
    bool found = false;
    double purchasePrice = 0;
    std::string manufacturer;
};

// The customer view Kunde.lvKunde by customer key, the same in every schema generation;
// kept for the run.
class CustomerMaster {
public:
    explicit CustomerMaster(data::SqlBackend& backend);
    ~CustomerMaster();
    Customer get(int64_t key);
    // Reads the customers of these keys not yet kept, a few hundred per statement, so the
    // documents of a chunk find theirs without a statement each.
    void preload(const std::vector<int64_t>& keys);

private:
    data::SqlBackend& backend_;
    std::unique_ptr<Query> query_;
    std::unique_ptr<Query> many_;
    BoundedCache<int64_t, Customer> cache_;
};

// What a read of a phase's view gave.
enum class Fetch {
    Handle,   // a document to handle
    PassOver, // a row read that yields nothing (counts for progress)
    End,
};

// One schema generation's reads, on prepared statements. A phase's documents are read in
// bounded chunks, so memory does not grow with the number of documents and no result
// set stays open while the run issues its other statements. A database error throws
// DatabaseError.
class DocumentSource {
public:
    virtual ~DocumentSource() = default;

    // Starts the view of a document phase (payments, invoices, orders, credit notes).
    virtual void openPhase(Phase phase, const Period& period) = 0;
    virtual Fetch next(Document& document) = 0;

    // The positions of a document, in their key order.
    virtual void readPositions(const Document& document, std::vector<Position>& positions) = 0;

    // The customer master by customer key.
    virtual Customer customer(int64_t key) = 0;
    // The article master: purchase price and manufacturer by article number.
    virtual Article article(const std::string& articleNumber) = 0;
    // What article() gives for an article missing from the master; also the article of a
    // document whose positions fetched none.
    virtual Article missingArticle() const { return {}; }
    // The discount of the document's order itself (percent), which its voucher takes; 0
    // where the schema has no vouchers.
    virtual double orderDiscount(const Document& /*document*/) { return 0; }

    // The keys of a chunk of documents just read, before its documents are handed on: the
    // numbers of their customers and the article numbers of their positions as read.
    struct ChunkKeys {
        std::vector<std::string> customerNumbers, articleNumbers;
    };
    // Called with each chunk's keys, so that the master data they need is read ahead.
    void setReadAhead(std::function<void(const ChunkKeys&)> readAhead) { readAhead_ = std::move(readAhead); }
    // Reads ahead the article master of these numbers (as article() takes them).
    virtual void readAheadArticles(const std::vector<std::string>& /*articleNumbers*/) {}

    // The statements of the window's six counters (RunSQL text).
    struct CountStatements {
        std::string orders, payments, invoices, openOrders, teamLeaderRows, creditNotes;
        // The first four count copies in the work database, not the tenant's tables.
        bool onWorkTables = false;
    };
    virtual CountStatements countStatements(const CalcSettings& settings) const = 0;

protected:
    std::function<void(const ChunkKeys&)> readAhead_;
};

} // namespace qav::calc
