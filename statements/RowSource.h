#pragma once
// The rows a report reads: one table of the run's data context, in the order of a key
// and further fields, under a filter expression (the runtime's filter language, with the
// table's fields and the process-wide values as names). The server filters and orders;
// rows are read in pages and each is loaded into the table's record buffer in turn.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/filter/Expression.h"
#include "ui/FilterScope.h"
#include "ui/TableQuery.h"

namespace qav::statements {

class RowSource {
public:
    // key: label of the table's key ("QAVVerUmRelation"); extra: further fields in order
    // ("VERUM:DSTyp"); filter: a filter expression, empty for every row.
    RowSource(data::Table& table, const std::string& key, std::vector<std::string> extra, std::string filter);

    // Prepares the query; false with error() set when the filter or the table fails.
    bool open();
    // Rows under the filter (for the progress bar); -1 when unknown.
    int64_t count();
    // Loads the next row into the table's buffer; false at the end or on an error.
    bool next();
    const std::string& error() const { return error_; }

private:
    data::Table& table_;
    ui::TableQuery query_;
    ui::TableScope scope_;
    std::string filterText_;
    std::optional<filter::Expression> rowTest_; // the part the server could not test
    std::vector<ui::TableQuery::Row> page_;
    size_t at_ = 0;
    bool started_ = false, ended_ = false;
    std::vector<Value> lastOrder_;
    std::string error_;
};

} // namespace qav::statements
