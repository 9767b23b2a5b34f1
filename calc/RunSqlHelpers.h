#pragma once
// The calculation's own SQL helpers over data::Query: a period's bounds written into SQL
// text, the dates of documents, the dialect's row limit and chunked walk, and the set-up of
// the run's write connection. The run uses Query and its error under the calculation's
// names, so its statements read as before.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/Dialect.h"
#include "data/SqlBackend.h"
#include "data/SqlQuery.h"

namespace qav::calc {

using data::DatabaseError;
using data::intParam;
using data::Query;
using data::tableName;
using data::textParam;

// A date and time written into SQL text the way the server reads it (Dialect::dateTimeText:
// ISO 8601 on MS-SQL, whatever the login's date format; "yyyy-mm-dd hh:mm:ss" on SQLite).
// 24:00 is written as 00:00:00 of the next day.
std::string sqlDateTimeText(const data::Dialect& dialect, int32_t date, int32_t time);
// The same value as a bound parameter.
odbc::Param dateTimeParam(const data::Dialect& dialect, int32_t date, int32_t time);
// "column >= 'start' AND column < 'next day'" over a period's dates and times, for the
// counts written as text (data::Dialect::periodCondition): on MS-SQL each bound by
// sqlDateTimeText; on SQLite the bounds that hold for dates stored with and without a time.
// An end without a time, at 23:59:59 or at 24:00 takes its whole day.
std::string periodText(const data::Dialect& dialect, std::string_view column, int32_t startDate, int32_t startTime,
                       int32_t endDate, int32_t endTime);

// The day written in a document's date column `name` (0 for NULL or blank). A text that is
// no date gives 0 and, unless `fault` already names one, names the column and the text in
// `fault`: the document is then left out, not written without its date.
int32_t storedDay(Query& q, int column, std::string_view name, std::string& fault);
// The same of a column's value already read (a column is read once per row).
int32_t storedDay(const Value& value, std::string_view name, std::string& fault);
// A document's date that gives its rows their period: without one (NULL or blank) the
// document has no period, and `fault` says so unless it already names a fault.
void requireDay(int32_t day, std::string_view name, std::string& fault);

// "SELECT <n rows of> selectTail" in the dialect's form (TOP n, FIRST n or LIMIT n).
std::string selectRows(const data::Dialect& dialect, int rows, std::string_view selectTail);

// A filter column that must not choose the index a chunked read walks: the chunks of a
// phase continue along the primary key, and an index on the filter column would make the
// server sort the whole table again for every chunk. SQLite takes "+column" as the same
// value without its index; other servers plan the walk themselves.
std::string keyWalk(const data::Dialect& dialect, std::string_view column);

// Sets up a connection that writes many rows in one transaction. On SQLite every
// statement inside a transaction keeps a journal of its own; kept in memory instead of a
// temporary file, it costs no file writes; and a larger page cache keeps the transaction's
// pages from being written out and read back.
// The attached document databases get a larger page cache too.
void prepareWriteConnection(data::SqlBackend& backend);

} // namespace qav::calc
