/*
 * Puts counted opening, result levels and error reports around a table's driver calls. Row
 * operations start with use(), which refuses a table that is not open and carries out a pending
 * physical open. Pairs such as insert and tryInsert share one implementation whose flag governs
 * the report of a failed driver call; use() and the must-exist rules report in both. An
 * auto-numbered record is added to the table as soon as it is primed, and autoIncDone_ and
 * autoIncValues_ remember that row until insert writes over it or cancelAutoInc erases it.
 * Look-ups work through the record buffer, so methods save it beforehand and put it back.
 */
#include "data/FileManager.h"

#include <algorithm>
#include <climits>
#include <tuple>
#include <utility>

#include "data/DataContext.h"
#include "data/Relations.h"
#include "data/StructureUpdate.h"
#include "data/odbc/Odbc.h"
#include "runtime/ErrorManager.h"
#include "runtime/FixedText.h"

namespace qav::data {

FileManager::FileManager(Table& table) : table_(table) {}

// Only fills in the context of an error; the message itself comes from the throwError that callers
// issue afterwards.
void FileManager::reportDriverError(int err)
{
    AppErrors().setFile(table_.name());
    AppErrors().setDriverError(table_.fileError(), table_.fileErrorCode());
    (void)err;
}

void FileManager::reportOpenFailed()
{
    reportDriverError(table_.errorCode());
    // Work cancelled (its window has gone) reports to no one: the open failed because of it.
    if (!odbc::workCancelled())
        AppErrors().throwError(Err::OpenFailed);
}

// Callers test the result as a truth value, so LevelBenign has to be zero. A pending physical open
// is made here; when it fails the flag stays set, and the next call tries again.
int FileManager::use()
{
    initialised_ = true;
    if (openCount_ == 0) {
        AppErrors().setFile(table_.name());
        AppErrors().throwError(Err::NotOpen);
        return LevelNotReady;
    }
    if (physicalOpenPending_) {
        table_.openDirect();
        if (table_.errorCode()) {
            reportOpenFailed();
            return LevelNotReady;
        }
        physicalOpenPending_ = false;
    }
    return LevelBenign;
}

int FileManager::open()
{
    initialised_ = true;
    if (openCount_++ > 0)
        return LevelBenign;
    // Opened at once rather than deferred: callers test the open's outcome.
    table_.openDirect();
    if (table_.errorCode()) {
        // A failed open takes its count back: it needs no close, and the next open goes to the
        // driver again.
        --openCount_;
        reportOpenFailed();
        return LevelNotReady;
    }
    return LevelBenign;
}

// A close without an open does nothing. The primed row has to be erased before the count drops,
// because cancelAutoInc passes through use(), which refuses at a count of 0. Its result does not
// stop the close.
int FileManager::close()
{
    if (openCount_ == 0)
        return LevelBenign;
    // A record primed but neither inserted nor cancelled goes with the last close.
    if (openCount_ == 1 && autoIncDone_)
        cancelAutoInc();
    if (--openCount_ == 0) {
        table_.closeDirect();
        physicalOpenPending_ = false;
    }
    return LevelBenign;
}

// The key's values are taken from the record buffer. Every error ends in LevelFailed without a
// report, a driver failure as well as a missing row; the caller has to ask the table's error code
// to tell them apart.
int FileManager::fetchImpl(const KeyRef& key, bool clearOnMiss)
{
    if (int rc = use())
        return rc;
    table_.get(key);
    if (table_.errorCode() == NoError)
        return LevelBenign;
    if (clearOnMiss)
        table_.clear();
    return LevelFailed;
}

int FileManager::fetch(const KeyRef& key) { return fetchImpl(key, true); }
int FileManager::tryFetch(const KeyRef& key) { return fetchImpl(key, false); }

// Running off the end (NoRecordErr) is an ordinary LevelFailed and is not reported even by next()
// and previous(), so a loop can simply run until the result is not LevelBenign.
int FileManager::nextImpl(bool forward, bool report)
{
    if (int rc = use())
        return rc;
    if (forward)
        table_.next();
    else
        table_.previous();
    int err = table_.errorCode();
    if (err == NoError)
        return LevelBenign;
    if (err != NoRecordErr && report) {
        reportDriverError(err);
        AppErrors().throwError(Err::NextFailed);
    }
    return LevelFailed;
}

int FileManager::next() { return nextImpl(true, true); }
int FileManager::previous() { return nextImpl(false, true); }
int FileManager::tryNext() { return nextImpl(true, false); }
int FileManager::tryPrevious() { return nextImpl(false, false); }

namespace {
std::string describe(const TableDecl& d, const KeyDecl& k)
{
    // Without a description a key is named by prefix and label: "VER" and "NrKey" give
    // "VER:NrKey".
    return k.description.empty() ? d.prefix + ":" + k.label : k.description;
}

bool containsNoCase(std::string_view text, std::string_view part)
{
    return !part.empty() && findNoCaseAscii(text, part) != std::string_view::npos;
}

// The SQL columns of a key, in order.
std::vector<std::string> keyColumnNames(const TableDecl& d, const KeyDecl& k)
{
    std::vector<std::string> out;
    // One column can hold two fields, a date and its time. A key over both would list the column
    // twice, hence the search in what is already collected.
    for (auto& part : k.parts)
        for (auto& c : d.columns)
            if ((c.field == part.field || c.timeField == part.field)
                && std::find(out.begin(), out.end(), c.name) == out.end())
                out.push_back(c.name);
    return out;
}

// The columns SQLite lists in a unique-constraint failure: "UNIQUE constraint failed:
// t.a, t.b" or the older "columns a, b are not unique".
std::vector<std::string> columnsNamedIn(const std::string& message)
{
    std::string list;
    if (size_t p = message.find("constraint failed:"); p != std::string::npos) {
        // 18 is the length of "constraint failed:"; the blank after it is skipped by the loop
        // below.
        list = message.substr(p + 18);
    } else if (size_t q = message.find(" not unique"); q != std::string::npos) {
        size_t from = message.rfind("column", q);
        if (from == std::string::npos)
            return {};
        list = message.substr(from, q - from);
        // The older form step by step: "columns a, b are" loses its first word, leaving "a, b
        // are", and then the verb, leaving "a, b". For a single column the verb is " is".
        list = list.substr(list.find(' ') == std::string::npos ? list.size() : list.find(' ') + 1);
        if (list.size() > 4 && list.compare(list.size() - 4, 4, " are") == 0)
            list.resize(list.size() - 4);
        else if (list.size() > 3 && list.compare(list.size() - 3, 3, " is") == 0)
            list.resize(list.size() - 3);
    }
    std::vector<std::string> out;
    size_t i = 0;
    // Reads names as long as commas join them and stops at anything else, so trailing text is not
    // taken for a column: "t.a, t.b (19)" yields "a" and "b". The table's name goes with
    // everything up to the last dot.
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ' ' || list[i] == ','))
            ++i;
        size_t j = i;
        while (j < list.size() && list[j] != ',' && list[j] != ' ' && list[j] != '(' && list[j] != '\n')
            ++j;
        if (j == i)
            break;
        std::string name = list.substr(i, j - i);
        if (size_t dot = name.rfind('.'); dot != std::string::npos)
            name = name.substr(dot + 1);
        out.push_back(name);
        i = j;
        if (i < list.size() && list[i] != ',' && list[i] != ' ')
            break;
        while (i < list.size() && list[i] == ' ')
            ++i;
        if (i < list.size() && list[i] != ',')
            break;
    }
    return out;
}
} // namespace

