// The driver of every table that lives in an SQL database. Positioning by key is a
// streaming query ordered by the key from the buffer's values; reads by key, inserts
// and updates use statements prepared once per table instance.

#include <algorithm>

#include "data/DataContext.h"
#include "data/Ddl.h"
#include "data/RowCodec.h"
#include "data/SqlBackend.h"
#include "data/SqlNames.h"
#include "data/Table.h"
#include "data/TableDriver.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"

namespace qav::data {

namespace {

struct OrderTerm {
    std::string expr;  // column, with COLLATE NOCASE where the key asks for it
    int column = -1;   // index into decl.columns, or -1 for rowid
    bool descending = false;
    bool text = false;
};

class SqlTableDriver final : public TableDriver {
public:
    explicit SqlTableDriver(Table& table) : t_(table), d_(table.decl()), codec_(table.decl()) {}

    int open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    int setKey(int keyIndex, From from) override;
    int setRange(int keyIndex, const Record& from, const Record& to) override;
    int setPhysical() override;
    int next() override { return step(true); }
    int previous() override { return step(false); }
    int get(int keyIndex) override;
    int add() override;
    int put() override;
    int erase() override;
    int hold() override;
    int takeAsRead() override;
    int64_t records(int& error) override;
    int sendSql(std::string_view sql, const std::vector<Value>& params) override;
    int begin() override;
    int commit() override;
    int rollback() override;
    std::string unconfirmedCommit() const override { return unconfirmed_; }
    int option(const std::string& name, const std::string& value) override
    {
        if (name == "QUICKSCAN")
            setQuickScan(optionSwitch(value));
        return 0;
    }
    int setFilter(const std::string& sql, const std::vector<Value>& params) override
    {
        filterSql_ = sql;
        filterParams_ = params;
        cursor_.reset();
        haveCurrent_ = false;
        return 0;
    }

private:
    int fail(const odbc::Error& e);
    int ensureOpen();
    // A write outside a transaction, on a SQLite tenant, as a transaction of its own: its
    // waits for another program's lock (the begin's, the commit's) are the transaction's,
    // spent off the GUI thread, instead of the driver's for the statement on the caller's.
    int written(int (SqlTableDriver::*write)());
    int addRow();
    int putRow();
    int eraseRow();
    // Open, with a record read to write back or delete.
    int requireCurrent();
    const Dialect& dialect() const { return backend_->dialect(); }
    bool localFile() const { return d_.driver == Driver::TopSpeed; }

    // Values of columns and reading rows.
    bool readRow(SqlCursor& cursor, odbc::Error& e);
    Value columnValue(int column) const { return codec_.value(t_, column); }
    odbc::Param param(const ColumnDecl& c) const { return codec_.param(t_, int(&c - d_.columns.data()), dialect()); }

    std::vector<OrderTerm> computeKeyTerms(int keyIndex) const;
    const std::vector<OrderTerm>& keyTerms(int keyIndex) const { return keyTerms_[size_t(keyIndex)]; }
    const std::vector<OrderTerm>& identityTerms() const { return identity_; }
    // Lexicographic comparison of terms against parameters (">=", ">", "<", "<=").
    std::string compare(const std::vector<OrderTerm>& terms, bool after, bool inclusive,
                        std::vector<odbc::Param>& params, const std::vector<Value>& values) const;
    std::string orderBy(const std::vector<OrderTerm>& terms, bool forward) const;
    std::string optionalFilter(int keyIndex) const;
    int step(bool forward);
    // A SQLite tenant's NOCASE folds A-Z only: a value with other letters is checked
    // against the unique case-insensitive keys before it is written (40 on a clash).
    int checkFoldedDuplicates(bool excludeCurrent);
    // Statements prepared once per table instance, by slot; the SQL is built on first use.
    enum Slot { AddSlot, RowidSlot, PutSlot, EraseSlot, FirstGetSlot };
    template <class BuildSql>
    SqlCursor* cached(size_t slot, BuildSql buildSql, odbc::Error& e)
    {
        if (slot >= prepared_.size())
            prepared_.resize(slot + 1);
        if (!prepared_[slot])
            prepared_[slot] = backend_->prepare(buildSql(), e);
        return prepared_[slot].get();
    }
    std::vector<Value> termValues(const std::vector<OrderTerm>& terms) const;
    std::string identityWhere() const
    {
        std::string where;
        for (size_t i = 0; i < identity_.size(); ++i)
            where += (i ? " AND " : " WHERE ") + identity_[i].expr + " = ?";
        return where;
    }

