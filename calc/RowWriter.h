#pragma once
// Writes the rows of one result table inside the run's transaction: the record composed
// in the table's buffer (VERUM.cKunde = ...) is numbered and queued, and the queue goes to
// the server a batch of rows per execution: one parameter array of hundreds of rows where
// the driver takes them, otherwise multi-row INSERTs. IDs continue the table's highest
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
    // where the parameters of one statement are limited.
    RowWriter(data::SqlBackend& backend, data::Table& table, size_t batchRows = 500);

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
    // The statement for the batch of `count` queued rows from `first`: the one-row INSERT,
    // or one that carries the values all of them repeat; varying_ gets the columns bound.
    Query& arrayStatement(size_t first, size_t count);
    void writeMultiRow(size_t& done);
    std::string insertHead() const;

    data::SqlBackend& backend_;
    data::Table& table_;
    size_t batchRows_;      // rows per parameter array
    size_t multiRowRows_;   // rows per multi-row INSERT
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
    // The same INSERT with repeated values written in, by which columns hold which value.
    std::map<std::string, std::unique_ptr<Query>> repeating_;
    std::vector<size_t> varying_; // the columns the batch binds
    int arrays_ = -1;              // whether the driver takes them (-1: not asked yet)
    std::unique_ptr<Query> single_;
    std::unique_ptr<Query> batch_;
    int64_t written_ = 0;
};

} // namespace qav::calc
