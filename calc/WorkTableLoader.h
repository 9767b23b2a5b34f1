#pragma once
// Copies one ERP table whole into its work table (tZahlung -> MZAHLUNG ...): every record,
// without condition or order, read once through the tenant's ODBC connection and added
// to the work database in one transaction, a few rows per step so that a progress window
// can show how far it has come and stop it.
//
// A record whose key is already in the work table keeps the one there; it is counted and
// reported with the end of the load. Cancel keeps what was copied so far, a failure
// keeps nothing of this load; either marks the table as not loaded in the work database.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calc/WorkDatabase.h"
#include "data/SqlBackend.h"

namespace qav::data {
class Query;
class Table;
}

namespace qav::calc {

using data::Query;

class WorkTableLoader {
public:
    WorkTableLoader(WorkDatabase& db, WorkTable table);
    ~WorkTableLoader(); // an unfinished load ends as cancelled
    WorkTableLoader(const WorkTableLoader&) = delete;
    WorkTableLoader& operator=(const WorkTableLoader&) = delete;

    // Opens both tables, counts the ERP table and begins the transaction; false (the
    // table marked failed, error() set) when one of them cannot be reached.
    bool start();
    // Copies up to `rows` records; false when the table is read to its end or a failure
    // ended the load.
    bool step(int rows);
    // Ends the load: commits what was copied (completed or cancelled) and closes the tables.
    void finish(bool cancelled);

    WorkTable table() const { return table_; }
    int64_t done() const { return done_; }
    int64_t total() const { return total_; }
    int64_t skipped() const { return skipped_; }
    WorkDatabase::State state() const { return state_; }
    const std::string& error() const { return error_; }

private:
    void fail(const std::string& error);

    WorkDatabase& db_;
    WorkTable table_;
    data::Table* work_ = nullptr;
    data::SqlBackend* copies_ = nullptr;
    std::unique_ptr<Query> read_;
    std::unique_ptr<data::SqlCursor> insert_;
    std::vector<odbc::ColumnKind> kinds_;
    std::vector<bool> dateTimes_;
    std::vector<odbc::Param> params_;
    int64_t done_ = 0, total_ = 0, skipped_ = 0;
    bool started_ = false, ended_ = false, atEnd_ = false;
    WorkDatabase::State state_ = WorkDatabase::State::NotLoaded;
    std::string error_;
};

// Runs one loader to its end without a window; `goOn` (done, total) is asked after each
// step of `stepRows` records and stops the load when it returns false.
WorkDatabase::State loadWorkTable(WorkDatabase& db, WorkTable table,
                                  const std::function<bool(int64_t, int64_t)>& goOn = {}, int stepRows = 1000);

// The line reported after a load when records were passed over for a duplicate key
// (empty when none were).
std::string skippedRecordsText(const WorkDatabase& db);

} // namespace qav::calc
