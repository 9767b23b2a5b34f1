/*
 * Carries opening, closing, updating and deleting from one table to the tables related to it by
 * the declared relations. The relation lists are built at the first request and then kept. A write
 * runs as one transaction: beginWrite, the children as their relation mode demands, the record
 * itself, then commitWrite; a failing step rolls everything back. Children are searched and
 * written through the child table's own record buffer, so each use saves that buffer first and
 * restores it afterwards.
 */
#include "data/RelationManager.h"

#include <set>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/TableDriver.h"
#include "data/UnconfirmedCommits.h"
#include "runtime/ErrorManager.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::data {

RelationManager::RelationManager(Table& table) : table_(table) {}

Table* RelationManager::tableByLabel(const std::string& label) const { return table_.context().table(label); }

// children_ takes only the relations in which this table is the parent, related_ takes the parents
// as well, so an open spreads in both directions. A table linked by two relations appears twice in
// related_; the visited set of openChain absorbs that.
void RelationManager::buildRelations()
{
    if (built_)
        return;
    built_ = true;
    const std::string& label = table_.decl().label;
    for (auto& r : relationDecls()) {
        if (equalNoCaseAscii(r.parent, label)) {
            // The address is kept, so the declarations must stay in place as long as this manager
            // is used.
            children_.push_back(&r);
            related_.push_back(r.child);
        }
    }
    for (auto& p : parentDecls())
        if (equalNoCaseAscii(p.child, label))
            for (auto& parent : p.parents)
                related_.push_back(parent);
}

const std::vector<const RelationDecl*>& RelationManager::childRelations()
{
    buildRelations();
    return children_;
}

const std::vector<std::string>& RelationManager::relatedTables()
{
    buildRelations();
    return related_;
}

