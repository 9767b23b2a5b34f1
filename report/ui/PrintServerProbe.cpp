#include "report/ui/PrintServerProbe.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "runtime/BesideGuiThread.h"
#include "runtime/FixedText.h"

namespace qav::report {

namespace {

using Clock = std::chrono::steady_clock;

// What the asking thread found out; shared with the caller, who may stop waiting first.
struct Question {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    PrintServerState state{PrintServerState::Silent, {}};
};

// The server the print library would talk to, as a thread that has not asked yet sees it (the
// library keeps its server per thread): a host and port, or the path of its local socket. The
// library stays loaded: it keeps data per thread that it frees when the thread ends.
bool libraryServer(std::string& host, int& port)
{
    static void* cups = dlopen("libcups.so.2", RTLD_LAZY);
    if (!cups)
        return false;
    auto server = reinterpret_cast<const char* (*)()>(dlsym(cups, "cupsServer"));
    auto ippPort = reinterpret_cast<int (*)()>(dlsym(cups, "ippPort"));
    const char* name = server ? server() : nullptr;
    if (!name || !*name)
        return false;
    host = name;
    port = ippPort ? ippPort() : 631;
    return true;
}

QString serverAsKnown(const std::string& host, int port)
{
    return QString::fromLocal8Bit(host.front() == '/' ? host.c_str() : (host + ":" + std::to_string(port)).c_str());
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits until the socket is ready for `events` or the deadline passed.
bool ready(int fd, short events, Clock::time_point deadline)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A connection made without waiting past the deadline: the socket, or -1 with `timedOut` set
// when the deadline ended the try (otherwise nothing listens there).
int connectBy(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline, bool& timedOut)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address, length) == 0)
        return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        if (!ready(fd, POLLOUT, deadline)) {
            timedOut = true;
            ::close(fd);
            return -1;
        }
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return fd;
    }
    ::close(fd);
    return -1;
}

int connectTo(const std::string& host, int port, Clock::time_point deadline, bool& timedOut)
{
    if (host.front() == '/') {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (host.size() >= sizeof(address.sun_path))
            return -1;
        host.copy(address.sun_path, host.size());
        return connectBy(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof(address), deadline, timedOut);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0 && remainingMs(deadline) > 0; a = a->ai_next)
        fd = connectBy(a->ai_family, a->ai_addr, a->ai_addrlen, deadline, timedOut);
    ::freeaddrinfo(found);
    if (fd < 0 && remainingMs(deadline) == 0)
        timedOut = true;
    return fd;
}

