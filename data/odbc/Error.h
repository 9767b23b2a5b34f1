#pragma once
// What a failed call tells: every diagnostic record the driver gave, and what the failure
// says of the server itself.
#include <cstdint>
#include <string>
#include <vector>

namespace qav::odbc {

// What a failure says of the server itself, beyond the statement: it did not answer within
// the statement's time-out, or the connection to it is gone.
enum class ServerFault : uint8_t { None, NoAnswer, ConnectionLost };

struct DiagRecord {
    std::string state;   // SQLSTATE
    int32_t native = 0;  // the driver's own code (SQLite: 19 constraint, 1 error, 5 busy)
    std::string message;
    ServerFault fault = ServerFault::None;
    // A commit the server never confirmed (no answer, or the connection lost under it): the
    // work may or may not be stored.
    bool outcomeUnknown = false;
};

struct Error {
    std::vector<DiagRecord> records;
    bool empty() const { return records.empty(); }
    std::string state() const { return records.empty() ? std::string() : records.front().state; }
    int32_t native() const { return records.empty() ? 0 : records.front().native; }
    std::string message() const; // all records' messages, joined
    // The server's own fault, when the failure is one (then its one record says so in German).
    ServerFault fault() const { return records.empty() ? ServerFault::None : records.front().fault; }
    bool outcomeUnknown() const { return !records.empty() && records.front().outcomeUnknown; }
    void clear() { records.clear(); }
};

} // namespace qav::odbc
