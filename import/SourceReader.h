#pragma once
// The delimited source file of an import, read record by record. Each import (each
// wizard, each fixed import) owns its reader, so two imports never share a file, a
// position or a record.
//
// Settings are sent as the option texts of the table layer's delimited-text driver:
// "COMMA=59" or "FIELDDELIMITER=1,59" (separator), "ALWAYSQUOTE=OFF" (no quoting),
// "ENDOFRECORD= 2,13,10" (end of record), "QUICKSCAN=ON" (a hint, accepted and ignored).
//
// Line ends: without an end-of-record setting (the fixed imports) a record ends at CR LF,
// LF or CR alone, mixed as they come. With one (the wizard) a record ends at that
// sequence; a CR or LF that is not part of it (outside quotes) is no data and is dropped,
// so a CR before a chosen LF never stays in a field. A line of nothing but line ends is
// no record.
//
// Encodings: a file that begins with the byte-order mark of UTF-16 (LE or BE), or whose
// first line is UTF-16 without one, is read as UTF-16 (taken into an unnamed temporary
// file as UTF-8 when it is opened); a UTF-8 byte-order mark is passed over. Texts come
// back as UTF-8, decided record by record: a record that is valid UTF-8 is taken as it
// is, any other is read in the Windows code page 1252, or in the DOS code page 850 when
// the OEM option is on. So a line typed in a Windows editor among UTF-8 lines never turns
// the others into code page 1252.
//
// The file is read through a window of a few blocks, never whole, so a reader's memory
// stays the same for any size of file.
//
// A double quote opens a quoted field only as the field's first character; inside, two
// quotes stand for one, and the closing quote must be followed by the separator or the
// end of the record. A quoted field runs to its closing quote across line ends (a cell
// with line breaks); when the record so read is not well formed it is read again up to
// its first line end, so a stray quote never swallows the lines after it. A record that
// breaks these rules, or holds a NUL byte, keeps the fields read as far as they go and
// names its fault in problem().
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

    // Opens the file and looks through it once (read errors; a UTF-16 file is taken into
    // UTF-8 then). False with error() set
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

    // How the file's lines end, counted outside quotes over the whole file (read once
    // more for it): the wizard proposes the most frequent and refuses a mix its end of
    // record would join. A CR LF is one line end, not a CR and a LF.
    struct LineEnds {
        int64_t crlf = 0, cr = 0, lf = 0;
        bool any() const { return crlf + cr + lf > 0; }
    };
    LineEnds lineEnds();
    // What the file was read as: "UTF-16LE", "UTF-16BE", "UTF-8 mit BOM" or empty (bytes
    // decided record by record).
    const std::string& encodingName() const { return encodingName_; }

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
    // A UTF-16 file's positions and size are those of its UTF-8 text.
    int64_t position() const { return position_; }
    int64_t length() const { return length_; }
    int64_t fileSize() const { return size_; }
    // Bytes of the end of record behind the record last read: 0 when it ends the file
    // without one.
    int64_t endLength() const { return endLength_; }
    // The line of the file the record last read begins on (1 for the first), counted
    // while the file is read in order; 0 after a read at another position.
    int64_t lineNumber() const { return lineNumber_; }

    // Fields of the record last read (at most kMaxFields); field(i) counts from 1 and is
    // empty beyond the record's fields.
    const std::vector<std::string>& fields() const { return fields_; }
    const std::string& field(int i) const;

private:
    // Finds the end of the record at `position` (quoted fields across line ends when
    // quoteAware); false on a read error. `end` is where its end of record begins, `skip`
    // that end's length, `lines` the line ends within; `spanned` tells a quoted line end.
    struct Scan {
        int64_t end = -1;
        size_t skip = 0;
        int64_t lines = 0;
        bool spanned = false;
        bool overlong = false;
        std::string kept; // the start of a record too long for the window
    };
    bool scan(int64_t position, bool quoteAware, Scan& out);
    bool readOne(int64_t position);
    void split(std::string_view record);
    std::string decode(std::string_view bytes, bool utf8) const;
    // Makes the window hold the bytes from `position` on (at least `want` of them, when the
    // file has them); false on a read error.
    bool fill(int64_t position, size_t want);
    bool scanFile();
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
    int64_t dataStart_ = 0;   // behind a UTF-8 byte-order mark
    std::string encodingName_;
    int64_t lineNumber_ = 0;
    int64_t nextLine_ = 0;    // the line the record behind the last one begins on
    std::string separator_ = ",";
    bool quotes_ = true;
    std::string endOfRecord_;
    bool oem_ = false;
    int64_t position_ = -1;
    int64_t length_ = 0;
    int64_t endLength_ = 0;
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

// Opens a source file as openRegularFile does, as bytes of UTF-8 or of a single-byte code
// page: a UTF-16 file (by its byte-order mark, or its first line of UTF-16 without one) is
// taken into an unnamed temporary file as UTF-8, and the result is that file; `start` is
// the length of a UTF-8 byte-order mark to pass over, `encoding` what the file was read
// as (see SourceReader::encodingName).
std::FILE* openTextFile(const std::string& path, std::string& error, bool& missing, int64_t& size, int64_t& start,
                        std::string& encoding, std::string (*errorText)(int errorNumber));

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
