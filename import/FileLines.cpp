/*
 * Gives access to any line of a text file by number without holding the file in memory. A forward
 * scan counts lines and remembers only the offset at which each page of lines begins; the text is
 * read again page by page on demand, and a few recently used pages are kept. line() drives both
 * steps, scanning until the line is known and then fetching its page. Scan and page reader share
 * one file position, so each seeks before it reads, and both must split lines by the same rules or
 * the numbers drift apart.
 */
#include "import/FileLines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "import/SourceReader.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"

namespace qav::import {

namespace {
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kKeptPages = 8;
// Bytes of a line read for its text: enough for kShownChars characters in any encoding.
constexpr size_t kLineBytes = FileLines::kShownChars * 4;
} // namespace

FileLines::~FileLines() { close(); }

// The first page begins at the start offset that openTextFile reports, which need not be 0.
bool FileLines::open(const std::string& path)
{
    close();
    bool missing = false;
    int64_t size = 0, start = 0;
    std::string encoding;
    file_ = openTextFile(path, error_, missing, size, start, encoding, fileErrorText);
    if (!file_)
        return false;
    error_.clear();
    pageStarts_ = {start};
    scanPos_ = lastLineEnd_ = start;
    return true;
}

// Everything learned about the file is dropped, since kept pages would otherwise answer for the
// next file. The error text stays, so it can still be read after a failed open.
void FileLines::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    pageStarts_.clear();
    pages_.clear();
    known_ = 0;
    scanPos_ = 0;
    lastLineEnd_ = 0;
    complete_ = false;
}

namespace {
// The first line end (LF or CR) in [from, to), or null.
const char* findLineEnd(const char* from, const char* to)
{
    for (; from < to; ++from)
        if (*from == '\n' || *from == '\r')
            return from;
    return nullptr;
}
} // namespace

// Scans on from where the last call stopped and returns how many further lines it found, at most
// the number asked for. "a\nb" counts as two lines, "a\n" as one.
int64_t FileLines::discover(int64_t lines)
{
    if (!file_ || complete_)
        return 0;
    int64_t found = 0;
    std::vector<char> chunk(kChunk);
    while (found < lines) {
        // Needed in each round: page() moves the shared position, and a round may use less than
        // the whole chunk it read.
        if (::fseeko(file_, off_t(scanPos_), SEEK_SET) != 0)
            break;
        size_t n = std::fread(chunk.data(), 1, chunk.size(), file_);
        if (n == 0) {
            complete_ = true;
            break;
        }
        const bool last = n < chunk.size();
        size_t at = 0;
        while (found < lines) {
            const char* end = findLineEnd(chunk.data() + at, chunk.data() + n);
            if (!end) {
                at = n;
                break;
            }
            size_t i = size_t(end - chunk.data());
            // With a full chunk of 65536 bytes and a CR at index 65535, the scan advances by 65535
            // only. The next chunk then begins with that CR and shows whether a LF follows, so a
            // split CR LF is not counted twice.
            if (*end == '\r' && i + 1 == n && !last) {
                at = i; // whether a LF follows is told by the next chunk
                break;
            }
            // Steps over the line end, taking CR LF as one: in "a\r\nb" the CR is at 1 and the
            // next line starts at 1 + 1 + 1 = 3.
            at = i + 1 + (*end == '\r' && i + 1 < n && chunk[i + 1] == '\n');
            ++known_;
            ++found;
            lastLineEnd_ = scanPos_ + int64_t(at);
            // Lines count from 0, so when known_ reaches a multiple of kPageLines the next line is
            // the first of a new page.
            if (known_ % kPageLines == 0)
                pageStarts_.push_back(lastLineEnd_);
        }
        scanPos_ += int64_t(at);
        if (last && at == n)
            complete_ = true;
    }
    // Text after the last line end is a line of its own.
    if (complete_ && scanPos_ > lastLineEnd_) {
        // No page start is noted here even if this line fills a page, because no line can follow
        // it.
        ++known_;
        ++found;
        lastLineEnd_ = scanPos_;
    }
    return found;
}

// Keeps pages in order of use, the latest in front, and drops the last one when there are more
// than kKeptPages. The start of the requested page must be known already, which line() ensures.
// The reference holds only until that page is dropped by a later call or by close().
const FileLines::Page& FileLines::page(int64_t index)
{
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (it->index == index) {
            pages_.splice(pages_.begin(), pages_, it);
            return pages_.front();
        }
    Page p{index, {}};
    const int64_t first = index * kPageLines;
    const int64_t count = std::min<int64_t>(kPageLines, known_ - first);
    std::string raw;
    std::vector<char> chunk(kChunk);
    bool ok = ::fseeko(file_, off_t(pageStarts_[size_t(index)]), SEEK_SET) == 0;
    size_t n = 0, at = 0;
    bool afterCr = false; // the last line ended at a CR: a LF right behind it belongs to it
    while (ok && int64_t(p.lines.size()) < count) {
        if (at == n) {
            n = std::fread(chunk.data(), 1, chunk.size(), file_);
            at = 0;
            if (n == 0) {
                p.lines.push_back(raw); // the last line, without a line end
                raw.clear();
                break;
            }
        }
        // Tested after the refill, so a LF is also skipped when it is the first byte of a new
        // chunk.
        if (afterCr) {
            afterCr = false;
            if (chunk[at] == '\n') {
                ++at;
                continue;
            }
        }
        const char* start = chunk.data() + at;
        const char* end = findLineEnd(start, chunk.data() + n);
        size_t len = end ? size_t(end - start) : n - at;
        // Only the beginning of a very long line is stored; the rest is read and skipped, so
        // memory stays bounded.
        if (raw.size() < kLineBytes)
            raw.append(start, std::min(len, kLineBytes - raw.size()));
        at += len;
        if (end) {
            afterCr = *end == '\r';
            ++at;
            p.lines.push_back(raw);
            raw.clear();
        }
    }
    for (auto& l : p.lines) {
        std::string text = validUtf8(l) ? l : fromWindows1252(l);
        l = std::string(cutToChars(text, kShownChars));
    }
    pages_.push_front(std::move(p));
    if (pages_.size() > kKeptPages)
        pages_.pop_back();
    return pages_.front();
}

// Returns an empty text for a negative number, a closed file or a line past the end, which looks
// the same as an empty line.
std::string FileLines::line(int64_t n)
{
    if (!file_ || n < 0)
        return {};
    while (n >= known_ && !complete_)
        discover(std::max<int64_t>(n - known_ + 1, 4096));
    if (n >= known_)
        return {};
    const Page& p = page(n / kPageLines);
    size_t i = size_t(n % kPageLines);
    // The page can hold fewer lines than were counted, for example none when seeking to it failed.
    return i < p.lines.size() ? p.lines[i] : std::string();
}

// An estimate: the list nodes and page objects themselves are not counted.
size_t FileLines::heldBytes() const
{
    size_t bytes = pageStarts_.capacity() * sizeof(int64_t);
    for (const auto& p : pages_)
        for (const auto& l : p.lines)
            bytes += l.capacity() + sizeof(std::string);
    return bytes;
}

} // namespace qav::import
