/*
 * Remembers commits whose outcome the database server never confirmed, and later finds out what
 * became of them. noteUnconfirmedCommit adds one line to a text file, with the tenant, date, time,
 * subject, a proof query and its parameters, separated by tabs. checkUnconfirmedCommits runs the
 * queries of one tenant's lines, returns the answers as text and keeps the lines it could not
 * settle. Both hold fileMutex from reading the file until it is rewritten, so that neither loses
 * the other's change.
 */
#include "data/UnconfirmedCommits.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include "runtime/DateTime.h"
#include "runtime/NumberText.h"
#include "runtime/Picture.h"

namespace qav::data {

namespace {

std::mutex fileMutex;

// The tenant a note belongs to: its server and database (never the password).
std::string tenantKey(const std::string& connectString)
{
    // A connect string without SERVER is told apart by its DSN instead.
    std::string server = odbc::connectAttribute(connectString, "SERVER");
    if (server.empty())
        server = odbc::connectAttribute(connectString, "DSN");
    return server + "/" + odbc::connectAttribute(connectString, "Database");
}

// One field of a line: tabs, line ends and backslashes escaped.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Consumes escapes in pairs from the left, so an escaped backslash followed by t comes back as a
// backslash and a t, not as a tab. A lone backslash at the end is kept.
std::string unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Splits before unescaping: a tab inside a field is stored as a backslash and a t, so each real
// tab is a boundary. Empty fields are kept, which lets a note have an empty query.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        out.push_back(unescaped(line.substr(from, tab - from)));
    out.push_back(unescaped(line.substr(from)));
    return out;
}

// A parameter as its kind and its text: "i:17", "r:2.5", "t:text", "n:" (NULL).
std::string paramText(const Value& v)
{
    if (v.isNull())
        return "n:";
    if (v.isInt())
        return "i:" + std::to_string(v.toInt());
    if (v.isReal())
        return "r:" + formatNumber(v.toReal());
    return "t:" + v.toText();
}

Value paramValue(const std::string& text)
{
    const std::string rest = text.size() > 2 ? text.substr(2) : std::string();
    // Searching backwards from position 0 tests only the start of the text.
    if (text.rfind("i:", 0) == 0)
        return Value(int64_t(std::stoll(rest)));
    if (text.rfind("r:", 0) == 0)
        return Value(readDecimal(rest).value_or(0.0));
    if (text.rfind("n:", 0) == 0)
        return Value();
    // Text keeps what follows its mark, so "t:" comes back as empty text and not as NULL.
    return Value(rest);
}

std::vector<std::string> readLines()
{
    std::vector<std::string> lines;
    std::ifstream in(kUnconfirmedCommitsFile, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// Replaced whole: written beside and renamed over it.
void writeLines(const std::vector<std::string>& lines)
{
    // No file means no open notes; readLines returns an empty list for a missing one.
    if (lines.empty()) {
        std::error_code ignored;
        std::filesystem::remove(kUnconfirmedCommitsFile, ignored);
        return;
    }
    const std::string temp = std::string(kUnconfirmedCommitsFile) + ".neu";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        // If the new content cannot be written, the old file stays in place with its notes.
        if (!out.flush())
            return;
    }
    std::error_code ignored;
    std::filesystem::rename(temp, kUnconfirmedCommitsFile, ignored);
}

} // namespace

void noteUnconfirmedCommit(const std::string& connectString, const CommitProof& proof)
{
    // The order of the fields is what checkUnconfirmedCommits relies on: 0 tenant, 1 date, 2 time,
    // 3 subject, 4 query, and parameters from 5 on.
    std::string line = escaped(tenantKey(connectString)) + "\t" + std::to_string(today()) + "\t"
                       + std::to_string(clockNow()) + "\t" + escaped(proof.what.empty() ? "die Änderung" : proof.what)
                       + "\t" + escaped(proof.query);
    for (const Value& v : proof.params)
        line += "\t" + escaped(paramText(v));
    std::lock_guard lock(fileMutex);
    std::vector<std::string> lines = readLines();
    lines.push_back(line);
    writeLines(lines);
}

// Settled notes leave the file, so the returned text is their only report and the caller has to
// show it. It is empty when nothing was settled.
std::string checkUnconfirmedCommits(const std::string& connectString)
{
    std::lock_guard lock(fileMutex);
    std::vector<std::string> lines = readLines();
    if (lines.empty())
        return {};
    const std::string key = tenantKey(connectString);
    std::vector<std::string> kept;
    std::string message;
    odbc::Connection connection;
    // One attempt to connect serves all lines, and it is made only when a note of this tenant has
    // a query.
    bool connected = false, tried = false;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = fields(line);
        // Notes of other tenants and lines with too few fields go back unchanged.
        if (f.size() < 5 || f[0] != key) {
            kept.push_back(line);
            continue;
        }
        const std::string when = formatPicture(Value(int64_t(std::stoll(f[1]))), "@D6.") + " um "
                                 + formatPicture(Value(int64_t(std::stoll(f[2]))), "@T1");
        const std::string said = "Am " + when + " hat der Datenbankserver das Speichern nicht bestätigt: ";
        std::string told;
        // Without a query there is nothing to ask the server, so the user is told once and the
        // note is dropped.
        if (f[4].empty()) {
            told = said + "Ob " + f[3] + " gespeichert wurde, lässt sich nicht feststellen; bitte prüfen Sie es.";
            // (a subject in the singular: "die Änderung in der Tabelle …")
        } else {
            if (!tried) {
                tried = true;
                odbc::Error e;
                connected = connection.connect(connectString, e);
            }
            odbc::Statement st(connection);
            std::vector<odbc::Param> params;
            for (size_t i = 5; i < f.size(); ++i)
                params.push_back(odbc::Param{paramValue(f[i])});
            odbc::Error e;
            Value count;
            // The first column of the first row is read as a count: above zero means stored, zero
            // means not stored. A failure at any step proves neither.
            if (!connected || !st.execDirect(f[4], params, e) || st.fetch(e) != 1
                || !st.get(1, odbc::ColumnKind::Integer, count, e)) {
                kept.push_back(line); // asked again at the next start
                continue;
            }
            told = said + f[3] + (count.toInt() > 0 ? " ist gespeichert worden." : " ist nicht gespeichert worden.");
        }
        // Several answers are joined with "||".
        message += (message.empty() ? "" : "||") + told;
    }
    writeLines(kept);
    return message;
}

std::string unknownOutcomeText(const std::string& work)
{
    // The later answer promised here comes from checkUnconfirmedCommits, so it depends on a note
    // having been written.
    return "Ob " + work + " gespeichert wurde, ist unbekannt: der Datenbankserver hat das Speichern nicht "
                          "bestätigt. Beim nächsten Start sagt das Programm, was gespeichert ist.";
}

} // namespace qav::data
