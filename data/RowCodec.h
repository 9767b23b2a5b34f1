#pragma once
// How a record buffer maps to the SQL columns of its table and back: datetime columns
// to a DATE and a TIME field, dates and times as SQL text (day numbers in local files),
// NULL to blank. Shared by the table driver and the browse lists' queries.
#include <vector>

#include "data/SqlBackend.h"
#include "data/TableDecl.h"

namespace qav::data {

class Record;

class RowCodec {
public:
    explicit RowCodec(const TableDecl& table)
        : table_(table), localFile_(table.driver == Driver::TopSpeed)
    {
    }

    // How column (index into the declaration's columns) is read.
    odbc::ColumnKind kind(int column) const;
    // The value the buffer holds for column, as it goes to the database (NULL for no date).
    Value value(const Record& record, int column) const;
    // The same as a parameter, sent the way the dialect takes dates.
    odbc::Param param(const Record& record, int column, const Dialect& dialect) const;
    // Reads the declaration's columns (result columns 1..n) of the cursor's current row
    // into the record; nulls, when given, gets one flag per column for a NULL read.
    bool read(SqlCursor& cursor, Record& record, odbc::Error& error, std::vector<char>* nulls = nullptr) const;

private:
    const TableDecl& table_;
    bool localFile_;
};

} // namespace qav::data