    Table& t_;
    const TableDecl& d_;
    RowCodec codec_;
    SqlBackend* backend_ = nullptr;
    bool open_ = false;
    std::string name_;    // table name in statements
    std::string columns_; // "c1, c2, ..."
    bool rowidIdentity_ = false;
    int identityKey_ = -1;
    std::vector<std::unique_ptr<SqlCursor>> prepared_;
    // Per key and number of variants in one statement (1 to kFoldPerStatement): the range
    // look-up of the folded-duplicate check; and how many case variants of a value it looks
    // up before it compares every row instead.
    std::vector<std::vector<std::unique_ptr<SqlCursor>>> foldPrepared_;
    static constexpr size_t kFoldVariants = 64;
    static constexpr size_t kFoldPerStatement = 8;
    std::vector<std::vector<OrderTerm>> keyTerms_; // per key, computed at open
    std::vector<OrderTerm> identity_;

    // Sequential position.
    enum class Mode { None, Key, Physical, Sql } mode_ = Mode::None;
    int keyIndex_ = -1;
    From from_ = From::Start;
    std::vector<Value> startValues_;
    std::vector<Value> endValues_; // upper end of a range set by setRange
    bool bounded_ = false;
    bool foldCheck_ = false;
    std::unique_ptr<SqlCursor> cursor_;
    bool cursorForward_ = true;
    bool haveCurrent_ = false;           // a record was read (for put/erase and direction changes)
    std::vector<Value> currentOrder_;    // its values of the order terms
    std::vector<Value> currentIdentity_; // its identity values
    int64_t currentRowid_ = 0;
    std::string filterSql_;
    std::vector<Value> filterParams_;
    std::string unconfirmed_; // what the last commit, never confirmed, would have stored
    std::vector<char> readNulls_; // per column: NULL in the row last read (empty after a write)
};

int SqlTableDriver::fail(const odbc::Error& e)
{
    int code = errorCodeOf(e);
    t_.setError(code, e.message(), e.state());
    return code;
}

int SqlTableDriver::open()
{
    if (open_)
        return 0;
    odbc::Error e;
    backend_ = t_.context().sqlBackend(t_, e);
    if (!backend_) {
        int code = errorCodeOf(e);
        t_.setError(code == 90 ? 90 : code, e.message(), e.state());
        return code;
    }
    name_ = localFile() || d_.driver == Driver::Sqlite ? sqliteTableName(d_) : dialect().tableName(t_.name());
    columns_.clear();
    for (size_t i = 0; i < d_.columns.size(); ++i)
        columns_ += (i ? ", " : "") + sqlName(d_.columns[i].name);
    identityKey_ = d_.primaryKey();
    if (identityKey_ < 0)
        for (size_t i = 0; i < d_.keys.size(); ++i)
            if (d_.keys[i].unique() && !d_.keys[i].optional()) {
                identityKey_ = int(i);
                break;
            }
    rowidIdentity_ = dialect().isSqlite() && (identityKey_ < 0 || localFile() || d_.driver == Driver::Sqlite);
    foldCheck_ = false;
    if (dialect().isSqlite() && d_.driver == Driver::Odbc)
        for (auto& k : d_.keys)
            foldCheck_ = foldCheck_ || (k.unique() && k.noCase());
    if (rowidIdentity_)
        identityKey_ = -1;
    keyTerms_.clear();
    for (size_t k = 0; k < d_.keys.size(); ++k)
        keyTerms_.push_back(computeKeyTerms(int(k)));
    identity_.clear();
    if (rowidIdentity_)
        identity_.push_back(OrderTerm{"rowid", -1, false, false});
    else if (identityKey_ >= 0)
        identity_ = keyTerms_[size_t(identityKey_)];
    else
        for (size_t i = 0; i < d_.columns.size(); ++i)
            identity_.push_back(OrderTerm{sqlName(d_.columns[i].name), int(i), false, false});

    // "/TURBOSQL=TRUE": the declaration only carries SQL statements to its database, so
    // no table of its name need exist.
    for (auto& [option, value] : parseDriverOptions(d_.options))
        if (option == "TURBOSQL" && optionSwitch(value)) {
            open_ = true;
            return 0;
        }
    // The probe fails when the table or one of its declared columns is missing.
    std::string probe = "SELECT " + columns_ + " FROM " + name_ + " WHERE 1=0";
    auto c = backend_->prepare(probe, e);
    if (c && c->execute({}, e)) {
        c->close();
        open_ = true;
        return 0;
    }
    if (errorCodeOf(e) == 2 && d_.create && dialect().isSqlite()) {
        odbc::Error ce;
        for (auto& stmt : sqliteCreateStatements(d_)) {
            auto s = backend_->prepare(stmt, ce);
            if (!s || !s->execute({}, ce))
                return fail(ce);
        }
        open_ = true;
        return 0;
    }
    return fail(e);
}

void SqlTableDriver::close()
{
    cursor_.reset();
    prepared_.clear();
    foldPrepared_.clear();
    open_ = false;
    mode_ = Mode::None;
    haveCurrent_ = false;
}

int SqlTableDriver::ensureOpen()
{
    if (open_)
        return 0;
    t_.setError(FileSystemErr, "Datei nicht geöffnet", "");
    return 90;
}

bool SqlTableDriver::readRow(SqlCursor& cursor, odbc::Error& e)
{
    if (!codec_.read(cursor, t_, e, &readNulls_))
        return false;
    if (rowidIdentity_) {
        Value rowid;
        if (!cursor.get(int(d_.columns.size() + 1), odbc::ColumnKind::Integer, rowid, e))
            return false;
        currentRowid_ = rowid.toInt();
    }
    return true;
}

std::vector<OrderTerm> SqlTableDriver::computeKeyTerms(int keyIndex) const
{
    std::vector<OrderTerm> terms;
    const KeyDecl& k = d_.keys[size_t(keyIndex)];
    for (auto& part : k.parts) {
        for (size_t ci = 0; ci < d_.columns.size(); ++ci) {
            const ColumnDecl& c = d_.columns[ci];
            if (c.field != part.field && c.timeField != part.field)
                continue;
            bool text = isTextType(d_.fields[size_t(part.field)].type);
            // A key over the time part of a datetime orders by the whole column once.
            bool dup = false;
            for (auto& t : terms)
                dup = dup || t.column == int(ci);
            if (!dup)
                terms.push_back(OrderTerm{text && k.noCase() ? dialect().noCase(sqlName(c.name)) : sqlName(c.name), int(ci),
                                          part.descending, text});
        }
    }
    return terms;
}


std::vector<Value> SqlTableDriver::termValues(const std::vector<OrderTerm>& terms) const
{
    std::vector<Value> out;
    out.reserve(terms.size());
    for (auto& term : terms) {
        if (term.column < 0)
            out.emplace_back(currentRowid_);
        else if (readNulls_.size() > size_t(term.column) && readNulls_[size_t(term.column)])
            out.emplace_back(); // the column was NULL when read, though the field shows blank
        else
            out.emplace_back(columnValue(term.column));
    }
    return out;
}

std::string SqlTableDriver::compare(const std::vector<OrderTerm>& terms, bool after, bool inclusive,
                                    std::vector<odbc::Param>& params, const std::vector<Value>& values) const
{
    // (a > ?) OR (a = ? AND b > ?) OR ... OR (a = ? AND ... AND z >= ?): no row values,
    // which not every server has. NULL sorts below every value (first ascending, last
    // descending, on SQLite and MS-SQL alike), and the columns stay bare so that the
    // server can use the key's index.
    auto bind = [&](const OrderTerm& term, const Value& v) {
        odbc::Param p{v};
        if (term.column >= 0 && d_.columns[size_t(term.column)].isDateTime())
            p.kind = dialect().dateTimeParamKind();
        params.push_back(p);
    };
    std::string sql = "(";
    for (size_t i = 0; i < terms.size(); ++i) {
        if (i)
            sql += " OR ";
        sql += "(";
        for (size_t j = 0; j < i; ++j) {
            if (values[j].isNull()) {
                sql += terms[j].expr + " IS NULL AND ";
            } else {
                sql += terms[j].expr + " = ? AND ";
                bind(terms[j], values[j]);
            }
        }
        bool greater = after != terms[i].descending; // in ascending order of the column
        bool orEqual = inclusive && i + 1 == terms.size();
        const std::string& a = terms[i].expr;
        if (values[i].isNull()) {
            if (greater)
                sql += orEqual ? "1=1" : a + " IS NOT NULL";
            else
                sql += orEqual ? a + " IS NULL" : "1=0";
        } else if (greater) {
            sql += a + (orEqual ? " >= ?" : " > ?");
            bind(terms[i], values[i]);
        } else {
            sql += "(" + a + (orEqual ? " <= ?" : " < ?") + " OR " + a + " IS NULL)";
            bind(terms[i], values[i]);
        }
        sql += ")";
    }
    return sql + ")";
}

std::string SqlTableDriver::orderBy(const std::vector<OrderTerm>& terms, bool forward) const
{
    std::string sql;
    for (auto& t : terms) {
        sql += sql.empty() ? " ORDER BY " : ", ";
        sql += t.expr;
        if (t.descending == forward)
            sql += " DESC";
    }
    return sql;
}

std::string SqlTableDriver::optionalFilter(int keyIndex) const
{
    // Local files leave records whose key fields are all blank out of an optional key.
    if (!localFile() || keyIndex < 0 || !d_.keys[size_t(keyIndex)].optional())
        return {};
    std::string sql;
    for (auto& term : keyTerms(keyIndex)) {
        sql += sql.empty() ? "(" : " OR ";
        sql += "coalesce(" + sqlName(d_.columns[size_t(term.column)].name) + (term.text ? ",'') <> ''" : ",0) <> 0");
    }
    return sql.empty() ? sql : sql + ")";
}

int SqlTableDriver::setKey(int keyIndex, From from)
{
    if (int rc = ensureOpen())
        return rc;
    mode_ = Mode::Key;
    keyIndex_ = keyIndex;
    from_ = from;
    bounded_ = false;
    cursor_.reset();
    haveCurrent_ = false;
    startValues_.clear();
    if (from == From::Buffer)
        for (auto& term : keyTerms(keyIndex))
            startValues_.push_back(columnValue(term.column));
    t_.setError(0);
    return 0;
}

int SqlTableDriver::setRange(int keyIndex, const Record& from, const Record& to)
{
    if (int rc = setKey(keyIndex, From::Buffer))
        return rc;
    startValues_.clear();
    endValues_.clear();
    for (auto& term : keyTerms(keyIndex)) {
        startValues_.push_back(codec_.value(from, term.column));
        endValues_.push_back(codec_.value(to, term.column));
    }
    bounded_ = true;
    return 0;
}

int SqlTableDriver::setPhysical()
{
    if (int rc = ensureOpen())
        return rc;
    mode_ = Mode::Physical;
    bounded_ = false;
    keyIndex_ = -1;
    from_ = From::Start;
    cursor_.reset();
    haveCurrent_ = false;
    t_.setError(0);
    return 0;
}

int SqlTableDriver::step(bool forward)
{
    if (int rc = ensureOpen())
        return rc;
    odbc::Error e;
    if (mode_ == Mode::Sql) {
        if (!cursor_) {
            t_.setError(NoRecordErr);
            return NoRecordErr;
        }
        int r = cursor_->fetch(e);
        if (r < 0)
            return fail(e);
        if (r == 0) {
            cursor_.reset();
            t_.setError(NoRecordErr);
            return NoRecordErr;
        }
        // Result columns go to the fields in order, whatever their names.
        const auto& fields = t_.fields();
        int n = std::min<int>(cursor_->columnCount(), int(fields.size()));
        for (int i = 0; i < n; ++i) {
            Value v;
            if (!cursor_->get(i + 1, odbc::ColumnKind::Text, v, e))
                return fail(e);
            if (v.isNull())
                fields[size_t(i)]->clear();
            else
                fields[size_t(i)]->set(v);
        }
        t_.setError(0);
        return 0;
    }
    if (mode_ == Mode::None) {
        setPhysical();
    }
    std::vector<OrderTerm> order = mode_ == Mode::Key ? keyTerms(keyIndex_) : std::vector<OrderTerm>{};
    const std::vector<OrderTerm>& identity = identityTerms();
    // Order by the key, then by the identity, so that equal keys come in a stable order.
    std::vector<OrderTerm> full = order;
    for (auto& id : identity) {
        bool present = false;
        for (auto& o : order)
            present = present || o.column == id.column;
        if (!present)
            full.push_back(id);
    }
    if (mode_ == Mode::Physical && !rowidIdentity_ && identityKey_ < 0)
        full.clear(); // no order to speak of: file order is whatever the server gives
    if (!cursor_ || cursorForward_ != forward) {
        std::vector<odbc::Param> params;
        std::string where = optionalFilter(keyIndex_);
        auto addCond = [&where](const std::string& c) { where += (where.empty() ? " WHERE " : " AND ") + c; };
        if (!where.empty())
            where = " WHERE " + where;
        if (!filterSql_.empty()) {
            addCond("(" + filterSql_ + ")");
            for (auto& v : filterParams_)
                params.push_back(odbc::Param{v});
        }
        if (haveCurrent_ && !full.empty() && currentOrder_.size() == full.size()) {
            // Direction changed: continue strictly beyond the record last read.
            addCond(compare(full, forward, false, params, currentOrder_));
        } else if (mode_ == Mode::Key && from_ == From::Buffer && !order.empty() && !bounded_) {
            addCond(compare(order, forward, true, params, startValues_));
        } else if (mode_ == Mode::Key && ((from_ == From::End && forward) || (from_ == From::Start && !forward))) {
            t_.setError(NoRecordErr);
            return NoRecordErr;
        }
        if (mode_ == Mode::Key && bounded_ && !order.empty()) {
            addCond(compare(order, true, true, params, startValues_));
            addCond(compare(order, false, true, params, endValues_));
        }
        std::string sql = "SELECT " + columns_ + (rowidIdentity_ ? ", rowid" : "") + " FROM " + name_ + where
                          + orderBy(full, forward);
        cursor_ = backend_->prepare(sql, e);
        if (!cursor_ || !cursor_->execute(params, e)) {
            cursor_.reset();
            return fail(e);
        }
        cursorForward_ = forward;
    }
    int r = cursor_->fetch(e);
    if (r < 0)
        return fail(e);
    if (r == 0) {
        t_.setError(NoRecordErr);
        return NoRecordErr;
    }
    if (!readRow(*cursor_, e))
        return fail(e);
    haveCurrent_ = true;
    t_.noteRead();
    currentOrder_ = termValues(full);
    currentIdentity_ = termValues(identity);
    t_.setError(0);
    return 0;
}

int SqlTableDriver::get(int keyIndex)
{
    if (int rc = ensureOpen())
        return rc;
    odbc::Error e;
    const auto& terms = keyTerms(keyIndex);
    std::vector<odbc::Param> params;
    params.reserve(terms.size());
    for (auto& term : terms) {
        params.push_back(odbc::Param{columnValue(term.column)});
        if (term.column >= 0 && d_.columns[size_t(term.column)].isDateTime())
            params.back().kind = dialect().dateTimeParamKind();
    }
    SqlCursor* c = cached(
        FirstGetSlot + size_t(keyIndex),
        [&] {
            std::string where;
            for (auto& term : terms)
                where += (where.empty() ? " WHERE " : " AND ") + term.expr + " = ?";
            // Kept compiled by the SQLite ODBC driver, as the insert (addRow).
            const bool compileOnce = dialect().isSqlite() && d_.driver == Driver::Odbc;
            return std::string(compileOnce ? "WITH q(x) AS (SELECT 1) " : "")
                   + dialect().selectFirst(columns_ + (rowidIdentity_ ? ", rowid" : "") + " FROM " + name_ + where);
        },
        e);
    if (!c || !c->execute(params, e))
        return fail(e);
    int r = c->fetch(e);
    if (r < 0) {
        c->close();
        return fail(e);
    }
    if (r == 0) {
        t_.setError(NoRecordErr);
        return NoRecordErr;
    }
    bool ok = readRow(*c, e);
    c->close();
    if (!ok)
        return fail(e);
    t_.noteRead();
    haveCurrent_ = true;
    currentIdentity_ = termValues(identityTerms());
    cursor_.reset();
    currentOrder_.clear();
    haveCurrent_ = true;
    t_.setError(0);
    return 0;
}

int SqlTableDriver::takeAsRead()
{
    if (int rc = ensureOpen())
        return rc;
    // A row of a table known by its rowid cannot be taken from elsewhere: it is read here.
    if (rowidIdentity_) {
        t_.setError(FileSystemErr, "Der Datensatz kann nicht übernommen werden.", "");
        return FileSystemErr;
    }
    readNulls_.clear(); // the row holds what the buffer holds
    t_.noteRead();
    cursor_.reset();
    currentOrder_.clear();
    currentIdentity_ = termValues(identityTerms());
    haveCurrent_ = true;
    t_.setError(0);
    return 0;
}

int SqlTableDriver::written(int (SqlTableDriver::*write)())
{
    if (int rc = ensureOpen())
        return rc;
    if (backend_->inTransaction() || !dialect().isSqlite() || !dynamic_cast<OdbcBackend*>(backend_))
        return (this->*write)();
    odbc::Error e;
    if (!backend_->begin(e))
        return fail(e);
    int rc = (this->*write)();
    if (rc == 0 && backend_->commit(e))
        return 0;
    if (rc == 0) {
        rc = fail(e);
        // Not added after all: the row the buffer took for the current one is not there.
        if (write == &SqlTableDriver::addRow)
            haveCurrent_ = false;
    }
    odbc::Error ignored;
    backend_->rollback(ignored);
    return rc;
}

int SqlTableDriver::add() { return written(&SqlTableDriver::addRow); }
int SqlTableDriver::put() { return written(&SqlTableDriver::putRow); }
int SqlTableDriver::erase() { return written(&SqlTableDriver::eraseRow); }

int SqlTableDriver::addRow()
{
    if (int rc = ensureOpen())
        return rc;
    if (int rc = checkFoldedDuplicates(false))
        return rc;
    odbc::Error e;
    std::vector<odbc::Param> params;
    params.reserve(d_.columns.size());
    for (auto& column : d_.columns)
        params.push_back(param(column));
    SqlCursor* c = cached(
        AddSlot,
        [&] {
            std::string marks;
            for (size_t i = 0; i < d_.columns.size(); ++i)
                marks += i ? ", ?" : "?";
            // The SQLite ODBC driver compiles an INSERT again on every execute but keeps a
            // statement that starts with WITH compiled: an empty WITH makes the insert a
            // prepare-once statement. The native SQLite backend prepares once anyway.
            const bool compileOnce = dialect().isSqlite() && d_.driver == Driver::Odbc;
            return std::string(compileOnce ? "WITH q(x) AS (SELECT 1) " : "") + "INSERT INTO " + name_ + " ("
                   + columns_ + ") VALUES (" + marks + ")";
        },
        e);
    if (!c || !c->execute(params, e))
        return fail(e);
    c->close();
    if (rowidIdentity_) {
        SqlCursor* last = cached(RowidSlot, [] { return std::string("SELECT last_insert_rowid()"); }, e);
        Value v;
        if (!last || !last->execute({}, e) || last->fetch(e) != 1
            || !last->get(1, odbc::ColumnKind::Integer, v, e))
            return fail(e);
        last->close();
        currentRowid_ = v.toInt();
    }
    readNulls_.clear(); // the row holds what the buffer holds
    currentIdentity_ = termValues(identityTerms());
    haveCurrent_ = true;
    t_.noteRead();
    t_.setError(0);
    return 0;
}

namespace {
bool hasNonAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return true;
    return false;
}

// A LIKE pattern that matches the value with A-Z in any case and any character in
// place of each non-ASCII one; the candidates it finds are compared exactly afterwards.
std::string foldPattern(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        unsigned char c = (unsigned char)value[i];
        if (c >= 0x80) {
            out += '_';
            while (i + 1 < value.size() && ((unsigned char)value[i + 1] & 0xC0) == 0x80)
                ++i;
        } else {
            if (c == '%' || c == '_' || c == '\\')
                out += '\\';
            out += char(c);
        }
    }
    return out;
}
} // namespace

