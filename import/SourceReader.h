#pragma once
// The delimited source file of an import, read record by record. Each import (each
// wizard, each fixed import) owns its reader, so two imports never share a file, a
// position or a record.
//
// Settings are sent as the option texts of the table layer's delimited-text driver:
// "COMMA=59" or "FIELDDELIMITER=1,59" (separator), "ALWAYSQUOTE=OFF" (no quoting),
// "ENDOFRECORD= 2,13,10" (end of record), "QUICKSCAN=ON" (a hint, accepted and ignored).
// Without an end-of-record setting a record ends at a line feed, with or without a
// carriage return before it.
//
// Texts come back as UTF-8: a file that is valid UTF-8 is taken as it is, any other is
// read in the Windows code page 1252, or in the DOS code page 850 when the OEM option is on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qav::import {

// Fields beyond this count are not read; a field keeps at most kMaxFieldBytes bytes.
inline constexpr int kMaxFields = 119;
inline constexpr size_t kMaxFieldBytes = 549;

class SourceReader {
public:
    // Reads the whole file. False with error() set ("Datei nicht gefunden", the system's
    // text) when it cannot be read.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return open_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    // True when the file did not exist (the other failures are read errors).
    bool missing() const { return missing_; }

    // One driver option text; false for an option it cannot read (the setting stays).
    bool sendOption(std::string_view option);
    void setSeparator(char c) { separator_ = std::string(1, c); }
    void setQuotes(bool on) { quotes_ = on; }
    void setEndOfRecord(std::string eor) { endOfRecord_ = std::move(eor); }
    void setOemToAnsi(bool on) { oem_ = on; }
    const std::string& separator() const { return separator_; }
    bool quotes() const { return quotes_; }
    const std::string& endOfRecord() const { return endOfRecord_; }

    // Reading from the start again; next() then reads the first record.
    void rewind();
    // The record at a byte position (0 is the first); false past the end.
    bool readAt(int64_t position);
    // The record after the one last read (the first after rewind()); false at the end.
    bool next();
    // Byte position and length (with its end-of-record characters) of the record last read.
    int64_t position() const { return position_; }
    int64_t length() const { return length_; }
    int64_t fileSize() const { return int64_t(data_.size()); }

    // Fields of the record last read (at most kMaxFields); field(i) counts from 1 and is
    // empty beyond the record's fields.
    const std::vector<std::string>& fields() const { return fields_; }
    const std::string& field(int i) const;

private:
    void split(std::string_view record);
    std::string decode(std::string_view bytes) const;

    std::string path_;
    std::string data_;
    std::string error_;
    bool open_ = false;
    bool missing_ = false;
    bool utf8_ = true;
    std::string separator_ = ",";
    bool quotes_ = true;
    std::string endOfRecord_;
    bool oem_ = false;
    int64_t position_ = -1;
    int64_t length_ = 0;
    std::vector<std::string> fields_;
};

// A number as people write it in a file: "12,5" and "12.5" are 12.5, "1.234,5" and
// "1,234.5" are 1234.5; blanks around it and a trailing "%" are allowed. An empty text is
// 0. False for any other text (letters, two signs, ...).
bool parseNumber(std::string_view text, double& out);

// A rate as a plain decimal number for log lines ("12.5", "3", "-0.25").
std::string numberText(double value);

} // namespace qav::import
