// Drivers for text files: delimited lines (the import's source file) and plain lines
// (the import's duplicates file). Files are read in physical order and appended to.
#include <fstream>
#include <sstream>

#include "data/Table.h"
#include "data/TableDriver.h"

namespace qav::data {

namespace {

class TextFileDriver : public TableDriver {
public:
    TextFileDriver(Table& table, bool delimited) : t_(table), delimited_(delimited) {}

    int open() override
    {
        path_ = t_.name();
        for (char& c : path_)
            if (c == '\\')
                c = '/';
        std::ifstream probe(path_, std::ios::binary);
        if (!probe) {
            if (!t_.decl().create)
                return fail(FileNotFoundErr, "Datei nicht gefunden: " + path_);
            std::ofstream create(path_, std::ios::binary | std::ios::app);
            if (!create)
                return fail(FileSystemErr, "Datei kann nicht angelegt werden: " + path_);
        }
        open_ = true;
        in_.reset();
        t_.setError(0);
        return 0;
    }
    void close() override
    {
        in_.reset();
        open_ = false;
    }
    bool isOpen() const override { return open_; }
    int setKey(int, From) override { return unsupported(); }
    int setPhysical() override
    {
        if (!open_)
            return fail(FileSystemErr, "Datei nicht geöffnet");
        in_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
        t_.setError(0);
        return 0;
    }
    int next() override
    {
        if (!in_ && setPhysical())
            return t_.errorCode();
        std::string line;
        if (!std::getline(*in_, line))
            return fail(NoRecordErr);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        assign(line);
        t_.setError(0);
        return 0;
    }
    int previous() override { return unsupported(); }
    int get(int) override { return unsupported(); }
    int add() override
    {
        if (!open_)
            return fail(FileSystemErr, "Datei nicht geöffnet");
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out << render() << "\r\n";
        if (!out)
            return fail(FileSystemErr, "Schreibfehler: " + path_);
        t_.setError(0);
        return 0;
    }
    int put() override { return unsupported(); }
    int erase() override { return unsupported(); }
    int64_t records(int& error) override
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in) {
            error = fail(FileNotFoundErr, "Datei nicht gefunden: " + path_);
            return 0;
        }
        int64_t n = 0;
        std::string line;
        while (std::getline(in, line))
            ++n;
        error = 0;
        return n;
    }
    int sendSql(std::string_view, const std::vector<Value>&) override { return unsupported(); }
    int begin() override { return 0; }
    int commit() override { return 0; }
    int rollback() override { return 0; }
    int setFilter(const std::string& sql, const std::vector<Value>&) override
    {
        return sql.empty() ? 0 : unsupported();
    }

private:
    int fail(int code, std::string message = {})
    {
        t_.setError(code, std::move(message), "");
        return code;
    }
    int unsupported() { return fail(FileSystemErr, "Operation für Textdateien nicht verfügbar"); }

    // Splits a delimited line: fields at commas, "..." quotes a field, "" is one quote.
    static std::vector<std::string> split(const std::string& line)
    {
        std::vector<std::string> out;
        std::string cur;
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (quoted) {
                if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                    cur += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    cur += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        out.push_back(cur);
        return out;
    }

    void assign(const std::string& line)
    {
        t_.clear();
        const auto& fields = t_.fields();
        if (fields.empty())
            return;
        if (!delimited_) {
            fields.front()->set(Value(line));
            return;
        }
        auto parts = split(line);
        if (auto* array = dynamic_cast<TextArrayField*>(fields.front())) {
            for (int i = 1; i <= array->dim() && size_t(i) <= parts.size(); ++i)
                array->setItem(i, parts[size_t(i - 1)]);
            return;
        }
        for (size_t i = 0; i < fields.size() && i < parts.size(); ++i)
            fields[i]->set(Value(parts[i]));
    }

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
                while (!parts.empty() && parts.back().empty())
                    parts.pop_back();
            } else {
                parts.push_back(clipText(f->text()));
            }
        }
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out += ',';
            const std::string& p = parts[i];
            if (p.find_first_of(",\"") != std::string::npos) {
                out += '"';
                for (char c : p)
                    out += c == '"' ? std::string("\"\"") : std::string(1, c);
                out += '"';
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
    std::unique_ptr<std::ifstream> in_;
};

} // namespace

std::unique_ptr<TableDriver> makeDelimitedDriver(Table& table) { return std::make_unique<TextFileDriver>(table, true); }
std::unique_ptr<TableDriver> makeLineDriver(Table& table) { return std::make_unique<TextFileDriver>(table, false); }

} // namespace qav::data
