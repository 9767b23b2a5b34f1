/*
 * Reads a delimited text file record by record through a sliding window and turns each record into
 * UTF-8 fields; number parsing for the imports stands at the end. Opening passes over the whole
 * file once to find read errors and decide its encoding, then goes back to the start. After that
 * readAt finds a record's end, asking fill for more bytes as needed, and split cuts the record
 * into fields, which decode converts. A record with a fault is still returned, with problem_ set;
 * a read error sets failed_ and stops all reading until the next open.
 */
#include "import/SourceReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/TableDriver.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/NumberText.h"

namespace qav::import {

namespace {
#include "import/CodePages.inc"

// Size of one read, both for the pass at opening and for each growth of the window.
constexpr size_t kBlock = 256 * 1024;
// A record longer than this cannot be one of 119 fields of 549 characters.
constexpr size_t kMaxRecord = 1024 * 1024;

// Checks UTF-8 block by block: `need` carries the continuation bytes still expected.
bool utf8Continues(std::string_view s, int& need)
{
    for (char ch : s) {
        auto c = (unsigned char)ch;
        if (need > 0) {
            if ((c >> 6) != 2)
                return false;
            --need;
            continue;
        }
        // A lead byte tells how many continuation bytes follow: 0xC3 gives 1, 0xE2 gives 2. A
        // continuation byte without a lead gives -1 and ends the check. If a block ends right
        // after 0xC3, need stays 1 and the next block must begin with its continuation.
        need = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (need < 0)
            return false;
    }
    return true;
}
} // namespace

bool validUtf8(std::string_view bytes)
{
    int need = 0;
    // A text that breaks off inside a character passes the loop, so need must also be back at 0.
    return utf8Continues(bytes, need) && need == 0;
}

namespace {
// Bytes of a single-byte code page as UTF-8; `upper` holds the characters of 0x80 to 0xFF.
std::string fromCodePage(std::string_view bytes, const char16_t* upper)
{
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        auto b = (unsigned char)c;
        // The table must have 128 entries, the first for byte 0x80. A byte above 0x7F becomes two
        // or more bytes of UTF-8.
        appendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(upper[b - 0x80]));
    }
    return out;
}
} // namespace

std::string fromWindows1252(std::string_view bytes) { return fromCodePage(bytes, kAnsi1252); }

// The caller owns the returned stream and closes it. On a null result error is set, and missing is
// true only when the first look at the name found nothing there.
std::FILE* openRegularFile(const std::string& path, std::string& error, bool& missing, int64_t& size,
                           std::string (*errorText)(int errorNumber))
{
    missing = false;
    size = 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        int err = errno;
        missing = err == ENOENT;
        error = errorText(err);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        error = errorText(EISDIR);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotARegularFile;
        return nullptr;
    }
    // Opened without waiting, and looked at again: the name may name something else now.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errorText(errno);
        return nullptr;
    }
    // Checks the opened file itself, which can no longer be swapped. Had a pipe taken the name
    // since the first look, O_NONBLOCK kept the open from waiting for a writer.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? errorText(EISDIR) : std::string(kNotARegularFile);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns the descriptor and fclose closes it; only when fdopen fails must
    // it be closed by hand.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        error = errorText(errno);
        ::close(fd);
        return nullptr;
    }
    size = int64_t(st.st_size);
    return file;
}

// Ends any earlier file first. Separator, quoting, end of record and the OEM option are left as
// they are, so they may be set before opening and hold for the next file too.
bool SourceReader::open(const std::string& path)
{
    close();
    path_ = path;
    missing_ = false;
    failed_ = false;
    error_.clear();
    int64_t size = 0;
    file_ = openRegularFile(path, error_, missing_, size, fileErrorText);
    if (!file_)
        return false;
    size_ = size;
    open_ = true;
    if (!scanCodePage()) {
        std::string why = error_;
        close();
        error_ = why;
        return false;
    }
    rewind();
    return true;
}

