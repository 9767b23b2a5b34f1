/*
 * Builds and runs the SELECT statements that read one table in a fixed order: a page beside a
 * known row, a page at an offset, a first match or a count. setOrder and setFilter only store
 * their input; ready() obtains the backend and turns the order into terms_, from which orderBy and
 * beyond write SQL. Parameters have to be collected in the order their markers appear in the text,
 * the filter's first. Cursors are cached by statement text, and readRows converts each row through
 * the table's own record buffer, which it restores afterwards.
 */
#include "ui/TableQuery.h"
#include "data/SqlNames.h"

#include "data/RowCodec.h"

#include "data/DataContext.h"
#include "data/Ddl.h"
#include "runtime/DateTime.h"

namespace qav::ui {

using data::ColumnDecl;
using data::Driver;
using data::FieldType;

TableQuery::TableQuery(data::Table& table) : table_(table), decl_(table.decl()) {}

TableQuery::~TableQuery() = default;

bool TableQuery::localFile() const { return decl_.driver == Driver::TopSpeed; }

void TableQuery::setOrder(int keyIndex, const std::vector<std::string>& extra)
{
    keyIndex_ = keyIndex;
    extra_ = extra;
    terms_.clear(); // rebuilt by ready()
}

void TableQuery::setFilter(std::string sql, std::vector<Value> params)
{
    filterSql_ = std::move(sql);
    filterParams_ = std::move(params);
}

std::string TableQuery::columnOf(int fieldIndex) const
{
    // A date field and its time field can share one column, so either of them finds it.
    for (auto& c : decl_.columns)
        if (c.field == fieldIndex || c.timeField == fieldIndex)
            return data::sqlName(c.name);
    return {};
}

bool TableQuery::onServer() const
{
    auto* odbc = dynamic_cast<data::OdbcBackend*>(backend_);
    return odbc && odbc->connection().toServer();
}

bool TableQuery::ready()
{
    // The backend and the table name are kept after the first success; a failure leaves backend_
    // null, so the next call tries again.
    if (!backend_) {
        error_.clear();
        backend_ = table_.context().sqlBackend(table_, error_);
        if (!backend_)
            return false;
        name_ = localFile() || decl_.driver == Driver::Sqlite ? data::sqliteTableName(decl_)
                                                               : backend_->dialect().tableName(table_.name());
    }
    if (!terms_.empty())
        return true;

    const data::Dialect& dialect = backend_->dialect();
    auto columnIndexOf = [&](int field) {
        for (size_t i = 0; i < decl_.columns.size(); ++i)
            if (decl_.columns[i].field == field || decl_.columns[i].timeField == field)
                return int(i);
        return -1;
    };
    auto addTerm = [&](int field, bool descending, bool noCase) {
        int column = columnIndexOf(field);
        if (column < 0)
            return;
        // The first mention of a column fixes its place and direction, so an identity field that
        // is already part of the key adds no second term.
        for (auto& t : terms_)
            if (t.column == column)
                return; // a datetime's two parts order by the one column
        bool text = data::isTextType(decl_.fields[size_t(field)].type);
        const std::string name = data::sqlName(decl_.columns[size_t(column)].name);
        terms_.push_back(Term{text && noCase ? dialect.noCase(name) : name, column, descending, text});
    };
    if (keyIndex_ >= 0 && size_t(keyIndex_) < decl_.keys.size()) {
        const data::KeyDecl& k = decl_.keys[size_t(keyIndex_)];
        for (auto& part : k.parts)
            addTerm(part.field, part.descending, k.noCase());
    }
    for (auto& e : extra_) {
        // The sign is cut off before the look-up: "-A" means field A descending, "+A" and "A" both
        // mean ascending.
        bool descending = !e.empty() && e.front() == '-';
        std::string label = descending || (!e.empty() && e.front() == '+') ? e.substr(1) : e;
        int field = decl_.fieldIndex(label);
        if (field >= 0)
            addTerm(field, descending, false);
    }
    // Counted before the identity is added, so terms from this index on are there just to break
    // ties.
    keyTerms_ = terms_.size();

    // The row's identity, chosen as the table driver chooses it.
    int identityKey = decl_.primaryKey();
    if (identityKey < 0)
        for (size_t i = 0; i < decl_.keys.size(); ++i)
            if (decl_.keys[i].unique() && !decl_.keys[i].optional()) {
                identityKey = int(i);
                break;
            }
    // Local files and tables of the Sqlite driver use the rowid even when they have a primary key;
    // a SQLite database behind ODBC uses it only when no suitable key was found.
    rowidIdentity_ = dialect.isSqlite() && (identityKey < 0 || localFile() || decl_.driver == Driver::Sqlite);
    if (rowidIdentity_) {
        terms_.push_back(Term{"rowid", -1, false, false});
    } else if (identityKey >= 0) {
        for (auto& part : decl_.keys[size_t(identityKey)].parts)
            addTerm(part.field, false, false);
    } else {
        for (auto& c : decl_.columns)
            addTerm(c.field, false, false);
    }
    return true;
}

std::string TableQuery::select() const
{
    std::string sql = "SELECT ";
    for (size_t i = 0; i < decl_.columns.size(); ++i)
        sql += (i ? ", " : "") + data::sqlName(decl_.columns[i].name);
    if (rowidIdentity_)
        sql += ", rowid";
    return sql + " FROM " + name_;
}

std::string TableQuery::orderBy(bool forward) const
{
    std::string sql;
    for (auto& t : terms_) {
        sql += sql.empty() ? " ORDER BY " : ", ";
        sql += t.expr;
        // A descending term read forward and an ascending one read backward both need DESC, which
        // this one comparison covers.
        if (t.descending == forward)
            sql += " DESC";
    }
    return sql;
}

std::string TableQuery::where(const std::string& extra) const
{
    std::string sql;
    // The parentheses keep an OR inside the filter from swallowing the condition joined on with
    // AND.
    if (!filterSql_.empty())
        sql = " WHERE (" + filterSql_ + ")";
    if (!extra.empty())
        sql += (sql.empty() ? " WHERE " : " AND ") + extra;
    return sql;
}

// For ascending terms A and B with values 5 and 7, forward and not inclusive, the result is "A >=
// ? AND ((A > ?) OR (A = ? AND B > ?))" with parameters 5, 5, 5, 7. The lambdas push a parameter
// at the moment they write its marker, so calling them in any order but that of the text would
// bind values to the wrong markers.
std::string TableQuery::beyond(const std::vector<Value>& values, size_t n, bool forward, bool inclusive,
                               std::vector<odbc::Param>& params) const
{
    // (t0 beyond a0) OR (t0 = a0 AND t1 beyond a1) OR ... [OR (all equal)], where "beyond"
    // follows each term's direction and NULL sorts first: NULL-ness of the values is
    // known here, so every comparison is written out and stays usable by an index.
    n = std::min({n, values.size(), terms_.size()});
    auto equal = [&](size_t i) -> std::string {
        // In SQL "= NULL" is never true, so a null is tested by IS NULL and pushes no parameter.
        if (values[i].isNull())
            return terms_[i].expr + " IS NULL";
        params.push_back(param(terms_[i].column, values[i]));
        return terms_[i].expr + " = ?";
    };
    auto after = [&](size_t i) -> std::string {
        const Term& t = terms_[i];
        // Moving towards larger values (ascending forward, descending backward)?
        bool up = forward != t.descending;
        // Null is the lowest value: going up from it every non-null value follows, going down
        // nothing is left.
        if (values[i].isNull())
            return up ? t.expr + " IS NOT NULL" : "1=0";
        params.push_back(param(t.column, values[i]));
        // Going down, the null rows still lie ahead, and "<" alone would not find them.
        return up ? t.expr + " > ?" : "(" + t.expr + " < ? OR " + t.expr + " IS NULL)";
    };
    std::string sql;
    // A range on the first term lets the server seek instead of scanning.
    if (n > 0 && !values[0].isNull() && (forward != terms_[0].descending)) {
        params.push_back(param(terms_[0].column, values[0]));
        sql = terms_[0].expr + " >= ? AND ";
    }
    sql += "(";
    for (size_t i = 0; i < n; ++i) {
        if (i)
            sql += " OR ";
        sql += "(";
        for (size_t j = 0; j < i; ++j)
            sql += equal(j) + " AND ";
        sql += after(i) + ")";
    }
    if (inclusive && n > 0) {
        sql += " OR (";
        for (size_t j = 0; j < n; ++j)
            sql += (j ? " AND " : "") + equal(j);
        sql += ")";
    }
    // Without values to compare, every row is at or after the position and none strictly beyond
    // it. This also keeps the parentheses from staying empty.
    if (n == 0)
        sql += inclusive ? "1=1" : "1=0";
    return sql + ")";
}

// The returned pointer belongs to cursors_ and dies if a later call clears the cache, so it must
// be used up before another statement is asked for.
data::SqlCursor* TableQuery::cursor(const std::string& sql)
{
    auto it = cursors_.find(sql);
    if (it != cursors_.end())
        return it->second.get();
    error_.clear();
    auto c = backend_->prepare(sql, error_);
    if (!c)
        return nullptr;
    // A handful of shapes per list; drop them all should a list produce many.
    if (cursors_.size() > 32)
        cursors_.clear();
    return (cursors_[sql] = std::move(c)).get();
}

std::vector<odbc::Param> TableQuery::filterParams() const
{
    std::vector<odbc::Param> params;
    for (auto& v : filterParams_)
        params.push_back(odbc::Param{v});
    return params;
}

int64_t TableQuery::countWhere(const std::string& condition, const std::vector<odbc::Param>& params)
{
    data::SqlCursor* c = cursor("SELECT COUNT(*) FROM " + name_ + where(condition));
    Value v;
    // COUNT without GROUP BY yields exactly one row, so any fetch result but 1 is a failure, the
    // end of the data included.
    if (!c || !c->execute(params, error_) || c->fetch(error_) != 1 || !c->get(1, odbc::ColumnKind::Integer, v, error_)) {
        if (c)
            c->close();
        return -1;
    }
    c->close();
    return v.toInt();
}

int64_t TableQuery::count()
{
    if (!ready())
        return -1;
    std::vector<odbc::Param> params = filterParams();
    return countWhere({}, params);
}

int64_t TableQuery::countBefore(const std::vector<Value>& values)
{
    if (!ready())
        return -1;
    std::vector<odbc::Param> params = filterParams();
    // Rows strictly before the position = rows not at-or-after it.
    std::vector<odbc::Param> beyondParams;
    // Backward and not inclusive: for an ascending term A and the value 5 this comes to "A < ? OR
    // A IS NULL". The count is therefore the 0-based offset of the first row at or after 5, in the
    // form pageAt takes.
    std::string before = beyond(values, values.size(), false, false, beyondParams);
    params.insert(params.end(), beyondParams.begin(), beyondParams.end());
    return countWhere(before, params);
}

bool TableQuery::page(const std::vector<Value>* from, bool forward, int limit, std::vector<Row>& out)
{
    out.clear();
    if (!ready())
        return false;
    std::vector<odbc::Param> params = filterParams();
    std::string cond;
    if (from)
        cond = beyond(*from, from->size(), forward, false, params);
    // Backward reverses the ORDER BY as well, so the limit keeps the rows nearest to the starting
    // row and out holds the nearest one first.
    std::string sql = select() + where(cond) + orderBy(forward);
    sql += backend_->dialect().rowLimit(limit);
    data::SqlCursor* c = cursor(sql);
    if (!c || !c->execute(params, error_))
        return false;
    return readRows(*c, limit, out);
}

bool TableQuery::firstMatch(const std::vector<Value>* from, const std::string& cond,
                            const std::vector<Value>& condParams, Row& out, bool& found)
{
    found = false;
    if (!ready())
        return false;
    std::vector<odbc::Param> params = filterParams();
    std::string extra;
    if (from)
        extra = beyond(*from, from->size(), true, true, params);
    // The text of cond comes last in the statement, so its parameters are pushed after those of
    // the filter and the position.
    if (!cond.empty()) {
        extra += (extra.empty() ? "(" : " AND (") + cond + ")";
        for (auto& v : condParams)
            params.push_back(odbc::Param{v});
    }
    std::string sql = select() + where(extra) + orderBy(true);
    sql += backend_->dialect().rowLimit(1);
    data::SqlCursor* c = cursor(sql);
    if (!c || !c->execute(params, error_))
        return false;
    std::vector<Row> rows;
    if (!readRows(*c, 1, rows))
        return false;
    if (!rows.empty()) {
        out = std::move(rows.front());
        found = true;
    }
    return true;
}

bool TableQuery::pageAt(int64_t offset, int limit, std::vector<Row>& out)
{
    out.clear();
    if (!ready())
        return false;
    std::vector<odbc::Param> params = filterParams();
    std::string sql = select() + where({}) + orderBy(true);
    std::string limitClause = backend_->dialect().rowLimit(limit, offset);
    sql += limitClause;
    int64_t skip = limitClause.empty() ? offset : 0; // no offset clause: read past the rows before it
    data::SqlCursor* c = cursor(sql);
    if (!c || !c->execute(params, error_))
        return false;
    for (; skip > 0; --skip) {
        int r = c->fetch(error_);
        // Running out of rows before the offset gives an empty page and true; only a negative
        // fetch result is a failure.
        if (r <= 0) {
            c->close();
            return r == 0;
        }
    }
    return readRows(*c, limit, out);
}

bool TableQuery::readRows(data::SqlCursor& c, int limit, std::vector<Row>& out)
{
    // The buffer is only borrowed for the conversion.
    std::vector<Value> saved = table_.snapshot();
    bool ok = true;
    // The limit is checked here as well, because the dialect's limit clause can be empty.
    while (int(out.size()) < limit) {
        int r = c.fetch(error_);
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0)
            break;
        int64_t rowid = 0;
        if (!readColumns(c, rowid)) {
            ok = false;
            break;
        }
        Row row;
        row.record = table_.snapshot();
        // One value per term, in the order of terms_, so that row.order can be passed back as the
        // starting position of the next page.
        for (auto& t : terms_)
            row.order.push_back(t.column < 0 ? Value(rowid) : columnValue(t.column));
        out.push_back(std::move(row));
    }
    // Fully read or not, the statement is done: some servers allow one open result only.
    c.close();
    table_.restore(saved);
    return ok;
}

