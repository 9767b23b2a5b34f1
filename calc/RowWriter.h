#pragma once
// Writes the rows of one result table inside the run's transaction: the record composed
// in the table's buffer (VERUM.cKunde = ...) is numbered and queued, and the queue goes to
// the server a batch of rows per execution: one parameter array of hundreds of rows where
// the driver takes them (on SQLite each of its sets one INSERT of several rows), otherwise
// multi-row INSERTs. IDs continue the table's highest
// ID; a duplicate key (another writer took a number) renumbers the rows not yet written
// and tries again.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calc/RunSqlHelpers.h"
#include "data/Table.h"

namespace qav::calc {

class RowWriter {
public:
    // `batchRows`: rows per execution of a parameter array; a multi-row INSERT holds fewer
    // where the parameters of one statement are limited. On SQLite each parameter set of
    // the array is one INSERT of up to `rowsPerStatement` rows (the cheapest per row at
    // 20,000 documents), fewer where the parameters of one statement are limited.
    RowWriter(data::SqlBackend& backend, data::Table& table, size_t batchRows = 500, size_t rowsPerStatement = 20);

    // Numbers the record in the table's buffer and queues it.
    void add();
    // Sends every queued row. Rows are only visible to the run's own reads after this.
    void flush();
    int64_t rowsWritten() const { return written_; }

private:
    // Appends the record in the table's buffer to the queue.
    void queueRecord();
    void readNextId();
    void insert(Query& statement, size_t first, size_t count);
    // Writes rows from `done` on; `done` follows the rows written.
    void writeArrays(size_t& done);
    // Finds the values every one of the `count` queued rows from `first` repeats: literals_
    // gets them by column, varying_ the columns bound, shape_ names the pair.
    void findRepeatedValues(size_t first, size_t count);
    // The rows each parameter set carries for a batch of `count` rows: on SQLite up to
    // rowsPerStatement_ within the parameter limit, a count that divides the batch where
    // one comes close; elsewhere one.
    size_t rowsPerSet(size_t count) const;
    // The INSERT of `rows` rows of the batch's shape: the one-row INSERT, or one that
    // carries the values all rows repeat.
    Query& setStatement(size_t rows);
    // Executes `sets` parameter sets of `rows` queued rows each from `first`; `done`
    // follows the rows written.
    void executeSets(size_t first, size_t sets, size_t rows, size_t& done);
    void writeMultiRow(size_t& done);
    std::string insertHead() const;

    data::SqlBackend& backend_;
    data::Table& table_;
    size_t batchRows_;      // rows per parameter array
    size_t multiRowRows_;   // rows per multi-row INSERT
    size_t rowsPerStatement_; // at most, rows per parameter set on SQLite
    int idField_ = -1;   // the auto-numbered field
    int idColumn_ = -1;  // its position among the columns
    std::string name_;
    std::string columns_;
    bool idKnown_ = false;
    int64_t nextId_ = 1;
    // The queued rows' parameters one after another (columns per row), and the buffer a
    // statement is run with: both keep their memory from batch to batch.
    std::vector<odbc::Param> queued_;
    size_t queuedRows_ = 0;
    std::vector<odbc::Param> params_;
    // Per column, the date and time last queued and their parameter.
    struct LastDateTime {
        bool made = false;
        int32_t date = 0;
        int32_t time = 0;
        odbc::Param param;
    };
    std::vector<LastDateTime> lastDateTimes_;
    std::vector<const data::TextField*> textFields_; // per column, its field when it is one
    std::unique_ptr<Query> array_; // one row's INSERT, executed with parameter arrays
    // INSERTs of several rows or with repeated values written in, by their rows and by
    // which columns hold which value.
    std::map<std::string, std::unique_ptr<Query>> repeating_;
    std::vector<std::string> literals_; // per column, the batch's repeated value or ""
    std::vector<size_t> varying_;       // the columns the batch binds
    std::string shape_;
    std::vector<size_t> bound_; // the parameters a set binds, by their place in its rows
    size_t maxParams_ = 1;      // parameters one statement may carry
    int arrays_ = -1;              // whether the driver takes them (-1: not asked yet)
    std::unique_ptr<Query> single_;
    std::unique_ptr<Query> batch_;
    int64_t written_ = 0;
};

} // namespace qav::calc
