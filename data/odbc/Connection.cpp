#include "data/odbc/DriverCalls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "data/odbc/ServerWatch.h"
#include "runtime/FixedText.h"

namespace qav::odbc {

namespace {
// FreeTDS's own codes of a connection that broke under a call: the read or the write on its
// socket failed, or the server closed it.
bool lostConnectionNative(int32_t native) { return native == 20004 || native == 20006 || native == 20017; }

// The TCP sockets of this process now (the driver's connections to servers among them).
std::vector<std::pair<int, unsigned long>> processTcpSockets()
{
    std::vector<std::pair<int, unsigned long>> out;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = std::atoi(entry->d_name);
        struct stat st{};
        if (fd == own || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || (address.ss_family != AF_INET && address.ss_family != AF_INET6)
            || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
            continue;
        out.emplace_back(fd, static_cast<unsigned long>(st.st_ino));
    }
    closedir(dir);
    return out;
}

// The sockets each connection has claimed, so that connects made at the same time tell theirs apart.
std::mutex socketsMutex;
std::map<unsigned long, const Connection*> claimedSockets;
} // namespace

// Guards every connection's list of statements and each statement's tie to its connection,
// so that a statement may end on another thread than its connection.
std::mutex statementsMutex;

namespace {
std::atomic<int64_t> connectedNow{0};

std::mutex reportMutex;
DisconnectReport& disconnectReport()
{
    static DisconnectReport report;
    return report;
}

void reportDisconnectFailure(const Error& error)
{
    DisconnectReport report;
    {
        std::lock_guard lock(reportMutex);
        report = disconnectReport();
    }
    if (report)
        report(error);
    else
        std::fprintf(stderr, "ODBC: Verbindung nicht getrennt (%s): %s\n", error.state().c_str(),
                     error.message().c_str());
}
} // namespace

// The reach gate of this thread asked for a statement's connection (an ended connection has
// no string: the statement fails on its own anyway).
bool statementGatePasses(Connection* const& connection, Error& error)
{
    if (!reachGateInstalled())
        return true;
    std::string connectString;
    {
        std::lock_guard lock(statementsMutex);
        if (connection)
            connectString = connection->connectString();
    }
    return reachGatePasses(connectString, error);
}

void setDisconnectReport(DisconnectReport report)
{
    std::lock_guard lock(reportMutex);
    disconnectReport() = std::move(report);
}

int64_t openConnections() { return connectedNow.load(); }

Connection::Connection() = default;

Connection::~Connection()
{
    disconnect();
    std::lock_guard lock(statementsMutex);
    for (Statement* s : statements_)
        s->connection_ = nullptr;
}

void Connection::enlist(Statement* statement)
{
    std::lock_guard lock(statementsMutex);
    statements_.push_back(statement);
}

void Connection::delist(Statement* statement)
{
    std::erase(statements_, statement);
}

bool Connection::connect(const std::string& connectString, Error& error)
{
    disconnect();
    if (injectFailure(error) || !reachGatePasses(connectString, error))
        return false;
    // A setting the login would wait on for ever is named before the driver is asked.
    if (const std::string problem = freeTdsProblem(connectString); !problem.empty()) {
        error.records.push_back(DiagRecord{"08001", 0, problem});
        return false;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!ok(SQLAllocHandle(SQL_HANDLE_DBC, environment(), &dbc))) {
        collect(SQL_HANDLE_ENV, environment(), error);
        return false;
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(loginTimeout())), 0);
    {
        // A driver that opens a file itself (SQLite) waits on no server: its waits are the
        // busy time-out of its string.
        std::string driver = connectAttribute(connectString, "DRIVER");
        if (driver.empty() && !connectAttribute(connectString, "DSN").empty())
            driver = dataSourceDriver(connectAttribute(connectString, "DSN"));
        toServer_ = findNoCaseAscii(driver, "sqlite") == std::string_view::npos;
        freeTds_ = isFreeTdsDriver(driver);
        serverName_ = connectAttribute(connectString, "SERVER");
        for (const char* name : {"Servername", "Address", "DSN"})
            if (serverName_.empty())
                serverName_ = connectAttribute(connectString, name);
    }
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const std::string driverString = driverConnectString(connectString);
    std::vector<std::pair<int, unsigned long>> before;
    if (toServer_)
        before = processTcpSockets();
    SQLRETURN rc = waiting(toServer_, [&] {
        return SQLDriverConnect(dbc, nullptr, (SQLCHAR*)driverString.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                SQL_DRIVER_NOPROMPT);
    });
    if (!ok(rc)) {
        collect(SQL_HANDLE_DBC, dbc, error);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        // The login's time-out ("Timeout expired"): the server took the connection and
        // never answered. That is a connection not made, as a refused one is, and no lock
        // of the database (whose waits end in the same state).
        for (DiagRecord& record : error.records)
            if (record.state == "HYT00")
                record.state = "08001";
        explainEncryptionRefused(driverString, error);
        return false;
    }
    dbc_ = dbc;
    autoCommit_ = true;
    connectString_ = connectString;
    connectedNow.fetch_add(1);
    if (toServer_) {
        // The socket the driver opened: new since the connect began and no other connection's.
        std::lock_guard lock(socketsMutex);
        for (const auto& [fd, inode] : processTcpSockets())
            if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return b.second == inode; })
                && !claimedSockets.count(inode))
                sockets_.push_back(Socket{fd, inode});
        if (sockets_.size() == 1)
            claimedSockets[sockets_.front().inode] = this;
    }
    return true;
}

