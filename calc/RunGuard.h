#pragma once
// One calculation run at a time: two runs over the same rows would clear and write the
// same result rows. A run holds the slot from its start until it has ended.
#include <memory>
#include <string>

namespace qav::data {
class DatabaseError;
}

namespace qav::calc {

// The message a refused start shows.
inline constexpr const char* AlreadyRunningText =
    "Es läuft bereits eine Provisionsberechnung.|Eine zweite Berechnung kann erst starten, wenn sie beendet ist.";
// The message when the tenant's database is locked and no run holds it.
inline constexpr const char* DatabaseLockedText =
    "Die Datenbank des Mandanten ist von einem anderen Programm gesperrt.|Die Provisionsberechnung kann erst "
    "starten, wenn dieses Programm die Datenbank freigibt.";

class RunSlot {
public:
    // The slot, or nullptr while another run holds it.
    static std::unique_ptr<RunSlot> acquire();
    ~RunSlot();
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;

private:
    RunSlot() = default;
};

bool calculationRunning();

// Who runs on a SQLite tenant, readable by a waiting program while the run holds the
// database's write lock: a small file beside the tenant's files ("tenant.Lauf.lock"),
// locked by the running program and naming its computer, procedure, start and process.
// The lock goes with the process however it ends, so the file of a run that was killed
// is taken over by the next run; a run that ends empties it. The file is never opened
// through a link: a link, anything but a regular file with one name, a file of a user
// who is neither this one nor one who may write in the folder (its owner or a member of
// its group, when the group may write), a file this user may not open, or a file with
// other content is refused with a message naming it, and left as it is.
class RunHolderFile {
public:
    // The file of the tenant that the connection string names; "" when it names no
    // SQLite tenant file (other servers hold the run in the database).
    static std::string pathFor(const std::string& connectString);
    // Takes the file for this run: nullptr and refusal (the text naming who runs) while
    // another program holds it, or naming the file when it is not one to take (above).
    // A file that cannot be made is no refusal: the run then relies on the database lock
    // alone (returns nullptr with an empty refusal).
    static std::unique_ptr<RunHolderFile> claim(const std::string& path, const std::string& computer,
                                                const std::string& procedure, std::string& refusal);
    // The text naming the run of another program that holds the file now; "" when none
    // does (or this process holds it).
    static std::string runningHolder(const std::string& path);
    ~RunHolderFile();
    RunHolderFile(const RunHolderFile&) = delete;
    RunHolderFile& operator=(const RunHolderFile&) = delete;

private:
    RunHolderFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    friend std::string claimRunHolder(const std::string& procedure);
    int fd_;
    std::string path_;
};

// Before a run connects: takes the holder file of the tenant of GLO:ConnectString for this
// process until its RunSlot ends (a second call for the same file keeps it). "" when the
// run may go on, else the refusal text.
std::string claimRunHolder(const std::string& procedure);

} // namespace qav::calc

namespace qav::data {
class SqlBackend;
}
namespace qav::odbc {
struct Error;
}

namespace qav::calc {

// One run at a time on a tenant, across programs and computers: the run takes a lock in
// the database on its own connection and keeps it until the connection ends. On MS-SQL
// it is an application lock of the session; on SQLite the run's transaction holds the
// write lock from its first statement on, and a row of QAVBerechnungSperre names who
// took it.
class DatabaseRunLock {
public:
    // Before the run's transaction: empty when the run may go on, else the refusal text.
    // It names who runs only while that run holds (on SQLite: its row was written by a run
    // of this process that still works, or another program's run holds the holder file);
    // a lock that no run holds gives DatabaseLockedText. A database error other than a
    // held lock throws DatabaseError.
    static std::string acquire(data::SqlBackend& backend, const std::string& procedure);
    // First thing inside the run's transaction (SQLite: takes the write lock); the same
    // result as acquire().
    static std::string hold(data::SqlBackend& backend);
};

// The refusal of a run whose start met the tenant's write lock, as a calculation run says
// it: the run that holds the lock, named, else DatabaseLockedText.
std::string lockedRefusal(data::SqlBackend& backend);
// Whether a database failure is a write refused because this user may not write the
// tenant's files (SQLite: its folder or its files are read-only for him).
bool readOnlyTenant(const odbc::Error& error);
// The message of such a refusal, naming the tenant's folder.
std::string readOnlyTenantText(const std::string& connectString);
using data::DatabaseError;
// What a run says of a database failure that ended it: a write refused because this user
// may not write the tenant's files names the tenant's folder (of GLO:ConnectString), any
// other failure is said in the database's words.
std::string runFailureText(const DatabaseError& failure);

// "Die Provisionsberechnung läuft bereits ..." naming the computer, procedure and start.
std::string runningElsewhereText(const std::string& computer, const std::string& procedure,
                                 const std::string& since);

} // namespace qav::calc
