// Drivers for text files: delimited records (the import's source files) and plain lines
// (the import's duplicates file). Files are read in physical order, forward and back,
// from any record's byte position, and appended to. The delimited driver takes its
// field separator, quote character and end of record from the declaration's options
// and from options sent at run time.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "data/Dialect.h"
#include "data/Table.h"
#include "data/TableDriver.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"

namespace qav::data {

// ---------------------------------------------------------------- options

namespace {
// Strips commas as well as white space, since options may be separated by ",/": in
// "/LOGONSCREEN=FALSE,/IGNORETRUNCATION = TRUE" the first value arrives as "FALSE," and must
// become "FALSE". The cast matters because isspace is undefined for negative char values.
std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (std::isspace((unsigned char)s[b]) || s[b] == ','))
        ++b;
    while (e > b && (std::isspace((unsigned char)s[e - 1]) || s[e - 1] == ','))
        --e;
    return std::string(s.substr(b, e - b));
}
} // namespace

// Cuts the text at slashes, then each piece at its first "=". "/FIELDDELIMITER=1,59 /QUOTE=34"
// gives an empty piece, which is skipped, then (FIELDDELIMITER, "1,59") and (QUOTE, "34"). Text
// before the first slash counts as an option too, so "COMMA=59" works without one. A value cannot
// contain a slash.
std::vector<std::pair<std::string, std::string>> parseDriverOptions(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t slash = text.find('/', i);
        std::string_view token = text.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        std::string item = trim(token);
        if (!item.empty()) {
            size_t eq = item.find('=');
            // Without "=" eq is npos, so the whole item becomes the name and the value stays
            // empty.
            std::string name = upperAscii(trim(item.substr(0, eq)));
            std::string value = eq == std::string::npos ? std::string() : trim(std::string_view(item).substr(eq + 1));
            out.emplace_back(std::move(name), std::move(value));
        }
        if (slash == std::string_view::npos)
            break;
        i = slash + 1;
    }
    return out;
}

// Reads the numbers first and checks their count afterwards. With counted set, "2,13,10" gives
// three codes, the first being the number of those after it, so out gets two characters. Without
// it exactly one code is accepted. When a code cannot be read, out keeps its old content; when
// only the count is wrong, out is left empty.
bool optionCharacters(const std::string& value, bool counted, std::string& out)
{
    std::vector<long> codes;
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ','))
            ++i;
        if (i >= value.size())
            break;
        char* end = nullptr;
        long code = std::strtol(value.c_str() + i, &end, 10);
        // Refuses text without digits, which would otherwise leave i in place and loop forever,
        // and codes that do not fit in one byte.
        if (end == value.c_str() + i || code < 0 || code > 255)
            return false;
        codes.push_back(code);
        i = size_t(end - value.c_str());
    }
    out.clear();
    if (!counted) {
        if (codes.size() != 1)
            return false;
        out += char(codes[0]);
        return true;
    }
    if (codes.empty() || codes[0] < 1 || size_t(codes[0]) != codes.size() - 1)
        return false;
    for (size_t k = 1; k < codes.size(); ++k)
        out += char(codes[k]);
    return true;
}

bool optionSwitch(const std::string& value)
{
    // Any other text, an empty value included, counts as off.
    std::string v = upperAscii(value);
    return v == "ON" || v == "TRUE" || v == "YES" || v == "1";
}

int TableDriver::option(const std::string&, const std::string&) { return 0; }

namespace {

// Serves both delimited files and plain lines; delimited_ decides only how assign and render map a
// record to fields. The reading position is kept as byte offsets in current_, currentLength_ and
// nextStart_, not in the stream, and both next and previous end in readAt. Without keys or
// rewriting in place, the keyed operations, put and erase report an error.
class TextFileDriver : public TableDriver {
public:
    TextFileDriver(Table& table, bool delimited) : t_(table), delimited_(delimited) {}

    // Asks the table for its name at each open, so a name held in a variable may differ from one
    // open to the next. The options are applied before the file is looked for; a bad one ends the
    // open with open_ unchanged. Options sent at run time last until the next open, which sets the
    // defaults again.
    int open() override
    {
        path_ = t_.name();
        // Names may be written with backslashes, which this platform would take as ordinary
        // characters of a file name.
        for (char& c : path_)
            if (c == '\\')
                c = '/';
        // Every open starts from the declaration's options.
        separator_ = ",";
        quote_ = '"';
        quotes_ = true;
        endOfRecord_.clear();
        for (auto& [name, value] : parseDriverOptions(t_.decl().options))
            if (int rc = option(name, value))
                return rc;
        std::ifstream probe(path_, std::ios::binary);
        if (!probe) {
            if (!t_.decl().create)
                return fail(FileNotFoundErr, "Datei nicht gefunden: " + path_);
            // There is no O_TRUNC, so a file that appears between the probe and this call keeps
            // its content.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0 || ::close(fd) != 0)
                return fail(FileSystemErr, "Datei kann nicht angelegt werden: " + path_ + " (" + fileErrorText(errno) + ")");
        }
        open_ = true;
        resetReading();
        t_.setError(0);
        return 0;
    }
    void close() override
    {
        in_.reset();
        open_ = false;
    }
    bool isOpen() const override { return open_; }

