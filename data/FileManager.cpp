#include "data/FileManager.h"

#include <climits>

#include "data/DataContext.h"
#include "data/Relations.h"
#include "runtime/ErrorManager.h"

namespace qav::data {

FileManager::FileManager(Table& table) : table_(table) {}

void FileManager::reportDriverError(int err)
{
    AppErrors().setFile(table_.name());
    AppErrors().setDriverError(table_.fileError(), table_.fileErrorCode());
    (void)err;
}

int FileManager::use()
{
    initialised_ = true;
    if (openCount_ == 0)
        return LevelNotReady;
    if (physicalOpenPending_) {
        table_.openDirect();
        if (table_.errorCode()) {
            reportDriverError(table_.errorCode());
            AppErrors().throwError(Err::OpenFailed);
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
        --openCount_;
        reportDriverError(table_.errorCode());
        AppErrors().throwError(Err::OpenFailed);
        return LevelNotReady;
    }
    return LevelBenign;
}

int FileManager::close()
{
    if (openCount_ == 0)
        return LevelBenign;
    if (--openCount_ == 0) {
        table_.closeDirect();
        physicalOpenPending_ = false;
    }
    return LevelBenign;
}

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
// The description of the unique key a duplicate most likely hit: the one whose index
// the driver names, else the first registered unique key.
std::string duplicateKeyDescription(const Table& table)
{
    const auto& keys = table.decl().keys;
    for (auto& k : keys)
        if (k.unique() && !k.sqlIndex.empty() && table.fileError().find(k.sqlIndex) != std::string::npos)
            return k.description.empty() ? k.label : k.description;
    for (auto& k : keys)
        if (k.unique() && k.registered)
            return k.description.empty() ? k.label : k.description;
    return keys.empty() ? std::string() : keys.front().description;
}

// Positions the driver on the row whose auto-numbered key values are in the buffer,
// keeping the buffer as it is.
bool selectAutoNumberedRow(Table& table)
{
    for (auto& k : table.decl().keys) {
        if (!k.autoNumber)
            continue;
        auto saved = table.snapshot();
        table.get(*table.key(int(&k - table.decl().keys.data())));
        bool found = table.errorCode() == NoError;
        table.restore(saved);
        return found;
    }
    return false;
}
} // namespace

void FileManager::reportWriteError(Err otherwise)
{
    reportDriverError(table_.errorCode());
    if (table_.errorCode() == DupKeyErr) {
        AppErrors().setKey(duplicateKeyDescription(table_));
        AppErrors().throwError(Err::DuplicateKey);
    } else {
        AppErrors().throwError(otherwise);
    }
}

int FileManager::insertImpl(bool report)
{
    if (int rc = use())
        return rc;
    if (validateRecord() != LevelBenign)
        return LevelFailed;
    if (autoIncDone_) {
        // Prime auto-number added the row already: write the completed record over it.
        if (!selectAutoNumberedRow(table_)) {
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
int FileManager::tryUpdate() { return updateImpl(false); }

int FileManager::deleteRecord(bool ask)
{
    if (int rc = use())
        return rc;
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

int FileManager::primeRecord(bool keep)
{
    if (int rc = use())
        return rc;
    if (!keep)
        table_.clear();
    if (table_.decl().primeDefaults)
        table_.decl().primeDefaults(table_);
    autoIncDone_ = false;
    for (auto& k : table_.decl().keys)
        if (k.autoNumber)
            return primeAutoInc();
    return LevelBenign;
}

int FileManager::primeAutoIncImpl(bool report)
{
    if (int rc = use())
        return rc;
    if (autoIncDone_)
        return LevelBenign;
    const auto& keys = table_.decl().keys;
    const KeyDecl* failedKey = nullptr;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        for (size_t ki = 0; ki < keys.size(); ++ki) {
            const KeyDecl& k = keys[ki];
            if (!k.autoNumber || k.parts.empty())
                continue;
            Field& numbered = *table_.fields()[size_t(k.parts.back().field)];
            auto saved = table_.snapshot();
            // Behind the last entry with the same leading values: the number field at its maximum.
            numbered.set(Value(int64_t(INT32_MAX)));
            table_.set(*table_.key(int(ki)));
            table_.previous();
            int64_t number = 1;
            if (table_.errorCode() == NoError) {
                bool sameLead = true;
                for (size_t p = 0; p + 1 < k.parts.size(); ++p) {
                    size_t f = size_t(k.parts[p].field);
                    sameLead = sameLead && table_.fields()[f]->get() == saved[f];
                }
                if (sameLead)
                    number = numbered.get().toInt() + 1;
            } else if (table_.errorCode() != NoRecordErr) {
                table_.restore(saved);
                if (report) {
                    reportDriverError(table_.errorCode());
                    AppErrors().setKey(k.description);
                    AppErrors().throwError(Err::AutoNumberFailed);
                }
                return LevelFailed;
            }
            table_.restore(saved);
            numbered.set(Value(number));
        }
        table_.add();
        if (table_.errorCode() == NoError) {
            autoIncDone_ = true;
            return LevelBenign;
        }
        if (table_.errorCode() != DupKeyErr)
            break;
        for (auto& k : keys)
            if (k.autoNumber)
                failedKey = &k;
    }
    if (report) {
        reportDriverError(table_.errorCode());
        AppErrors().setKey(failedKey ? failedKey->description : std::string());
        AppErrors().throwError(Err::AutoNumberFailed);
    }
    return LevelFailed;
}

int FileManager::primeAutoInc() { return primeAutoIncImpl(true); }
int FileManager::tryPrimeAutoInc() { return primeAutoIncImpl(false); }

int FileManager::cancelAutoInc()
{
    if (int rc = use())
        return rc;
    if (!autoIncDone_)
        return LevelBenign;
    autoIncDone_ = false;
    if (!selectAutoNumberedRow(table_))
        return LevelFailed;
    table_.erase();
    return table_.errorCode() == NoError ? LevelBenign : LevelFailed;
}

int FileManager::validateField(int fieldIndex)
{
    const std::string& label = table_.decl().label;
    const Field& field = *table_.fields()[size_t(fieldIndex)];
    for (auto& rule : mustExistRules()) {
        if (!equalsNoCase(rule.table, label) || table_.decl().fieldIndex(rule.field) != fieldIndex)
            continue;
        Table* other = table_.context().table(rule.otherTable);
        if (!other)
            continue;
        const KeyRef* key = other->key(rule.otherKey);
        if (!key)
            continue;
        // The look-up keeps the other table's buffer as it was.
        auto saved = other->snapshot();
        int opened = other->access().open();
        bool found = false;
        if (opened == LevelBenign) {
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

int FileManager::validateRecord()
{
    const std::string& label = table_.decl().label;
    for (auto& rule : mustExistRules()) {
        if (!equalsNoCase(rule.table, label))
            continue;
        int index = table_.decl().fieldIndex(rule.field);
        if (index >= 0 && validateField(index) != LevelBenign)
            return LevelFailed;
    }
    return LevelBenign;
}

} // namespace qav::data
