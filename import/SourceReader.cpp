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
        appendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(upper[b - 0x80]));
    }
    return out;
}
} // namespace

std::string fromWindows1252(std::string_view bytes) { return fromCodePage(bytes, kAnsi1252); }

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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? errorText(EISDIR) : std::string(kNotARegularFile);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        error = errorText(errno);
        ::close(fd);
        return nullptr;
    }
    size = int64_t(st.st_size);
    return file;
}

namespace {
// UTF-16 by its byte-order mark (bom: its length), or by a first line of characters up to
// U+00FF each with a NUL byte as its high byte (an ASCII or code page file has no NUL).
enum class Utf16 { None, LE, BE };
Utf16 utf16Of(std::string_view head, size_t& bom)
{
    bom = 0;
    auto b = [&](size_t i) { return (unsigned char)head[i]; };
    if (head.size() >= 2 && b(0) == 0xFF && b(1) == 0xFE) {
        bom = 2;
        return Utf16::LE;
    }
    if (head.size() >= 2 && b(0) == 0xFE && b(1) == 0xFF) {
        bom = 2;
        return Utf16::BE;
    }
    bool le = true, be = true;
    size_t units = 0;
    for (size_t i = 0; i + 1 < head.size() && (le || be); i += 2, ++units) {
        le = le && b(i) != 0 && b(i + 1) == 0;
        be = be && b(i) == 0 && b(i + 1) != 0;
        if ((le && b(i) == '\n') || (be && b(i + 1) == '\n'))
            break;
    }
    if (units < 2)
        return Utf16::None;
    return le ? Utf16::LE : be ? Utf16::BE : Utf16::None;
}

// The UTF-16 text of `in` from byte `from` on, as UTF-8 in an unnamed temporary file
// (null with `error` set when it cannot be read or written). A lone surrogate or an odd
// last byte becomes U+FFFD.
std::FILE* utf16ToTemporary(std::FILE* in, int64_t from, bool le, int64_t& size, std::string& error,
                            std::string (*errorText)(int))
{
    std::FILE* out = std::tmpfile();
    if (!out) {
        error = errorText(errno);
        return nullptr;
    }
    auto failed = [&](int err) {
        error = err ? errorText(err) : std::string("Lesefehler");
        std::fclose(out);
        return nullptr;
    };
    if (::fseeko(in, off_t(from), SEEK_SET) != 0)
        return failed(errno);
    std::string block(kBlock, '\0'), text;
    int odd = -1;        // a byte of a code unit that the next block completes
    char32_t high = 0;   // a high surrogate waiting for its low one
    size = 0;
    auto unit = [&](char16_t u) {
        if (high) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                appendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
                high = 0;
                return;
            }
            appendUtf8(text, 0xFFFD);
            high = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            high = u;
        else
            appendUtf8(text, (u >= 0xDC00 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
    };
    auto flush = [&] {
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
            return false;
        size += int64_t(text.size());
        text.clear();
        return true;
    };
    for (;;) {
        size_t n = std::fread(block.data(), 1, block.size(), in);
        for (size_t i = 0; i < n; ++i) {
            if (odd < 0) {
                odd = (unsigned char)block[i];
                continue;
            }
            auto second = (unsigned char)block[i];
            unit(le ? char16_t(odd | (second << 8)) : char16_t((odd << 8) | second));
            odd = -1;
        }
        if (!flush())
            return failed(errno);
        if (n < block.size()) {
            if (std::ferror(in))
                return failed(errno);
            break;
        }
    }
    if (high || odd >= 0)
        appendUtf8(text, 0xFFFD);
    if (!flush() || std::fflush(out) != 0 || ::fseeko(out, 0, SEEK_SET) != 0)
        return failed(errno);
    return out;
}
} // namespace

std::FILE* openTextFile(const std::string& path, std::string& error, bool& missing, int64_t& size, int64_t& start,
                        std::string& encoding, std::string (*errorText)(int errorNumber))
{
    start = 0;
    encoding.clear();
    std::FILE* file = openRegularFile(path, error, missing, size, errorText);
    if (!file)
        return nullptr;
    char head[512];
    size_t n = std::fread(head, 1, sizeof head, file);
    if (n < sizeof head && std::ferror(file)) {
        error = errorText(errno);
        std::fclose(file);
        return nullptr;
    }
    std::string_view h(head, n);
    size_t bom = 0;
    Utf16 utf16 = utf16Of(h, bom);
    if (utf16 != Utf16::None) {
        std::FILE* text = utf16ToTemporary(file, int64_t(bom), utf16 == Utf16::LE, size, error, errorText);
        std::fclose(file);
        if (text)
            encoding = utf16 == Utf16::LE ? "UTF-16LE" : "UTF-16BE";
        return text;
    }
    if (h.substr(0, 3) == "\xEF\xBB\xBF") {
        start = 3;
        encoding = "UTF-8 mit BOM";
    }
    if (::fseeko(file, 0, SEEK_SET) != 0) {
        error = errorText(errno);
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool SourceReader::open(const std::string& path)
{
    close();
    path_ = path;
    missing_ = false;
    failed_ = false;
    error_.clear();
    int64_t size = 0;
    file_ = openTextFile(path, error_, missing_, size, dataStart_, encodingName_, fileErrorText);
    if (!file_)
        return false;
    size_ = size;
    open_ = true;
    if (!scanFile()) {
        std::string why = error_;
        close();
        error_ = why;
        return false;
    }
    rewind();
    return true;
}

// One pass over the file, so that a file that cannot be read fails its opening.
bool SourceReader::scanFile()
{
    std::string block(kBlock, '\0');
    for (;;) {
        size_t n = std::fread(block.data(), 1, block.size(), file_);
        if (n < block.size()) {
            if (std::ferror(file_)) {
                error_ = errno ? fileErrorText(errno) : "Lesefehler";
                return false;
            }
            break;
        }
    }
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
    dataStart_ = 0;
    encodingName_.clear();
    lineNumber_ = nextLine_ = 0;
}

void SourceReader::readFailed()
{
    failed_ = true;
    error_ = errno ? fileErrorText(errno) : "Lesefehler";
}

bool SourceReader::sendOption(std::string_view option)
{
    for (auto& [name, value] : data::parseDriverOptions(option)) {
        std::string chars;
        if (name == "COMMA" || name == "FIELDDELIMITER") {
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

void SourceReader::rewind()
{
    position_ = -1;
    length_ = 0;
    fields_.clear();
    problem_.clear();
}

bool SourceReader::next()
{
    return readAt(position_ < 0 ? 0 : position_ + length_);
}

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
            size_ = windowStart_ + int64_t(window_.size()); // the file is shorter now
        }
    }
    return true;
}

bool SourceReader::scan(int64_t position, bool quoteAware, Scan& out)
{
    out = Scan{};
    if (position < windowStart_ || position >= windowStart_ + int64_t(window_.size()))
        if (!fill(position, kBlock))
            return false;
    const bool chosen = !endOfRecord_.empty();
    const std::string& eor = endOfRecord_;
    const std::string& sep = separator_;
    int64_t p = position;
    // The window holds the bytes up to `upto` (those the file has); the record's start
    // stays in it up to 1 MiB, beyond which that start is kept aside and the window slides.
    auto have = [&](int64_t upto) {
        upto = std::min(upto, size_);
        while (windowStart_ + int64_t(window_.size()) < upto) {
            const int64_t windowEnd = windowStart_ + int64_t(window_.size());
            if (!out.overlong && windowEnd - position > int64_t(kMaxRecord)) {
                out.overlong = true;
                out.kept = window_.substr(size_t(position - windowStart_), kMaxRecord);
            }
            const int64_t keepFrom = std::max(out.overlong ? std::min(p, windowEnd) : position, windowStart_);
            if (!fill(keepFrom, size_t(windowEnd - keepFrom) + kBlock))
                return false;
            if (windowStart_ + int64_t(window_.size()) <= windowEnd)
                break; // the file is shorter now
        }
        return true;
    };
    auto at = [&](int64_t q) { return window_[size_t(q - windowStart_)]; };
    auto matches = [&](int64_t q, const std::string& s) {
        if (q + int64_t(s.size()) > size_)
            return false;
        for (size_t k = 0; k < s.size(); ++k)
            if (at(q + int64_t(k)) != s[k])
                return false;
        return true;
    };
    // A LF, or a CR without a LF behind it, ends a line of the file.
    auto endsLine = [&](int64_t q) {
        const char c = at(q);
        return c == '\n' || (c == '\r' && !(q + 1 < size_ && at(q + 1) == '\n'));
    };
    bool fieldStart = true, inQuotes = false, quoteSeen = false;
    // Bytes looked at ahead of p: an end of record with the byte behind it, a separator.
    const int64_t ahead = int64_t(std::max<size_t>({2, eor.size() + 1, sep.size()}));
    for (;; ++p) {
        if (p + ahead > windowStart_ + int64_t(window_.size()) && !have(p + ahead))
            return false;
        if (out.overlong && inQuotes) {
            // A quoted field longer than any field: across lines it is no field at all.
            if (out.spanned)
                return true;
            inQuotes = quoteSeen = false;
        }
        if (p >= size_) {
            if (inQuotes && !quoteSeen && out.spanned)
                return true; // never closed: read again up to the first line end
            out.end = size_;
            return true;
        }
        const char c = at(p);
        if (inQuotes) {
            if (!quoteSeen) {
                if (c == '"') {
                    quoteSeen = true;
                } else if (c == '\r' || c == '\n') {
                    out.spanned = true;
                    out.lines += endsLine(p);
                }
                continue;
            }
            quoteSeen = false;
            if (c == '"')
                continue; // a doubled quote
            inQuotes = false;
        }
        if (chosen ? matches(p, eor) : (c == '\r' || c == '\n')) {
            out.end = p;
            out.skip = chosen ? eor.size() : (c == '\r' && p + 1 < size_ && at(p + 1) == '\n') ? 2 : 1;
            for (size_t k = 0; k < out.skip; ++k)
                out.lines += endsLine(p + int64_t(k));
            return true;
        }
        if (c == '\r' || c == '\n') {
            out.lines += endsLine(p); // beside the chosen end of record: no data
            continue;
        }
        if (!quoteAware || out.overlong)
            continue;
        if (matches(p, sep)) {
            fieldStart = true;
            p += int64_t(sep.size()) - 1;
            continue;
        }
        inQuotes = fieldStart && c == '"';
        fieldStart = false;
    }
}

bool SourceReader::readAt(int64_t position)
{
    problem_.clear();
    position = std::max(position, dataStart_);
    if (!open_ || failed_ || position >= size_)
        return false;
    // Lines are counted while the file is read in order.
    int64_t line = position == dataStart_ ? 1 : position == position_ + length_ && lineNumber_ ? nextLine_ : 0;
    for (;;) {
        problem_.clear();
        Scan s;
        if (!scan(position, quotes_, s))
            return false;
        if (s.end < 0 && !scan(position, false, s))
            return false;
        auto recordOf = [&](const Scan& r) {
            return r.kept.empty() ? std::string_view(window_).substr(size_t(position - windowStart_),
                                                                     size_t(r.end - position))
                                  : std::string_view(r.kept);
        };
        std::string_view record = recordOf(s);
        // A line of nothing but line ends is no record.
        if (s.kept.empty() && record.find_first_not_of("\r\n") == std::string_view::npos) {
            position = s.end + int64_t(s.skip);
            if (line)
                line += s.lines;
            if (position >= size_)
                return false;
            continue;
        }
        split(record);
        if (s.spanned && !problem_.empty()) {
            // Not a well-formed record across its lines: read up to its first line end.
            problem_.clear();
            if (!scan(position, false, s))
                return false;
            split(recordOf(s));
        }
        position_ = position;
        length_ = s.end + int64_t(s.skip) - position;
        endLength_ = int64_t(s.skip);
        lineNumber_ = line;
        nextLine_ = line ? line + s.lines : 0;
        if (!s.kept.empty())
            problem_ = "Datensatz länger als 1 MB";
        return true;
    }
}

SourceReader::LineEnds SourceReader::lineEnds()
{
    LineEnds ends;
    if (!open_)
        return ends;
    // Read beside the window (pread moves no file position).
    std::string block(kBlock, '\0');
    bool inQuotes = false, fieldStart = true, pendingCr = false;
    for (int64_t at = dataStart_; at < size_;) {
        const ssize_t n = ::pread(::fileno(file_), block.data(), block.size(), off_t(at));
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = block[size_t(i)];
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') {
                    ++ends.crlf;
                    continue;
                }
                ++ends.cr;
            }
            if (quotes_ && c == '"' && (inQuotes || fieldStart)) {
                inQuotes = !inQuotes; // a doubled quote opens again at once
                fieldStart = false;
                continue;
            }
            if (inQuotes)
                continue;
            fieldStart = c == '\r' || c == '\n' || separator_.find(c) != std::string::npos;
            if (c == '\r')
                pendingCr = true;
            else if (c == '\n')
                ++ends.lf;
        }
        at += n;
    }
    if (pendingCr)
        ++ends.cr;
    return ends;
}

