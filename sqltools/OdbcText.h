#pragma once
// One unprepared ODBC statement on a wrapped connection: sent with SQLExecDirect (so a
// batch such as CREATE PROCEDURE reaches the server as written), columns read whole as
// text in pieces of any length, every diagnostic record collected, and the handle freed
// when the object goes. Every call that waits for a server does so under the connection's
// time-out and watch, as the wrapper's own statements do: a server that does not answer
// ends the call in one German message naming it.
#include <functional>
#include <string>
#include <string_view>

namespace qav::odbc {
class Connection;
}

namespace qav::sqltools {

class DirectStatement {
public:
    explicit DirectStatement(odbc::Connection& connection);
    ~DirectStatement();
    DirectStatement(const DirectStatement&) = delete;
    DirectStatement& operator=(const DirectStatement&) = delete;

    // False with error set (every diagnostic message, joined) when the statement failed.
    bool execute(std::string_view sql, std::string& error);
    int columnCount();
    std::string columnName(int column); // 1-based
    // The column's SQL type (SQL_INTEGER, SQL_VARCHAR ...) and size.
    int columnType(int column, long* size = nullptr);
    // 1 a row, 0 the end, -1 an error.
    int fetch(std::string& error);
    // The column as text, read whole; isNull (when given) tells a NULL from an empty text.
    bool text(int column, std::string& out, bool* isNull, std::string& error);
    // The column as a double.
    bool real(int column, double& out, bool* isNull, std::string& error);
    // Moves to the next result of a batch; false at the end or on an error.
    bool moreResults(std::string& error);
    // SQLSTATE and native code of the first diagnostic record of the last failure.
    const std::string& state() const { return state_; }
    long native() const { return native_; }

private:
    std::string diagnose();
    // The driver call under the connection's watch.
    short watched(const std::function<short()>& call);
    odbc::Connection& connection_;
    void* stmt_ = nullptr;
    std::string state_;
    long native_ = 0;
};

// Every diagnostic record of a handle, joined by blanks ("[state] message").
std::string odbcDiagnostics(short handleType, void* handle);

} // namespace qav::sqltools