void Connection::giveUp()
{
    std::lock_guard lock(socketsMutex);
    // Sockets another connect made at the same time are left to their own connections.
    std::vector<Socket> mine;
    for (const Socket& socket : sockets_) {
        auto claimed = claimedSockets.find(socket.inode);
        if (claimed == claimedSockets.end() || claimed->second == this)
            mine.push_back(socket);
    }
    if (mine.size() != 1)
        return;
    // Only while the number still stands for that socket (the driver may have closed it).
    struct stat st{};
    if (fstat(mine.front().fd, &st) == 0 && static_cast<unsigned long>(st.st_ino) == mine.front().inode)
        ::shutdown(mine.front().fd, SHUT_RDWR);
}

void Connection::disconnect()
{
    if (!dbc_)
        return;
    {
        // Every statement goes first: the driver cannot close a database that still has
        // statements prepared, and a statement's handle is no use without its connection.
        std::lock_guard lock(statementsMutex);
        for (Statement* s : statements_)
            s->release();
    }
    if (!autoCommit_)
        waitingOn(this, toServer_, CallLimit::TransactionEnd, nullptr, [&] { return SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK); });
    autoCommit_ = true;
    if (!ok(SQLDisconnect(dbc_))) {
        Error error;
        collect(SQL_HANDLE_DBC, dbc_, error);
        reportDisconnectFailure(error);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
    connectedNow.fetch_sub(1);
    std::lock_guard lock(socketsMutex);
    for (const Socket& socket : sockets_)
        if (auto claimed = claimedSockets.find(socket.inode); claimed != claimedSockets.end() && claimed->second == this)
            claimedSockets.erase(claimed);
    sockets_.clear();
}

void Connection::limitStatement(void* statementHandle) const
{
    if (!toServer_ || !statementHandle)
        return;
    SQLSetStmtAttr(statementHandle, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(SQLULEN(statementTimeout())), 0);
}

short Connection::watchedCall(void* statementHandle, const std::function<short()>& call)
{
    limitStatement(statementHandle);
    return waitingOn(this, toServer_, CallLimit::Statement, statementHandle, call);
}

Error Connection::failureOf(void* statementHandle) const
{
    Error error;
    collect(SQL_HANDLE_STMT, statementHandle, error);
    explainFailure(error);
    return error;
}

void Connection::explainFailure(Error& error) const
{
    if (!toServer_)
        return;
    const std::string server = serverName_.empty() ? std::string("(ohne Namen)") : serverName_;
    // A call the program's own clock ended: whatever the driver made of the closed socket.
    const GaveUp gaveUp = std::exchange(lastGaveUp, GaveUp::No);
    if (gaveUp == GaveUp::Cancelled || gaveUp == GaveUp::Ending) {
        error.records = {RunningCall::cancelledRecord()};
        return;
    }
    bool noAnswer = gaveUp == GaveUp::NotAnswered, lost = false;
    for (const DiagRecord& record : error.records) {
        if (record.fault != ServerFault::None)
            return; // told already
        if (record.state == "HYT00")
            noAnswer = true;
        else if (record.state.rfind("08", 0) == 0 || (freeTds_ && lostConnectionNative(record.native)))
            lost = true;
    }
    if (noAnswer)
        error.records = {DiagRecord{"HYT00", 0,
                                    "Der Datenbankserver " + server + " hat "
                                        + std::to_string(gaveUp == GaveUp::NotAnswered ? lastAllowedSeconds
                                                                                       : statementTimeout())
                                        + " Sekunden lang nicht geantwortet; die Anweisung wurde abgebrochen.",
                                    ServerFault::NoAnswer}};
    else if (lost)
        error.records = {DiagRecord{"08S01", 0, "Die Verbindung zum Datenbankserver " + server + " ist abgebrochen.",
                                    ServerFault::ConnectionLost}};
}

