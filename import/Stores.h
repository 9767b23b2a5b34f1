#pragma once
// The record writers of the three import destinations (articles without commission,
// article commission rates, customer-agent assignments), shared by the fixed imports and
// the wizard. An import's whole work, from emptying the table on request to its last row,
// is one transaction on the context's tenant connection: a failed import leaves the table
// as it was before, a cancelled one commits what it wrote up to the cancel.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/DataContext.h"
#include "data/SqlQuery.h"

namespace qav::masterdata {
class TenantWork;
}

namespace qav::import {

enum class Destination { ArticleExclusion, ArticleRate, AgentCustomer };

// The destination table's label ("QAVArtikelAusschluss", ...).
std::string destinationTable(Destination d);

// Refused: the database refused this row (a duplicate key, a CHECK, NOT NULL or foreign
// key constraint, a trigger); the row is undone to its savepoint and the import goes on
// without it. Failed: the import itself cannot go on (connection lost, disk full, a lock
// not granted, the transaction gone); it stops and is rolled back.
enum class WriteOutcome { Added, Updated, Refused, Failed };

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Refused;
    std::string reason; // the database's refusal, for the log
};

// The rates of one article row; a value not given keeps the stored one (0 for a new row).
struct RateValues {
    std::optional<double> direct;  // ProvSatz
    std::optional<double> online;  // ProvSatzO
    std::optional<double> fixed;   // ProvSatzFest
};

// "Importiert am " and today's date in the short date format.
std::string importRemark();

// An article or customer number as its CSTRING(31) column stores it: without trailing
// blanks, cut to 30 characters. Log lines name the number in this form.
std::string storedNumber(std::string_view text);

class KeyFilter;

class ImportBatch {
public:
    ImportBatch(data::DataContext& ctx, Destination destination);
    ~ImportBatch(); // rolls back what was not committed
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Connects, opens the destination and begins the transaction; with emptyFirst every
    // row is deleted inside it. False with error() set.
    bool begin(bool emptyFirst);
    bool commit();
    void rollback();
    bool active() const { return active_; }
    const std::string& error() const { return error_; }
    // The commit failed without the server saying whether it stored the rows.
    bool commitUnknown() const { return commitUnknown_; }
    Destination destination() const { return destination_; }

    // A refused row leaves nothing behind, whatever of it the database had already done
    // (rows are written under savepoints, or alone where the database undoes a refused
    // statement whole).
    // An article number (cut to 30 characters) with its remark: updated when listed
    // (keeping its ID), else added with the next ID.
    WriteResult writeExclusion(std::string_view number, std::string_view remark);
    WriteResult writeRate(std::string_view number, const RateValues& rates, std::string_view remark);
    // An assignment of a customer (cut to 30 characters) to an agent. With severalAgents
    // an existing pair is kept (Updated); without, the customer's assignment to another
    // agent moves to this one. Otherwise a new row.
    WriteResult writeAssignment(int32_t agentId, std::string_view customer, bool severalAgents);

    // The ID of the agent with this number; 0 when none.
    int32_t agentId(std::string_view number);

private:
    // One row's write as the caller gave it, kept until its group's savepoint is released.
    struct RowWrite {
        std::string number; // article or customer number, as stored
        RateValues rates;
        std::string remark;
        int32_t agentId = 0;
        bool severalAgents = false;
    };
    static constexpr size_t kGroupRows = 200;
    WriteResult write(const RowWrite& row);
    WriteResult apply(const RowWrite& row);
    WriteResult applyExclusion(const RowWrite& row);
    WriteResult applyRate(const RowWrite& row);
    WriteResult applyAssignment(const RowWrite& row);
    bool endGroup(std::string& error);
    // Whether a refused row's one statement is undone whole by the database itself, so
    // that rows need no savepoints: SQLite with a destination no trigger or conflict
    // clause can leave half done. Asked once the import holds the write lock.
    bool statementsUndoThemselves();
    bool rowStatement(std::unique_ptr<data::Query>& query, const char* sql, std::string& error);
    // A larger page cache and the savepoints' journal in memory on the tenant's connection
    // while the import runs; its former settings afterwards.
    void widenSettings();
    void restoreSettings();
    WriteResult insertNumbered(data::Table& t);
    WriteResult updateFound(data::Table& t);
    // After emptying, a key only this import wrote can be in the table: false when the
    // look-up can be left out for this key (which is then noted as written).
    bool mayExist(const std::string& key);
    // Reads the row with this article number by key; found is false for a missing row,
    // and a read failure comes back as the Failed result.
    std::optional<WriteResult> getArticle(data::Table& t, const data::KeyRef& key, const std::string& number,
                                          bool& found);

    data::DataContext& ctx_;
    Destination destination_;
    std::unique_ptr<masterdata::TenantWork> work_;
    data::Table* table_ = nullptr;
    bool active_ = false;
    bool opened_ = false;
    std::unique_ptr<KeyFilter> written_; // keys written since the emptying
    int64_t nextId_ = 0; // the next new row's number, once the first was counted
    std::unique_ptr<data::Query> savepoint_, release_, undo_;
    std::vector<RowWrite> group_; // rows written since the group's savepoint
    bool groupsDecided_ = false;
    bool withoutGroups_ = false; // rows are written without savepoints
    std::unique_ptr<data::Query> agentQuery_;
    std::unordered_map<std::string, int32_t> agents_; // agent number -> ID (0: none)
    static constexpr size_t kKeptAgents = 65536;
    int64_t groupNextId_ = 0;
    int64_t lastAdded_ = 0;     // the number of the last new row still in the transaction
    std::string numberColumn_;  // its column (from the table's declaration)
    static constexpr int64_t kImportPageCacheKiB = 32768; // fixed, so memory stays bounded
    std::vector<std::pair<data::Dialect::Setting, int64_t>> formerSettings_; // to set back
    std::string error_;
    bool commitUnknown_ = false;
};

} // namespace qav::import