namespace {
// Opens (or closes) a table and, once each, every table related to it; the tables
// touched are listed in `done` in the order they were opened.
int openChain(Table& table, std::set<const Table*>& visited, bool open, std::vector<Table*>& done)
{
    // Parent and child list each other, so the walk would never end without this mark. A second
    // visit reports success and neither opens nor closes again.
    if (!visited.insert(&table).second)
        return LevelBenign;
    int rc = open ? table.access().open() : table.access().close();
    if (rc != LevelBenign)
        return rc;
    // Listed only after success: the table that failed is not in `done`, so open() closes exactly
    // those that were opened.
    done.push_back(&table);
    for (auto& label : table.relate().relatedTables())
        if (Table* related = table.context().table(label)) {
            int r = openChain(*related, visited, open, done);
            if (r != LevelBenign)
                return r;
        }
    return LevelBenign;
}

// Precondition: the table has a field with this label, since the result is dereferenced directly.
Field& fieldOf(Table& table, const std::string& label) { return *table.field(label); }

// Reads the children of the parent's current link values through the child key;
// returns their snapshots (or stops after the first when only existence matters).
bool findChildren(Table& parent, Table& child, const RelationDecl& r, bool firstOnly,
                  std::vector<std::vector<Value>>& found, std::vector<Value> parentValues = {})
{
    // Without the child key the relation counts as having no children; false is kept for a failed
    // open or read.
    const KeyRef* key = child.key(r.childKey);
    if (!key)
        return true;
    if (child.access().open() != LevelBenign)
        return false;
    // The search overwrites the child's buffer, which may hold a record in use elsewhere.
    auto saved = child.snapshot();
    child.clear();
    // An update passes parentValues, in the order of the links, because the parent's buffer
    // already holds the new values while the children still store the old ones.
    for (size_t i = 0; i < r.links.size(); ++i)
        fieldOf(child, r.links[i].second)
            .set(parentValues.empty() ? fieldOf(parent, r.links[i].first).get() : parentValues[i]);
    // Read back from the child's fields, so the comparison uses the values as those fields hold
    // them. They must be copied here because next() replaces the buffer.
    std::vector<Value> wanted;
    for (auto& link : r.links)
        wanted.push_back(fieldOf(child, link.second).get());
    child.set(*key);
    bool ok = true;
    for (;;) {
        child.next();
        if (child.errorCode() == NoRecordErr)
            break;
        if (child.errorCode() != NoError) {
            ok = false;
            break;
        }
        bool match = true;
        for (size_t i = 0; i < r.links.size() && match; ++i) {
            Field& f = fieldOf(child, r.links[i].second);
            Value v = f.get();
            // Text matches regardless of trailing blanks: "AB" equals "AB  ". If the key ignores
            // case, "ab" matches too. Other values must be equal.
            match = v.isText() ? equalIgnoringTrailingBlanks(v.textRef(), wanted[i].toText()) : v == wanted[i];
            if (!match && v.isText() && key->decl().noCase())
                match = equalNoCaseAscii(clipText(v.textRef()), clipText(wanted[i].toText()));
        }
        // Rows come in key order, so the first one with other link values ends the search. This
        // relies on the links being the leading parts of the child key.
        if (!match)
            break;
        found.push_back(child.snapshot());
        if (firstOnly)
            break;
    }
    child.restore(saved);
    child.access().close();
    return ok;
}

// Makes the child's driver current on the row whose snapshot this is.
bool selectRow(Table& child, const std::vector<Value>& row)
{
    child.restore(row);
    // A child without a primary key cannot be selected, so a cascade or a clearing of links that
    // reaches one of its rows fails the whole write.
    int pk = child.decl().primaryKey();
    if (pk < 0)
        return false;
    child.get(*child.key(pk));
    return child.errorCode() == NoError;
}

void reportRestricted(Table& parent, const std::string& child, Err err)
{
    AppErrors().setFile(parent.name());
    AppErrors().setField({}, child);
    AppErrors().throwError(err);
}

// Rolls back, keeping the error that made the operation fail for the caller to test
// (43 for a record another user holds).
void rollbackKeepingError(Table& table)
{
    // Copied before the rollback, which may set an error state of its own. If there was no error
    // before, the state left by the rollback stands.
    int code = table.errorCode();
    std::string message = table.fileError(), state = table.fileErrorCode();
    table.rollback();
    if (code != NoError)
        table.setError(code, std::move(message), std::move(state));
}

void reportDriver(Table& table, Err err)
{
    AppErrors().setFile(table.name());
    AppErrors().setDriverError(table.fileError(), table.fileErrorCode());
    AppErrors().throwError(err);
}
} // namespace

// Follows relations of relations: if A is the parent of B and B of C, opening A opens C too. Each
// successful call needs one close().
int RelationManager::open()
{
    std::set<const Table*> visited;
    std::vector<Table*> opened;
    int rc = openChain(table_, visited, true, opened);
    if (rc != LevelBenign) {
        // Nothing stays counted open when one of the related tables cannot be opened.
        for (auto it = opened.rbegin(); it != opened.rend(); ++it)
            (*it)->access().close();
        return rc;
    }
    ++openCount_;
    return LevelBenign;
}

int RelationManager::close()
{
    // Counts the chain opens made here, apart from each table's own open count. A close without an
    // open succeeds and touches no table.
    if (openCount_ == 0)
        return LevelBenign;
    --openCount_;
    std::set<const Table*> visited;
    std::vector<Table*> closed;
    return openChain(table_, visited, false, closed);
}

// Reaches this table and its direct relations only, not the whole chain as open() does.
void RelationManager::setQuickScan(bool on)
{
    table_.driver().setQuickScan(on);
    for (auto& label : relatedTables())
        if (Table* t = tableByLabel(label))
            t->driver().setQuickScan(on);
}

// The failure is reported here, so callers just return LevelFailed.
bool RelationManager::beginWrite()
{
    table_.beginTransaction();
    if (table_.errorCode() == NoError)
        return true;
    reportDriver(table_, Err::TransactionFailed);
    return false;
}

