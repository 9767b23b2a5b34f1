#include "import/Stores.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "data/FileManager.h"
#include "data/Tables.h"
#include "masterdata/AgentStore.h"
#include "masterdata/TenantWork.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"

namespace qav::import {

std::string destinationTable(Destination d)
{
    switch (d) {
    case Destination::ArticleExclusion: return "QAVArtikelAusschluss";
    case Destination::ArticleRate: return "QAVArtikelProvision";
    case Destination::AgentCustomer: return "QAVVertreterKunde";
    }
    return {};
}

std::string importRemark() { return "Importiert am " + formatPicture(Value(int64_t(today())), "@D17"); }

std::string storedNumber(std::string_view text) { return std::string(cutToChars(clip(text), 30)); }

// The keys written since the emptying, as a fixed-size bit filter: a key it has not seen is
// certainly not in the table, a key it has seen (or one that only shares its bits) is looked
// up. Its memory stays the same however many rows an import writes. The bits of a key lie
// in one 64-byte block, so a test touches one cache line.
class KeyFilter {
public:
    KeyFilter() : blocks_(kBlocks) {}
    // True when the key may have been written before; notes it as written. Keys that the
    // table's key takes as equal (letter case) have the same bits.
    bool testAndSet(std::string_view key)
    {
        uint64_t h = 0xCBF29CE484222325ull;
        bool ascii = true;
        for (unsigned char c : key) {
            ascii = ascii && c < 0x80;
            h = (h ^ uint64_t(c >= 'a' && c <= 'z' ? c - 32 : c)) * 0x100000001B3ull;
        }
        if (!ascii) {
            h = 0xCBF29CE484222325ull;
            for (unsigned char c : upper(key))
                h = (h ^ c) * 0x100000001B3ull;
        }
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 29;
        Block& b = blocks_[size_t(h % kBlocks)];
        bool seen = true;
        for (int i = 0; i < kProbes; ++i) {
            unsigned bit = unsigned(h >> (20 + 9 * i)) & 511;
            uint64_t mask = uint64_t(1) << (bit & 63);
            seen = seen && (b.words[bit >> 6] & mask);
            b.words[bit >> 6] |= mask;
        }
        return seen;
    }

private:
    struct Block {
        uint64_t words[8] = {};
    };
    static constexpr size_t kBlocks = 65536; // 4 MiB
    static constexpr int kProbes = 4;
    std::vector<Block> blocks_;
};

namespace {
// The database said no to this row's content: a key, a constraint, a trigger, a value it
// cannot take. Standard states of integrity and data errors; the SQLite driver reports
// every failure as HY000 and names SQLite's result code behind the message, 19 being a
// constraint (CHECK, NOT NULL, FOREIGN KEY, UNIQUE or a trigger's RAISE).
bool refusedByDatabase(const data::Table& t)
{
    if (t.errorCode() == data::DupKeyErr)
        return true;
    if (t.errorCode() != data::FileSystemErr)
        return false;
    const std::string& state = t.fileErrorCode();
    for (const char* cls : {"23", "22", "27", "44"})
        if (state.rfind(cls, 0) == 0)
            return true;
    const std::string& msg = t.fileError();
    auto endsWith = [&](const char* tail) {
        size_t n = std::strlen(tail);
        return msg.size() >= n && msg.compare(msg.size() - n, n, tail) == 0;
    };
    return endsWith("(19)") || msg.find("constraint failed") != std::string::npos;
}

WriteOutcome writeOutcome(const data::Table& t) { return refusedByDatabase(t) ? WriteOutcome::Refused : WriteOutcome::Failed; }

// A savepoint around a group of rows, in the words of the tenant's database; none where the
// database has no savepoints (its statements are atomic on their own).
struct RowStatements {
    const char* mark;
    const char* release;
    const char* undo;
};
RowStatements rowStatements(const data::Dialect& d)
{
    switch (d.kind()) {
    case data::SqlDialect::Sqlite:
    case data::SqlDialect::Firebird:
        return {"SAVEPOINT qav_import_rows", "RELEASE SAVEPOINT qav_import_rows", "ROLLBACK TO SAVEPOINT qav_import_rows"};
    case data::SqlDialect::SqlServer:
        return {"SAVE TRANSACTION qav_import_rows", nullptr, "ROLLBACK TRANSACTION qav_import_rows"};
    default:
        return {nullptr, nullptr, nullptr};
    }
}
} // namespace

ImportBatch::ImportBatch(data::DataContext& ctx, Destination destination) : ctx_(ctx), destination_(destination) {}

ImportBatch::~ImportBatch() { rollback(); }

bool ImportBatch::begin(bool emptyFirst)
{
    error_.clear();
    work_ = std::make_unique<masterdata::TenantWork>(ctx_);
    if (!work_->ok()) {
        error_ = work_->error();
        return false;
    }
    table_ = ctx_.table(destinationTable(destination_));
    if (table_->access().open() != data::LevelBenign) {
        error_ = table_->fileError().empty() ? table_->errorText() : table_->fileError();
        return false;
    }
    opened_ = true;
    if (destination_ == Destination::AgentCustomer)
        ctx_.VER.access().open();
    widenSettings();
    try {
        work_->begin();
        if (emptyFirst)
            work_->exec("DELETE FROM " + work_->table(destinationTable(destination_)));
    } catch (const std::exception& e) {
        error_ = masterdata::failureText(e);
        rollback();
        return false;
    }
    active_ = true;
    written_.reset();
    if (emptyFirst)
        written_ = std::make_unique<KeyFilter>();
    nextId_ = 0;
    lastAdded_ = 0;
    savepoint_.reset();
    release_.reset();
    undo_.reset();
    group_.clear();
    groupsDecided_ = false;
    withoutGroups_ = false;
    return true;
}

bool ImportBatch::commit()
{
    if (!active_)
        return false;
    commitUnknown_ = false;
    try {
        // The last new row tells whether the rows are stored (an import of changes alone: nothing).
        const std::string table = destinationTable(destination_);
        if (lastAdded_ > 0)
            work_->proveCommitBy({"der Import in die Tabelle " + table,
                                  "SELECT COUNT(*) FROM " + work_->table(table) + " WHERE " + numberColumn_ + " = ?",
                                  {Value(int64_t(lastAdded_))}});
        else
            work_->proveCommitBy({"der Import in die Tabelle " + table, "", {}});
        work_->commit();
    } catch (const std::exception& e) {
        if (auto* db = dynamic_cast<const data::DatabaseError*>(&e))
            commitUnknown_ = db->error().outcomeUnknown();
        error_ = masterdata::failureText(e);
        rollback();
        return false;
    }
    active_ = false;
    rollback(); // closes the tables
    return true;
}

void ImportBatch::rollback()
{
    active_ = false;
    group_.clear();
    agentQuery_.reset();
    agents_.clear();
    savepoint_.reset();
    release_.reset();
    undo_.reset();
    work_.reset(); // a transaction not committed is rolled back
    restoreSettings();
    if (opened_) {
        table_->access().cancelAutoInc();
        table_->access().close();
        if (destination_ == Destination::AgentCustomer)
            ctx_.VER.access().close();
        opened_ = false;
    }
}

// Rows go in at scattered places of the table's indexes (a customer file in any order of
// agents). With SQLite's default page cache of 2 MiB, every write into a large table reads
// its index pages from the file again; and each group's savepoint copies every page it
// first touches into a journal of its own, a temporary file by default. A cache of fixed
// size and that journal in memory (emptied at every release) keep the cost of a record the
// same however large the table grows, and memory bounded.
void ImportBatch::widenSettings()
{
    using Setting = data::Dialect::Setting;
    const data::Dialect& d = work_->dialect();
    if (d.settingQuery(Setting::PageCache).empty() || !formerSettings_.empty())
        return;
    auto widen = [&](Setting setting, int64_t value, const std::function<bool(int64_t)>& keep) {
        std::optional<int64_t> former = work_->integer(d.settingQuery(setting));
        if (!former || keep(*former))
            return;
        work_->exec(d.settingStatement(setting, value));
        formerSettings_.push_back({setting, *former});
    };
    try {
        // A cache set at least as large (in KiB) is kept; one set in pages is replaced for
        // the import and set again afterwards.
        widen(Setting::PageCache, -kImportPageCacheKiB, [](int64_t v) { return v <= -kImportPageCacheKiB; });
        // Another temporary storage would drop the connection's temporary tables: only
        // where it has none.
        const bool noTemporaryTables = work_->integer(d.temporaryObjectsQuery()).value_or(1) == 0;
        widen(Setting::TempStore, 2, [&](int64_t v) { return v == 2 || !noTemporaryTables; });
    } catch (const std::exception&) {
        // The import runs as well with the settings the connection has, only slower.
    }
}

// After the transaction has ended (the temporary storage cannot change within one).
void ImportBatch::restoreSettings()
{
    if (formerSettings_.empty() || !opened_)
        return;
    std::vector<std::pair<data::Dialect::Setting, int64_t>> former;
    former.swap(formerSettings_);
    odbc::Error e;
    data::SqlBackend* backend = ctx_.sqlBackend(*table_, e);
    if (!backend)
        return;
    for (const auto& [setting, value] : former) {
        try {
            data::Query(*backend, backend->dialect().settingStatement(setting, value)).run();
        } catch (const std::exception&) {
            // The wider setting stays for this connection: more memory, not other data.
        }
    }
}

bool ImportBatch::rowStatement(std::unique_ptr<data::Query>& query, const char* sql, std::string& error)
{
    if (!sql)
        return true;
    try {
        if (!query) {
            odbc::Error e;
            data::SqlBackend* backend = ctx_.sqlBackend(*table_, e);
            if (!backend) {
                error = e.message();
                return false;
            }
            query = std::make_unique<data::Query>(*backend, sql);
        }
        query->run();
        query->close();
        return true;
    } catch (const std::exception& e) {
        error = masterdata::failureText(e);
        return false;
    }
}

// Rows are written in groups of kGroupRows under one savepoint, released when the group is
// full. When the database refuses a row, the group is rolled back to its savepoint (so
// nothing of the refused row stays, whatever the database had done of it) and its rows
// before the refused one are written again, in the same order and with the same numbers.
// When the savepoint is gone, so is the transaction: the import fails.
// Where a refused row's statement is undone whole by the database (decided at the first
// full group), the following rows are written without savepoints: each group's savepoint
// copies every page its rows touch, which costs more per row the larger the table.
WriteResult ImportBatch::write(const RowWrite& row)
{
    if (!active_)
        return {WriteOutcome::Failed, error_};
    const RowStatements sql = rowStatements(work_->dialect());
    if (!sql.mark || withoutGroups_)
        return apply(row); // each statement is atomic; there is nothing to go back to
    std::string error;
    if (group_.empty()) {
        if (!rowStatement(savepoint_, sql.mark, error))
            return {WriteOutcome::Failed, error};
        groupNextId_ = nextId_;
    }
    WriteResult r = apply(row);
    if (r.outcome == WriteOutcome::Failed)
        return r;
    if (r.outcome != WriteOutcome::Refused) {
        group_.push_back(row);
        if (group_.size() >= kGroupRows) {
            if (!endGroup(error))
                return {WriteOutcome::Failed, error};
            // The group's rows have taken the write lock: the destination's declaration
            // stays as read now until the commit.
            if (!groupsDecided_) {
                groupsDecided_ = true;
                withoutGroups_ = statementsUndoThemselves();
            }
        }
        return r;
    }
    if (!rowStatement(undo_, sql.undo, error))
        return {WriteOutcome::Failed, r.reason + " / " + error};
    nextId_ = groupNextId_;
    lastAdded_ = std::min(lastAdded_, groupNextId_ > 0 ? groupNextId_ - 1 : 0);
    for (const RowWrite& again : group_) {
        WriteResult redo = apply(again);
        if (redo.outcome == WriteOutcome::Failed || redo.outcome == WriteOutcome::Refused)
            return {WriteOutcome::Failed, redo.reason};
    }
    if (!endGroup(error))
        return {WriteOutcome::Failed, error};
    return r;
}

bool ImportBatch::endGroup(std::string& error)
{
    group_.clear();
    return rowStatement(release_, rowStatements(work_->dialect()).release, error);
}

// On SQLite a row's write is one INSERT or UPDATE (the table layer's other statements only
// read), and a statement that fails on a constraint is undone by SQLite whole. Not so when
// the statement fires a trigger (a RAISE(FAIL) keeps the trigger's work, a RAISE(ROLLBACK)
// ends the transaction) or meets a conflict clause (FAIL keeps, REPLACE deletes, ROLLBACK
// ends the transaction); with foreign keys enforced, their actions reach other tables, so
// then no table may have either. Anything not as expected keeps the savepoints.
bool ImportBatch::statementsUndoThemselves()
{
    if (work_->dialect().kind() != data::SqlDialect::Sqlite)
        return false;
    const std::string table = work_->table(destinationTable(destination_));
    if (table.empty() || !std::all_of(table.begin(), table.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
        return false; // another schema's table
    try {
        const bool foreignKeys = work_->integer("PRAGMA foreign_keys").value_or(1) != 0;
        const std::optional<int64_t> risky = work_->integer(
            "SELECT COUNT(*) FROM (SELECT type, tbl_name, sql FROM main.sqlite_master UNION ALL "
            "SELECT type, tbl_name, sql FROM temp.sqlite_master) "
            "WHERE (type = 'trigger' OR sql LIKE '%CONFLICT%') AND (tbl_name = ? COLLATE NOCASE OR ? <> 0)",
            {data::textParam(table), odbc::Param{Value(int64_t(foreignKeys))}});
        return risky && *risky == 0;
    } catch (const std::exception&) {
        return false;
    }
}

WriteResult ImportBatch::apply(const RowWrite& row)
{
    switch (destination_) {
    case Destination::ArticleExclusion: return applyExclusion(row);
    case Destination::ArticleRate: return applyRate(row);
    case Destination::AgentCustomer: return applyAssignment(row);
    }
    return {WriteOutcome::Failed, {}};
}

// A new row takes the highest number plus one. While the transaction holds its rows,
// another user's numbering waits for them, so the following rows count on; should a
// number be taken after all, the highest number is read again.
WriteResult ImportBatch::insertNumbered(data::Table& t)
{
    data::Field& id = *t.fields().front();
    const std::string column = t.decl().columns.front().name;
    int64_t clashed = 0; // the number a clash was taken for
    std::string clash;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (nextId_ <= 0) {
            try {
                nextId_ = work_->nextNumber(destinationTable(destination_), column);
            } catch (const std::exception& e) {
                return {WriteOutcome::Failed, masterdata::failureText(e)};
            }
            // The number is still free: the clash was with a unique index the table's
            // declaration does not name, which refuses the row itself.
            if (clashed > 0 && nextId_ <= clashed)
                return {WriteOutcome::Refused, clash};
        }
        id.set(Value(nextId_));
        t.add();
        if (t.errorCode() == data::NoError) {
            lastAdded_ = nextId_++;
            numberColumn_ = column;
            return {WriteOutcome::Added, {}};
        }
        std::string err = t.fileError();
        if (t.errorCode() == data::DupKeyErr) {
            auto key = data::clashingKey(t.decl(), err);
            if (key && key->primary()) {
                clashed = nextId_;
                clash = err;
                nextId_ = 0;
                continue;
            }
        }
        return {writeOutcome(t), err};
    }
    return {WriteOutcome::Failed, t.fileError()};
}

WriteResult ImportBatch::updateFound(data::Table& t)
{
    t.put();
    if (t.errorCode() == data::NoError)
        return {WriteOutcome::Updated, {}};
    return {writeOutcome(t), t.fileError()};
}

bool ImportBatch::mayExist(const std::string& key)
{
    return !written_ || written_->testAndSet(key);
}

std::optional<WriteResult> ImportBatch::getArticle(data::Table& t, const data::KeyRef& key, const std::string& number,
                                                  bool& found)
{
    if (mayExist(number))
        t.get(key);
    else
        t.setError(data::NoRecordErr);
    found = t.errorCode() == data::NoError;
    if (!found && t.errorCode() != data::NoRecordErr)
        return WriteResult{WriteOutcome::Failed, t.fileError()};
    return std::nullopt;
}

WriteResult ImportBatch::writeExclusion(std::string_view number, std::string_view remark)
{
    RowWrite row;
    row.number = storedNumber(number);
    row.remark = std::string(remark);
    return write(row);
}

WriteResult ImportBatch::writeRate(std::string_view number, const RateValues& rates, std::string_view remark)
{
    RowWrite row;
    row.number = storedNumber(number);
    row.rates = rates;
    row.remark = std::string(remark);
    return write(row);
}

WriteResult ImportBatch::writeAssignment(int32_t agentId, std::string_view customer, bool severalAgents)
{
    RowWrite row;
    row.number = storedNumber(customer);
    row.agentId = agentId;
    row.severalAgents = severalAgents;
    return write(row);
}

WriteResult ImportBatch::applyExclusion(const RowWrite& row)
{
    auto& A = ctx_.ARTAUS;
    A.clear();
    A.cArtikelNr = row.number;
    bool found = false;
    if (auto failed = getArticle(A, A.QAVArtAusArtikelNr, A.cArtikelNr.str(), found))
        return *failed;
    if (!found)
        A.clear();
    A.cArtikelNr = row.number;
    A.cBemerkung = row.remark;
    return found ? updateFound(A) : insertNumbered(A);
}

WriteResult ImportBatch::applyRate(const RowWrite& row)
{
    auto& P = ctx_.ARTPROV;
    P.clear();
    P.cArtikelNr = row.number;
    bool found = false;
    if (auto failed = getArticle(P, P.QAVArtProvArtikelNr, P.cArtikelNr.str(), found))
        return *failed;
    if (!found)
        P.clear();
    P.cArtikelNr = row.number;
    if (row.rates.direct)
        P.ProvSatz = *row.rates.direct;
    if (row.rates.online)
        P.ProvSatzO = *row.rates.online;
    if (row.rates.fixed)
        P.ProvSatzFest = *row.rates.fixed;
    P.cBemerkung = row.remark;
    return found ? updateFound(P) : insertNumbered(P);
}

WriteResult ImportBatch::applyAssignment(const RowWrite& row)
{
    auto& K = ctx_.VERKUND;
    K.clear();
    K.ID_REL = row.agentId;
    K.cKundenNr = row.number;
    if (row.severalAgents)
        K.get(K.QAVVerbzIDKunde);
    else
        K.get(K.QAVVerbzKunde);
    bool found = K.errorCode() == data::NoError;
    if (!found && K.errorCode() != data::NoRecordErr)
        return {WriteOutcome::Failed, K.fileError()};
    if (found) {
        K.ID_REL = row.agentId;
        return updateFound(K);
    }
    K.clear();
    K.ID_REL = row.agentId;
    K.cKundenNr = row.number;
    return insertNumbered(K);
}

// An agent is looked up once per import by its number as written, then by its number in
// any letter case (GetBeraterID); the answers are kept, so the lines of a file, however
// many, cost one look-up each by the agent's number. They are forgotten when too many.
int32_t ImportBatch::agentId(std::string_view number)
{
    const std::string key = clip(number);
    if (key.empty())
        return 0;
    if (auto it = agents_.find(key); it != agents_.end())
        return it->second;
    int32_t id = 0;
    try {
        if (!agentQuery_) {
            odbc::Error e;
            data::SqlBackend* backend = ctx_.sqlBackend(ctx_.VER, e);
            if (!backend)
                throw std::runtime_error(e.message());
            agentQuery_ = std::make_unique<data::Query>(
                *backend, "SELECT ID FROM " + work_->table("QAVVertreter") + " WHERE cVertreterNr = ? ORDER BY ID");
        }
        agentQuery_->run({data::textParam(key)});
        if (agentQuery_->next())
            id = int32_t(agentQuery_->integer(1));
        agentQuery_->close();
    } catch (const std::exception&) {
        id = 0;
    }
    if (id == 0)
        id = masterdata::GetBeraterID(ctx_, number);
    if (agents_.size() >= kKeptAgents)
        agents_.clear();
    agents_.emplace(key, id);
    return id;
}

} // namespace qav::import
