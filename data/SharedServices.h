#pragma once
// Small services that code of every subsystem calls: rounding of commission amounts, the
// name of a manufacturer, replacing texts, one CSV field, deleting and appending to files
// (the program's log writer), the debug trace, the text of an elapsed time, and the sets
// of marked records of the agent form's customer and commission lists.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Value.h"

namespace qav::data {
class DataContext;
class Field;
class KeyRef;
class Record;
class Table;
} // namespace qav::data

namespace qav {

// With flag 1 (the ERP's rounding setting GLO:nRunden) the amount rounded to the nearest
// 0.05, halves away from zero, in decimal (3 × 0.175 = 0.525 gives 0.55); any other flag
// leaves the amount as it is.
double RundeBetrag(int flag, double amount);

// The name of the manufacturer with this key (at most 50 characters), or "kein Hersteller"
// when there is none or its name is blank. Shows nothing when the look-up fails.
std::string HoleHerstellerName(data::DataContext& ctx, int32_t kHersteller);
std::string HoleHerstellerName(int32_t kHersteller); // on the calling thread's context

// Replaces every occurrence of search, left to right; a replacement is never searched
// again. caseSensitive 0 compares upper-cased. The scan ends when only blanks are left
// behind the last occurrence, and those blanks are dropped. An empty search changes nothing.
std::string ErsetzeAlle(std::string_view text, std::string_view search, std::string_view replacement,
                        int32_t caseSensitive);
// Replaces every occurrence of search, compared without regard to case, by the
// replacement without its trailing blanks; the text's trailing blanks are dropped.
std::string ErsetzeText(std::string_view text, std::string_view search, std::string_view replacement);

// One field of a CSV line: "value"; (a quote inside the value doubled), or empty when
// count is less than column.
std::string CsvFeld(std::string_view value, int column, int count);

// Deletes the file (name without trailing blanks): 1 when it was not deleted (also when it
// does not exist), else 0.
uint8_t DeleteDiskFile(std::string_view fileName);

// Appends the text without its trailing blanks as one line (CR LF; a lone form feed goes
// without) to the file, creating it when missing. inProgramFolder places a relative name
// in GLO:ExePath. Result: 0 written, 1 cannot open or create, 2 short write, 3 close failed.
uint8_t AppendToFile(std::string_view text, std::string_view fileName, bool inProgramFolder = false);

// While GLO:DEBUG is on: "[QAVADDON500]- " and the text without trailing blanks to the
// trace output (at most 1023 characters). Otherwise nothing.
void DebugTrace(std::string_view text);
// Kept for callers that trace a record: it writes nothing.
inline void DebugRecord(const data::Record&) {}

// The time from start to end (hundredths of a second since midnight; an end before the
// start means midnight passed). mode 0 "Time Expired HH:MM:SS:CC", 1 "HH:MM:SS:CC",
// 2 "HH:MM:SS", 3 "HH:MM", 4 hours, 5 minutes, 6 seconds, 7 hundredths in all,
// 8 "TimeHH:MM:SS:CC"; any other mode gives an empty text.
std::string ElapsedTimeText(int32_t start, int32_t end, int32_t mode);

// A set of marked records of one table: the IDs (ascending, no duplicates) of the rows a
// list marked for a later action, each with the record as the buffer held it when it was
// marked (the row as the list showed it). Each list window owns its sets, over the record
// buffer of its own data context.
class MarkedRecords {
public:
    MarkedRecords(data::Table& table, data::Field& id, const data::KeyRef& primaryKey);

    // Loads the row with this ID into the record buffer by the primary key; the buffer is
    // left cleared when the row no longer exists.
    void restore(int32_t id);
    int32_t count() const { return int32_t(ids_.size()); }
    // Marks the ID in the record buffer, or unmarks it when it is marked.
    void toggle();
    void freeAll()
    {
        ids_.clear();
        asMarked_.clear();
    }
    // 1 when the ID in the record buffer is marked, else 0.
    uint8_t isTagged() const;
    const std::set<int32_t>& ids() const { return ids_; }
    // The record as it was when the ID was marked; empty when the ID is not marked.
    std::vector<Value> asMarked(int32_t id) const;

private:
    int32_t currentId() const;

    data::Table& table_;
    data::Field& id_;
    const data::KeyRef& primaryKey_;
    std::set<int32_t> ids_;
    std::map<int32_t, std::vector<Value>> asMarked_;
};

// Marked customer assignments (QAVVertreterKunde).
class TagQueueVertreterKunde : public MarkedRecords {
public:
    explicit TagQueueVertreterKunde(data::DataContext& ctx);
};

// Marked agent commission rows (QAVVertreterUmsatz).
class TagQueueVertreterUmsatz : public MarkedRecords {
public:
    explicit TagQueueVertreterUmsatz(data::DataContext& ctx);
};

} // namespace qav