bool RelationManager::commitWrite()
{
    table_.commit();
    if (table_.errorCode() == NoError)
        return true;
    // A commit the server never confirmed may have stored the record: the message does not
    // say that the transaction failed.
    if (const std::string what = table_.driver().unconfirmedCommit(); !what.empty())
        Message(unknownOutcomeText(what) + "|Fehler: " + table_.fileError() + " [" + table_.fileErrorCode() + "]",
                AppErrors().messageCaption(Err::TransactionFailed), Icon::Exclamation);
    else
        reportDriver(table_, Err::TransactionFailed);
    rollbackKeepingError(table_);
    return false;
}

// No relation is consulted; only updates and deletes look at children.
int RelationManager::insert()
{
    if (int rc = table_.access().use())
        return rc;
    // One transaction, as an update's: the row primed for the record is read and written
    // once the tenant's lock has been had, so another program's lock costs the begin's one
    // wait and nothing of the record is written without the rest.
    if (!beginWrite())
        return LevelFailed;
    // Noted before insert(), which may change it. If the commit fails, insertRolledBack() receives
    // this value, so a row primed beforehand counts as primed again.
    const bool primed = table_.access().autoIncDone();
    if (table_.access().insert() != LevelBenign) {
        rollbackKeepingError(table_);
        return LevelFailed;
    }
    if (!commitWrite()) {
        table_.access().insertRolledBack(primed);
        return LevelFailed;
    }
    return LevelBenign;
}

// Works depth first inside the transaction begun by deleteRecord. A Restrict relation may be met
// after other children were already deleted; the caller's rollback brings those back. False always
// comes with a level other than LevelBenign.
bool RelationManager::deleteChildren(Table& parent, int& level)
{
    for (const RelationDecl* r : parent.relate().childRelations()) {
        if (r->onDelete == RelMode::None)
            continue;
        Table* child = tableByLabel(r->child);
        if (!child)
            continue;
        std::vector<std::vector<Value>> rows;
        // For Restrict one row is enough to refuse. Otherwise the full list is read before the
        // first row is changed, so the writes cannot disturb the search.
        if (!findChildren(parent, *child, *r, r->onDelete == RelMode::Restrict, rows)) {
            reportDriver(*child, Err::DeleteFailed);
            level = LevelFailed;
            return false;
        }
        if (rows.empty())
            continue;
        if (r->onDelete == RelMode::Restrict) {
            reportRestricted(parent, r->child, Err::RestrictDelete);
            level = LevelFailed;
            return false;
        }
        child->access().open();
        auto saved = child->snapshot();
        for (auto& row : rows) {
            if (!selectRow(*child, row)) {
                level = LevelFailed;
                break;
            }
            if (r->onDelete == RelMode::Cascade) {
                // The row's own children go first. The recursion takes its link values from the
                // child's buffer, which selectRow has just filled.
                if (!deleteChildren(*child, level))
                    break;
                child->erase();
            } else {
                // In the remaining mode the child stays, with its link fields emptied.
                for (auto& link : r->links)
                    fieldOf(*child, link.second).clear();
                child->put();
            }
            // Covers both the erase and the put above.
            if (child->errorCode() != NoError) {
                reportDriver(*child, Err::DeleteFailed);
                level = LevelFailed;
                break;
            }
        }
        // Reached after a break as well, so buffer and open count are back in order before a
        // failure is returned.
        child->restore(saved);
        child->access().close();
        if (level != LevelBenign)
            return false;
    }
    return true;
}

