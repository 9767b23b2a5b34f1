/*
 * Gives a declared table its working parts and passes the direct operations on to a driver that
 * fits the declaration. The driver, file manager and relation manager are each made on first use
 * and then kept by the table. A direct operation normally clears the stored error first and then
 * calls the driver, so errorCode() read afterwards tells of that operation alone. Keys enter
 * themselves while they are constructed, and the table enters itself in its context and leaves it
 * again when destroyed.
 */
#include "data/Table.h"

#include <filesystem>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Relations.h"
#include "data/RelationManager.h"
#include "data/TableDriver.h"
#include "data/View.h"
#include "runtime/FixedText.h"

namespace qav::data {

// The table keeps this object's address and the index is its place in registration order, so keys
// must be constructed in the order of the declaration's keys for decl() to find the right one.
KeyRef::KeyRef(Table* table) : table_(table), index_(table->registerKey(this)) {}

const KeyDecl& KeyRef::decl() const { return table_->decl().keys[size_t(index_)]; }

Table::Table(DataContext& ctx, const TableDecl& decl) : ctx_(ctx), decl_(decl) { ctx.registerTable(this); }

Table::~Table()
{
    // Views hold on to this table and are told while its members still exist. unregisterView
    // erases from the list walked here, so primaryEnded must not call it.
    for (View* v : views_)
        v->primaryEnded();
    // After contextEnded() the context may be gone, and ctx_ must not be touched.
    if (inContext_)
        ctx_.unregisterTable(this);
}

int Table::registerKey(KeyRef* key)
{
    keys_.push_back(key);
    return int(keys_.size()) - 1;
}

std::string Table::name() const
{
    // The variable is read at each call, so the name follows its current value.
    if (!decl_.nameVariable.empty())
        return ctx_.variable(decl_.nameVariable);
    return decl_.externalName.empty() ? decl_.label : decl_.externalName;
}

const KeyRef* Table::key(int index) const
{
    return index >= 0 && size_t(index) < keys_.size() ? keys_[size_t(index)] : nullptr;
}

const KeyRef* Table::key(std::string_view label) const { return key(decl_.keyIndex(label)); }

FileManager& Table::access()
{
    if (!access_)
        access_ = std::make_unique<FileManager>(*this);
    return *access_;
}

void Table::discardPrimedRecord()
{
    // Tests the pointer instead of calling access(), which would create a file manager just to
    // find nothing primed.
    if (access_ && access_->autoIncDone())
        access_->cancelAutoInc();
}

RelationManager& Table::relate()
{
    if (!relate_)
        relate_ = std::make_unique<RelationManager>(*this);
    return *relate_;
}

TableDriver& Table::driver()
{
    if (!driver_) {
        switch (decl_.driver) {
        case Driver::Basic: driver_ = makeDelimitedDriver(*this); break;
        case Driver::Ascii: driver_ = makeLineDriver(*this); break;
        default: driver_ = makeSqlDriver(*this); break;
        }
    }
    return *driver_;
}

void Table::noteRead()
{
    // Which fields are parent links of relations with update rules, worked out once per table.
    if (!linkFieldsKnown_) {
        // Set before the search, so a table without such links is not searched again at every
        // read.
        linkFieldsKnown_ = true;
        for (auto& r : relationDecls())
            if (equalNoCaseAscii(r.parent, decl_.label) && r.onUpdate != RelMode::None)
                for (auto& link : r.links)
                    if (Field* f = field(link.first))
                        linkFields_.push_back(f->index());
    }
    if (linkFields_.empty())
        return;
    // Sized to all fields so that field indexes fit directly: with five fields and one link at
    // index 2, only entry 2 is filled and the other four stay empty values.
    lastRead_.resize(fields().size());
    for (int i : linkFields_)
        lastRead_[size_t(i)] = fields()[size_t(i)]->get();
}

void Table::setError(int code, std::string message, std::string state)
{
    error_ = code;
    fileError_ = std::move(message);
    fileErrorCode_ = std::move(state);
}

std::string Table::errorText() const
{
    switch (error_) {
    case NoError: return {};
    case FileNotFoundErr: return "Datei nicht gefunden";
    case NoRecordErr: return "Satz nicht verfügbar";
    case DupKeyErr: return "Doppelter Schlüssel";
    case RecordHeldErr: return "Satz ist gesperrt";
    case FileSystemErr: return "Fehler des Dateitreibers";
    default: return "Fehler " + std::to_string(error_);
    }
}

void Table::openDirect()
{
    setError(0);
    driver().open();
}
void Table::closeDirect()
{
    // A table that was never used has no driver, and closing it does not make one.
    if (driver_)
        driver_->close();
}
bool Table::isOpen() const { return driver_ && driver_->isOpen(); }
void Table::set(const KeyRef& key)
{
    setError(0);
    driver().setKey(key.index(), TableDriver::From::Buffer);
}
void Table::set(const KeyRef& key, const Record& from, const Record& to)
{
    setError(0);
    // Only the number of fields is compared; that order and types match too is up to the caller.
    if (from.fields().size() != fields().size() || to.fields().size() != fields().size()) {
        setError(FileSystemErr, "Die Puffer haben nicht den Aufbau von " + decl_.label);
        return;
    }
    // A driver that has already set its own error keeps it; this general text serves only a bare
    // return code.
    if (int rc = driver().setRange(key.index(), from, to); rc != NoError && errorCode() == NoError)
        setError(rc, "Positionieren zwischen zwei Schlüsselwerten ist für " + decl_.label + " nicht verfügbar");
}

// The default for drivers without ranges: it sets no error itself, so Table::set supplies the
// message.
int TableDriver::setRange(int, const Record&, const Record&) { return FileSystemErr; }

void Table::setFirst(const KeyRef& key)
{
    setError(0);
    driver().setKey(key.index(), TableDriver::From::Start);
}
void Table::setLast(const KeyRef& key)
{
    setError(0);
    driver().setKey(key.index(), TableDriver::From::End);
}
void Table::setPhysical()
{
    setError(0);
    driver().setPhysical();
}
void Table::next()
{
    setError(0);
    driver().next();
}
void Table::previous()
{
    setError(0);
    driver().previous();
}
void Table::get(const KeyRef& key)
{
    setError(0);
    driver().get(key.index());
}
void Table::add()
{
    setError(0);
    driver().add();
}
void Table::put()
{
    setError(0);
    driver().put();
}
void Table::erase()
{
    setError(0);
    driver().erase();
}
void Table::hold()
{
    setError(0);
    driver().hold();
}
void Table::takeAsRead()
{
    setError(0);
    if (int rc = driver().takeAsRead(); rc != 0 && error_ == 0)
        setError(rc, "Der Datensatz kann nicht übernommen werden.");
}
int64_t Table::records()
{
    setError(0);
    int err = 0;
    return driver().records(err);
}
void Table::sendSql(std::string_view sql)
{
    setError(0);
    driver().sendSql(sql, {});
}
void Table::sendSql(std::string_view sql, const std::vector<Value>& params)
{
    setError(0);
    driver().sendSql(sql, params);
}
void Table::setFilter(const std::string& sql, const std::vector<Value>& params)
{
    // The driver runs first and its return value becomes the error code, with 0 clearing an
    // earlier one.
    setError(driver().setFilter(sql, params));
}
void Table::sendOption(std::string_view option)
{
    setError(0);
    // Stops at the first option the driver refuses; those before it have already been passed on.
    for (auto& [name, value] : parseDriverOptions(option))
        if (driver().option(name, value) != 0)
            return;
}

// These two leave the stored error alone, so asking for them after a read keeps that read's code.
int64_t Table::recordPosition() { return driver().recordPosition(); }
int64_t Table::recordLength() { return driver().recordLength(); }

int64_t Table::fileSize()
{
    // The name serves as the path, with "data\list.txt" becoming "data/list.txt"; a failure gives
    // -1 and does not change errorCode().
    std::string path = name();
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(size);
}

void Table::setPosition(int64_t bytePosition)
{
    setError(0);
    driver().setPosition(bytePosition);
}

void Table::beginTransaction()
{
    setError(0);
    driver().begin();
}
void Table::commit()
{
    setError(0);
    driver().commit();
}
void Table::rollback()
{
    setError(0);
    driver().rollback();
}

} // namespace qav::data
