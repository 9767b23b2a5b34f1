#pragma once
// An import's log file in the working folder. Start and end lines are written at once;
// the lines of the rows go into the file when the import's transaction is committed, so
// the log never lists rows that were rolled back. A cancelled or failed import writes
// one line saying that nothing was taken over. Lines waiting for the commit are kept in
// memory up to a block, then in an unnamed temporary file, so a long import's memory does
// not grow with its log.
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
    void writeHeading(const std::string& text, const std::string& timePicture) const;
    void writeNow(const std::string& line) const;
    // A row's line, held until commit().
    void add(const std::string& line);
    void commit();
    // The rows' lines are dropped; the abandon line is written.
    void abandon(const std::string& reason = {});
    size_t pending() const { return pendingLines_; }

private:
    void dropPending();

    std::string file_;
    std::string pending_;          // lines ended by CR LF, not yet in the spill file
    std::FILE* spill_ = nullptr;   // earlier pending lines
    size_t pendingLines_ = 0;
};

// "---...--- ": 58 dashes and a blank.
std::string dashLine();

} // namespace qav::import
