#pragma once
// Rolling an agent record back from its change log (QAVActLog): either the change set of
// one log row (every row of the same save: record, file, date and time), or every logged
// change of the agent from today back to a date, newest first, so that the oldest change
// on or after that date decides each field. The logged old values are read back under
// the form each field is logged with (values longer than the log's column are taken
// whole from the memo file ActLogM). Insert rows ("INSERT") and rows of other users than
// the chosen one are passed over; rows that name no field (deletions) change nothing.
//
// The agent record is locked for update (six attempts) and written with all restored
// fields in one transaction; a rollback writes no log rows of its own.
#include <cstdint>
#include <string>
#include <vector>

namespace qav::data {
class DataContext;
}

namespace qav::masterdata {

inline constexpr const char* AllUsers = "ALL USERS";

// The log row a rollback starts from (the browser's highlighted row).
struct LogRowKey {
    std::string recordId; // ACTL:RecordID (the agent's ID as text)
    std::string fileName; // ACTL:FileName
    int32_t date = 0, time = 0;
};

// The answer of the scope window: "0" (cancelled), or the scope number (1: the change
// set, a day number: back to that date), the character with code 4 and the user ID.
std::string rollBackAnswer(int64_t number, const std::string& user);
struct RollBackChoice {
    int64_t number = 0;
    std::string user;
};
RollBackChoice parseRollBackAnswer(const std::string& answer);

// The users the scope window offers: "ALL USERS" and the user IDs the log rows name,
// in ascending text order.
std::vector<std::string> rollBackUsers(data::DataContext& ctx);

enum class RollBackResult {
    Restored,      // the record was written with the restored fields
    NothingFound,  // back to a date: no row applied (the record was written unchanged)
    RecordMissing, // "Rollback Record Not Found"
    Locked,        // six attempts to lock the record failed
    Failed,        // a database failure (shown)
};

// Both show their messages themselves.
RollBackResult RollBackChangeSet(data::DataContext& ctx, const LogRowKey& row);
RollBackResult RollBackToDate(data::DataContext& ctx, const LogRowKey& row, int32_t targetDate, const std::string& user);

// Attempts to lock the record before giving up.
inline constexpr int kLockAttempts = 6;

} // namespace qav::masterdata
