#pragma once
// What an import run did with its records, for the one message it ends with: how many
// it took (added or updated), how many it skipped and in which logs they are named, and,
// for a run that took none, the cause (no record at all, an encoding not understood, or
// every record skipped).
#include <cstdint>
#include <string>
#include <vector>

namespace qav::import {

struct RunTally {
    int64_t taken = 0;
    int64_t skipped = 0;
    int64_t nulSkipped = 0;         // of the skipped: for NUL bytes
    std::vector<std::string> logs;  // the logs that name skipped records, in order

    void take() { ++taken; }
    // A record skipped and named in `log`; nul when its fault was a NUL byte.
    void skip(const std::string& log, bool nul = false);

    // "Import beendet: 4 Datensätze übernommen, 1 übersprungen (siehe KundeBerater.LOG)."
    // `log` is named when no record was skipped.
    std::string endText(const std::string& log) const;
    // For a run that took no record: the rows are as before, and why. `noRecord` is the
    // cause when the run met no record at all.
    std::string nothingTakenText(const std::string& table, const std::string& noRecord, const std::string& log) const;
    // For a run cancelled after it took some records (or none): how many stay in the table,
    // and, after "Ja", that its former rows are gone.
    std::string cancelText(const std::string& table, bool emptied, const std::string& log) const;
    // The cause alone, for the log.
    std::string cause(const std::string& noRecord, const std::string& log) const;
};

// "1 Datensatz", "2 Datensätze".
std::string recordCount(int64_t n);

} // namespace qav::import
