/*
 * Sends statement text to a database over ODBC and gathers the answer as rows of strings plus an
 * error text. makeChannel picks the channel: the installed factory's if there is one, otherwise
 * the ODBC one. A channel has to be connected before run, which otherwise answers "not connected".
 */
#include "sqltools/SqlChannel.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <mutex>

#include "data/odbc/Odbc.h"
#include "sqltools/OdbcText.h"

namespace qav::sqltools {

namespace {

class OdbcChannel final : public SqlChannel {
public:
    bool connect(const std::string& connectString, std::string& error) override
    {
        odbc::Error e;
        if (connection_.connect(connectString, e))
            return true;
        error = e.message();
        if (error.empty())
            error = "connect failed";
        return false;
    }

    SqlAnswer run(std::string_view statement, int columns) override
    {
        SqlAnswer answer;
        if (!connection_.connected()) {
            answer.error = "not connected";
            return answer;
        }
        DirectStatement stmt(connection_);
        if (!stmt.execute(statement, answer.error))
            return answer;
        // Rows of the first result that has columns; later results are drained so that
        // an error raised further down the batch is not lost.
        do {
            // A result set without rows leaves answer.rows empty, so the next one with columns is
            // read in its place.
            if (answer.rows.empty() && stmt.columnCount() > 0) {
                int width = std::min(columns, stmt.columnCount());
                while (true) {
                    int got = stmt.fetch(answer.error);
                    if (got <= 0)
                        break;
                    // Each row is `columns` cells wide whatever the result has: asked for 5 with 3
                    // present, width is 3 and the last two cells stay empty.
                    std::vector<std::string> row(static_cast<size_t>(columns));
                    for (int c = 0; c < width; ++c)
                        stmt.text(c + 1, row[size_t(c)], nullptr, answer.error);
                    answer.rows.push_back(std::move(row));
                }
            }
        } while (answer.error.empty() && stmt.moreResults(answer.error));
        return answer;
    }

private:
    odbc::Connection connection_;
};

std::mutex factoryMutex;
// Built at the first call, and used only under factoryMutex.
ChannelFactory& factory()
{
    static ChannelFactory f;
    return f;
}

} // namespace

std::unique_ptr<SqlChannel> makeOdbcChannel() { return std::make_unique<OdbcChannel>(); }

void setChannelFactory(ChannelFactory f)
{
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}

std::unique_ptr<SqlChannel> makeChannel()
{
    // Held while the factory runs, so a factory must not call makeChannel or setChannelFactory:
    // the mutex is not recursive.
    std::lock_guard lock(factoryMutex);
    if (factory())
        return factory()();
    return makeOdbcChannel();
}

} // namespace qav::sqltools
