#include "calc/RowWriter.h"
#include "data/SqlNames.h"

#include <algorithm>

#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

namespace {
// MS-SQL takes at most 2100 parameters in one statement.
constexpr size_t MaxParams = 2000;
// A batch this short binds every value: its repeated values would be chance, each one
// more statement to prepare.
constexpr size_t MinRowsForLiterals = 64;
// Statements kept for the shapes of repeated values met so far.
constexpr size_t MaxRepeatingStatements = 4;

std::string valueRow(size_t columns)
{
    std::string row = "(";
    for (size_t i = 0; i < columns; ++i)
        row += i ? ",?" : "?";
    return row + ")";
}
} // namespace

RowWriter::RowWriter(data::SqlBackend& backend, data::Table& table, size_t batchRows)
    : backend_(backend), table_(table)
{
    const data::TableDecl& d = table.decl();
    for (auto& key : d.keys)
        if (key.autoNumber && !key.parts.empty()) {
            idField_ = key.parts.back().field;
            break;
        }
    for (size_t i = 0; i < d.columns.size(); ++i) {
        columns_ += (i ? ", " : "") + data::sqlName(d.columns[i].name);
        if (d.columns[i].field == idField_)
            idColumn_ = int(i);
    }
    name_ = backend.dialect().tableName(d.externalName);
    lastDateTimes_.resize(d.columns.size());
    for (const data::ColumnDecl& c : d.columns)
        textFields_.push_back(dynamic_cast<const data::TextField*>(table.fields()[size_t(c.field)]));
    batchRows_ = std::max<size_t>(1, batchRows);
    multiRowRows_ = std::max<size_t>(1, std::min(batchRows_, MaxParams / std::max<size_t>(1, d.columns.size())));
}

void RowWriter::queueRecord()
{
    const data::TableDecl& d = table_.decl();
    const data::Dialect& dialect = backend_.dialect();
    const auto& fields = table_.fields();
    std::vector<odbc::Param>& params = queued_;
    for (const data::ColumnDecl& c : d.columns) {
        const data::Field& f = *fields[size_t(c.field)];
        if (c.isDateTime()) {
            // Rows in a row mostly carry the same dates: each column keeps its last value
            // formatted.
            const int32_t date = int32_t(f.get().toInt());
            const int32_t time = int32_t(fields[size_t(c.timeField)]->get().toInt());
            LastDateTime& last = lastDateTimes_[size_t(&c - d.columns.data())];
            if (!last.made || last.date != date || last.time != time)
                last = LastDateTime{true, date, time, dateTimeParam(dialect, date, time)};
            params.push_back(last.param);
            continue;
        }
        switch (f.type()) {
        case data::FieldType::Date:
            params.push_back(f.get().toInt() ? odbc::Param{Value(sqlDate(int32_t(f.get().toInt())))}
                                             : odbc::Param{Value()});
            break;
        case data::FieldType::Time:
            params.push_back(f.get().toInt() ? odbc::Param{Value(sqlDateTime(4, int32_t(f.get().toInt())).substr(11))}
                                             : odbc::Param{Value()});
            break;
        case data::FieldType::String: {
            // A text field's value is clipped where it stands, copied once.
            const data::TextField* text = textFields_[size_t(&c - d.columns.data())];
            params.push_back(odbc::Param{Value(text ? std::string(clipView(text->str())) : data::clipText(f.text()))});
            break;
        }
        case data::FieldType::Blob: params.push_back(odbc::Param{f.get(), odbc::ParamKind::Binary}); break;
        default: params.push_back(odbc::Param{f.get()}); break;
        }
    }
    ++queuedRows_;
}

void RowWriter::readNextId()
{
    Query highest(backend_, "SELECT MAX(" + data::sqlName(table_.decl().columns[size_t(idColumn_)].name) + ") FROM " + name_);
    highest.run();
    nextId_ = highest.next() ? highest.integer(1) + 1 : 1;
    highest.close();
    idKnown_ = true;
}

void RowWriter::add()
{
    if (idField_ >= 0) {
        if (!idKnown_)
            readNextId();
        table_.fields()[size_t(idField_)]->set(Value(nextId_++));
    }
    queueRecord();
    if (queuedRows_ >= batchRows_)
        flush();
}

void RowWriter::insert(Query& statement, size_t first, size_t count)
{
    const size_t columns = table_.decl().columns.size();
    params_.assign(queued_.begin() + std::ptrdiff_t(first * columns),
                   queued_.begin() + std::ptrdiff_t((first + count) * columns));
    statement.run(params_);
    statement.close();
}

