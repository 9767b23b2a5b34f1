#pragma once
// The change log of agent records (ActLog, the table QAVActLog): every completed save
// of an agent through its form leaves one row per field that was given a value (insert),
// one row per field whose value differs from the record as the form opened it (change),
// or one row for the deletion. The rows are written inside the transaction that writes
// the agent record, so a record and its log rows are stored together or not at all.
//
// Each field is logged with its value text: whole numbers "@n-14" (bKundendaten "@n2",
// the switches "@n3"), rates and amounts with a decimal comma and at least two decimals
// (more when the value has more: nothing is rounded away), texts in full, the creation
// stamp as stored and its date and time parts in the short date and time forms. A value
// longer than the log's value column is kept whole in the memo side file ActLogM under
// the row's memo pointer. Comparisons ignore trailing blanks but not letter case.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace qav::masterdata {

class TenantWork;

// The agent's fields in the order the log names them (58 entries; the creation stamp
// "dErstellt" stands before its parts "dErstellt_DATE" and "dErstellt_TIME").
const std::vector<std::string>& loggedAgentFields();

// The value text of a logged field of an agent record (a QAVVertreter snapshot).
std::string logValueText(const std::vector<Value>& agent, const std::string& loggedField);

// The reverse: puts the value a log text denotes into the agent record's field named by
// the log entry (compared without regard to case), read back under the form the entry
// is logged with; texts are cut to the field's capacity. False when the name is no
// entry of the log (the record is left as it was).
bool restoreLoggedValue(std::vector<Value>& agent, const std::string& loggedField, const std::string& text);

struct LogRow {
    std::string fieldName; // upper case; empty for a deletion
    std::string oldValue;
    std::string newValue;
};

// The rows an insert, a change and a deletion write (without the common fields).
std::vector<LogRow> insertRows(const std::vector<Value>& agent);
std::vector<LogRow> changeRows(const std::vector<Value>& before, const std::vector<Value>& after);

struct SaveStamp {
    int32_t date = 0; // day number
    int32_t time = 0; // hundredths after midnight plus one
    static SaveStamp now();
};

// Write the rows through the context's ActLog buffer inside the work's transaction;
// a failure throws data::DatabaseError. Values too long for the row are collected for
// writeLongValues().
struct LongValue {
    int32_t memoPointer = 0;
    std::string oldValue, newValue;
};
class ActLogWriter {
public:
    explicit ActLogWriter(TenantWork& work) : work_(work) {}
    void ActLogInsert(const std::vector<Value>& agent, SaveStamp stamp);
    void ActLogChange(const std::vector<Value>& before, const std::vector<Value>& after, SaveStamp stamp);
    void ActLogDelete(const std::vector<Value>& agent, SaveStamp stamp);
    // After the commit: the values that did not fit, into ActLogM. False when that failed
    // (shown already); the log rows themselves stay.
    bool writeLongValues();

private:
    enum class Kind { Insert, Change, Delete };
    void ActLogWriteRow(Kind kind, const LogRow& row, const std::vector<Value>& agent, SaveStamp stamp);

    TenantWork& work_;
    std::vector<LongValue> longValues_;
};

} // namespace qav::masterdata
