#pragma once
// The reads a browse list makes of one declared SQL table (tenant tables through ODBC,
// local files and work tables through SQLite): the number of rows under a filter, a page
// of rows in a key's order (after or before a known row: a keyset query; or at an
// offset), and the position of a value in that order. Rows are read into the table's
// record buffer, converted exactly as the table driver converts them, and handed back
// as record snapshots.
//
// The order is the key's components (and any further fields), then the row's identity
// (primary key, first unique key, or SQLite's rowid), so every row has one place.
// NULL sorts first, as on both servers the program uses.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/RowCodec.h"
#include "data/SqlBackend.h"
#include "data/Table.h"

namespace qav::ui {

class TableQuery {
public:
    struct Row {
        std::vector<Value> record; // Table::snapshot() layout
        std::vector<Value> order;  // values of the order terms, identity included
        // The buffers of the row's look-ups, made with the row where it was read (the list's
        // worker), in the order of BrowseModel::RowLookup::tables; empty when not made there.
        std::vector<std::vector<Value>> lookedUp;
    };

    explicit TableQuery(data::Table& table);
    ~TableQuery();
    TableQuery(const TableQuery&) = delete;
    TableQuery& operator=(const TableQuery&) = delete;

    data::Table& table() const { return table_; }

    // keyIndex: a key of the table (-1: identity order only). extra: further fields,
    // "-" in front for descending ("-VERUM:CZeitraum"). Unknown fields are ignored.
    void setOrder(int keyIndex, const std::vector<std::string>& extra = {});
    // An SQL condition on the table's columns with "?" markers (empty: every row).
    void setFilter(std::string sql, std::vector<Value> params);

    // Reaches the table's database (on first use). False when it cannot; lastError() tells.
    bool ready();
    const odbc::Error& lastError() const { return error_; }
    const data::Dialect* dialect() const { return backend_ ? &backend_->dialect() : nullptr; }
    // Whether the table is read from a database server (whose answer may be long in coming),
    // not from a file; false before ready().
    bool onServer() const;
    // The column a field is stored in ("" when none) and whether the table is a local file.
    std::string columnOf(int fieldIndex) const;
    bool localFile() const;

    // Rows under the filter; -1 on failure.
    int64_t count();
    // Up to limit rows strictly after (forward) or before (backward) the row with these
    // order values, in reading direction; from the start or the end when `from` is null.
    bool page(const std::vector<Value>* from, bool forward, int limit, std::vector<Row>& out);
    // Up to limit rows starting at the offset (0-based) in order.
    bool pageAt(int64_t offset, int limit, std::vector<Row>& out);
    // The first row at or after the row with these order values (from the start when
    // null) that also meets cond (SQL with "?" markers). found is false when none does.
    bool firstMatch(const std::vector<Value>* from, const std::string& cond, const std::vector<Value>& condParams,
                    Row& out, bool& found);
    // Rows that come before the first row whose leading order terms are at or after
    // `values` (values.size() terms are compared); -1 on failure.
    int64_t countBefore(const std::vector<Value>& values);

    // Order values of the record in the buffer, as far as the buffer knows them (a rowid
    // is not part of the record): the terms before the identity, then identity terms
    // that are fields.
    std::vector<Value> orderValuesOfBuffer() const;
    // Number of terms before the identity.
    size_t keyTermCount() const { return keyTerms_; }
    size_t termCount() const { return terms_.size(); }

private:
    struct Term {
        std::string expr; // column, with COLLATE NOCASE where the key asks for it
        int column = -1;  // decl column, -1 for rowid
        bool descending = false;
        bool text = false;
    };
    std::string select() const;
    std::string orderBy(bool forward) const;
    // Condition for rows strictly after (or before) the values on the first n terms,
    // or at-or-after when inclusive.
    std::string beyond(const std::vector<Value>& values, size_t n, bool forward, bool inclusive,
                       std::vector<odbc::Param>& params) const;
    std::string where(const std::string& extra) const;
    data::SqlCursor* cursor(const std::string& sql);
    bool readRows(data::SqlCursor& c, int limit, std::vector<Row>& out);
    std::vector<odbc::Param> filterParams() const;
    int64_t countWhere(const std::string& condition, const std::vector<odbc::Param>& params);
    Value columnValue(int column) const { return data::RowCodec(decl_).value(table_, column); }
    odbc::Param param(int column, const Value& v) const;
    bool readColumns(data::SqlCursor& c, int64_t& rowid);

    data::Table& table_;
    const data::TableDecl& decl_;
    data::SqlBackend* backend_ = nullptr;
    std::string name_;
    bool rowidIdentity_ = false;
    int keyIndex_ = -1;
    std::vector<std::string> extra_;
    std::vector<Term> terms_;
    size_t keyTerms_ = 0;
    std::string filterSql_;
    std::vector<Value> filterParams_;
    std::map<std::string, std::unique_ptr<data::SqlCursor>> cursors_;
    odbc::Error error_;
};

} // namespace qav::ui
