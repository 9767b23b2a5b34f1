#pragma once
// The file drivers behind the direct table operations. Each operation returns the data
// layer's error code (0, 2, 33, 40, 43, 90) and reports details through Table::setError.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Value.h"

namespace qav::data {

class Table;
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
    virtual int setPhysical() = 0;
    virtual int next() = 0;
    virtual int previous() = 0;
    virtual int get(int keyIndex) = 0;
    virtual int add() = 0;
    virtual int put() = 0;
    virtual int erase() = 0;
    virtual int64_t records(int& error) = 0;
    // Sends a statement with its "?" markers bound to params.
    virtual int sendSql(std::string_view sql, const std::vector<Value>& params) = 0;
    virtual int begin() = 0;
    virtual int commit() = 0;
    virtual int rollback() = 0;
    virtual void setQuickScan(bool) {}
    // Restricts the sequential reads that follow to rows matching an SQL condition
    // ("?" markers bound to params); empty sql lifts it.
    virtual int setFilter(const std::string& sql, const std::vector<Value>& params) = 0;
};

// Tables in SQL databases: ODBC tenant tables, SQLite work tables, local keyed files.
std::unique_ptr<TableDriver> makeSqlDriver(Table& table);
// Delimited text (one record a line, fields split at commas with quotes) and plain lines.
std::unique_ptr<TableDriver> makeDelimitedDriver(Table& table);
std::unique_ptr<TableDriver> makeLineDriver(Table& table);

} // namespace qav::data
