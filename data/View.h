#pragma once
// A view: filtered, ordered reads of one table, evaluated by the server. The filter is
// an SQL condition with bound parameters, the order a key of the table; setSql() sends
// any statement and its rows come back through next() into the table's fields.
#include <string>
#include <string_view>
#include <vector>

#include "data/Table.h"

namespace qav::data {

class View {
public:
    explicit View(Table& primary, const KeyRef* order = nullptr);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Table& primary() const { return *primary_; }
    void setOrder(const KeyRef* order) { order_ = order; }
    void setFilter(std::string sql, std::vector<Value> params = {});

    // Opens the primary table through its file manager and positions at the start.
    // Returns the data layer's error code (0 success).
    int open();
    void close();
    bool isOpen() const { return open_; }
    // Positions at the first row at or after the buffer's values of the order key.
    int setFromBuffer();
    int next();
    int previous();
    // Runs a statement through the primary table (it must be open); a query's rows then
    // come back through next() in column order.
    int setSql(std::string_view sql);

    // The table's error code; FileSystemErr once the table went before the view.
    int errorCode() const { return primary_ ? primary_->errorCode() : int(FileSystemErr); }
    // Called by the table as it goes: the view reads nothing from then on.
    void primaryEnded();

private:
    Table* primary_;
    const KeyRef* order_;
    std::string filter_;
    std::vector<Value> params_;
    bool open_ = false;
    bool sqlMode_ = false;
};

} // namespace qav::data