// Finds the unique key a duplicate error is about, from the driver's message alone. Names in
// quotes are tried first, then the listed columns. When neither fits, the answer is a guess: the
// first registered unique key, else the first unique one. Null comes back only for a table without
// a unique key.
const KeyDecl* clashingKey(const TableDecl& d, const std::string& message)
{
    // MS-SQL names the index or constraint in quotes, and so does the data layer's own
    // check; SQLite lists the key's columns.
    for (auto& k : d.keys) {
        if (!k.unique())
            continue;
        // The quotes belong to the search: without them an index "K1" would also be found in a
        // message about 'K10'.
        for (const std::string& name : {k.sqlIndex, k.label, sqliteIndexName(d, k)})
            if (!name.empty() && containsNoCase(message, "'" + name + "'"))
                return &k;
    }
    std::vector<std::string> named = columnsNamedIn(message);
    if (!named.empty()) {
        for (auto& k : d.keys) {
            if (!k.unique())
                continue;
            std::vector<std::string> cols = keyColumnNames(d, k);
            bool same = cols.size() == named.size();
            // Equal counts and every key column among the named ones: the order in which the
            // message lists the columns does not matter.
            for (size_t i = 0; same && i < cols.size(); ++i) {
                bool found = false;
                for (auto& n : named)
                    found = found || equalNoCaseAscii(n, cols[i]);
                same = found;
            }
            if (same)
                return &k;
        }
    }
    for (auto& k : d.keys)
        if (k.unique() && k.registered)
            return &k;
    for (auto& k : d.keys)
        if (k.unique())
            return &k;
    return nullptr;
}

