#pragma once
// The program's log writer and its trace sink.
//
// Log lines end in carriage return and line feed, as the program's log files always
// have ("StructureUpdate.log", "Protokoll.txt", the import logs); a line that is a lone
// form feed is written without them. Trailing blanks are dropped (log lines are mostly
// built from fixed-length texts). Lines are never cut.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qav {

enum class AppendResult {
    Ok = 0,
    CannotOpen = 1,  // the file could neither be opened nor created
    ShortWrite = 2,  // fewer bytes were written than the line holds
    CloseFailed = 3,
};

// Appends one line to the file, creating it when missing. Windows-style names are
// accepted (".\Protokoll.txt"). Appends from several threads never interleave: one
// process-wide lock serialises them, and each line goes out in a single append-mode
// write, which also keeps lines of other processes whole.
bool appendLine(const std::string& path, std::string_view line, AppendResult* result = nullptr);

// Trace lines (the system debug output). traceLine delivers the line to the sink only
// while tracing is enabled; the default sink writes it to stderr. Lines are delivered one
// at a time, so a sink needs no lock of its own; a sink must not call traceLine itself.
using TraceSink = std::function<void(std::string_view)>;
void setTraceSink(TraceSink sink); // an empty sink restores the stderr sink
void setTraceEnabled(bool on);
bool traceEnabled();
void traceLine(std::string_view line);

// For tests: captures trace lines (and enables tracing) for the lifetime of the guard.
class ScopedTraceCapture {
public:
    ScopedTraceCapture();
    ~ScopedTraceCapture();
    ScopedTraceCapture(const ScopedTraceCapture&) = delete;
    ScopedTraceCapture& operator=(const ScopedTraceCapture&) = delete;

    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    bool wasEnabled_;
};

} // namespace qav
