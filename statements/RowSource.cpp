/*
 * Reads the rows of one table page by page, in a key's order and under a filter expression, and
 * leaves each in the table's record buffer. open must succeed before next is called. It hands the
 * filter to the server as SQL; where that covers only part of it or the dialect has no renderer,
 * next tests the whole expression on every row as well.
 */
#include "statements/RowSource.h"

namespace qav::statements {

namespace {
constexpr int pageRows = 2000;
}

RowSource::RowSource(data::Table& table, const std::string& key, std::vector<std::string> extra, std::string filter)
    : table_(table), query_(table), scope_(table, nullptr, &query_), filterText_(std::move(filter))
{
    query_.setOrder(table.decl().keyIndex(key), extra);
}

bool RowSource::open()
{
    if (!query_.ready()) {
        error_ = query_.lastError().message();
        return false;
    }
    if (filterText_.empty())
        return true;
    std::string parseError;
    filter::Expression expr = filter::Expression::parse(filterText_, &parseError);
    if (!expr.valid()) {
        error_ = "Fehler im Filter: " + parseError + "|" + filterText_;
        return false;
    }
    if (const filter::SqlRenderer* renderer = ui::rendererFor(query_.dialect())) {
        filter::SqlFilter sf = expr.toSql(scope_, *renderer);
        query_.setFilter(sf.sql, sf.params);
        if (!sf.complete)
            rowTest_ = expr;
    } else {
        rowTest_ = expr;
    }
    return true;
}

// With a row test the server's count would include rows that next skips.
int64_t RowSource::count() { return rowTest_ ? -1 : query_.count(); }

bool RowSource::next()
{
    for (;;) {
        if (at_ >= page_.size()) {
            if (ended_)
                return false;
            if (!query_.page(started_ ? &lastOrder_ : nullptr, true, pageRows, page_)) {
                error_ = query_.lastError().message();
                ended_ = true;
                return false;
            }
            started_ = true;
            at_ = 0;
            // A page that is not full is the last: 4500 rows come as 2000, 2000 and 500.
            if (page_.size() < size_t(pageRows))
                ended_ = true;
            if (page_.empty())
                return false;
            lastOrder_ = page_.back().order;
        }
        table_.restore(page_[at_++].record);
        if (!rowTest_ || rowTest_->test(scope_))
            return true;
    }
}

} // namespace qav::statements