Query& RowWriter::arrayStatement(size_t first, size_t count)
{
    // A value that every row of the batch repeats (the row type, the day written, an
    // empty remark) is written into the statement once instead of bound in every row.
    const size_t columns = table_.decl().columns.size();
    const data::Dialect& dialect = backend_.dialect();
    varying_.clear();
    std::string shape;
    std::vector<std::string> literals(columns);
    for (size_t c = 0; c < columns; ++c) {
        const odbc::Param& head = queued_[first * columns + c];
        if (count >= MinRowsForLiterals && int(c) != idColumn_)
            literals[c] = dialect.literal(head);
        for (size_t r = 1; r < count && !literals[c].empty(); ++r) {
            const odbc::Param& p = queued_[(first + r) * columns + c];
            if (p.kind != head.kind || p.stream != head.stream || !(p.value == head.value))
                literals[c].clear();
        }
        if (literals[c].empty())
            varying_.push_back(c);
        else
            shape += std::to_string(c) + "=" + literals[c] + "\x1f";
    }
    if (shape.empty())
        return *array_;
    std::unique_ptr<Query>& slot = repeating_[shape];
    if (!slot) {
        if (repeating_.size() > MaxRepeatingStatements) {
            repeating_.clear();
            return arrayStatement(first, count);
        }
        std::string row = "(";
        for (size_t c = 0; c < columns; ++c)
            row += (c ? "," : "") + (literals[c].empty() ? std::string("?") : literals[c]);
        slot = std::make_unique<Query>(backend_, insertHead() + row + ")");
    }
    return *slot;
}

void RowWriter::writeArrays(size_t& done)
{
    const size_t columns = table_.decl().columns.size();
    while (done < queuedRows_) {
        const size_t count = std::min(batchRows_, queuedRows_ - done);
        Query& statement = arrayStatement(done, count);
        // A whole queue of one batch (the usual case) goes as it stands, without a copy;
        // only the columns that vary are bound, taken from the queued rows where they are.
        const bool whole = done == 0 && count == queuedRows_;
        if (!whole)
            params_.assign(queued_.begin() + std::ptrdiff_t(done * columns),
                           queued_.begin() + std::ptrdiff_t((done + count) * columns));
        const std::vector<odbc::Param>& rows = whole ? queued_ : params_;
        size_t applied = 0;
        try {
            if (varying_.size() == columns)
                statement.runArray(rows, count, applied);
            else
                statement.runArray(rows, count, varying_, applied);
        } catch (const DatabaseError&) {
            done += applied;
            throw;
        }
        done += count;
    }
}

void RowWriter::writeMultiRow(size_t& done)
{
    const size_t columns = table_.decl().columns.size();
    while (done < queuedRows_) {
        // A statement is all or nothing.
        size_t count = queuedRows_ - done >= multiRowRows_ ? multiRowRows_ : 1;
        std::unique_ptr<Query>& statement = count > 1 ? batch_ : single_;
        if (!statement) {
            std::string rows;
            for (size_t i = 0; i < count; ++i)
                rows += (i ? "," : "") + valueRow(columns);
            statement = std::make_unique<Query>(backend_, insertHead() + rows);
        }
        insert(*statement, done, count);
        done += count;
    }
}

std::string RowWriter::insertHead() const
{
    // The SQLite driver compiles an INSERT anew on every execution but keeps a statement
    // that starts with WITH compiled: the same INSERT behind an empty WITH is prepared once.
    return std::string(backend_.dialect().isSqlite() ? "WITH q(x) AS (SELECT 1) " : "") + "INSERT INTO " + name_ + " ("
           + columns_ + ") VALUES ";
}

void RowWriter::flush()
{
    const size_t columns = table_.decl().columns.size();
    for (int attempt = 1; queuedRows_ > 0; ++attempt) {
        size_t done = 0;
        try {
            if (arrays_ < 0) {
                array_ = std::make_unique<Query>(backend_, insertHead() + valueRow(columns));
                arrays_ = array_->takesParamArrays() ? 1 : 0;
            }
            if (arrays_ == 1)
                writeArrays(done);
            else
                writeMultiRow(done);
        } catch (const DatabaseError& e) {
            // The rows from `done` on are still to be written. Only a number taken
            // meanwhile by another writer is worth a retry.
            written_ += int64_t(done);
            queued_.erase(queued_.begin(), queued_.begin() + std::ptrdiff_t(done * columns));
            queuedRows_ -= done;
            if (e.code() != data::DupKeyErr || attempt == 3 || idColumn_ < 0)
                throw;
            readNextId();
            for (size_t row = 0; row < queuedRows_; ++row)
                queued_[row * columns + size_t(idColumn_)] = odbc::Param{Value(nextId_++)};
            continue;
        }
        written_ += int64_t(done);
        queued_.clear();
        queuedRows_ = 0;
    }
}

} // namespace qav::calc
