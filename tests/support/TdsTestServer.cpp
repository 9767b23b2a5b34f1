/*
 * Runs a Python TDS server as a child process and exchanges data with it through files in one
 * folder: a port file, a rules file and a log. The constructor writes the rules, forks and polls
 * the port file until the child has announced its port or has ended; stop(), which the destructor
 * calls too, ends and reaps it. The log readers build on one another, from log() through events()
 * and statements() to received(), and each call reads the file anew. The rule builders only make
 * JSON text, which tdsRules() joins into the document that Options::rules or setRules() takes.
 */
#include "tests/support/TdsTestServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>

#include "data/odbc/Odbc.h"
#include "tenant/TenantPassword.h"

extern char** environ;

namespace qav::test {

namespace {

// The program's file on PATH; "" when it is not there.
std::string onPath(const std::string& program)
{
    // An unset PATH falls back to the two usual folders. Empty entries are skipped below, so the
    // working folder, which a shell would take them for, is not searched.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return folder + "/" + program;
    return {};
}

// A missing file reads as "", which the constructor relies on while the child has not yet written
// its port.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The server may read the rules at any moment, so the text goes to a second file in the same
// folder, which then takes the place of the old one.
void writeAtomically(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // The block above has closed and so flushed the stream; a rename within one folder replaces
    // the target in one step, so a reader finds the old text or the new, not a half-written one.
    std::rename(temp.c_str(), path.c_str());
}

// Qt writes only whole arrays or objects, so the string goes through an array of one element whose
// brackets are cut off again: a\b becomes ["a\\b"] and then "a\\b", quotes included.
std::string jsonText(const std::string& s)
{
    QJsonArray a{QString::fromStdString(s)};
    const QByteArray bytes = QJsonDocument(a).toJson(QJsonDocument::Compact);
    return bytes.mid(1, bytes.size() - 2).toStdString();
}

// `extra` is raw JSON members without braces or a leading comma: the rule "match": "x" with the
// extra "k": 1 gives {"match": "x", "k": 1}.
std::string withExtra(std::string rule, const std::string& extra)
{
    if (!extra.empty())
        rule += ", " + extra;
    return "{" + rule + "}";
}

} // namespace

std::string tdsTestServerMissing()
{
    if (onPath("python3").empty())
        return "python3 is not installed";
    bool freeTds = false;
    for (const std::string& driver : odbc::installedDrivers())
        freeTds = freeTds || odbc::isFreeTdsDriver(driver);
    if (!freeTds)
        return "the FreeTDS ODBC driver is not registered";
    return {};
}

// A failed start does not throw: port_ stays 0 and listening() is false. The wait ends after 800
// rounds of 25 ms, about 20 seconds; a child still running then keeps its pid_, so that stop() can
// end it.
TdsTestServer::TdsTestServer(const std::string& folder, Options options)
    : folder_(folder), logPath_(folder + "/tds-server.log"), rulesPath_(folder + "/tds-rules.json")
{
    const std::string portFile = folder + "/tds-server.port";
    // A port file left by an earlier server in this folder would otherwise be read at once as the
    // new one's port.
    std::remove(portFile.c_str());
    writeAtomically(rulesPath_, options.rules.empty() ? "{\"rules\": []}" : options.rules);
    // Everything the child needs is made before the fork: only exec follows it there.
    const std::string python = onPath("python3");
    std::vector<std::string> arguments{python, TDS_TEST_SERVER, "--port-file", portFile, "--log", logPath_,
                                       "--rules", rulesPath_, "--parent", std::to_string(getpid())};
    if (options.caseSensitive)
        arguments.push_back("--case-sensitive");
    if (!options.database.empty()) {
        arguments.push_back("--database");
        arguments.push_back(options.database);
    }
    // The pointers lead into the strings of `arguments`, so nothing may be added to that vector
    // from here on: growing it would move the strings.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers inherited from the test
        // program, which would otherwise run in the child as well; test_main.cpp's handler would
        // delete the configuration folder the parent still uses.
        _exit(127);
    }
    if (pid_ < 0)
        return;
    // A loaded machine may take a while to start the interpreter.
    for (int i = 0; i < 800 && port_ == 0; ++i) {
        const std::string text = readAll(portFile);
        // The line end shows that the number is complete: without it, a file caught at "143" of
        // "14330" would give the wrong port.
        if (!text.empty() && text.back() == '\n')
            port_ = std::atoi(text.c_str());
        else if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The child has ended and is reaped here, so its number must not be signalled later;
            // the system may give it to another process.
            pid_ = -1;
            break;
        } else
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

TdsTestServer::~TdsTestServer() { stop(); }

void TdsTestServer::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop(). It also
    // keeps -1 away from kill(), which would signal every process it may reach.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // 100 rounds of 20 ms leave the server about two seconds to end by itself before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string TdsTestServer::connectString(const std::string& user, const std::string& password,
                                         const std::string& database) const
{
    return "DRIVER=FreeTDS;SERVER=" + address() + ";UID=" + user + ";PWD=" + password + ";Database=" + database;
}

