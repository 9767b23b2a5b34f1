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

bool FileLines::open(const std::string& path)
{
    close();
    bool missing = false;
    int64_t size = 0;
    file_ = openRegularFile(path, error_, missing, size, fileErrorText);
    if (!file_)
        return false;
    error_.clear();
    pageStarts_ = {0};
    return true;
}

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

int64_t FileLines::discover(int64_t lines)
{
    if (!file_ || complete_ || ::fseeko(file_, off_t(scanPos_), SEEK_SET) != 0)
        return 0;
    int64_t found = 0;
    std::vector<char> chunk(kChunk);
    while (found < lines) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), file_);
        if (n == 0) {
            complete_ = true;
            break;
        }
        size_t at = 0;
        while (found < lines) {
            const void* lf = std::memchr(chunk.data() + at, '\n', n - at);
            if (!lf) {
                at = n;
                break;
            }
            at = size_t(static_cast<const char*>(lf) - chunk.data()) + 1;
            ++known_;
            ++found;
            lastLineEnd_ = scanPos_ + int64_t(at);
            if (known_ % kPageLines == 0)
                pageStarts_.push_back(lastLineEnd_);
        }
        scanPos_ += int64_t(at);
        if (at < n)
            break;
    }
    // Text after the last line feed is a line of its own.
    if (complete_ && scanPos_ > lastLineEnd_) {
        ++known_;
        ++found;
    }
    return found;
}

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
    while (ok && int64_t(p.lines.size()) < count) {
        if (at == n) {
            n = std::fread(chunk.data(), 1, chunk.size(), file_);
            at = 0;
            if (n == 0) {
                p.lines.push_back(raw); // the last line, without a line feed
                raw.clear();
                break;
            }
        }
        const char* start = chunk.data() + at;
        const void* lf = std::memchr(start, '\n', n - at);
        size_t len = lf ? size_t(static_cast<const char*>(lf) - start) : n - at;
        if (raw.size() < kLineBytes)
            raw.append(start, std::min(len, kLineBytes - raw.size()));
        at += len;
        if (lf) {
            ++at;
            p.lines.push_back(raw);
            raw.clear();
        }
    }
    for (auto& l : p.lines) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        std::string text = validUtf8(l) ? l : fromWindows1252(l);
        l = std::string(cutToChars(text, kShownChars));
    }
    pages_.push_front(std::move(p));
    if (pages_.size() > kKeptPages)
        pages_.pop_back();
    return pages_.front();
}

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
    return i < p.lines.size() ? p.lines[i] : std::string();
}

size_t FileLines::heldBytes() const
{
    size_t bytes = pageStarts_.capacity() * sizeof(int64_t);
    for (const auto& p : pages_)
        for (const auto& l : p.lines)
            bytes += l.capacity() + sizeof(std::string);
    return bytes;
}

} // namespace qav::import
