#include "calc/RowWriter.h"
#include "data/SqlNames.h"

#include <algorithm>

#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::calc {

namespace {
// A statement stays this far below the dialect's parameter limit (2000 of MS-SQL's 2100).
constexpr size_t ReservedParams = 100;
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

RowWriter::RowWriter(data::SqlBackend& backend, data::Table& table, size_t batchRows, size_t rowsPerStatement)
    : backend_(backend), table_(table), rowsPerStatement_(std::max<size_t>(1, rowsPerStatement))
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
    const data::Dialect& dialect = backend.dialect();
    const size_t limit = dialect.maxParameters();
    maxParams_ = limit > 2 * ReservedParams ? limit - ReservedParams : limit;
    multiRowRows_ = std::max<size_t>(
        1, std::min({batchRows_, dialect.maxValuesRows(), maxParams_ / std::max<size_t>(1, d.columns.size())}));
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

void RowWriter::findRepeatedValues(size_t first, size_t count)
{
    // A value that every row of the batch repeats (the row type, the day written, an
    // empty remark) is written into the statement once instead of bound in every row.
    const size_t columns = table_.decl().columns.size();
    const data::Dialect& dialect = backend_.dialect();
    varying_.clear();
    shape_.clear();
    literals_.assign(columns, std::string());
    for (size_t c = 0; c < columns; ++c) {
        const odbc::Param& head = queued_[first * columns + c];
        std::string& literal = literals_[c];
        if (count >= MinRowsForLiterals && int(c) != idColumn_)
            literal = dialect.literal(head);
        for (size_t r = 1; r < count && !literal.empty(); ++r) {
            const odbc::Param& p = queued_[(first + r) * columns + c];
            if (p.kind != head.kind || p.stream != head.stream || !(p.value == head.value))
                literal.clear();
        }
        if (literal.empty())
            varying_.push_back(c);
        else
            shape_ += std::to_string(c) + "=" + literal + "\x1f";
    }
}

size_t RowWriter::rowsPerSet(size_t count) const
{
    // The SQLite driver runs every parameter set as a statement of its own (a step, its
    // halt and reset, the connection's mutex): the rows of one INSERT share that. Beyond
    // a few dozen rows a statement costs more to prepare and to bind than it saves, and a
    // batch of rows split into equal sets needs no statement for a rest. Elsewhere a
    // parameter array is one round trip already.
    if (!backend_.dialect().isSqlite())
        return 1;
    const size_t cap = std::min({count, rowsPerStatement_, backend_.dialect().maxValuesRows(),
                                 std::max<size_t>(1, maxParams_ / std::max<size_t>(1, varying_.size()))});
    for (size_t rows = cap; rows > cap / 2; --rows)
        if (count % rows == 0)
            return rows;
    return std::max<size_t>(1, cap);
}

Query& RowWriter::setStatement(size_t rows)
{
    if (shape_.empty() && rows == 1)
        return *array_;
    std::unique_ptr<Query>& slot = repeating_[std::to_string(rows) + "\x1e" + shape_];
    if (!slot) {
        if (repeating_.size() > MaxRepeatingStatements) {
            repeating_.clear();
            return setStatement(rows);
        }
        std::string row = "(";
        for (size_t c = 0; c < literals_.size(); ++c)
            row += (c ? "," : "") + (literals_[c].empty() ? std::string("?") : literals_[c]);
        row += ")";
        std::string values = row;
        for (size_t r = 1; r < rows; ++r)
            values += "," + row;
        slot = std::make_unique<Query>(backend_, insertHead() + values);
    }
    return *slot;
}

void RowWriter::executeSets(size_t first, size_t sets, size_t rows, size_t& done)
{
    const size_t columns = table_.decl().columns.size();
    Query& statement = setStatement(rows);
    // A whole queue (the usual case) goes as it stands, without a copy; only the columns
    // that vary are bound, taken from the queued rows where they are.
    const bool whole = first == 0 && sets * rows == queuedRows_;
    if (!whole)
        params_.assign(queued_.begin() + std::ptrdiff_t(first * columns),
                       queued_.begin() + std::ptrdiff_t((first + sets * rows) * columns));
    const std::vector<odbc::Param>& values = whole ? queued_ : params_;
    size_t applied = 0;
    try {
        if (rows == 1 && varying_.size() == columns) {
            statement.runArray(values, sets, applied);
        } else {
            bound_.clear();
            for (size_t r = 0; r < rows; ++r)
                for (size_t c : varying_)
                    bound_.push_back(r * columns + c);
            statement.runArray(values, sets, bound_, applied);
        }
    } catch (const DatabaseError&) {
        // A set is one statement: it is written whole or not at all.
        done += applied * rows;
        throw;
    }
    done += sets * rows;
}

void RowWriter::writeArrays(size_t& done)
{
    while (done < queuedRows_) {
        const size_t count = std::min(batchRows_, queuedRows_ - done);
        findRepeatedValues(done, count);
        const size_t perSet = rowsPerSet(count);
        // Sets of `perSet` rows, then what is left as one set of its own.
        const size_t sets = count / perSet;
        executeSets(done, sets, perSet, done);
        if (const size_t rest = count - sets * perSet)
            executeSets(done, 1, rest, done);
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