int SqlTableDriver::checkFoldedDuplicates(bool excludeCurrent)
{
    if (!foldCheck_)
        return 0;
    for (size_t ki = 0; ki < d_.keys.size(); ++ki) {
        const KeyDecl& k = d_.keys[ki];
        if (!k.unique() || !k.noCase())
            continue;
        const auto& terms = keyTerms(int(ki));
        std::vector<Value> values;
        bool needed = false, null = false;
        for (auto& term : terms) {
            values.push_back(columnValue(term.column));
            null = null || values.back().isNull();
            if (term.text && values.back().isText())
                needed = needed || hasNonAscii(values.back().textRef());
        }
        if (!needed)
            continue;
        // Whether a row the statement found holds the same key, folded, as the buffer.
        odbc::Error e;
        auto clashes = [&](SqlCursor& c, bool& same) {
            same = true;
            for (size_t i = 0; same && i < terms.size(); ++i) {
                if (!terms[i].text)
                    continue;
                Value v;
                if (!c.get(int(i + 1), odbc::ColumnKind::Text, v, e))
                    return false;
                same = foldedTextCompare(clipText(v.toText()), clipText(values[i].toText())) == 0;
            }
            if (same && excludeCurrent && haveCurrent_) {
                bool current = true;
                for (size_t i = 0; current && i < currentIdentity_.size(); ++i) {
                    Value v;
                    if (!c.get(int(terms.size() + i + 1), odbc::ColumnKind::Text, v, e))
                        return false;
                    current = v.toText() == currentIdentity_[i].toText();
                }
                same = !current;
            }
            return true;
        };
        auto fetchClash = [&](SqlCursor& c, const std::vector<odbc::Param>& params, bool& found) {
            found = false;
            if (!c.execute(params, e))
                return false;
            for (;;) {
                int r = c.fetch(e);
                if (r < 0)
                    return false;
                if (r == 0)
                    break;
                if (!clashes(c, found))
                    return false;
                if (found)
                    break;
            }
            c.close();
            return true;
        };
        // The key's columns and the row's identity, for a statement being made.
        auto selectList = [&] {
            std::string select;
            for (size_t i = 0; i < terms.size(); ++i)
                select += (i ? ", " : "") + sqlName(d_.columns[size_t(terms[i].column)].name);
            for (auto& id : identityTerms())
                select += ", " + id.expr;
            return select;
        };

        // The texts the key's case-insensitive index may hold for this value: each text with
        // its non-ASCII letters in every case (the index folds A-Z itself), and trailing
        // blanks behind it, which sort between the text and the text followed by "!". Each
        // is found by a range of that index, so the check costs the same however many rows
        // the table holds.
        std::vector<std::vector<std::string>> variants(terms.size());
        size_t combinations = 1;
        for (size_t i = 0; i < terms.size() && combinations; ++i) {
            if (!terms[i].text)
                continue;
            variants[i] = caseVariants(clipText(values[i].toText()), kFoldVariants);
            combinations *= variants[i].size();
            if (combinations > kFoldVariants)
                combinations = 0;
        }
        bool found = false;
        if (!null && combinations) {
            // The variants go to the database up to kFoldPerStatement in one statement, one
            // range of the index each (SQLite looks each up by the index and joins the rows),
            // so a value with an umlaut costs one look-up, not one per variant.
            if (foldPrepared_.size() < d_.keys.size())
                foldPrepared_.resize(d_.keys.size());
            auto& byCount = foldPrepared_[ki];
            if (byCount.size() < kFoldPerStatement)
                byCount.resize(kFoldPerStatement);
            std::vector<odbc::Param> params;
            for (size_t first = 0; first < combinations && !found; first += kFoldPerStatement) {
                const size_t count = std::min(kFoldPerStatement, combinations - first);
                std::unique_ptr<SqlCursor>& c = byCount[count - 1];
                if (!c) {
                    std::string range;
                    for (size_t i = 0; i < terms.size(); ++i) {
                        range += i ? " AND " : "";
                        if (terms[i].text)
                            range += terms[i].expr + " >= ? AND " + terms[i].expr + " < ?";
                        else
                            range += sqlName(d_.columns[size_t(terms[i].column)].name) + " = ?";
                    }
                    std::string where;
                    for (size_t n = 0; n < count; ++n)
                        where += (n ? " OR (" : " WHERE (") + range + ")";
                    // Kept compiled by the SQLite ODBC driver, as the insert (addRow).
                    c = backend_->prepare("WITH q(x) AS (SELECT 1) SELECT " + selectList() + " FROM " + name_ + where, e);
                    if (!c)
                        return fail(e);
                }
                params.clear();
                for (size_t n = first; n < first + count; ++n) {
                    for (size_t i = 0, rest = n; i < terms.size(); ++i) {
                        if (terms[i].text) {
                            const std::string& v = variants[i][rest % variants[i].size()];
                            rest /= variants[i].size();
                            params.push_back(odbc::Param{Value(v)});
                            params.push_back(odbc::Param{Value(v + "!")});
                        } else {
                            params.push_back(odbc::Param{values[i]});
                            if (d_.columns[size_t(terms[i].column)].isDateTime())
                                params.back().kind = dialect().dateTimeParamKind();
                        }
                    }
                }
                if (!fetchClash(*c, params, found)) {
                    c->close();
                    return fail(e);
                }
            }
        } else {
            // Too many letters in too many cases, or a NULL part: every row whose A-Z match
            // is compared.
            std::string where;
            std::vector<odbc::Param> params;
            for (size_t i = 0; i < terms.size(); ++i) {
                const std::string col = sqlName(d_.columns[size_t(terms[i].column)].name);
                where += i ? " AND " : " WHERE ";
                if (values[i].isNull()) {
                    where += col + " IS NULL";
                } else if (terms[i].text) {
                    where += "rtrim(" + col + ") LIKE ? ESCAPE '\\'";
                    params.push_back(odbc::Param{Value(foldPattern(clipText(values[i].toText())))});
                } else {
                    where += col + " = ?";
                    params.push_back(odbc::Param{values[i]});
                    if (d_.columns[size_t(terms[i].column)].isDateTime())
                        params.back().kind = dialect().dateTimeParamKind();
                }
            }
            auto c = backend_->prepare("SELECT " + selectList() + " FROM " + name_ + where, e);
            if (!c || !fetchClash(*c, params, found))
                return fail(e);
        }
        if (found) {
            const std::string index = k.sqlIndex.empty() ? k.label : k.sqlIndex;
            t_.setError(DupKeyErr, "Doppelter Schlüssel im Index '" + index + "'", "23000");
            return DupKeyErr;
        }
    }
    return 0;
}