const std::string& SourceReader::field(int i) const
{
    static const std::string empty;
    return i >= 1 && size_t(i) <= fields_.size() ? fields_[size_t(i - 1)] : empty;
}

void SourceReader::split(std::string_view record)
{
    fields_.clear();
    const bool utf8 = validUtf8(record);
    std::string cur;
    int number = 1; // of the field being read
    auto fault = [&](const std::string& text) {
        if (problem_.empty())
            problem_ = text;
    };
    auto push = [&] {
        if (fields_.size() < size_t(kMaxFields)) {
            if (cur.size() > kMaxFieldBytes)
                cur.resize(kMaxFieldBytes);
            fields_.push_back(decode(cur, utf8));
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
        // Outside quotes a line end within the record is no data (see the header).
        if ((c == '\r' || c == '\n') && at != At::Quoted)
            continue;
        switch (at) {
        case At::Start:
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
            continue;
        case At::QuoteSeen:
            if (c == '"') {
                cur += '"';
                at = At::Quoted;
                continue;
            }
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
    push();
}

std::string SourceReader::decode(std::string_view bytes, bool utf8) const
{
    bool plain = true;
    for (char c : bytes)
        plain = plain && (unsigned char)c < 0x80;
    if (plain || utf8)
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

bool parseNumber(std::string_view text, double& out, size_t maxChars)
{
    std::string t = clip(text);
    size_t b = 0;
    while (b < t.size() && t[b] == ' ')
        ++b;
    t.erase(0, b);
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
    if (commas && dots && (decimal == ',' ? commas : dots) != 1)
        return false;
    if (!thousandsGrouped(std::string_view(t).substr(0, decimal ? t.rfind(decimal) : t.size())))
        return false;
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
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

} // namespace qav::import