// ---- conversions: the table driver's (data/RowCodec.h)

bool TableQuery::readColumns(data::SqlCursor& cursor, int64_t& rowid)
{
    if (!data::RowCodec(decl_).read(cursor, table_, error_))
        return false;
    if (rowidIdentity_) {
        Value v;
        // Result columns count from 1 and select() puts the rowid last: after 5 declared columns
        // it is column 6.
        if (!cursor.get(int(decl_.columns.size() + 1), odbc::ColumnKind::Integer, v, error_))
            return false;
        rowid = v.toInt();
    }
    return true;
}

odbc::Param TableQuery::param(int column, const Value& v) const
{
    odbc::Param p{v};
    // A rowid term has column -1, so the sign is tested before the column list is indexed.
    if (column >= 0 && decl_.columns[size_t(column)].isDateTime() && !v.isNull())
        p.kind = backend_->dialect().dateTimeParamKind();
    return p;
}

std::vector<Value> TableQuery::orderValuesOfBuffer() const
{
    std::vector<Value> out;
    for (auto& t : terms_) {
        // The rowid is the last term whenever there is one, so stopping here drops no other value;
        // the result is then one shorter than termCount(). After setOrder it is empty until
        // ready() has rebuilt the terms.
        if (t.column < 0)
            break; // a rowid is not part of the record
        out.push_back(columnValue(t.column));
    }
    return out;
}

} // namespace qav::ui
