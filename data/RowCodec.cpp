/*
 * Translates between a record's fields and its table's SQL columns by walking the table
 * declaration. Writing goes through value(), which param() wraps with the kind the dialect needs.
 * Reading asks kind() how to fetch each column, then stores the result in the fields. The three
 * must agree on the form of dates and times, so a change to one direction needs its counterpart in
 * the other.
 */
#include "data/RowCodec.h"

#include "data/Record.h"
#include "runtime/DateTime.h"

namespace qav::data {

odbc::ColumnKind RowCodec::kind(int column) const
{
    const ColumnDecl& c = table_.columns[size_t(column)];
    if (c.isDateTime())
        return odbc::ColumnKind::Text;
    switch (table_.fields[size_t(c.field)].type) {
    case FieldType::Byte:
    case FieldType::Short:
    case FieldType::Long: return odbc::ColumnKind::Integer;
    case FieldType::Date:
    // A local file's integer needs no parsing, so read() stores it through its general path at the
    // end of the loop.
    case FieldType::Time: return localFile_ ? odbc::ColumnKind::Integer : odbc::ColumnKind::Text;
    case FieldType::Real:
    case FieldType::SReal:
    case FieldType::Decimal: return odbc::ColumnKind::Real;
    case FieldType::Blob: return odbc::ColumnKind::Binary;
    default: return odbc::ColumnKind::Text;
    }
}

Value RowCodec::value(const Record& record, int column) const
{
    const ColumnDecl& c = table_.columns[size_t(column)];
    const auto& fields = record.fields();
    if (c.isDateTime()) {
        int64_t date = fields[size_t(c.field)]->get().toInt();
        // The date alone decides: with date 0 the column becomes NULL, even if the time field
        // holds a value.
        if (date == 0)
            return Value();
        return Value(sqlDateTime(int32_t(date), int32_t(fields[size_t(c.timeField)]->get().toInt())));
    }
    const Field& f = *fields[size_t(c.field)];
    switch (f.type()) {
    case FieldType::Date:
        if (localFile_)
            return f.get();
        return f.get().toInt() == 0 ? Value() : Value(sqlDateTime(int32_t(f.get().toInt()), 0).substr(0, 10));
    case FieldType::Time:
        if (localFile_)
            return f.get();
        // Date 4 only fills the date half. substr(11) cuts off the ten date characters and the
        // space, leaving the time.
        return f.get().toInt() == 0 ? Value() : Value(sqlDateTime(4, int32_t(f.get().toInt())).substr(11));
    // The cast relies on every String field being a TextField.
    case FieldType::String: return Value(clipText(static_cast<const TextField&>(f).str()));
    default: return f.get();
    }
}

odbc::Param RowCodec::param(const Record& record, int column, const Dialect& dialect) const
{
    const ColumnDecl& c = table_.columns[size_t(column)];
    odbc::Param p{value(record, column)};
    // A NULL datetime keeps the default parameter kind.
    if (c.isDateTime() && !p.value.isNull())
        p.kind = dialect.dateTimeParamKind();
    else if (!c.isDateTime() && table_.fields[size_t(c.field)].type == FieldType::Blob)
        p.kind = odbc::ParamKind::Binary;
    return p;
}

bool RowCodec::read(SqlCursor& cursor, Record& record, odbc::Error& error, std::vector<char>* nulls) const
{
    const auto& fields = record.fields();
    if (nulls)
        nulls->assign(table_.columns.size(), 0);
    for (size_t i = 0; i < table_.columns.size(); ++i) {
        const ColumnDecl& c = table_.columns[i];
        Value v;
        // A failure here leaves the record half filled: earlier columns are already stored, later
        // fields keep their old contents.
        if (!cursor.get(int(i + 1), kind(int(i)), v, error))
            return false;
        if (nulls)
            (*nulls)[i] = v.isNull();
        if (c.isDateTime()) {
            int32_t date = 0, time = 0;
            if (!v.isNull())
                parseSqlDateTime(v.toText(), date, time);
            fields[size_t(c.field)]->set(Value(date));
            fields[size_t(c.timeField)]->set(Value(time));
            continue;
        }
        Field& f = *fields[size_t(c.field)];
        if (!localFile_ && (f.type() == FieldType::Date || f.type() == FieldType::Time)) {
            int32_t date = 0, time = 0;
            if (!v.isNull()) {
                std::string s = v.toText();
                // Up to 12 characters is a bare time, such as "10:30:00.000", and gets a date in
                // front for the parser. Longer text is taken to carry its own date.
                if (f.type() == FieldType::Time && s.size() <= 12)
                    s = "1801-01-01 " + s;
                parseSqlDateTime(s, date, time);
            }
            f.set(Value(f.type() == FieldType::Date ? date : time));
            continue;
        }
        if (v.isNull())
            f.clear();
        else
            f.take(std::move(v));
    }
    return true;
}

} // namespace qav::data
