#pragma once
// The file drivers behind the direct table operations. Each operation returns the data
// layer's error code (0, 2, 33, 40, 43, 90) and reports details through Table::setError.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/Value.h"

namespace qav::data {

class Table;
class Record;
class SqlBackend;

class TableDriver {
public:
    virtual ~TableDriver() = default;
    virtual int open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Key order from the buffer's key values (or from the start / the end of the key).
    enum class From { Buffer, Start, End };
    virtual int setKey(int keyIndex, From from) = 0;
    // Key order restricted to the records whose key values lie between those of two
    // buffers of the table's layout, both ends included.
    virtual int setRange(int keyIndex, const Record& from, const Record& to);
    virtual int setPhysical() = 0;
    virtual int next() = 0;
    virtual int previous() = 0;
    virtual int get(int keyIndex) = 0;
    virtual int add() = 0;
    virtual int put() = 0;
    virtual int erase() = 0;
    // Takes the write lock of the record last read for the rest of the transaction (a
    // no-op write), so that no other user changes it before this one writes it.
    virtual int hold() { return 0; }
    // Takes the record in the buffer, read by key through another connection of the same
    // database, as the record last read (for put, erase and hold), as get would have.
    virtual int takeAsRead() { return 90; }
    virtual int64_t records(int& error) = 0;
    // Sends a statement with its "?" markers bound to params.
    virtual int sendSql(std::string_view sql, const std::vector<Value>& params) = 0;
    virtual int begin() = 0;
    virtual int commit() = 0;
    virtual int rollback() = 0;
    // After a failed commit() the server never confirmed: what it would have stored, as the
    // next start names it ("die Änderung in der Tabelle …"); empty after any other commit.
    virtual std::string unconfirmedCommit() const { return {}; }
    virtual void setQuickScan(bool) {}
    // A driver option ("COMMA=59", "ENDOFRECORD= 2,13,10", "QUICKSCAN=ON" ...): name in
    // upper case without its slash, value as written. Options a driver has no use for are
    // accepted; a value it cannot read gives 90.
    virtual int option(const std::string& name, const std::string& value);
    // Text files: where the record last read begins (byte offset from 0), its length in
    // bytes with its end-of-record characters, and reading on from a byte offset.
    virtual int64_t recordPosition() const { return -1; }
    virtual int64_t recordLength() const { return 0; }
    virtual int setPosition(int64_t) { return 90; }
    // Restricts the sequential reads that follow to rows matching an SQL condition
    // ("?" markers bound to params); empty sql lifts it.
    virtual int setFilter(const std::string& sql, const std::vector<Value>& params) = 0;
};

// The options of a declaration's option string ("/FIELDDELIMITER=1,59 /QUOTE=34" or
// "/TURBOSQL=True /LOGONSCREEN=FALSE,/IGNORETRUNCATION = TRUE") or of one option sent at
// run time ("COMMA=59"), as (upper-case name, trimmed value) pairs.
std::vector<std::pair<std::string, std::string>> parseDriverOptions(std::string_view text);
// Characters given by codes: "1,59" (a count, then the codes) for FIELDDELIMITER and
// ENDOFRECORD, or a single code "59" for COMMA; false when the text is not such a list.
bool optionCharacters(const std::string& value, bool counted, std::string& out);
bool optionSwitch(const std::string& value); // ON, TRUE, YES, 1

// Tables in SQL databases: ODBC tenant tables, SQLite work tables, local keyed files.
std::unique_ptr<TableDriver> makeSqlDriver(Table& table);
// Delimited text (one record a line, fields split at commas with quotes) and plain lines.
std::unique_ptr<TableDriver> makeDelimitedDriver(Table& table);
std::unique_ptr<TableDriver> makeLineDriver(Table& table);

} // namespace qav::data