namespace {
std::string duplicateKeyDescription(const Table& table)
{
    const KeyDecl* k = clashingKey(table.decl(), table.fileError());
    return k ? describe(table.decl(), *k) : std::string();
}

// The text that stands in a unique key's field of a row prime auto-number added: a
// control character no one types, and the row's number, so that rows primed by several
// users at once do not clash on that key while their fields are still blank.
std::string placeholderText(int64_t number) { return "\x01" + std::to_string(number); }

// Gives each unique key that does not contain an automatic number one distinguishing value: the
// first text field with room for it, else the first numeric field that can hold the negative
// number. A key with no such field stays as it is. The buffer is changed, so the caller saves it
// before and restores it after the add.
void markPlaceholders(Table& table, int64_t number)
{
    const TableDecl& d = table.decl();
    for (auto& k : d.keys) {
        if (!k.unique() || k.autoNumber)
            continue;
        bool hasNumbered = false;
        // The last part of an auto-number key is the field that counts. A unique key containing
        // that field in any position needs no placeholder.
        for (auto& part : k.parts)
            for (auto& other : d.keys)
                if (other.autoNumber && !other.parts.empty() && other.parts.back().field == part.field)
                    hasNumbered = true;
        if (hasNumbered || k.parts.empty())
            continue; // unique through the new number already
        const std::string text = placeholderText(number);
        Field* chosen = nullptr;
        for (auto& part : k.parts) {
            Field* f = table.fields()[size_t(part.field)];
            auto* t = dynamic_cast<TextField*>(f);
            // A capacity of 0 means unlimited. Number 4711 makes a text of five characters, so a
            // shorter field is passed over rather than storing a cut number that could equal
            // another row's.
            if (t && (t->capacity() == 0 || t->capacity() >= int(text.size()))) {
                *t = text;
                chosen = f;
                break;
            }
        }
        for (auto& part : k.parts) {
            if (chosen)
                break;
            Field* f = table.fields()[size_t(part.field)];
            int64_t lo = 0, hi = 0;
            bool integer = integerRange(f->type(), lo, hi);
            bool real = f->type() == FieldType::Real || f->type() == FieldType::SReal || f->type() == FieldType::Decimal;
            // Negative numbers keep apart from the ones counted upwards from 1. A BYTE, whose
            // lowest value is 0, cannot take -5; a SHORT can, down to -32768.
            if ((integer && lo <= -number) || real) {
                f->set(Value(-number));
                chosen = f;
            }
        }
    }
}
} // namespace

// Makes the primed row the table's current one, for the put or erase that follows, and leaves the
// entered values in the buffer. The numbers come from autoIncValues_, even if the buffer's were
// changed since. The leading parts of the key come from the buffer, so they must still hold what
// they held at priming. The first auto-number key is enough to find the row.
bool FileManager::selectPrimedRow()
{
    const auto& keys = table_.decl().keys;
    for (size_t ki = 0; ki < keys.size(); ++ki) {
        if (!keys[ki].autoNumber)
            continue;
        auto saved = table_.snapshot();
        for (auto& [field, value] : autoIncValues_)
            table_.fields()[size_t(field)]->set(value);
        table_.get(*table_.key(int(ki)));
        bool found = table_.errorCode() == NoError;
        table_.restore(saved);
        return found;
    }
    return false;
}

