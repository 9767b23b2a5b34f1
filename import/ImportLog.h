#pragma once
// An import's log file in the working folder. Start and end lines are written at once;
// the lines of the rows go into the file when the import's transaction is committed, so
// the log never lists rows that were rolled back. A cancelled or failed import writes
// one line saying that nothing was taken over.
#include <string>
#include <vector>

namespace qav::import {

class ImportLog {
public:
    explicit ImportLog(std::string fileName) : file_(std::move(fileName)) {}
    const std::string& fileName() const { return file_; }

    // Deletes the file (a new import begins its log afresh).
    void reset() const;
    // The start line (text, date "@D17", blank, time) and the line of 58 dashes and a blank.
    void writeHeading(const std::string& text, const std::string& timePicture) const;
    void writeNow(const std::string& line) const;
    // A row's line, held until commit().
    void add(std::string line) { pending_.push_back(std::move(line)); }
    void commit();
    // The rows' lines are dropped; the abandon line is written.
    void abandon(const std::string& reason = {});
    size_t pending() const { return pending_.size(); }

private:
    std::string file_;
    std::vector<std::string> pending_;
};

// "---...--- ": 58 dashes and a blank.
std::string dashLine();

} // namespace qav::import