// An IPP request for the default printer, which every print server answers at once (with the
// printer, or with a refusal: either is an answer).
std::string defaultPrinterRequest()
{
    std::string body;
    body += std::string("\x02\x00\x40\x01\x00\x00\x00\x01\x01", 9); // version 2.0, CUPS-Get-Default, id 1
    auto attribute = [&](char tag, const std::string& name, const std::string& value) {
        body += tag;
        body += char(name.size() >> 8);
        body += char(name.size() & 0xff);
        body += name;
        body += char(value.size() >> 8);
        body += char(value.size() & 0xff);
        body += value;
    };
    attribute('\x47', "attributes-charset", "utf-8");
    attribute('\x48', "attributes-natural-language", "en");
    body += '\x03';
    return "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: "
           + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// How far the bytes a server sent make one whole HTTP answer.
enum class Answer {
    Whole,      // the status line, the header and the body its length or its chunks give
    Partial,    // more is to come
    UntilClose, // a header without length: the body ends with the connection
    Foreign,    // no HTTP answer: the print library gives up at once on it
};

std::string lowered(std::string_view text)
{
    return lowerAscii(text);
}

// Whether the chunks from `at` on end with the last (empty) chunk and its blank line.
Answer chunksFrom(const std::string& got, size_t at)
{
    for (;;) {
        const size_t line = got.find("\r\n", at);
        if (line == std::string::npos)
            return Answer::Partial;
        char* end = nullptr;
        const std::string sizeText = got.substr(at, line - at);
        const unsigned long long size = std::strtoull(sizeText.c_str(), &end, 16);
        if (end == sizeText.c_str())
            return Answer::Foreign;
        if (size == 0) // a trailer may follow, up to a blank line
            return got.find("\r\n\r\n", line) != std::string::npos ? Answer::Whole : Answer::Partial;
        if (size > got.size())
            return Answer::Partial;
        at = line + 2 + size_t(size) + 2;
        if (at > got.size())
            return Answer::Partial;
    }
}

Answer answerIn(const std::string& got)
{
    if (got.size() >= 7 && got.compare(0, 7, "HTTP/1.") != 0)
        return Answer::Foreign;
    const size_t headerEnd = got.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        return Answer::Partial;
    const std::string header = lowered(got.substr(0, headerEnd + 2));
    const size_t bodyStart = headerEnd + 4;
    if (header.find("\r\ntransfer-encoding: chunked") != std::string::npos
        || header.find("\r\ntransfer-encoding:chunked") != std::string::npos)
        return chunksFrom(got, bodyStart);
    const size_t length = header.find("\r\ncontent-length:");
    if (length == std::string::npos)
        return Answer::UntilClose;
    const unsigned long long size = std::strtoull(header.c_str() + length + 17, nullptr, 10);
    return got.size() - bodyStart >= size ? Answer::Whole : Answer::Partial;
}

// What the server's answer to the request says of it. Only a whole answer counts: a server
// that sends the beginning of one and stops ("HTTP/1.1 ") holds the print library as long as
// one that says nothing.
PrintServerState::Kind readAnswer(int fd, Clock::time_point deadline)
{
    // More than this is a server at work, whatever it still has to say.
    constexpr size_t kEnough = 1 << 20;
    std::string got;
    while (ready(fd, POLLIN, deadline)) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // Closed: the answer ends here. One cut off, or none, lets the library give up at once.
            return n == 0 && !got.empty() && answerIn(got) == Answer::UntilClose ? PrintServerState::Answers
                                                                                : PrintServerState::Absent;
        }
        got.append(buffer, size_t(n));
        switch (answerIn(got)) {
        case Answer::Whole: return PrintServerState::Answers;
        case Answer::Foreign: return PrintServerState::Absent;
        case Answer::Partial:
        case Answer::UntilClose:
            if (got.size() >= kEnough)
                return PrintServerState::Answers;
            break;
        }
    }
    return PrintServerState::Silent;
}

PrintServerState::Kind ask(const std::string& host, int port, Clock::time_point deadline)
{
    bool timedOut = false;
    const int fd = connectTo(host, port, deadline, timedOut);
    if (fd < 0)
        return timedOut ? PrintServerState::Silent : PrintServerState::Absent;
    PrintServerState::Kind kind = PrintServerState::Silent;
    const std::string request = defaultPrinterRequest();
    size_t sent = 0;
    while (sent < request.size() && ready(fd, POLLOUT, deadline)) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            kind = PrintServerState::Absent;
            break;
        }
        sent += n > 0 ? size_t(n) : 0;
    }
    if (sent == request.size())
        kind = readAnswer(fd, deadline);
    ::close(fd);
    return kind;
}

} // namespace

PrintServerState askPrintServer(std::chrono::milliseconds limit)
{
    auto question = std::make_shared<Question>();
    const Clock::time_point deadline = Clock::now() + limit;
    // The thread is left to itself: a name lookup may outlast the deadline; the socket's
    // waits end with it.
    std::thread([question, deadline] {
        std::string host;
        int port = 0;
        if (!libraryServer(host, port)) {
            std::lock_guard<std::mutex> lock(question->mutex);
            question->state.kind = PrintServerState::Absent;
            question->done = true;
            question->answered.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(question->mutex);
            question->state.server = serverAsKnown(host, port);
        }
        const PrintServerState::Kind kind = ask(host, port, deadline);
        std::lock_guard<std::mutex> lock(question->mutex);
        question->state.kind = kind;
        question->done = true;
        question->answered.notify_all();
    }).detach();

    PrintServerState state;
    // A server that answers does so within milliseconds, before the GUI thread serves events.
    waitOffGuiThread(
        [&] {
            std::unique_lock<std::mutex> lock(question->mutex);
            question->answered.wait_until(lock, deadline + std::chrono::milliseconds(100), [&] { return question->done; });
            state = question->state;
            if (!question->done)
                state.kind = PrintServerState::Silent;
        },
        std::chrono::milliseconds(100));
    return state;
}

QString printServerName()
{
    std::string host;
    int port = 0;
    return libraryServer(host, port) ? serverAsKnown(host, port) : QString();
}

} // namespace qav::report