int SqlTableDriver::requireCurrent()
{
    if (int rc = ensureOpen())
        return rc;
    if (haveCurrent_)
        return 0;
    t_.setError(NoRecordErr);
    return NoRecordErr;
}

int SqlTableDriver::putRow()
{
    if (int rc = requireCurrent())
        return rc;
    if (int rc = checkFoldedDuplicates(true))
        return rc;
    odbc::Error e;
    std::vector<odbc::Param> params;
    const auto& identity = identityTerms();
    params.reserve(d_.columns.size() + identity.size());
    for (auto& column : d_.columns)
        params.push_back(param(column));
    for (auto& v : currentIdentity_)
        params.push_back(odbc::Param{v});
    SqlCursor* c = cached(
        PutSlot,
        [&] {
            std::string set;
            for (size_t i = 0; i < d_.columns.size(); ++i)
                set += (i ? ", " : "") + sqlName(d_.columns[i].name) + " = ?";
            return "UPDATE " + name_ + " SET " + set + identityWhere();
        },
        e);
    if (!c || !c->execute(params, e))
        return fail(e);
    c->close();
    readNulls_.clear();
    currentIdentity_ = termValues(identity);
    t_.noteRead();
    t_.setError(0);
    return 0;
}

int SqlTableDriver::eraseRow()
{
    if (int rc = requireCurrent())
        return rc;
    odbc::Error e;
    std::vector<odbc::Param> params;
    for (auto& v : currentIdentity_)
        params.push_back(odbc::Param{v});
    SqlCursor* c = cached(EraseSlot, [&] { return "DELETE FROM " + name_ + identityWhere(); }, e);
    if (!c || !c->execute(params, e))
        return fail(e);
    c->close();
    t_.setError(0);
    return 0;
}

