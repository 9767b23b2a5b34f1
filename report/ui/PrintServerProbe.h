#pragma once
// Whether the print server answers, asked before the program calls into the print system from
// the GUI thread. The print support asks its server there and waits for the answer (the
// printer list, the default printer, the print and page set-up dialogs); a server that takes
// the connection and never answers (a hung host, a network that swallows packets) would hold
// the GUI thread for minutes. The question goes to the server the print support would use
// (CUPS_SERVER, the client configuration, the local socket) on a thread of its own, for a
// bounded time.
#include <QString>
#include <chrono>

namespace qav::report {

struct PrintServerState {
    enum Kind {
        Answers, // it answered
        Absent,  // no print system, nothing listening, a connection closed before a whole
                 // answer, or no HTTP answer: the print support gives up at once by itself
        Silent,  // not connected, or no whole answer within the time
    };
    Kind kind = Answers;
    QString server; // as the user knows it: "host:port" or the path of the local socket
};

// The time a print server has to answer before the program says that it does not.
constexpr std::chrono::milliseconds printServerTimeLimit{3000};

// Asks the print server with a request every server answers at once, and waits for the whole
// answer: a server that sends part of one and stops counts as silent. Returns within about
// `limit` whatever the server does (a question still open then is left to end by itself); on
// the GUI thread the question waits off it while the GUI thread serves its events.
PrintServerState askPrintServer(std::chrono::milliseconds limit = printServerTimeLimit);

// The print server the print support talks to on the calling thread, as askPrintServer names
// it; empty without a print system. Reads the print system's client configuration.
QString printServerName();

} // namespace qav::report
