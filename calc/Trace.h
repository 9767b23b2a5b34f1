#pragma once
// The run's trace lines (DebugTrace): built only while the debug switch of the run's
// settings is on, so a run without tracing pays nothing for them.
#include <string>
#include <string_view>

#include "data/SharedServices.h"
#include "runtime/Value.h"

namespace qav::calc {

class Trace {
public:
    Trace(bool debug, bool protocol) : on_(debug), protocol_(debug && protocol) {}

    bool on() const { return on_; }
    // Lines that GLO:PROTOKOLL adds.
    bool protocol() const { return protocol_; }

    template <class... Parts>
    void operator()(const Parts&... parts) const
    {
        if (!on_)
            return;
        std::string line;
        (append(line, parts), ...);
        DebugTrace(line);
    }

private:
    static void append(std::string& line, std::string_view s) { line += s; }
    static void append(std::string& line, const char* s) { line += s; }
    static void append(std::string& line, const std::string& s) { line += s; }
    static void append(std::string& line, double v) { line += formatNumber(v); }
    static void append(std::string& line, int v) { line += std::to_string(v); }
    static void append(std::string& line, long v) { line += std::to_string(v); }
    static void append(std::string& line, long long v) { line += std::to_string(v); }

    bool on_;
    bool protocol_;
};

} // namespace qav::calc