int SqlTableDriver::hold()
{
    if (int rc = requireCurrent())
        return rc;
    if (d_.columns.empty())
        return 0;
    odbc::Error e;
    std::vector<odbc::Param> params;
    for (auto& v : currentIdentity_)
        params.push_back(odbc::Param{v});
    // A column outside the identity (an identity column of MS-SQL cannot be set, not
    // even to itself).
    const ColumnDecl* column = &d_.columns.front();
    for (size_t i = 0; i < d_.columns.size(); ++i) {
        bool identity = false;
        for (auto& term : identityTerms())
            identity = identity || term.column == int(i);
        if (!identity) {
            column = &d_.columns[i];
            break;
        }
    }
    auto c = backend_->prepare("UPDATE " + name_ + " SET " + sqlName(column->name) + " = " + sqlName(column->name) + identityWhere(), e);
    if (!c || !c->execute(params, e))
        return fail(e);
    c->close();
    t_.setError(0);
    return 0;
}

int64_t SqlTableDriver::records(int& error)
{
    error = ensureOpen();
    if (error)
        return 0;
    odbc::Error e;
    auto c = backend_->prepare("SELECT COUNT(*) FROM " + name_, e);
    Value v;
    if (!c || !c->execute({}, e) || c->fetch(e) != 1 || !c->get(1, odbc::ColumnKind::Integer, v, e)) {
        error = fail(e);
        return 0;
    }
    t_.setError(0);
    return v.toInt();
}

