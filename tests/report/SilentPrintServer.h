#pragma once
// A print server that takes connections and never answers (a hung print host, a network that
// swallows packets), or answers in part and then stops (it sends "HTTP/1.1 " and no more): a
// socket on 127.0.0.1 that accepts, sends what it is given to send and then nothing, and reads
// nothing, the program's print support pointed at it through CUPS_SERVER for the fixture's
// life.
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qav::test {

class SilentPrintServer {
public:
    // `saysFirst`: what the server sends on every connection before it falls silent.
    explicit SilentPrintServer(std::string saysFirst = {})
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        name_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        // Takes every connection and keeps it open without a word.
        acceptor_ = std::thread([this, saysFirst] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const int fd = ::accept(listener_, nullptr, nullptr);
                    if (fd >= 0) {
                        if (!saysFirst.empty())
                            (void)!::send(fd, saysFirst.data(), saysFirst.size(), MSG_NOSIGNAL);
                        taken_.push_back(fd);
                    }
                }
            }
        });
        if (const char* before = std::getenv("CUPS_SERVER"))
            previous_ = before;
        ::setenv("CUPS_SERVER", name_.c_str(), 1);
        forgetCachedServer();
    }

    ~SilentPrintServer()
    {
        if (previous_)
            ::setenv("CUPS_SERVER", previous_->c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
        forgetCachedServer();
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (int fd : taken_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }

    SilentPrintServer(const SilentPrintServer&) = delete;
    SilentPrintServer& operator=(const SilentPrintServer&) = delete;

    // "127.0.0.1:port"; empty when no socket could be opened.
    const std::string& name() const { return name_; }

private:
    // The print library keeps the server it first talked to per thread.
    static void forgetCachedServer()
    {
        if (void* cups = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD)) {
            if (auto setServer = reinterpret_cast<void (*)(const char*)>(dlsym(cups, "cupsSetServer")))
                setServer(nullptr);
            dlclose(cups);
        }
    }

    int listener_ = -1;
    std::string name_;
    std::optional<std::string> previous_;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<int> taken_;
};

} // namespace qav::test