// A duplicate is reported with the key it clashes on, in the wording for a change or for a new
// record; the argument tells which, and is itself the message for every other error.
void FileManager::reportWriteError(Err otherwise)
{
    reportDriverError(table_.errorCode());
    if (table_.errorCode() == DupKeyErr) {
        AppErrors().setKey(duplicateKeyDescription(table_));
        AppErrors().throwError(otherwise == Err::PutFailed ? Err::DuplicateOnChange : Err::DuplicateKey);
    } else {
        AppErrors().throwError(otherwise);
    }
}

int FileManager::insertImpl(bool report)
{
    if (int rc = use())
        return rc;
    // validateRecord has reported a broken rule itself, so nothing is added here.
    if (validateRecord() != LevelBenign)
        return LevelFailed;
    if (autoIncDone_) {
        // Prime auto-number added the row already: write the completed record over it.
        if (!selectPrimedRow()) {
            if (report) {
                reportDriverError(table_.errorCode());
                AppErrors().throwError(Err::AddFailed);
            }
            return LevelFailed;
        }
        table_.put();
    } else {
        table_.add();
    }
    if (table_.errorCode() == NoError) {
        // Cleared only after success. Left set, the last close would erase the finished record
        // through cancelAutoInc; cleared after a failure, a second attempt would add another row
        // instead of completing the primed one.
        autoIncDone_ = false;
        return LevelBenign;
    }
    if (report)
        reportWriteError(Err::AddFailed);
    return LevelFailed;
}

int FileManager::insert() { return insertImpl(true); }
int FileManager::tryInsert() { return insertImpl(false); }

int FileManager::updateImpl(bool report)
{
    if (int rc = use())
        return rc;
    if (validateRecord() != LevelBenign)
        return LevelFailed;
    table_.put();
    if (table_.errorCode() == NoError)
        return LevelBenign;
    if (report)
        reportWriteError(Err::PutFailed);
    return LevelFailed;
}

int FileManager::update() { return updateImpl(true); }

namespace {
bool sameValues(const std::vector<Value>& a, const std::vector<Value>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Two texts that differ only in trailing blanks count as equal, so "abc" read back padded
        // to its column's width is no change. All other pairs go by Value's own comparison.
        if (a[i].isText() && b[i].isText() ? !equalIgnoringTrailingBlanks(a[i].textRef(), b[i].textRef())
                                           : !(a[i] == b[i]))
            return false;
    }
    return true;
}
} // namespace

// Reads the row again before a write and compares it with asRead, the snapshot from when the user
// began. Unchanged: the entered values are back in the buffer. Changed: LevelChangedElsewhere, and
// the buffer holds the row as it now stands, not the entered values. Deleted or unreadable:
// LevelFailed, with the entered values back.
int FileManager::checkUnchanged(const std::vector<Value>& asRead, bool report)
{
    if (int rc = use())
        return rc;
    // The record is found by its primary key, else by a unique key, as lists find it.
    const auto& keys = table_.decl().keys;
    int unique = table_.decl().primaryKey();
    for (size_t i = 0; unique < 0 && i < keys.size(); ++i)
        if (keys[i].unique() && !keys[i].optional())
            unique = int(i);
    // With no key to find the row by, or a snapshot of another field count, there is nothing to
    // compare: the result is LevelBenign and the caller goes on unchecked.
    if (unique < 0 || asRead.size() != table_.fields().size())
        return LevelBenign;
    const KeyRef& key = *table_.key(unique);
    const std::vector<Value> entered = table_.snapshot();
    // The row is looked up by its key as read, because the user may have changed the key's fields
    // since.
    table_.restore(asRead);
    table_.get(key);
    // The second get follows the hold on purpose: a change made between the first read and the
    // hold would otherwise go unnoticed.
    if (table_.errorCode() == NoError) {
        table_.hold();
        if (table_.errorCode() == NoError)
            table_.get(key);
    }
    const int err = table_.errorCode();
    if (err == NoError && sameValues(table_.snapshot(), asRead)) {
        table_.restore(entered);
        return LevelBenign;
    }
    if (err == NoError) {
        if (report) {
            AppErrors().setFile(table_.name());
            AppErrors().throwError(Err::ChangedElsewhere);
        }
        return LevelChangedElsewhere;
    }
    table_.restore(entered);
    if (!report)
        return LevelFailed;
    AppErrors().setFile(table_.name());
    if (err == NoRecordErr) {
        AppErrors().throwError(Err::DeletedElsewhere);
    } else {
        reportWriteError(Err::PutFailed);
    }
    return LevelFailed;
}
int FileManager::tryUpdate() { return updateImpl(false); }