bool encryptionRequired(const std::string& driverString)
{
    const std::string setting = connectAttribute(driverString, "Encryption");
    return equalNoCase(setting, "require") || equalNoCase(setting, "strict");
}

void Connection::explainEncryptionRefused(const std::string& driverString, Error& error) const
{
    // FreeTDS says no more than "Adaptive Server connection failed" when the server answers
    // a login that must be encrypted without offering encryption (or the encryption fails):
    // the cause is the encryption, not the access data.
    if (!freeTds_ || !encryptionRequired(driverString))
        return;
    const bool generic = std::any_of(error.records.begin(), error.records.end(), [](const DiagRecord& r) {
        return findNoCaseAscii(r.message, "Adaptive Server connection failed") != std::string_view::npos;
    });
    if (!generic)
        return;
    const std::string server = serverName_.empty() ? std::string("Der Server") : "Der Server " + serverName_;
    error.records.insert(error.records.begin(),
                         DiagRecord{"08001", 0,
                                    "Die Verbindung verlangt Verschlüsselung (Encryption="
                                        + connectAttribute(driverString, "Encryption") + "). " + server
                                        + " bietet keine Verschlüsselung an, oder sie kam nicht zustande."});
}

bool Connection::execute(std::string_view sql, Error& error)
{
    Statement st(*this);
    return st.execDirect(sql, {}, error);
}

bool Connection::setAutoCommit(bool on, Error& error)
{
    if (injectFailure(error))
        return false;
    freeFor(nullptr);
    SQLRETURN rc = waitingOn(this, toServer_, CallLimit::TransactionEnd, nullptr, [&] {
        return SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0);
    });
    if (!ok(rc)) {
        collect(SQL_HANDLE_DBC, dbc_, error);
        explainFailure(error);
        return false;
    }
    autoCommit_ = on;
    return true;
}

bool Connection::commit(Error& error)
{
    if (injectFailure(error))
        return false;
    freeFor(nullptr);
    if (!ok(waitingOn(this, toServer_, CallLimit::TransactionEnd, nullptr, [&] { return SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT); }))) {
        collect(SQL_HANDLE_DBC, dbc_, error);
        explainFailure(error);
        // No answer to the commit, or no connection any more to give it: the server may have
        // stored the work or not.
        const ServerFault fault = error.fault();
        if (fault != ServerFault::None || (error.state() == "HY008" && toServer_)) {
            const std::string server = serverName_.empty() ? std::string("(ohne Namen)") : serverName_;
            error.records = {DiagRecord{
                fault == ServerFault::ConnectionLost ? "08S01" : "HYT00", 0,
                (fault == ServerFault::ConnectionLost
                     ? "Die Verbindung zum Datenbankserver " + server + " ist beim Speichern abgebrochen"
                     : "Der Datenbankserver " + server + " hat das Speichern nicht innerhalb von "
                           + std::to_string(statementSeconds.load()) + " Sekunden bestätigt")
                    + "; ob die Änderungen gespeichert sind, ist unbekannt.",
                fault == ServerFault::None ? ServerFault::NoAnswer : fault, true}};
        }
        return false;
    }
    return true;
}

bool Connection::rollback(Error& error)
{
    // A rollback is never made to fail: it is what cleans up after an injected failure.
    freeFor(nullptr);
    if (!ok(waitingOn(this, toServer_, CallLimit::TransactionEnd, nullptr, [&] { return SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK); }))) {
        collect(SQL_HANDLE_DBC, dbc_, error);
        explainFailure(error);
        return false;
    }
    return true;
}

} // namespace qav::odbc