void TdsTestServer::setRules(const std::string& json) { writeAtomically(rulesPath_, json); }

std::vector<QJsonObject> TdsTestServer::log() const
{
    std::vector<QJsonObject> entries;
    std::ifstream in(logPath_, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // A line that is not a whole JSON object, such as one still being written, is passed over
        // and appears in a later call.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (doc.isObject())
            entries.push_back(doc.object());
    }
    return entries;
}

std::vector<QJsonObject> TdsTestServer::events(const std::string& event) const
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& entry : log())
        if (entry.value("event").toString().toStdString() == event)
            found.push_back(entry);
    return found;
}

std::vector<std::string> TdsTestServer::statements() const
{
    std::vector<std::string> texts;
    for (const QJsonObject& entry : events("statement"))
        texts.push_back(entry.value("sql").toString().toStdString());
    return texts;
}

bool TdsTestServer::received(const std::string& part) const
{
    for (const std::string& sql : statements())
        if (sql.find(part) != std::string::npos)
            return true;
    return false;
}

bool TdsTestServer::waitFor(const std::function<bool(const std::vector<QJsonObject>&)>& condition,
                            int milliseconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The condition is tested before the clock, so it runs at least once even with 0
        // milliseconds, and once more after the last sleep.
        if (condition(log()))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The order of `rules` matters, since the server answers by the first rule that matches: a narrow
// pattern belongs before a wide one.
std::string tdsRules(const std::vector<std::string>& rules)
{
    std::string out = "{\"rules\": [";
    for (size_t i = 0; i < rules.size(); ++i)
        out += (i ? ",\n" : "\n") + rules[i];
    return out + "\n]}";
}

// Each pair of `columns` is a name and a kind, so one pair ("ID", "k") becomes "columns": [["ID",
// "k"]]. `rows` goes in as given and is not checked against the columns.
std::string tdsResultRule(const std::string& match, const std::vector<std::pair<std::string, std::string>>& columns,
                          const QJsonArray& rows, const std::string& extra)
{
    std::string cols;
    for (const auto& [name, kind] : columns)
        cols += (cols.empty() ? "[" : ", [") + jsonText(name) + ", " + jsonText(kind) + "]";
    const std::string rowText = QJsonDocument(rows).toJson(QJsonDocument::Compact).toStdString();
    return withExtra("\"match\": " + jsonText(match) + ", \"columns\": [" + cols + "], \"rows\": " + rowText, extra);
}

std::string tdsErrorRule(const std::string& match, int number, const std::string& message, const std::string& extra)
{
    return withExtra("\"match\": " + jsonText(match) + ", \"error\": {\"number\": " + std::to_string(number)
                         + ", \"message\": " + jsonText(message) + "}",
                     extra);
}

std::string tdsStallRule(const std::string& match, const std::string& extra)
{
    return withExtra("\"match\": " + jsonText(match) + ", \"stall\": true", extra);
}

std::string tdsDropRule(const std::string& match, const std::string& extra)
{
    return withExtra("\"match\": " + jsonText(match) + ", \"drop\": true", extra);
}

std::string tdsStallIgnoringCancelRule(const std::string& match, const std::string& extra)
{
    return withExtra("\"match\": " + jsonText(match) + ", \"stall\": true, \"ignore_cancel\": true", extra);
}

// This rule is chosen by "on" instead of a pattern. "commit" with `applied` false gives {"on":
// "commit", "stall": true, "ignore_cancel": true}.
std::string tdsUnansweredTransactionEndRule(const std::string& kind, bool applied, const std::string& extra)
{
    return withExtra("\"on\": " + jsonText(kind)
                         + (applied ? ", \"applied_unanswered\": true" : ", \"stall\": true, \"ignore_cancel\": true"),
                     extra);
}

bool pointTenantFileAt(const std::string& folder, const TdsTestServer& server)
{
    const std::optional<std::string> password = tenant::encryptTenantPassword("geheim");
    if (!password)
        return false;
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing tenant file is an error here, instead of a new empty
    // database.
    if (sqlite3_open_v2((folder + "/MandantSQL.TPS").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db,
                                 "UPDATE Mandant SET Driver = 'FreeTDS', Server = ?, Datenbank = 'eazybusiness', "
                                 "Name = 'sa', Passwort = ?, Trusted = 0",
                                 -1, &st, nullptr)
              == SQLITE_OK;
    const std::string address = server.address();
    if (ok) {
        sqlite3_bind_text(st, 1, address.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, password->c_str(), -1, SQLITE_TRANSIENT);
        // An UPDATE over an empty table also ends with SQLITE_DONE, so the count of changed rows
        // tells whether a tenant was there to change.
        ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) > 0;
    }
    // The statement must go before the connection, which sqlite3_close would otherwise refuse to
    // close. After a failed prepare `st` is null, and finalizing that does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

} // namespace qav::test