int FileManager::deleteRecord(bool ask)
{
    if (int rc = use())
        return rc;
    // Any answer but yes leaves the row alone and has a level of its own, so that a caller can
    // tell a refusal from a failure.
    if (ask && AppErrors().throwError(Err::ConfirmDelete) != BtnYes)
        return LevelUserDeclined;
    table_.erase();
    int err = table_.errorCode();
    if (err == NoError)
        return LevelBenign;
    reportDriverError(err);
    AppErrors().throwError(Err::DeleteFailed);
    return LevelFailed;
}

// The order matters: clear, then the defaults, then the number. The number is counted within the
// key's leading fields, which the defaults may fill. With keep the buffer is not cleared, but the
// defaults are still applied over it.
int FileManager::primeRecord(bool keep)
{
    if (int rc = use())
        return rc;
    if (!keep)
        table_.clear();
    if (table_.decl().primeDefaults)
        table_.decl().primeDefaults(table_);
    if (autoIncDone_) {
        // The record being entered has its number already: priming again keeps it
        // rather than leaving the row added for it behind.
        for (auto& [field, value] : autoIncValues_)
            table_.fields()[size_t(field)]->set(value);
        return LevelBenign;
    }
    // One call numbers all auto-number keys of the table, so the first one found decides.
    for (auto& k : table_.decl().keys)
        if (k.autoNumber)
            return primeAutoInc();
    return LevelBenign;
}

// Finds the next number for each auto-number key and adds a row with it at once, which reserves
// the number against other users. When the row clashes with one added meanwhile, the numbers are
// worked out afresh, up to three attempts; any other error ends the loop. A second call while a
// row is primed changes nothing.
int FileManager::primeAutoIncImpl(bool report)
{
    if (int rc = use())
        return rc;
    if (autoIncDone_)
        return LevelBenign;
    const TableDecl& d = table_.decl();
    const auto& keys = d.keys;
    // An empty message stands for the driver's own text and code; a message of this method goes
    // out without a code.
    auto fail = [&](const KeyDecl* key, std::string message) {
        if (report) {
            AppErrors().setFile(table_.name());
            AppErrors().setDriverError(message.empty() ? table_.fileError() : message,
                                       message.empty() ? table_.fileErrorCode() : std::string());
            AppErrors().setKey(key ? describe(d, *key) : std::string());
            AppErrors().throwError(Err::AutoNumberFailed);
        }
        return LevelFailed;
    };
    const KeyDecl* failedKey = nullptr;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::vector<std::pair<int, Value>> numbers;
        for (size_t ki = 0; ki < keys.size(); ++ki) {
            const KeyDecl& k = keys[ki];
            if (!k.autoNumber || k.parts.empty())
                continue;
            Field& numbered = *table_.fields()[size_t(k.parts.back().field)];
            // The field's type sets the limit: 255 for a BYTE, 32767 for a SHORT. A type without
            // an integer range, such as DECIMAL, is held to INT32_MAX.
            int64_t lowest = 0, highest = INT32_MAX;
            if (!integerRange(numbered.type(), lowest, highest))
                highest = INT32_MAX;
            auto saved = table_.snapshot();
            // Behind the last entry with the same leading values: the number field at its maximum.
            numbered.set(Value(highest));
            // With entries (5,9), (7,1) and (7,2), a record led by 7 starts from (7,highest),
            // steps back to (7,2) and gets 3. One led by 6 steps back to (5,9), whose leading
            // value differs, and gets 1.
            table_.set(*table_.key(int(ki)));
            table_.previous();
            int64_t number = 1;
            if (table_.errorCode() == NoError) {
                bool sameLead = true;
                // Compares all parts but the last. A key of one part has no leading values, so its
                // last entry counts as it is.
                for (size_t p = 0; p + 1 < k.parts.size(); ++p) {
                    size_t f = size_t(k.parts[p].field);
                    sameLead = sameLead && table_.fields()[f]->get() == saved[f];
                }
                if (sameLead)
                    number = numbered.get().toInt() + 1;
            } else if (table_.errorCode() != NoRecordErr) {
                table_.restore(saved);
                return fail(&k, {});
            }
            // The step back has filled the buffer with the neighbouring row; the record being
            // entered must return before its number is set.
            table_.restore(saved);
            // In a BYTE field a last entry of 255 gives 256, which the assignment would turn into
            // 0.
            if (number > highest) {
                // The field cannot hold another number: refused rather than wrapped.
                return fail(&k, "Die höchste Nummer " + std::to_string(highest) + " ist bereits vergeben.");
            }
            numbered.set(Value(number));
            // Made in place: no Value is moved (a move that GCC takes for a string's).
            numbers.emplace_back(std::piecewise_construct, std::forward_as_tuple(numbered.index()),
                                 std::forward_as_tuple(number));
        }
        // Taken with the numbers in place but before the placeholders, so that these reach the
        // added row and never the record the user goes on to fill in.
        auto complete = table_.snapshot();
        markPlaceholders(table_, numbers.empty() ? 0 : numbers.front().second.toInt());
        table_.add();
        table_.restore(complete);
        if (table_.errorCode() == NoError) {
            autoIncDone_ = true;
            autoIncValues_ = std::move(numbers);
            return LevelBenign;
        }
        if (table_.errorCode() != DupKeyErr)
            break;
        // Remembered for the report, in case the last attempt clashes too.
        failedKey = clashingKey(d, table_.fileError());
    }
    return fail(failedKey, {});
}

