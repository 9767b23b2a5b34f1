#include "import/SourceReader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "data/TableDriver.h"
#include "runtime/FixedText.h"

namespace qav::import {

namespace {
#include "import/CodePages.inc"

bool validUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto c = (unsigned char)s[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0)
            return false;
        for (int k = 1; k <= extra; ++k)
            if (i + size_t(k) >= s.size() || ((unsigned char)s[i + size_t(k)] >> 6) != 2)
                return false;
        i += size_t(extra) + 1;
    }
    return true;
}
} // namespace

bool SourceReader::open(const std::string& path)
{
    close();
    path_ = path;
    missing_ = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        int err = errno;
        missing_ = err == ENOENT;
        error_ = missing_ ? "Datei nicht gefunden" : std::strerror(err);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        error_ = "Lesefehler";
        return false;
    }
    data_ = all.str();
    utf8_ = validUtf8(data_);
    error_.clear();
    open_ = true;
    rewind();
    return true;
}

void SourceReader::close()
{
    open_ = false;
    data_.clear();
    fields_.clear();
    position_ = -1;
    length_ = 0;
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
}

bool SourceReader::next()
{
    return readAt(position_ < 0 ? 0 : position_ + length_);
}

bool SourceReader::readAt(int64_t position)
{
    if (!open_ || position < 0 || position >= int64_t(data_.size()))
        return false;
    std::string_view rest(data_.data() + position, data_.size() - size_t(position));
    size_t end, skip;
    if (endOfRecord_.empty()) {
        end = rest.find('\n');
        skip = end == std::string_view::npos ? 0 : 1;
    } else {
        end = rest.find(endOfRecord_);
        skip = endOfRecord_.size();
    }
    if (end == std::string_view::npos) {
        end = rest.size();
        skip = 0;
    }
    std::string_view record = rest.substr(0, end);
    if (endOfRecord_.empty() && !record.empty() && record.back() == '\r')
        record.remove_suffix(1);
    position_ = position;
    length_ = int64_t(end + skip);
    split(record);
    return true;
}

const std::string& SourceReader::field(int i) const
{
    static const std::string empty;
    return i >= 1 && size_t(i) <= fields_.size() ? fields_[size_t(i - 1)] : empty;
}

void SourceReader::split(std::string_view record)
{
    fields_.clear();
    std::string cur;
    bool inQuotes = false;
    auto push = [&] {
        if (fields_.size() < size_t(kMaxFields)) {
            if (cur.size() > kMaxFieldBytes)
                cur.resize(kMaxFieldBytes);
            fields_.push_back(decode(cur));
        }
        cur.clear();
    };
    const std::string& sep = separator_;
    for (size_t i = 0; i < record.size(); ++i) {
        char c = record[i];
        if (quotes_ && inQuotes) {
            if (c != '"')
                cur += c;
            else if (i + 1 < record.size() && record[i + 1] == '"')
                cur += '"', ++i;
            else
                inQuotes = false;
        } else if (quotes_ && c == '"') {
            inQuotes = true;
        } else if (record.compare(i, sep.size(), sep) == 0) {
            push();
            i += sep.size() - 1;
        } else {
            cur += c;
        }
    }
    push();
}

std::string SourceReader::decode(std::string_view bytes) const
{
    bool plain = true;
    for (char c : bytes)
        plain = plain && (unsigned char)c < 0x80;
    if (plain || (utf8_ && !oem_))
        return std::string(cutToChars(bytes, kMaxFieldBytes));
    std::string out;
    out.reserve(bytes.size() + 8);
    const char16_t* table = oem_ ? kOem850 : kAnsi1252;
    for (char c : bytes) {
        auto b = (unsigned char)c;
        appendUtf8(out, b < 0x80 ? char32_t(b) : char32_t(table[b - 0x80]));
    }
    return out;
}

bool parseNumber(std::string_view text, double& out)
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
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(plain.c_str(), &end);
    if (plain.empty() || end != plain.c_str() + plain.size() || errno == ERANGE || !std::isfinite(v)
        || plain.find_first_of("xXpPnNiIeE") != std::string::npos)
        return false;
    out = v;
    return true;
}

std::string numberText(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", value);
    std::string s = buf;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

} // namespace qav::import
