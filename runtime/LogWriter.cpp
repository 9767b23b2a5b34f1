/*
 * Appends lines to log files and passes trace lines to a replaceable sink; the two parts share
 * nothing. appendLine() builds the whole line first, then opens, writes and closes the file under
 * one process-wide lock. The trace state sits in one static object whose mutex guards the sink,
 * while the enabled flag is atomic and can be read without it.
 */
#include "runtime/LogWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"

namespace qav {

namespace {

std::mutex& appendMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

bool appendLine(const std::string& path, std::string_view line, AppendResult* result)
{
    std::string bytes;
    if (line == "\f") {
        bytes = "\f";
    } else {
        bytes = clip(line);
        bytes += "\r\n";
    }
    AppendResult r = AppendResult::Ok;
    {
        std::lock_guard lock(appendMutex());
        int fd = ::open(nativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            r = AppendResult::CannotOpen;
        } else {
            size_t done = 0;
            // write() may take only part of the bytes, so each round goes on from done: of 12
            // bytes with 5 written, the next call starts at offset 5. A call interrupted by a
            // signal is repeated.
            while (done < bytes.size()) {
                ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            if (done < bytes.size()) {
                r = AppendResult::ShortWrite;
                // The part that went out is taken back: the file never ends in half a line.
                struct stat st {};
                if (done > 0 && ::fstat(fd, &st) == 0 && st.st_size >= off_t(done))
                    (void)!::ftruncate(fd, st.st_size - off_t(done));
            }
            // An earlier short write is the more telling result and is not overwritten.
            if (::close(fd) != 0 && r == AppendResult::Ok)
                r = AppendResult::CloseFailed;
        }
    }
    if (result)
        *result = r;
    return r == AppendResult::Ok;
}

// ---------------------------------------------------------------- trace

namespace {

struct TraceState {
    std::mutex mutex;
    TraceSink sink;
    std::atomic<bool> enabled{false};
};

TraceState& trace()
{
    static TraceState state;
    return state;
}

void writeToStderr(std::string_view line)
{
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void setTraceSink(TraceSink sink)
{
    std::lock_guard lock(trace().mutex);
    trace().sink = std::move(sink);
}

void setTraceEnabled(bool on) { trace().enabled = on; }

bool traceEnabled() { return trace().enabled; }

void traceLine(std::string_view line)
{
    if (!trace().enabled)
        return;
    // The sink runs under this lock, so setTraceSink() returns only when no line is still being
    // delivered to the old sink.
    std::lock_guard lock(trace().mutex);
    if (trace().sink)
        trace().sink(line);
    else
        writeToStderr(line);
}

ScopedTraceCapture::ScopedTraceCapture() : wasEnabled_(traceEnabled())
{
    setTraceSink([this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    });
    setTraceEnabled(true);
}

ScopedTraceCapture::~ScopedTraceCapture()
{
    // The sink holds this object's address and must be gone before lines_ is destroyed. Afterwards
    // stderr is the sink, whichever was set before.
    setTraceSink({});
    setTraceEnabled(wasEnabled_);
}

std::vector<std::string> ScopedTraceCapture::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

} // namespace qav
