// An MS-SQL tenant (FreeTDS) whose server refuses the connection, or takes it and never
// answers (a hung server, a firewall that swallows the login): every way a program connects
// to it ends within the login time-out in the message a refused connection gives, the GUI
// thread answering all the while, and the program goes on as it does after a refusal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include "demo/DemoTenant.h"
#include "runtime/FileUtil.h"
#include "tenant/TenantPassword.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TestTenant.h"

namespace qav {
namespace {

// A port on 127.0.0.1 bound to a socket that does not listen: a connection is refused.
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { close(fd_); }
    int port() const { return port_; }

protected:
    int fd_ = -1;
    int port_ = 0;
};

// A server on 127.0.0.1 that takes every connection and never sends a byte.
class SilentServer : public RefusingPort {
public:
    SilentServer()
    {
        listen(fd_, 16);
        accepting_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    const int c = accept(fd_, nullptr, nullptr);
                    if (c >= 0)
                        taken_.push_back(c);
                }
            }
            for (int c : taken_)
                close(c);
        });
    }
    ~SilentServer()
    {
        stop_ = true;
        accepting_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<int> taken_;
    std::thread accepting_;
};

struct Seen {
    std::vector<std::string> lines;
    // The fields of the first line of that kind; empty when there is none.
    std::vector<std::string> first(const std::string& kind) const
    {
        for (const std::string& line : lines)
            if (line.rfind(kind + "|", 0) == 0) {
                std::vector<std::string> fields;
                size_t from = 0;
                for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
                    fields.push_back(line.substr(from, bar - from));
                fields.push_back(line.substr(from));
                return fields;
            }
        return {};
    }
};

Seen readSeen(const std::string& folder)
{
    Seen seen;
    std::ifstream in(folder + "/seen.txt");
    for (std::string line; std::getline(in, line);)
        seen.lines.push_back(line);
    return seen;
}

// What a message says apart from the driver's own words and the port.
std::string withoutDriverText(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(\[FreeTDS\].*)"), "<driver>");
    return std::regex_replace(text, std::regex(R"(127\.0\.0\.1,\d+)"), "127.0.0.1,<port>");
}

constexpr int kLoginSeconds = 3; // the time-out the children connect with
constexpr int kMarginMs = 5000;  // what a connect may take beyond it

TEST(SilentServer, EveryConnectEndsInTheRefusedConnectionsMessageWithinTheLoginTimeout)
{
    test::TempDir dir;
    RefusingPort refusing;
    SilentServer silent;
    // A tenant file with one MS-SQL tenant through FreeTDS per server, made once.
    demo::DemoOptions options;
    options.outDir = dir.file("demo");
    options.workDir = dir.path();
    options.positions = 5;
    const demo::DemoResult demoTenant = demo::createDemoTenant(options);
    const std::string password = *tenant::encryptTenantPassword("geheim");

    struct Server {
        const char* name;
        int port;
    };
    const Server servers[] = {{"refused", refusing.port()}, {"silent", silent.port()}};
    struct Way {
        const char* name;
        std::vector<std::string> arguments; // after the time-out; "<cs>" the tenant's string, "<server>" its server
        bool listFollows;                   // the tenant list opens after the message
    };
    const Way ways[] = {
        {"the program's start", {"start"}, true},
        {"the viewer's start", {"viewer", std::to_string(demoTenant.tenantNumber)}, false},
        {"the archive library's connect", {"archive", "<cs>"}, false},
        {"the SQL query window", {"query", "<cs>"}, false},
        {"the script updater", {"scripts", "<server>", "eazybusiness"}, false},
    };
    struct Run {
        std::string what, folder, wayName, serverName;
        bool listFollows;
        std::unique_ptr<test::ChildProgram> child;
    };
    std::vector<Run> runs;
    for (const Server& server : servers) {
        const std::string address = "127.0.0.1," + std::to_string(server.port);
        const std::string cs = "DRIVER=FreeTDS;SERVER=" + address + ";UID=sa;PWD=geheim;Database=eazybusiness";
        for (const Way& way : ways) {
            Run run{std::string(way.name) + ", " + server.name, {}, way.name, server.name, way.listFollows, nullptr};
            run.folder = dir.file(std::string(server.name) + "-" + way.arguments[0]);
            std::filesystem::create_directories(run.folder + "/tmp");
            for (const char* file : {"MandantSQL.TPS", "QAVAddOn.INI"})
                std::filesystem::copy_file(dir.file(file), run.folder + "/" + file);
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((run.folder + "/MandantSQL.TPS").c_str(), &db), SQLITE_OK);
            const std::string update = "UPDATE Mandant SET Driver = 'FreeTDS', Server = '" + address
                                       + "', Datenbank = 'eazybusiness', Name = 'sa', Passwort = '" + password
                                       + "', Trusted = 0";
            ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            std::vector<std::string> arguments{std::to_string(kLoginSeconds)};
            for (const std::string& a : way.arguments)
                arguments.push_back(a == "<cs>" ? cs : a == "<server>" ? address : a);
            runs.push_back(std::move(run));
            runs.back().child = std::make_unique<test::ChildProgram>(CONNECT_CHILD, arguments, runs.back().folder,
                                                                     runs.back().folder + "/tmp");
        }
    }
    // Each way's message, as the refused server gave it.
    std::map<std::string, std::pair<std::string, std::string>> refusedMessage;
    for (Run& run : runs) {
        SCOPED_TRACE(run.what);
        ASSERT_TRUE(run.child->started());
        EXPECT_NE(run.child->waitForEnd(kLoginSeconds * 4 + 60), -1) << "the program still waits";
        const Seen seen = readSeen(run.folder);
        for (const std::string& line : seen.lines)
            std::printf("%s: %s\n", run.what.c_str(), line.c_str());
        const std::vector<std::string> box = seen.first("box");
        EXPECT_EQ(box.size(), 4u) << "no message";
        if (box.size() != 4u)
            continue;
        EXPECT_LE(std::stol(box[1]), kLoginSeconds * 1000 + kMarginMs) << "the message came late";
        if (run.serverName == "refused")
            refusedMessage[run.wayName] = {box[2], withoutDriverText(box[3])};
        else
            EXPECT_EQ(std::make_pair(box[2], withoutDriverText(box[3])), refusedMessage[run.wayName])
                << "not the refused connection's message";
        const std::vector<std::string> list = seen.first("list");
        EXPECT_EQ(!list.empty(), run.listFollows);
        if (!list.empty()) {
            EXPECT_GE(std::stol(list[1]), std::stol(box[1])) << "the list comes after the message";
        }
        EXPECT_TRUE(seen.first("frame").empty()) << "the frame opened on a tenant that cannot connect";
        const std::vector<std::string> end = seen.first("end");
        EXPECT_EQ(end.size(), 3u) << "the program did not end";
        // Work kept off the GUI thread is first waited for quietly for a second.
        if (end.size() == 3u) {
            EXPECT_LT(std::stol(end[2]), 1500) << "the GUI thread stopped answering";
        }
    }
}

} // namespace
} // namespace qav