int RelationManager::deleteRecord(bool ask)
{
    if (int rc = table_.access().use())
        return rc;
    // Asked before the transaction begins, so none is open while the question waits for its
    // answer.
    if (ask && AppErrors().throwError(Err::ConfirmDelete) != BtnYes)
        return LevelUserDeclined;
    if (!beginWrite())
        return LevelFailed;
    int level = LevelBenign;
    // The record goes last, and only when its children were dealt with; otherwise level already
    // holds the failure.
    if (deleteChildren(table_, level)) {
        table_.erase();
        if (table_.errorCode() != NoError) {
            reportDriver(table_, Err::DeleteFailed);
            level = LevelFailed;
        }
    }
    if (level != LevelBenign) {
        rollbackKeepingError(table_);
        return level;
    }
    if (!commitWrite())
        return LevelFailed;
    return LevelBenign;
}

int RelationManager::update() { return updateImpl(nullptr); }

int RelationManager::update(const std::vector<Value>& asRead) { return updateImpl(&asRead); }

int RelationManager::updateImpl(const std::vector<Value>* asRead)
{
    if (int rc = table_.access().use())
        return rc;
    if (!beginWrite())
        return LevelFailed;
    // Must precede the work on children, because the check may replace the buffer with the stored
    // values. Its level is passed on unchanged, so the caller can tell LevelChangedElsewhere from
    // a failed write.
    if (asRead) {
        if (int checked = table_.access().checkUnchanged(*asRead); checked != LevelBenign) {
            table_.rollback();
            return checked;
        }
    }
    // The values of the last read, by field index. If there are none, no link can be seen to have
    // changed, and only the record itself is written.
    const auto& before = table_.lastRead();
    int level = LevelBenign;
    for (const RelationDecl* r : childRelations()) {
        if (r->onUpdate == RelMode::None || before.empty())
            continue;
        std::vector<Value> oldValues;
        bool changed = false;
        // Every old value is collected, even after a change is found, since the search needs the
        // full set. Example: a link goes from 7 to 9; children with 7 are searched, and Cascade
        // then writes 9 into them.
        for (auto& link : r->links) {
            Field& f = fieldOf(table_, link.first);
            Value old = before[size_t(f.index())];
            changed = changed || !(old == f.get());
            oldValues.push_back(old);
        }
        if (!changed)
            continue;
        Table* child = tableByLabel(r->child);
        if (!child)
            continue;
        std::vector<std::vector<Value>> rows;
        if (!findChildren(table_, *child, *r, r->onUpdate == RelMode::Restrict, rows, oldValues)) {
            reportDriver(*child, Err::PutFailed);
            level = LevelFailed;
            break;
        }
        if (rows.empty())
            continue;
        if (r->onUpdate == RelMode::Restrict) {
            reportRestricted(table_, r->child, Err::RestrictUpdate);
            // The linking fields go back to what they were.
            for (size_t i = 0; i < r->links.size(); ++i)
                fieldOf(table_, r->links[i].first).set(oldValues[i]);
            level = LevelFailed;
            break;
        }
        child->access().open();
        auto saved = child->snapshot();
        for (auto& row : rows) {
            if (!selectRow(*child, row)) {
                level = LevelFailed;
                break;
            }
            // The buffer of table_ supplies the new values here; the record itself is written only
            // after all children.
            for (auto& link : r->links) {
                Field& cf = fieldOf(*child, link.second);
                if (r->onUpdate == RelMode::Cascade)
                    cf.set(fieldOf(table_, link.first).get());
                else
                    cf.clear();
            }
            child->put();
            if (child->errorCode() != NoError) {
                reportDriver(*child, Err::PutFailed);
                level = LevelFailed;
                break;
            }
        }
        child->restore(saved);
        child->access().close();
        if (level != LevelBenign)
            break;
    }
    // Skipped when a child failed or a Restrict relation refused, leaving only the rollback.
    if (level == LevelBenign && table_.access().update() != LevelBenign)
        level = LevelFailed;
    if (level != LevelBenign) {
        rollbackKeepingError(table_);
        return level;
    }
    if (!commitWrite())
        return LevelFailed;
    return LevelBenign;
}

} // namespace qav::data