    // Checks a value before storing it, so a refused one leaves the earlier setting in force.
    // FIELDDELIMITER takes a counted list ("1,59"), COMMA a single code ("59"); both set the same
    // separator.
    int option(const std::string& name, const std::string& value) override
    {
        std::string chars;
        if (name == "FIELDDELIMITER" || name == "COMMA") {
            if (!optionCharacters(value, name == "FIELDDELIMITER", chars) || chars.empty())
                return badOption(name, value);
            separator_ = chars;
        } else if (name == "QUOTE") {
            // Accepts both spellings: "34" passes as a single code, while "1,34" fails there,
            // having two codes, and passes as a counted list.
            if (!optionCharacters(value, false, chars) && !optionCharacters(value, true, chars))
                return badOption(name, value);
            quote_ = chars.empty() ? '\0' : chars[0];
            quotes_ = !chars.empty();
        } else if (name == "ALWAYSQUOTE") {
            // Switches quote handling as a whole, for split and render alike. Even when it is on,
            // render encloses only the fields that need it. A QUOTE option that comes later turns
            // it on again.
            quotes_ = optionSwitch(value);
        } else if (name == "ENDOFRECORD") {
            if (!optionCharacters(value, true, chars) || chars.empty())
                return badOption(name, value);
            endOfRecord_ = chars;
        }
        // QUICKSCAN and the rest: hints this driver has no use for.
        t_.setError(0);
        return 0;
    }

    int setKey(int, From) override { return unsupported(); }
    // Afterwards no record is current, so next() gives the first record of the file and previous()
    // the last.
    int setPhysical() override
    {
        if (!open_)
            return fail(FileSystemErr, "Datei nicht geöffnet");
        resetReading();
        t_.setError(0);
        return 0;
    }
    // The offset should be the start of a record, as recordPosition() gives it; from the middle of
    // one, next() would return only its remainder.
    int setPosition(int64_t position) override
    {
        if (!open_)
            return fail(FileSystemErr, "Datei nicht geöffnet");
        resetReading();
        nextStart_ = position < 0 ? 0 : position;
        t_.setError(0);
        return 0;
    }
    int next() override
    {
        if (!open_)
            return fail(FileSystemErr, "Datei nicht geöffnet");
        // A record at byte 0 holding "abc" and a two-byte line end has length 5, so the next one
        // is read at 5. At the end of the file readAt leaves current_ alone, and a further next()
        // tries the same offset again.
        int64_t start = current_ >= 0 ? current_ + currentLength_ : nextStart_;
        return readAt(start);
    }
    int previous() override
    {
        if (!open_)
            return fail(FileSystemErr, "Datei nicht geöffnet");
        // The record before the current one: the one whose end is the current start.
        int64_t end = current_ >= 0 ? current_ : fileLength();
        // Zero means that the first record is current or that the file is empty.
        if (end <= 0)
            return fail(NoRecordErr);
        int64_t start = startBefore(end);
        return readAt(start);
    }
    int64_t recordPosition() const override { return current_; }
    int64_t recordLength() const override { return current_ >= 0 ? currentLength_ : 0; }
    int get(int) override { return unsupported(); }
    // Writes at the end of the file and leaves the reading position as it is, so records can be
    // added in the middle of a reading loop.
    int add() override
    {
        if (!open_)
            return fail(FileSystemErr, "Datei nicht geöffnet");
        const std::string record = render() + (endOfRecord_.empty() ? std::string("\r\n") : endOfRecord_);
        if (const int error = appendWhole(record))
            return fail(FileSystemErr, "Schreibfehler: " + path_ + " (" + fileErrorText(error) + ")");
        t_.setError(0);
        return 0;
    }
    int put() override { return unsupported(); }
    int erase() override { return unsupported(); }
    // Counts by reading the whole file through a stream of its own, which leaves the reading
    // position alone. The cost grows with the file, so avoid calling it for each record.
    int64_t records(int& error) override
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in) {
            error = fail(FileNotFoundErr, "Datei nicht gefunden: " + path_);
            return 0;
        }
        int64_t n = 0;
        std::string record;
        int64_t length = 0;
        while (readRecord(in, record, length))
            ++n;
        error = 0;
        return n;
    }
    int sendSql(std::string_view, const std::vector<Value>&) override { return unsupported(); }
    // Text files take no part in transactions: an added record is in the file at once, and a
    // rollback does not remove it.
    int begin() override { return 0; }
    int commit() override { return 0; }
    int rollback() override { return 0; }
    int setFilter(const std::string& sql, const std::vector<Value>&) override
    {
        // Lifting a filter succeeds because there is never one to lift.
        return sql.empty() ? 0 : unsupported();
    }

