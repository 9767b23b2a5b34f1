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
//
// The file is read through a window of a few blocks, never whole, so a reader's memory
// stays the same for any size of file.
//
// A double quote opens a quoted field only as the field's first character; inside, two
// quotes stand for one, and the closing quote must be followed by the separator or the
// end of the record. A record that breaks these rules, or holds a NUL byte, keeps the
// fields read as far as they go and names its fault in problem().
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qav::import {

// Fields beyond this count are not read; a field keeps at most kMaxFieldBytes bytes.
inline constexpr int kMaxFields = 119;
inline constexpr size_t kMaxFieldBytes = 549;

class SourceReader {
public:
    SourceReader() = default;
    ~SourceReader() { close(); }
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Opens the file and looks through it once (its code page). False with error() set
    // (fileErrorText: "Datei nicht gefunden", "Der Name ist ein Ordner", ...;
    // kNotARegularFile for a pipe or a device: openRegularFile) when it cannot be read.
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
    // The record at a byte position (0 is the first); false past the end, or when the file
    // could not be read (failed() then tells, with error()).
    bool readAt(int64_t position);
    // The record after the one last read (the first after rewind()); false at the end.
    bool next();
    bool failed() const { return failed_; }
    // Why the record last read cannot be taken as its fields; empty when it can.
    const std::string& problem() const { return problem_; }
    // Byte position and length (with its end-of-record characters) of the record last read.
    int64_t position() const { return position_; }
    int64_t length() const { return length_; }
    int64_t fileSize() const { return size_; }

    // Fields of the record last read (at most kMaxFields); field(i) counts from 1 and is
    // empty beyond the record's fields.
    const std::vector<std::string>& fields() const { return fields_; }
    const std::string& field(int i) const;

private:
    void split(std::string_view record);
    std::string decode(std::string_view bytes) const;
    // Makes the window hold the bytes from `position` on (at least `want` of them, when the
    // file has them); false on a read error.
    bool fill(int64_t position, size_t want);
    bool scanCodePage();
    void readFailed();

    std::string path_;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
    std::string window_;      // bytes of the file from windowStart_ on
    int64_t windowStart_ = 0;
    std::string error_;
    std::string problem_;
    bool open_ = false;
    bool missing_ = false;
    bool failed_ = false;
    bool utf8_ = true;
    std::string separator_ = ",";
    bool quotes_ = true;
    std::string endOfRecord_;
    bool oem_ = false;
    int64_t position_ = -1;
    int64_t length_ = 0;
    std::vector<std::string> fields_;
};

// Opens a source file for reading without ever waiting: only a regular file is opened. A
// folder, a named pipe, a device or a socket is refused before it is opened (a pipe would
// wait for a writer, a device never end), as is a name that does not exist. Null with
// `error` set: kNotARegularFile for a pipe, device or socket, else errorText of the
// system's error number (EISDIR for a folder); `missing` tells a name that does not
// exist, `size` is the file's size.
std::FILE* openRegularFile(const std::string& path, std::string& error, bool& missing, int64_t& size,
                           std::string (*errorText)(int errorNumber));
inline constexpr const char* kNotARegularFile = "Keine gewöhnliche Datei (Pipe, Gerät)";

// Bytes that are valid UTF-8.
bool validUtf8(std::string_view bytes);
// Bytes of the Windows code page 1252 as UTF-8.
std::string fromWindows1252(std::string_view bytes);

// A number as people write it in a file: "12,5" and "12.5" are 12.5, "1.234,5" and
// "1,234.5" are 1234.5; blanks around it and a trailing "%" are allowed. An empty text is
// 0. False for any other text (letters, two signs, ...). With maxChars, the number as
// read (separators taken out, the decimal sign a point) keeps at most that many
// characters, as the fixed imports read their rates: "123456789012345" with 12 is
// 123456789012.
bool parseNumber(std::string_view text, double& out, size_t maxChars = std::string_view::npos);

// A rate as a plain decimal number for log lines ("12.5", "3", "-0.25").
std::string numberText(double value);

} // namespace qav::import