int SqlTableDriver::sendSql(std::string_view sql, const std::vector<Value>& params)
{
    if (int rc = ensureOpen())
        return rc;
    odbc::Error e;
    cursor_.reset();
    haveCurrent_ = false;
    mode_ = Mode::Sql;
    std::vector<odbc::Param> bound;
    for (auto& v : params)
        bound.push_back(odbc::Param{v});
    // A query's floating values come whole (OdbcBackend::prepare).
    cursor_ = backend_->prepare(sql, e);
    if (!cursor_ || !cursor_->execute(bound, e)) {
        cursor_.reset();
        // A statement's failure is the server's error (90), even when it names a missing
        // table: the table itself is open. Duplicates keep their own code.
        int code = errorCodeOf(e) == DupKeyErr ? int(DupKeyErr) : int(FileSystemErr);
        t_.setError(code, e.message(), e.state());
        return code;
    }
    if (cursor_->columnCount() == 0)
        cursor_.reset();
    t_.setError(0);
    return 0;
}

int SqlTableDriver::begin()
{
    if (int rc = ensureOpen())
        return rc;
    odbc::Error e;
    if (!backend_->begin(e))
        return fail(e);
    return 0;
}

int SqlTableDriver::commit()
{
    odbc::Error e;
    unconfirmed_.clear();
    // A form's save: which table it wrote, should the server never confirm it.
    const std::string what = "die Änderung in der Tabelle " + d_.label;
    if (backend_)
        backend_->proveCommitBy({what, "", {}});
    if (!backend_ || !backend_->commit(e)) {
        if (e.outcomeUnknown())
            unconfirmed_ = what;
        return fail(e);
    }
    return 0;
}

int SqlTableDriver::rollback()
{
    odbc::Error e;
    if (!backend_ || !backend_->rollback(e))
        return fail(e);
    return 0;
}

} // namespace

std::unique_ptr<TableDriver> makeSqlDriver(Table& table) { return std::make_unique<SqlTableDriver>(table); }

} // namespace qav::data
