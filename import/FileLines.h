#pragma once
// The lines of a text file for the source file viewer, read from the file by the page:
// the file is never held whole. Line starts are found as far as they are asked for and
// noted for every 128th line; a page of 128 lines is read from its noted start when one
// of its lines is wanted, and a few pages are kept.
//
// A line ends at CR LF, LF or CR alone. A UTF-16 file is read as UTF-16 and a UTF-8
// byte-order mark passed over (openTextFile). A line's text comes back as UTF-8: taken as
// it is when it is valid UTF-8, else read in the Windows code page 1252; at most
// kShownChars characters of it.
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace qav::import {

class FileLines {
public:
    static constexpr size_t kShownChars = 255;
    static constexpr int64_t kPageLines = 128;

    FileLines() = default;
    ~FileLines();
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;

    // Opens the file for reading; false with error() set (the system's text).
    bool open(const std::string& path);
    void close();
    const std::string& error() const { return error_; }

    // Lines found so far, and whether the end of the file has been reached.
    int64_t known() const { return known_; }
    bool complete() const { return complete_; }
    // Looks for up to `lines` more lines; returns how many it found.
    int64_t discover(int64_t lines);

    // Line n (counted from 0), found first when it is not yet known; empty beyond the end.
    std::string line(int64_t n);

    // Bytes held for the lines (noted starts and kept pages), for checks of its memory.
    size_t heldBytes() const;

private:
    struct Page {
        int64_t index;
        std::vector<std::string> lines;
    };
    const Page& page(int64_t index);

    std::FILE* file_ = nullptr;
    std::string error_;
    std::vector<int64_t> pageStarts_; // byte offset of lines 0, 128, 256, ...
    int64_t known_ = 0;
    int64_t scanPos_ = 0;             // where the search for line starts goes on
    int64_t lastLineEnd_ = 0;         // just behind the last line end found
    bool complete_ = false;
    std::list<Page> pages_;           // most recently used first
};

} // namespace qav::import