private:
    // Appends the record whole or not at all: a write that breaks off (a full disk) is cut
    // back, so the file never ends in half a record. 0, or the cause of the failure.
    int appendWhole(const std::string& record) const
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return errno;
        struct stat before {};
        int error = ::fstat(fd, &before) == 0 ? 0 : errno;
        // write may take only part of the data, so the rest is sent again from done; an
        // interrupted call is simply repeated.
        for (size_t done = 0; !error && done < record.size();) {
            const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes is treated as a full disk, since repeating it might never end.
            if (n <= 0)
                error = n < 0 ? errno : ENOSPC;
            else
                done += size_t(n);
        }
        if (error)
            (void)!::ftruncate(fd, before.st_size);
        if (::close(fd) != 0 && !error)
            error = errno;
        return error;
    }
    // Stores the error in the table and hands the code back, so that callers can report and return
    // in one statement.
    int fail(int code, std::string message = {})
    {
        t_.setError(code, std::move(message), "");
        return code;
    }
    int unsupported() { return fail(FileSystemErr, "Operation für Textdateien nicht verfügbar"); }
    int badOption(const std::string& name, const std::string& value)
    {
        return fail(FileSystemErr, "Ungültige Treiberoption " + name + "=" + value);
    }

    // Dropping the stream makes the next read open path_ afresh. A current_ of -1 stands for "no
    // record read yet" and sends next() to nextStart_.
    void resetReading()
    {
        in_.reset();
        current_ = -1;
        currentLength_ = 0;
        nextStart_ = 0;
    }

    // The stream is opened at its end, so its position is the size. A file that cannot be opened
    // counts as empty, which previous() reports as no record.
    int64_t fileLength() const
    {
        std::ifstream in(path_, std::ios::binary | std::ios::ate);
        return in ? int64_t(in.tellg()) : 0;
    }

    // Reads one record from the stream's position: up to the end-of-record characters
    // (a line feed, with a carriage return before it dropped, unless an end of record
    // is set). length gets the bytes consumed.
    bool readRecord(std::istream& in, std::string& record, int64_t& length) const
    {
        // For "a;b" followed by a carriage return and a line feed, record becomes "a;b" and length
        // 5. The length must include the end characters, since next() and startBefore add it to an
        // offset to find the following record.
        record.clear();
        length = 0;
        // An int, because a char could not tell the byte 255 from EOF.
        int c;
        const std::string& eor = endOfRecord_;
        while ((c = in.get()) != EOF) {
            ++length;
            record += char(c);
            if (eor.empty()) {
                if (c == '\n') {
                    record.pop_back();
                    if (!record.empty() && record.back() == '\r')
                        record.pop_back();
                    return true;
                }
            } else if (record.size() >= eor.size()
                       && record.compare(record.size() - eor.size(), eor.size(), eor) == 0) {
                record.resize(record.size() - eor.size());
                return true;
            }
        }
        // The last record may end without its end-of-record characters.
        return length > 0;
    }

    // Moves to a byte offset and loads the record there into the table's fields. Position and
    // fields change only after a successful read, so a failure leaves the previous record current.
    int readAt(int64_t start)
    {
        if (!in_)
            in_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
        // Reading a last record without end characters leaves the stream in a failed state, in
        // which seekg would do nothing.
        if (!*in_)
            in_->clear();
        in_->seekg(start);
        std::string record;
        int64_t length = 0;
        if (!*in_ || !readRecord(*in_, record, length)) {
            in_->clear();
            return fail(NoRecordErr);
        }
        current_ = start;
        currentLength_ = length;
        assign(record);
        t_.setError(0);
        return 0;
    }

    // Where the record that ends at byte `end` begins. Records are found from the start
    // of the file, so that a carriage return before a line feed counts as the record's.
    int64_t startBefore(int64_t end) const
    {
        std::ifstream in(path_, std::ios::binary);
        std::string record;
        int64_t at = 0, length = 0;
        while (readRecord(in, record, length)) {
            // With records of 5 and 4 bytes, an end of 9 gives 5 and an end of 5 gives 0. Each
            // step back reads the file from its start, so going backwards through a long file is
            // slow.
            if (at + length >= end)
                return at;
            at += length;
        }
        return at;
    }

    // Splits a delimited record at the separator; with quotes on, a field in quotes may
    // hold the separator, and two quotes in it are one.
    std::vector<std::string> split(const std::string& line) const
    {
        // With the separator ";" the line a;"b;""c""";d gives three fields: a, then b;"c" and then
        // d. An empty line gives one empty field, and a separator at the end of the line adds an
        // empty last one.
        std::vector<std::string> out;
        std::string cur;
        bool quoted = false;
        const std::string& sep = separator_;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (quotes_ && quoted) {
                if (c == quote_ && i + 1 < line.size() && line[i + 1] == quote_) {
                    cur += quote_;
                    ++i;
                } else if (c == quote_) {
                    quoted = false;
                } else {
                    cur += c;
                }
            } else if (quotes_ && c == quote_) {
                quoted = true;
            } else if (line.compare(i, sep.size(), sep) == 0) {
                out.push_back(cur);
                cur.clear();
                // The loop's own ++i passes the last character of the separator. The separator
                // must not be empty, which option() ensures: an empty one would match without
                // moving on, and the loop would not end.
                i += sep.size() - 1;
            } else {
                cur += c;
            }
        }
        out.push_back(cur);
        return out;
    }

    void assign(const std::string& line)
    {
        // Clearing first keeps values of the previous record out of fields for which this line has
        // no part.
        t_.clear();
        const auto& fields = t_.fields();
        if (fields.empty())
            return;
        if (!delimited_) {
            fields.front()->set(Value(line));
            return;
        }
        auto parts = split(line);
        // When the first field is an array, it alone takes the parts: item 1 gets parts[0], and
        // parts beyond its dimension are dropped.
        if (auto* array = dynamic_cast<TextArrayField*>(fields.front())) {
            for (int i = 1; i <= array->dim() && size_t(i) <= parts.size(); ++i)
                array->setItem(i, parts[size_t(i - 1)]);
            return;
        }
        // Parts go to fields by position; surplus parts are ignored and surplus fields stay
        // cleared.
        for (size_t i = 0; i < fields.size() && i < parts.size(); ++i)
            fields[i]->set(Value(parts[i]));
    }

    // Builds the line without its end characters, which add() appends. Its field order is the one
    // assign reads back.
    std::string render() const
    {
        const auto& fields = t_.fields();
        if (!delimited_)
            return fields.empty() ? std::string() : clipText(fields.front()->text());
        std::vector<std::string> parts;
        for (Field* f : fields) {
            if (auto* array = dynamic_cast<TextArrayField*>(f)) {
                for (int i = 1; i <= array->dim(); ++i)
                    parts.push_back(clipText(array->item(i)));
                // Drops empty parts from the end, so an array of five holding "a", "", "c", "", ""
                // is written as a,,c with the default separator. The empty item in the middle
                // stays, because it keeps "c" in third place.
                while (!parts.empty() && parts.back().empty())
                    parts.pop_back();
            } else {
                parts.push_back(clipText(f->text()));
            }
        }
        std::string out;
        // One of these characters is enough to have a field enclosed, even where the separator or
        // the end of record is longer.
        const std::string special = separator_ + std::string(1, quote_) + "\r\n" + endOfRecord_;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out += separator_;
            const std::string& p = parts[i];
            if (quotes_ && p.find_first_of(special) != std::string::npos) {
                out += enclosed(p, quote_, quote_);
            } else {
                out += p;
            }
        }
        return out;
    }

    Table& t_;
    bool delimited_;
    bool open_ = false;
    std::string path_;
    // Empty until the first read after an open or a reset.
    std::unique_ptr<std::ifstream> in_;
    std::string separator_ = ",";
    char quote_ = '"';
    bool quotes_ = true;
    std::string endOfRecord_; // empty: a line feed, with or without a carriage return
    int64_t current_ = -1;    // byte offset of the record last read
    // Counts the end characters too, so current_ + currentLength_ is where the next record begins.
    int64_t currentLength_ = 0;
    int64_t nextStart_ = 0;   // where next() reads when no record was read yet
};

} // namespace

std::unique_ptr<TableDriver> makeDelimitedDriver(Table& table) { return std::make_unique<TextFileDriver>(table, true); }
std::unique_ptr<TableDriver> makeLineDriver(Table& table) { return std::make_unique<TextFileDriver>(table, false); }

} // namespace qav::data
