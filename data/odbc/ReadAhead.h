#pragma once
// Reading ahead. A driver that serves one active statement per connection (FreeTDS: a
// statement whose rows are not all read holds the connection, and every other call on it
// fails with "Invalid cursor state"): before a call goes to the server, every other
// statement of the connection with rows still to come (Connection::freeFor) reads the rest
// of its current row and every row after it into memory, closes its cursor, and serves its
// reader from there as if from the driver (Statement::drain), so that a reader may keep a
// query open while it writes. A failure while reading ahead is reported by the fetch that
// reaches it; a cancel of the work ends the reading ahead as it ends a fetch.
#include <cstddef>
#include <string>
#include <vector>

#include "data/odbc/Error.h"
#include "data/odbc/KeptColumns.h"

namespace qav::odbc {

class ReadAhead {
protected:
    bool drained_ = false;
    std::vector<std::vector<KeptColumns::KeptColumn>> aheadRows_;
    std::vector<std::string> aheadNames_;
    size_t aheadNext_ = 0;
    Error drainError_;                             // reported by the fetch that reaches it
};

} // namespace qav::odbc