// One pass over the file: is it UTF-8 throughout? A read error fails the opening.
bool SourceReader::scanCodePage()
{
    utf8_ = true;
    int need = 0;
    std::string block(kBlock, '\0');
    for (;;) {
        // Reading goes on to the end even after the UTF-8 check has failed, because a read error
        // further on must still fail the opening.
        size_t n = std::fread(block.data(), 1, block.size(), file_);
        if (utf8_)
            utf8_ = utf8Continues(std::string_view(block.data(), n), need);
        if (n < block.size()) {
            if (std::ferror(file_)) {
                error_ = errno ? fileErrorText(errno) : "Lesefehler";
                return false;
            }
            break;
        }
    }
    // A character cut off by the end of the file makes the whole file count as not UTF-8. A file
    // of plain ASCII, or an empty one, counts as UTF-8.
    utf8_ = utf8_ && need == 0;
    window_.clear();
    windowStart_ = 0;
    if (::fseeko(file_, 0, SEEK_SET) != 0) {
        error_ = fileErrorText(errno);
        return false;
    }
    return true;
}

void SourceReader::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    open_ = false;
    size_ = 0;
    window_.clear();
    window_.shrink_to_fit();
    windowStart_ = 0;
    fields_.clear();
    problem_.clear();
    position_ = -1;
    length_ = 0;
}

// The mark stays until the next open; rewind does not clear it, so readAt keeps returning false.
void SourceReader::readFailed()
{
    failed_ = true;
    error_ = errno ? fileErrorText(errno) : "Lesefehler";
}

// Options take effect one by one: those before a refused one stay applied.
bool SourceReader::sendOption(std::string_view option)
{
    for (auto& [name, value] : data::parseDriverOptions(option)) {
        std::string chars;
        if (name == "COMMA" || name == "FIELDDELIMITER") {
            // The separator must not be empty: in split it would match everywhere and the loop
            // would never advance.
            if (!data::optionCharacters(value, name == "FIELDDELIMITER", chars) || chars.empty())
                return false;
            separator_ = chars;
        } else if (name == "ALWAYSQUOTE") {
            quotes_ = data::optionSwitch(value);
        } else if (name == "ENDOFRECORD") {
            if (!data::optionCharacters(value, true, chars) || chars.empty())
                return false;
            endOfRecord_ = chars;
        } else if (name != "QUICKSCAN") {
            return false;
        }
    }
    return true;
}

// Only forgets the last record. The stream is not moved, since fill seeks when the window no
// longer holds the wanted position.
void SourceReader::rewind()
{
    position_ = -1;
    length_ = 0;
    fields_.clear();
    problem_.clear();
}

bool SourceReader::next()
{
    // length_ includes the end of record, so the sum is the first byte of the next one. At the end
    // of the file position_ stays, and further calls return false again.
    return readAt(position_ < 0 ? 0 : position_ + length_);
}

// Keeps the rule that the stream stands at the end of the window, so reads can append without
// seeking. Bytes before position are dropped; a position before the window or beyond its end
// starts a new window there.
bool SourceReader::fill(int64_t position, size_t want)
{
    if (position < windowStart_ || position > windowStart_ + int64_t(window_.size())) {
        window_.clear();
        windowStart_ = position;
        if (::fseeko(file_, off_t(position), SEEK_SET) != 0) {
            readFailed();
            return false;
        }
    } else if (position > windowStart_) {
        window_.erase(0, size_t(position - windowStart_));
        windowStart_ = position;
    }
    while (window_.size() < want && windowStart_ + int64_t(window_.size()) < size_) {
        size_t old = window_.size();
        window_.resize(old + kBlock);
        size_t n = std::fread(window_.data() + old, 1, kBlock, file_);
        window_.resize(old + n);
        if (n == 0) {
            if (std::ferror(file_)) {
                readFailed();
                return false;
            }
            // Without this a file that shrank while being read would keep the loop waiting for
            // bytes that never come.
            size_ = windowStart_ + int64_t(window_.size()); // the file is shorter now
        }
    }
    return true;
}

