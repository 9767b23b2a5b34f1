#pragma once
// A plain statement channel to a database: each statement goes out unprepared, as one
// batch (SQLExecDirect), and its rows come back as text. The script updater and the
// query windows send free statement text this way; a test installs a recording channel
// in place of the ODBC one.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qav::sqltools {

// What one statement gave: its rows (the first `columns` columns, as text) and the
// database's message (empty when it ran without one).
struct SqlAnswer {
    std::vector<std::vector<std::string>> rows;
    std::string error;
    bool failed() const { return !error.empty(); }
};

class SqlChannel {
public:
    virtual ~SqlChannel() = default;
    // False with error set when the database cannot be reached.
    virtual bool connect(const std::string& connectString, std::string& error) = 0;
    // Runs the statement and reads up to `columns` columns of every row.
    virtual SqlAnswer run(std::string_view statement, int columns) = 0;
};

// The channel over the ODBC driver manager.
std::unique_ptr<SqlChannel> makeOdbcChannel();

// Which channel new runs use; tests install a recording one. An empty factory restores
// the ODBC channel.
using ChannelFactory = std::function<std::unique_ptr<SqlChannel>()>;
void setChannelFactory(ChannelFactory factory);
std::unique_ptr<SqlChannel> makeChannel();

} // namespace qav::sqltools
