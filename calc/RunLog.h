#pragma once
// The run log (QAVLogBerechnung): one row per run that keeps a log, written when the run
// starts and completed when it ends. Each call works on a data context and connection of
// its own, outside the run's transaction, so the row records the attempt even when the
// run's work is rolled back.
#include <cstdint>
#include <string>
#include <string_view>

#include "calc/CalcSettings.h"

namespace qav::data {
class SqlBackend;
}

namespace qav::calc {

// Writes a start row; returns its ID (0 when it could not be written).
int64_t logRunStart(std::string_view procedure, const Period& period);
// Completes the row with this ID with today's date and the clock; false when the row is
// not there.
bool logRunEnd(int64_t id);

// Completes the row with this ID inside the transaction of the run's own connection, so
// that its end is committed with the run's results: no other run that starts right after
// the commit can keep it from being written. Gives the transaction what tells whether the
// run is stored: that row completed (the backend's proveCommitBy).
void logRunEndWithin(data::SqlBackend& backend, int64_t id);

// The classic entry: a text other than "Stop" (trailing blanks ignored) starts a row for
// the process-wide period; "Stop" completes the row of the last start in this process.
void LogBerechnung(std::string_view text);

// The protocol file of the working folder. Every run (the bonus runs too) names there each
// document it leaves out because a date of it could not be read.
inline constexpr const char* ProtocolFile = "Protokoll.txt";
// Appends "dd.mm.yyyy hh:mm:ss <procedure>: <text>" to the protocol file; returns the line.
std::string protocolLine(std::string_view procedure, std::string_view text);
// What a run that left documents out says at its end: how many, and where they are named.
std::string leftOutText(size_t documents);

// "ab: 01.01.2026 bis 31.12.2026"
std::string periodText(const Period& period);
// The computer's name, at most 32 characters.
std::string computerName();

} // namespace qav::calc