bool SourceReader::readAt(int64_t position)
{
    problem_.clear();
    // A position equal to the size is no record, so a final line end adds no empty record after
    // it.
    if (!open_ || failed_ || position < 0 || position >= size_)
        return false;
    const std::string eor = endOfRecord_.empty() ? std::string("\n") : endOfRecord_;
    if (position < windowStart_ || position >= windowStart_ + int64_t(window_.size()))
        if (!fill(position, kBlock))
            return false;
    int64_t scanFrom = position;
    int64_t end = -1;
    size_t skip = 0;
    std::string kept; // the start of a record too long for the window
    for (;;) {
        // Quotes play no part in this search; split sees them only once the record is cut out.
        size_t at = window_.find(eor, size_t(scanFrom - windowStart_));
        const int64_t windowEnd = windowStart_ + int64_t(window_.size());
        if (at != std::string::npos) {
            end = windowStart_ + int64_t(at);
            skip = eor.size();
            break;
        }
        if (windowEnd >= size_) {
            end = windowEnd;
            break;
        }
        // An end of record may begin in the last bytes of the window.
        scanFrom = std::max(scanFrom, windowEnd - int64_t(eor.size() - 1));
        // Normally the window is kept from the record's start, so that the record ends up in it as
        // one piece.
        int64_t keepFrom = std::min(position, scanFrom);
        // Past the limit only the record's first 1 MiB is set aside, and the window then keeps
        // just the few bytes that may begin an end of record. Memory stays bounded while the
        // search for the end goes on.
        if (windowEnd - position > int64_t(kMaxRecord)) {
            if (kept.empty() && position >= windowStart_)
                kept = window_.substr(size_t(position - windowStart_), kMaxRecord);
            keepFrom = scanFrom;
        }
        keepFrom = std::max(keepFrom, windowStart_);
        if (!fill(keepFrom, size_t(windowEnd - keepFrom) + kBlock))
            return false;
    }
    std::string_view record;
    if (kept.empty())
        record = std::string_view(window_).substr(size_t(position - windowStart_), size_t(end - position));
    else
        record = kept;
    // Without a set end of record the search is for LF, so the CR of a CR LF is taken off here.
    if (endOfRecord_.empty() && kept.empty() && !record.empty() && record.back() == '\r')
        record.remove_suffix(1);
    position_ = position;
    // Measured from the end found in the file, not from the trimmed record: "ab", CR, LF at 0 has
    // end 3 and skip 1, so length 4, and the next record starts at 4. An overlong record is passed
    // over whole in the same way.
    length_ = end + int64_t(skip) - position;
    split(record);
    if (!kept.empty())
        problem_ = "Datensatz länger als 1 MB";
    return true;
}

// The reference into the fields is good only until the next read, rewind or close.
const std::string& SourceReader::field(int i) const
{
    static const std::string empty;
    return i >= 1 && size_t(i) <= fields_.size() ? fields_[size_t(i - 1)] : empty;
}

// A state machine over the bytes: "a""b",c gives the fields a"b and c. Only the first fault is
// kept, and splitting goes on after it. An empty record gives one empty field.
void SourceReader::split(std::string_view record)
{
    fields_.clear();
    std::string cur;
    int number = 1; // of the field being read
    auto fault = [&](const std::string& text) {
        if (problem_.empty())
            problem_ = text;
    };
    auto push = [&] {
        // Fields beyond the limit are still parsed and counted, so faults in them are found and
        // carry the right number.
        if (fields_.size() < size_t(kMaxFields)) {
            if (cur.size() > kMaxFieldBytes)
                cur.resize(kMaxFieldBytes);
            fields_.push_back(decode(cur));
        }
        cur.clear();
        ++number;
    };
    enum class At { Start, Plain, Quoted, QuoteSeen, Closed } at = At::Start;
    const std::string& sep = separator_;
    for (size_t i = 0; i < record.size(); ++i) {
        char c = record[i];
        const bool isSep = record.compare(i, sep.size(), sep) == 0;
        if (c == '\0')
            fault("NUL-Zeichen in Feld " + std::to_string(number));
        switch (at) {
        case At::Start:
            // A quote opens quoting only as a field's first byte, and not when it is itself the
            // separator.
            if (quotes_ && c == '"' && !isSep) {
                at = At::Quoted;
                continue;
            }
            [[fallthrough]];
        case At::Plain:
            at = At::Plain;
            break;
        case At::Quoted:
            if (c == '"')
                at = At::QuoteSeen;
            else
                cur += c;
            // Skips the separator test below, so separators inside quotes are data.
            continue;
        case At::QuoteSeen:
            if (c == '"') {
                cur += '"';
                at = At::Quoted;
                continue;
            }
            // A single quote closed the field. Until the next separator blanks and tabs are
            // dropped silently; other text is dropped too but reported.
            at = At::Closed;
            [[fallthrough]];
        case At::Closed:
            if (!isSep) {
                if (c != ' ' && c != '\t')
                    fault("Text nach dem schließenden Anführungszeichen in Feld " + std::to_string(number));
                continue;
            }
            break;
        }
        if (isSep) {
            push();
            at = At::Start;
            i += sep.size() - 1;
        } else {
            cur += c;
        }
    }
    if (at == At::Quoted)
        fault("Anführungszeichen in Feld " + std::to_string(number) + " nicht geschlossen");
    // The last field has no separator behind it and is stored here.
    push();
}

