#pragma once
// A print server that takes connections and never answers (a hung print host, a network that
// swallows packets), answers in part and then stops (it sends "HTTP/1.1 " and no more), or
// answers its first requests and stalls on the next (one that holds up after the question
// whether it is there): a socket on 127.0.0.1, the program's print support pointed at it
// through CUPS_SERVER for the fixture's life. The requests it answers get a whole IPP answer
// of a server without printers ("successful-ok", nothing more; a file asked for is not there).
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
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
    explicit SilentPrintServer(std::string saysFirst = {}) { start(std::move(saysFirst), 0); }

    // Answers the first `requests` requests (over all connections), then reads and answers
    // nothing more.
    struct AnswersFirst {
        int requests;
    };
    explicit SilentPrintServer(AnswersFirst rule) { start({}, rule.requests); }

private:
    void start(std::string saysFirst, int answering)
    {
        answering_ = answering;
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
                        if (answering_ > 0)
                            serving_.emplace_back([this, fd] { serve(fd); });
                    }
                }
            }
        });
        if (const char* before = std::getenv("CUPS_SERVER"))
            previous_ = before;
        ::setenv("CUPS_SERVER", name_.c_str(), 1);
        forgetCachedServer();
    }

public:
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
        for (std::thread& serving : serving_)
            serving.join();
        for (int fd : taken_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }

    SilentPrintServer(const SilentPrintServer&) = delete;
    SilentPrintServer& operator=(const SilentPrintServer&) = delete;

    // "127.0.0.1:port"; empty when no socket could be opened.
    const std::string& name() const { return name_; }

    // How many requests came (answered or not).
    int requests() const { return requests_; }

private:
    // Reads the requests of one connection and answers them while answers are left; then
    // reads nothing more.
    void serve(int fd)
    {
        std::string got;
        auto readMore = [&] {
            while (!stop_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                char block[4096];
                const ssize_t n = ::recv(fd, block, sizeof block, 0);
                if (n <= 0)
                    return false;
                got.append(block, size_t(n));
                return true;
            }
            return false;
        };
        for (;;) {
            size_t headerEnd;
            while ((headerEnd = got.find("\r\n\r\n")) == std::string::npos)
                if (!readMore())
                    return;
            std::string header = got.substr(0, headerEnd);
            for (char& c : header)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            size_t length = 0;
            if (const size_t at = header.find("content-length:"); at != std::string::npos)
                length = size_t(std::atol(header.c_str() + at + 15));
            const bool post = header.rfind("post ", 0) == 0;
            if (header.find("expect: 100-continue") != std::string::npos)
                (void)!::send(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
            while (got.size() < headerEnd + 4 + length)
                if (!readMore())
                    return;
            const std::string body = got.substr(headerEnd + 4, length);
            got.erase(0, headerEnd + 4 + length);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++requests_;
                if (answered_ >= answering_)
                    return; // stalls: the connection stays open, unread
                ++answered_;
            }
            std::string answer;
            if (post) {
                std::string ipp("\x02\x00\x00\x00", 4); // version 2.0, successful-ok
                ipp += body.size() >= 8 ? body.substr(4, 4) : std::string(4, '\0'); // its request id
                ipp += '\x01';
                auto attribute = [&](char tag, const std::string& name, const std::string& value) {
                    ipp += tag;
                    ipp += char(name.size() >> 8);
                    ipp += char(name.size() & 0xff);
                    ipp += name;
                    ipp += char(value.size() >> 8);
                    ipp += char(value.size() & 0xff);
                    ipp += value;
                };
                attribute('\x47', "attributes-charset", "utf-8");
                attribute('\x48', "attributes-natural-language", "en");
                ipp += '\x03';
                answer = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(ipp.size())
                         + "\r\n\r\n" + ipp;
            } else {
                answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            }
            (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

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
    int answering_ = 0;
    std::mutex mutex_;
    int answered_ = 0;
    std::atomic<int> requests_{0};
    std::vector<std::thread> serving_;
};

} // namespace qav::test
