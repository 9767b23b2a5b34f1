#pragma once
// The in-memory work database of a data context: copies of the ERP's payments, invoices,
// orders and order positions (MZAHLUNG, MRECHNUNG, MBESTELLUNG, MBESTELLPOS) that the
// SQLite run reads instead of the tenant's tables. An in-memory database is private to
// its connection, so it belongs to one data context: the loaders and the run that reads
// their copies share that context's database. DumFile carries SQL statements to it.
//
// The database remembers how each copy ended. Only when all four were copied to their
// end is it loaded: a run refuses to start on partial copies and says why.
#include <array>
#include <cstdint>
#include <string>

namespace qav::data {
class DataContext;
class SqlBackend;
} // namespace qav::data

namespace qav::calc {

enum class WorkTable { Payments, Invoices, Orders, Positions };
inline constexpr std::array<WorkTable, 4> AllWorkTables{WorkTable::Payments, WorkTable::Invoices, WorkTable::Orders,
                                                        WorkTable::Positions};

struct WorkTableInfo {
    const char* workTable;  // MZAHLUNG ...
    const char* erpTable;   // tZahlung ...
    const char* procedure;  // the loader's name in the error manager
    const char* text;       // the loader's line in its progress window
    const char* caption;    // how the table is named in messages
};
const WorkTableInfo& workTableInfo(WorkTable table);
// The work table holding the copy of an ERP table ("tZahlung" -> "MZAHLUNG"); the label
// itself when it is not copied.
std::string workTableOf(const std::string& erpLabel);

// "2026-01-31": a day number as the work tables' date text compares.
std::string DatumAlsSqlText(int32_t date);

class WorkDatabase {
public:
    enum class State { NotLoaded, Loaded, Cancelled, Failed };

    explicit WorkDatabase(data::DataContext& ctx);
    ~WorkDatabase(); // closes DumFile when open() opened it
    WorkDatabase(const WorkDatabase&) = delete;
    WorkDatabase& operator=(const WorkDatabase&) = delete;

    // Opens DumFile, which makes the database exist for as long as this object lives;
    // false with error() set when it cannot be opened.
    bool open();
    data::DataContext& ctx() const { return ctx_; }
    // The database for statements (nullptr with error() set when it cannot be reached).
    data::SqlBackend* backend();

    // How the last load of a table ended, and the rows it passed over for a duplicate key.
    void setState(WorkTable table, State state, int64_t skipped = 0, const std::string& error = {});
    State state(WorkTable table) const { return tables_[index(table)].state; }
    int64_t skipped(WorkTable table) const { return tables_[index(table)].skipped; }
    const std::string& tableError(WorkTable table) const { return tables_[index(table)].error; }
    // All four tables copied to their end.
    bool loaded() const;
    // Why a run may not read the copies (empty when loaded()).
    std::string notLoadedText() const;

    // A count on the work database: the first column of the last row; false (and
    // countError() set, value unchanged) when the statement fails.
    bool count(const std::string& statement, int64_t& value);
    const std::string& countError() const { return countError_; }
    const std::string& error() const { return error_; }

private:
    static size_t index(WorkTable t) { return size_t(t); }
    struct TableState {
        State state = State::NotLoaded;
        int64_t skipped = 0;
        std::string error;
    };
    data::DataContext& ctx_;
    bool opened_ = false;
    std::array<TableState, 4> tables_{};
    std::string error_;
    std::string countError_;
};

} // namespace qav::calc