int FileManager::primeAutoInc() { return primeAutoIncImpl(true); }
int FileManager::tryPrimeAutoInc() { return primeAutoIncImpl(false); }

// Erases the row that priming added and leaves the buffer's values in place. The flag falls before
// the look-up, so a failed cancel is not tried again by the last close. Failures after use() are
// returned, not reported.
int FileManager::cancelAutoInc()
{
    if (int rc = use())
        return rc;
    if (!autoIncDone_)
        return LevelBenign;
    autoIncDone_ = false;
    if (!selectPrimedRow())
        return LevelFailed;
    table_.erase();
    return table_.errorCode() == NoError ? LevelBenign : LevelFailed;
}

// Checks one field against every must-exist rule declared for it and reports the first that fails.
// A rule whose other table or key is unknown is passed over. The comparison of table labels
// ignores case.
int FileManager::validateField(int fieldIndex)
{
    const std::string& label = table_.decl().label;
    const Field& field = *table_.fields()[size_t(fieldIndex)];
    for (auto& rule : mustExistRules()) {
        if (!equalNoCaseAscii(rule.table, label) || table_.decl().fieldIndex(rule.field) != fieldIndex)
            continue;
        Table* other = table_.context().table(rule.otherTable);
        if (!other)
            continue;
        const KeyRef* key = other->key(rule.otherKey);
        if (!key)
            continue;
        // The look-up keeps the other table's buffer as it was.
        auto saved = other->snapshot();
        // Paired with the close below: the count leaves the other table open if someone else has
        // it open.
        int opened = other->access().open();
        bool found = false;
        if (opened == LevelBenign) {
            // Fills only the key's first part; further parts would keep what the other table's
            // buffer happens to hold, so a rule should name a key that one field decides.
            other->fields()[size_t(key->decl().parts.front().field)]->set(field.get());
            found = other->access().tryFetch(*key) == LevelBenign;
            other->access().close();
        }
        other->restore(saved);
        if (!found) {
            AppErrors().setFile(table_.name());
            AppErrors().setField(rule.messageField, rule.messageTable);
            AppErrors().throwError(Err::FieldNotInFile);
            return LevelFailed;
        }
    }
    return LevelBenign;
}

// Runs before insert and update write, and stops at the first field that fails. A field with
// several rules is checked in full for each of them, since validateField goes through all rules of
// its field.
int FileManager::validateRecord()
{
    const std::string& label = table_.decl().label;
    for (auto& rule : mustExistRules()) {
        if (!equalNoCaseAscii(rule.table, label))
            continue;
        int index = table_.decl().fieldIndex(rule.field);
        if (index >= 0 && validateField(index) != LevelBenign)
            return LevelFailed;
    }
    return LevelBenign;
}

} // namespace qav::data
