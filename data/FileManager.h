#pragma once
// The file manager of one table instance: open counting with a deferred physical open,
// fetch, next/previous, insert with validation, update, delete with confirmation,
// priming and auto-numbering, with failures reported through AppErrors.
// Results: LevelBenign (0) success, LevelNotReady (3), LevelUserDeclined (4), LevelFailed (5).
#include <string>
#include <utility>
#include <vector>

#include "data/Table.h"
#include "runtime/ErrorManager.h"

namespace qav::data {

// The unique key a duplicate-key failure names: by the index or constraint in the
// driver's message (MS-SQL, the data layer's own checks) or by the columns it lists
// (SQLite); else the first registered unique key.
const KeyDecl* clashingKey(const TableDecl& table, const std::string& driverMessage);

class FileManager {
public:
    explicit FileManager(Table& table);

    Table& table() const { return table_; }

    int use();
    int open();
    int close();
    int openCount() const { return openCount_; }

    int fetch(const KeyRef& key);       // clears the buffer when nothing is found
    int tryFetch(const KeyRef& key);    // keeps the buffer when nothing is found
    int next();                         // LevelFailed at the end, without a message
    int previous();
    int tryNext();
    int tryPrevious();
    int insert();
    int tryInsert();
    int update();
    int tryUpdate();
    int deleteRecord(bool ask);
    int primeRecord(bool keep = false);
    int primeAutoInc();
    int tryPrimeAutoInc();
    int cancelAutoInc();
    bool autoIncDone() const { return autoIncDone_; }
    // The transaction around an insert was rolled back after the insert: a row primed for
    // the record is still there as primed, to be completed or cancelled.
    void insertRolledBack(bool wasPrimed) { autoIncDone_ = wasPrimed; }
    int validateField(int fieldIndex);
    int validateRecord();
    // Inside a transaction, before an update: whether the stored record still holds the
    // values asRead (the record as it was read before it was edited). The record is
    // locked first, so that no other user changes it before the update. When another
    // user changed it, the buffer takes the stored values, the error manager says so and
    // LevelChangedElsewhere is returned; when he deleted it, the buffer keeps the values
    // entered and LevelFailed is returned. A table without unique key is not checked.
    // report false: nothing is shown (the caller words it; a deleted record leaves
    // errorCode() at NoRecordErr).
    int checkUnchanged(const std::vector<Value>& asRead, bool report = true);

private:
    int insertImpl(bool report);
    int updateImpl(bool report);
    int primeAutoIncImpl(bool report);
    int nextImpl(bool forward, bool report);
    int fetchImpl(const KeyRef& key, bool clearOnMiss);
    void reportDriverError(int err);
    // The failed open told through the error manager (not for cancelled work).
    void reportOpenFailed();
    // A failed add or put: a duplicate names the key, anything else is `otherwise`.
    void reportWriteError(Err otherwise);

    Table& table_;
    bool initialised_ = false;
    bool physicalOpenPending_ = false;
    bool autoIncDone_ = false;
    int openCount_ = 0;
    // Finds the row prime auto-number added (by the numbers it took), keeping the buffer.
    bool selectPrimedRow();
    // The numbers prime auto-number took for the record being entered, by field index.
    std::vector<std::pair<int, Value>> autoIncValues_;
};

} // namespace qav::data