std::string SourceReader::decode(std::string_view bytes) const
{
    bool plain = true;
    for (char c : bytes)
        plain = plain && (unsigned char)c < 0x80;
    // Plain ASCII needs no conversion. For other bytes the OEM option outranks the UTF-8 finding,
    // and code page 1252 is left for files that are neither.
    if (plain || (utf8_ && !oem_))
        return std::string(cutToChars(bytes, kMaxFieldBytes));
    return fromCodePage(bytes, oem_ ? kOem850 : kAnsi1252);
}

namespace {
// Separators before the decimal one stand only between groups of three digits, the first
// group one to three digits long ("1.234.567"); "1,2,3", "1..2" or "12,34,5" are no numbers.
bool thousandsGrouped(std::string_view whole)
{
    const size_t first = whole.find_first_of(",.");
    if (first == std::string_view::npos)
        return true;
    // Counts back from the separator and stops at a sign, so "-1.234.567" has one digit before it
    // and passes.
    size_t digitsBefore = 0;
    for (size_t i = first; i > 0 && std::isdigit(static_cast<unsigned char>(whole[i - 1])); --i)
        ++digitsBefore;
    if (digitsBefore < 1 || digitsBefore > 3)
        return false;
    // From the first separator on: the same separator and three digits, to the end.
    for (size_t i = first; i < whole.size(); i += 4) {
        if (whole[i] != whole[first] || whole.size() < i + 4)
            return false;
        for (size_t d = i + 1; d <= i + 3; ++d)
            if (!std::isdigit(static_cast<unsigned char>(whole[d])))
                return false;
    }
    return true;
}
} // namespace

// out is written only on success. "1.234,5" goes through as decimal comma, plain text "1234.5",
// value 1234.5.
bool parseNumber(std::string_view text, double& out, size_t maxChars)
{
    std::string t = clip(text);
    size_t b = 0;
    while (b < t.size() && t[b] == ' ')
        ++b;
    t.erase(0, b);
    // Only one percent sign is taken off, and a text of nothing but "%" becomes empty and so 0.
    if (!t.empty() && t.back() == '%')
        t.pop_back();
    t = clip(t);
    if (t.empty()) {
        out = 0;
        return true;
    }
    size_t comma = t.rfind(','), dot = t.rfind('.');
    int commas = 0, dots = 0;
    for (char c : t)
        commas += c == ',', dots += c == '.';
    // With both signs present the later one is the decimal sign. A single separator is always
    // decimal, so "1.234" is 1.234, not 1234; several of one kind leave decimal at 0 and all group
    // thousands.
    char decimal = 0;
    if (commas && dots)
        decimal = comma > dot ? ',' : '.';
    else if (commas == 1)
        decimal = ',';
    else if (dots == 1)
        decimal = '.';
    std::string plain;
    for (char c : t) {
        if (c == ',' || c == '.') {
            if (c == decimal)
                plain += '.';
            else if (decimal == 0 || c != decimal)
                continue; // a thousands separator
        } else {
            plain += c;
        }
    }
    // The decimal sign may stand only once: "1.234,5,6" is refused.
    if (commas && dots && (decimal == ',' ? commas : dots) != 1)
        return false;
    // Only the part before the decimal sign is checked for grouping, or the whole text when there
    // is none.
    if (!thousandsGrouped(std::string_view(t).substr(0, decimal ? t.rfind(decimal) : t.size())))
        return false;
    // Cut, not rounded, and the sign and point count: "1234,56" with 6 becomes 1234.5.
    if (plain.size() > maxChars)
        plain.resize(maxChars);
    // Decimal digits only: no exponent, and nothing beyond a double's range.
    const std::optional<double> v = plain.find_first_of("eE") == std::string::npos ? readDecimal(plain) : std::nullopt;
    if (!v)
        return false;
    out = *v;
    return true;
}

std::string numberText(double value)
{
    std::string s = formatFixed(value, 6);
    // Relies on the text having its decimals: the zeros end at the point, so 100.000000 becomes
    // 100 and not 1.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A tiny negative value such as -0.0000001 rounds to -0.000000 and would otherwise be shown as
    // "-0".
    return s == "-0" ? "0" : s;
}

} // namespace qav::import
