#include "calc/WorkTableLoader.h"

#include <algorithm>

#include "calc/RunSqlHelpers.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/RowCodec.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/StoredDate.h"

namespace qav::calc {

namespace {
// A date of the copies: "YYYY-MM-DD HH:MM:SS" of the day and time written (a zone or a
// 12-hour suffix read, "24:00:00" kept on its day), which compares as text in date order;
// any other text as it is, so that the run reads it as the ERP holds it and names a text
// that is no date.
Value workDateText(const std::string& text)
{
    const StoredDate d = readStoredDate(text);
    if (!d.isDay())
        return Value(text);
    return Value(d.time >= kTimeMidnightEnd ? sqlDate(d.day) + " 24:00:00" : sqlDateTime(d.day, d.time));
}
} // namespace

WorkTableLoader::WorkTableLoader(WorkDatabase& db, WorkTable table) : db_(db), table_(table) {}

WorkTableLoader::~WorkTableLoader()
{
    if (started_ && !ended_)
        finish(true);
}

void WorkTableLoader::fail(const std::string& error)
{
    error_ = error;
    state_ = WorkDatabase::State::Failed;
    db_.setState(table_, state_, skipped_, error_);
}

bool WorkTableLoader::start()
{
    const WorkTableInfo& info = workTableInfo(table_);
    data::DataContext& ctx = db_.ctx();
    started_ = true;
    work_ = ctx.table(info.workTable);
    data::Table* erp = ctx.table(info.erpTable);
    // Opening the work table creates it (with its keys) in the work database.
    if (!work_ || !erp || work_->access().open() != 0) {
        fail(work_ ? work_->fileError() : std::string("unbekannte Tabelle"));
        work_ = nullptr;
        ended_ = true;
        return false;
    }
    odbc::Error e;
    data::SqlBackend* tenant = ctx.sqlBackend(*erp, e);
    copies_ = db_.backend();
    if (!tenant || !copies_) {
        finish(false);
        fail(tenant ? db_.error() : e.message());
        return false;
    }
    const data::TableDecl& decl = work_->decl();
    const data::RowCodec codec(decl);
    // Every column the ERP table declares goes into the work table's column of the same
    // name; a work column the ERP table lacks stays empty.
    std::string columns, marks;
    for (size_t i = 0; i < decl.columns.size(); ++i) {
        const std::string& column = decl.columns[i].name;
        const auto& erpColumns = erp->decl().columns;
        if (std::none_of(erpColumns.begin(), erpColumns.end(),
                         [&](const data::ColumnDecl& c) { return equalNoCaseAscii(c.name, column); }))
            continue;
        columns += (kinds_.empty() ? "" : ", ") + column;
        marks += kinds_.empty() ? "?" : ", ?";
        kinds_.push_back(codec.kind(int(i)));
        dateTimes_.push_back(decl.columns[i].isDateTime());
    }
    params_.resize(kinds_.size());
    const std::string source = tableName(tenant->dialect(), info.erpTable);
    try {
        Query count(*tenant, "SELECT COUNT(*) FROM " + source);
        count.run();
        if (count.next())
            total_ = count.integer(1);
        count.close();
        // Read once, whole and in no order.
        read_ = std::make_unique<Query>(*tenant, "SELECT " + columns + " FROM " + source);
        read_->run();
    } catch (const DatabaseError& failure) {
        finish(false);
        fail(failure.error().empty() ? failure.what() : failure.error().message());
        return false;
    }
    insert_ = copies_->prepare("INSERT INTO " + std::string(info.workTable) + " (" + columns + ") VALUES (" + marks + ")",
                               e);
    if (!insert_ || !copies_->begin(e)) {
        finish(false);
        fail(e.message());
        return false;
    }
    return true;
}

bool WorkTableLoader::step(int rows)
{
    if (ended_ || atEnd_ || state_ == WorkDatabase::State::Failed)
        return false;
    try {
        for (int n = 0; n < rows; ++n) {
            if (!read_->next()) {
                atEnd_ = true;
                return false;
            }
            for (size_t c = 0; c < params_.size(); ++c) {
                Value v = read_->get(int(c + 1), kinds_[c]);
                if (dateTimes_[c] && !v.isNull())
                    v = workDateText(v.toText());
                params_[c] = odbc::Param{std::move(v)};
            }
            odbc::Error e;
            if (!insert_->execute(params_, e)) {
                if (data::errorCodeOf(e) != 40)
                    throw DatabaseError("INSERT " + std::string(workTableInfo(table_).workTable), e);
                ++skipped_; // the work table keeps the record it holds
            }
            ++done_;
        }
    } catch (const DatabaseError& failure) {
        const std::string text = failure.error().empty() ? failure.what() : failure.error().message();
        odbc::Error ignored;
        copies_->rollback(ignored);
        done_ = 0;
        fail(text);
        return false;
    }
    return true;
}

void WorkTableLoader::finish(bool cancelled)
{
    if (ended_)
        return;
    ended_ = true;
    if (read_)
        read_->close();
    insert_.reset();
    if (copies_ && copies_->inTransaction()) {
        odbc::Error e;
        if (!copies_->commit(e)) {
            copies_->rollback(e);
            fail(e.message());
        }
    }
    if (state_ != WorkDatabase::State::Failed) {
        state_ = cancelled || !atEnd_ ? WorkDatabase::State::Cancelled : WorkDatabase::State::Loaded;
        db_.setState(table_, state_, skipped_);
    }
    if (table_ == WorkTable::Payments && work_ && state_ != WorkDatabase::State::Failed) {
        // An empty payments table is worth a word: the run would find no payment.
        const int64_t records = work_->records();
        if (records == 0)
            Message(std::to_string(records), "DS Zahlungen");
    }
    if (work_)
        work_->access().close();
}

WorkDatabase::State loadWorkTable(WorkDatabase& db, WorkTable table, const std::function<bool(int64_t, int64_t)>& goOn,
                                  int stepRows)
{
    WorkTableLoader loader(db, table);
    if (!loader.start())
        return loader.state();
    bool cancelled = false;
    while (loader.step(stepRows))
        if (goOn && !goOn(loader.done(), loader.total())) {
            cancelled = true;
            break;
        }
    loader.finish(cancelled);
    return loader.state();
}

std::string skippedRecordsText(const WorkDatabase& db)
{
    std::string text;
    for (WorkTable table : AllWorkTables)
        if (db.skipped(table) > 0)
            text += std::string(text.empty() ? "" : "|") + workTableInfo(table).caption + ": "
                    + std::to_string(db.skipped(table))
                    + (db.skipped(table) == 1 ? " Datensatz" : " Datensätze")
                    + " mit schon vorhandenem Schlüssel übersprungen";
    return text;
}

} // namespace qav::calc
