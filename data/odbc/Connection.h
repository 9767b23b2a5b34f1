#pragma once
// A connection to a database through the driver manager: its transaction, the statements
// made on it (each freed before the connection ends), and what it knows of its server (the
// statement time-out, giving a connection up, a failure told in German). A file's driver
// (SQLite) waits on no server; a server's every call goes under the program's own clock
// (ServerWatch.h).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/odbc/Error.h"

namespace qav::odbc {

class Statement;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connect(const std::string& connectString, Error& error);
    void disconnect();
    bool connected() const { return dbc_ != nullptr; }
    const std::string& connectString() const { return connectString_; }

    // Runs one statement without a result (ATTACH, SET DATEFORMAT, DDL ...).
    bool execute(std::string_view sql, Error& error);

    // The ends of a transaction wait for a server's answer as long as a statement does
    // (statementTimeout()), which the driver does not see to: then the connection is given up.
    // A commit that failed so has an unknown outcome (Error::outcomeUnknown).
    bool setAutoCommit(bool on, Error& error);
    bool inTransaction() const { return !autoCommit_; }
    bool commit(Error& error);
    bool rollback(Error& error);

    // Gives a server's connection up: its socket is shut, so that a call waiting on it ends at
    // once (failing) and every later one fails. Thread-safe; called by the program's own clock
    // when a call outlives its time (see endServerWaitsWithin), nothing for a file's driver.
    void giveUp();

    void* handle() const { return dbc_; }
    // A database server (not a file the driver opens itself): its statements have the
    // statement time-out, and a call of the GUI thread waits for it beside that thread.
    bool toServer() const { return toServer_; }
    // The server as the connect string names it, for messages.
    const std::string& serverName() const { return serverName_; }
    // Gives the statement handle of this connection the calling thread's statement time-out
    // (a server's only); the SQL tools' own statements call it too.
    void limitStatement(void* statementHandle) const;
    // A driver call on one of this connection's statement handles made outside these
    // wrappers (the SQL tools' own statements) under the same watch as every other call: the
    // calling thread's statement time-out on the handle, the wait beside the GUI thread, and
    // the connection given up when the server outlives that time. The call's failure then
    // through failureOf, on the same thread.
    short watchedCall(void* statementHandle, const std::function<short()>& call);
    // The diagnostics of a failed call on that statement handle, a server's silence or a lost
    // connection told in German (explainFailure).
    Error failureOf(void* statementHandle) const;
    // Turns a server's time-out or a dropped connection in a failure on this connection into
    // one German record naming the server (and the wait).
    void explainFailure(Error& error) const;

private:
    friend class Statement;
    void enlist(Statement* statement);
    // A failed login that had to be encrypted: a first record that says so.
    void explainEncryptionRefused(const std::string& driverString, Error& error) const;
    void delist(Statement* statement);
    // A driver that serves one active statement per connection (FreeTDS: a statement whose
    // rows are not all read holds the connection, and every other call on it fails with
    // "Invalid cursor state"): before a call goes to the server, every other statement of
    // the connection with rows still to come reads them into memory and serves them from
    // there (Statement::drain), so a reader may keep a query open while it writes.
    void freeFor(const Statement* caller);
    int oneActive_ = -1; // -1 not asked yet

    void* dbc_ = nullptr;
    bool autoCommit_ = true;
    std::string connectString_;
    bool toServer_ = false;
    bool freeTds_ = false;
    std::string serverName_;
    // The statements made on this connection (under one process-wide lock): each is freed
    // before the connection ends, since a driver keeps a database with statements still
    // prepared open (SQLite answers its close with "busy", and the driver then forgets the
    // database, its files and memory included).
    std::vector<Statement*> statements_;

    // The TCP socket(s) the driver opened for this connection, found by what was new in the
    // process after the connect (several when other connects ran at the same time).
    struct Socket {
        int fd;
        unsigned long inode;
    };
    std::vector<Socket> sockets_;
};

// A disconnect the driver refused (the connection, its files and memory stay with the
// driver): reported to this sink, by default a line on stderr. Thread-safe; an empty
// sink restores the default.
using DisconnectReport = std::function<void(const Error&)>;
void setDisconnectReport(DisconnectReport report);
// Connections of this process that are connected now.
int64_t openConnections();

} // namespace qav::odbc
