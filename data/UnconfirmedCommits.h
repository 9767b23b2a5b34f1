#pragma once
// Commits a server never confirmed (no answer within the time-out, or the connection lost
// under them): the work may be stored or not. Each is noted in the working folder, with what
// it stored and a query that tells whether it is there; the next start of the program asks
// the tenant's database and says what was stored.
#include <string>
#include <vector>

#include "data/odbc/Odbc.h"

namespace qav::data {

// What a transaction stores, as a user would name it, and a query whose first column is
// above 0 when it is stored (empty: nothing tells; the user is asked to look).
struct CommitProof {
    std::string what; // "die Provisionsberechnung (Lauf 17)", the subject of "… ist gespeichert worden."
    std::string query;
    std::vector<Value> params;
};

// The file of the notes, in the working folder.
inline constexpr const char* kUnconfirmedCommitsFile = "UnbestaetigteSpeicherungen.txt";

// Notes a commit on that tenant's connection whose outcome is unknown.
void noteUnconfirmedCommit(const std::string& connectString, const CommitProof& proof);

// Asks the tenant's database about every commit noted for it (a connection of its own) and
// forgets those it could tell; the message for the user (one line per commit), empty when
// there was none. A note it cannot check now (the server away again) stays for next time.
std::string checkUnconfirmedCommits(const std::string& connectString);

// What a message about work whose commit was never confirmed says in place of "unchanged".
std::string unknownOutcomeText(const std::string& work);

} // namespace qav::data
