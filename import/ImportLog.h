#pragma once
// An import's log file in the working folder. Start and end lines are written at once;
// the lines of the rows go into the file when the import's transaction is committed, so
// the log never lists rows that were rolled back. A failed import writes
// one line saying that nothing was taken over. Lines waiting for the commit are kept in
// memory up to a block, then in an unnamed temporary file, so a long import's memory does
// not grow with its log. Every write is checked: a log that could not be written whole
// (a full disk, a folder that cannot be written) says so in ok() and error(), and the
// import reports it instead of calling itself finished.
#include <cstdio>
#include <string>

namespace qav::import {

class ImportLog {
public:
    explicit ImportLog(std::string fileName) : file_(std::move(fileName)) {}
    ~ImportLog() { dropPending(); }
    ImportLog(const ImportLog&) = delete;
    ImportLog& operator=(const ImportLog&) = delete;
    const std::string& fileName() const { return file_; }

    // Deletes the file (a new import begins its log afresh).
    void reset() const;
    // The start line (text, date "@D17", blank, time) and the line of 58 dashes and a blank.
    void writeHeading(const std::string& text, const std::string& timePicture);
    void writeNow(const std::string& line);
    // A row's line, held until commit().
    void add(const std::string& line);
    // Appends the held lines; false when they could not all be written.
    bool commit();
    // The rows' lines are dropped; the abandon line is written.
    void abandon(const std::string& reason = {});
    size_t pending() const { return pendingLines_; }

    // False once a line could not be written; error() names the file and the cause.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    void dropPending();
    void failed(int errorNumber);

    std::string file_;
    std::string error_;
    std::string pending_;          // lines ended by CR LF, not yet in the spill file
    std::FILE* spill_ = nullptr;   // earlier pending lines
    long long spilled_ = 0;        // bytes of lines in the spill file
    size_t pendingLines_ = 0;
};

// "---...--- ": 58 dashes and a blank.
std::string dashLine();

// The message of an import whose rows are stored in the table but whose log is incomplete.
std::string incompleteLogText(const std::string& table, const ImportLog& log);

} // namespace qav::import
