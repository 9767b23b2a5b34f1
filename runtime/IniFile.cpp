/*
 * Keeps an INI file in memory as sections of lines, each line with its raw text beside the parsed
 * key and value, so that text nobody changed goes out as it came in. load() parses into this form,
 * get() and set() work on it, and textLocked() joins it again for save(). IniManager puts one such
 * file behind its own lock and wraps every change in load, change, save. The manager's lock is
 * taken before the file's, and neither can be taken twice by one thread.
 */
#include "runtime/IniFile.h"

#include <charconv>

#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"

namespace qav {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Line breaks (and the given extra characters) would break the file's structure.
std::string sanitize(std::string_view s, std::string_view alsoBad = {})
{
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n' || alsoBad.find(c) != std::string_view::npos)
            c = ' ';
    return out;
}

std::string unquote(std::string_view v)
{
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::string quoteIfNeeded(const std::string& v)
{
    // load() trims values and unquote() takes off one pair of quotes, so both kinds need a pair
    // added here: a value that itself reads "a" is written as ""a"" and comes back as "a".
    const bool blankAtEdge = !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t');
    const bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
    return blankAtEdge || quoted ? "\"" + v + "\"" : v;
}

bool isBlankLine(const std::string& raw) { return trim(raw).empty(); }

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::load()
{
    std::string content;
    if (!readWholeFile(path_, content))
        return false;

    // The first section has no header and takes the lines before the first one, so sections.back()
    // is valid from the start.
    std::vector<Section> sections(1);
    std::string lineEnd = "\n";
    bool bom = false;
    // The mark is cut off because it would hide a "[" at the start of the first line; bom_ makes
    // textLocked() put it back.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bom = true;
        content.erase(0, 3);
    }
    bool firstLine = true;
    for (size_t pos = 0; pos < content.size();) {
        size_t nl = content.find('\n', pos);
        size_t end = nl == std::string::npos ? content.size() : nl;
        std::string raw = content.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') {
            raw.pop_back();
            if (firstLine)
                lineEnd = "\r\n";
        }
        firstLine = false;
        // A line break at the end of the file starts no further line, and a last line without one
        // gets one when saved.
        pos = nl == std::string::npos ? content.size() : nl + 1;

        std::string_view t = trim(raw);
        size_t close = t.find(']');
        // t starts with "[", so close is at least 1. Text after the "]" survives only in the raw
        // header; a "[" line without "]" is treated as an ordinary line below.
        if (!t.empty() && t.front() == '[' && close != std::string_view::npos) {
            sections.push_back({std::string(trim(t.substr(1, close - 1))), raw, {}});
            continue;
        }
        Line line{raw, {}, {}};
        size_t eq = t.find('=');
        // A line that starts with "=" has no key and is kept as plain text. Only the first "="
        // splits: a=b=c gives key a and value b=c.
        if (!t.empty() && t.front() != ';' && t.front() != '#' && eq != std::string_view::npos && eq > 0) {
            line.key = std::string(trim(t.substr(0, eq)));
            line.value = unquote(trim(t.substr(eq + 1)));
        }
        sections.back().lines.push_back(std::move(line));
    }

    // Parsing used local variables only, so the lock is short and other threads see either the old
    // or the new contents, not a mixture.
    std::lock_guard lock(mutex_);
    sections_ = std::move(sections);
    lineEnd_ = lineEnd;
    bom_ = bom;
    return true;
}

std::string IniFile::textLocked() const
{
    std::string out = bom_ ? "\xEF\xBB\xBF" : "";
    for (const Section& s : sections_) {
        if (!s.rawHeader.empty())
            out += s.rawHeader + lineEnd_;
        for (const Line& l : s.lines)
            out += l.raw + lineEnd_;
    }
    return out;
}

std::string IniFile::text() const
{
    std::lock_guard lock(mutex_);
    return textLocked();
}

bool IniFile::save()
{
    std::lock_guard lock(mutex_); // held while writing, so saves never overtake each other
    return writeFileAtomically(path_, textLocked());
}

// The first match wins when a name occurs twice. An empty name finds the lines before the first
// header. The pointer holds only under mutex_ and until sections_ grows.
IniFile::Section* IniFile::findSection(std::string_view name)
{
    for (Section& s : sections_)
        if ((s.name.empty() && name.empty()) || (!s.rawHeader.empty() && equalNoCase(s.name, name)))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const
{
    return const_cast<IniFile*>(this)->findSection(name);
}

std::string IniFile::get(std::string_view section, std::string_view key, std::string_view def) const
{
    std::lock_guard lock(mutex_);
    if (const Section* s = findSection(trim(section)))
        for (const Line& l : s->lines)
            if (!l.key.empty() && equalNoCase(l.key, trim(key)))
                return l.value;
    return std::string(def);
}

bool IniFile::has(std::string_view section, std::string_view key) const
{
    std::lock_guard lock(mutex_);
    if (const Section* s = findSection(trim(section)))
        for (const Line& l : s->lines)
            if (!l.key.empty() && equalNoCase(l.key, trim(key)))
                return true;
    return false;
}

void IniFile::set(std::string_view sectionName, std::string_view keyName, std::string_view value)
{
    // Trimming comes after sanitize(), which may have turned a line break at the edge into a
    // blank.
    const std::string name(trim(sanitize(sectionName, "]")));
    const std::string key(trim(sanitize(keyName, "=")));
    const std::string val = sanitize(value);
    if (key.empty())
        return;
    std::lock_guard lock(mutex_);
    if (sections_.empty())
        sections_.emplace_back(); // the lines before the first header
    Section* s = findSection(name);
    if (!s) {
        // After the lookup only this branch makes sections_ grow, so s is taken anew here and
        // stays valid to the end.
        sections_.push_back({name, "[" + name + "]", {}});
        s = &sections_.back();
    }
    for (Line& l : s->lines) {
        if (!l.key.empty() && equalNoCase(l.key, key)) {
            l.value = val;
            // The spelling of the key in the file is kept, blanks around the "=" are not: setting
            // xpos to 7 turns "XPos = 5" into "XPos=7".
            l.raw = l.key + "=" + quoteIfNeeded(val);
            return;
        }
    }
    // New keys go after the section's last key, so blank lines and comments that lead
    // into the next section stay with it; a section without keys gets them after its
    // last non-blank line.
    auto at = s->lines.end();
    // With the lines A=1, a comment and a blank, at moves back over two lines and the new key
    // lands right after A=1.
    while (at != s->lines.begin() && (at - 1)->key.empty())
        --at;
    if (at == s->lines.begin()) {
        at = s->lines.end();
        while (at != s->lines.begin() && isBlankLine((at - 1)->raw))
            --at;
    }
    s->lines.insert(at, Line{key + "=" + quoteIfNeeded(val), key, val});
}

void IniFile::remove(std::string_view section, std::string_view key)
{
    std::lock_guard lock(mutex_);
    if (Section* s = findSection(trim(section)))
        for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
            if (!it->key.empty() && equalNoCase(it->key, trim(key))) {
                s->lines.erase(it);
                return;
            }
}

std::vector<std::string> IniFile::sections() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Section& s : sections_)
        if (!s.rawHeader.empty())
            out.push_back(s.name);
    return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (const Section* s = findSection(trim(section)))
        for (const Line& l : s->lines)
            if (!l.key.empty())
                out.push_back(l.key);
    return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::entries(std::string_view section) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, std::string>> out;
    if (const Section* s = findSection(trim(section)))
        for (const Line& l : s->lines)
            if (!l.key.empty())
                out.emplace_back(l.key, l.value);
    return out;
}

// ---------------------------------------------------------------- IniManager

namespace {

// Digits at the start are enough: 12px gives 12. Empty text, letters first, a leading plus sign or
// a number too big for int gives def.
int toInt(const std::string& s, int def)
{
    int n = def;
    std::string_view t = trim(s);
    auto res = std::from_chars(t.data(), t.data() + t.size(), n);
    return res.ec == std::errc() ? n : def;
}

} // namespace

void IniManager::init(std::string_view path)
{
    // The file is read before the lock is taken, so calls on the old file need not wait for the
    // disk.
    auto file = std::make_unique<IniFile>(nativePath(path));
    file->load(); // a missing file is simply empty
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
}

void IniManager::kill()
{
    std::lock_guard lock(mutex_);
    file_.reset();
}

bool IniManager::isOpen() const
{
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

std::string IniManager::path() const
{
    std::lock_guard lock(mutex_);
    return file_ ? file_->path() : std::string();
}

std::string IniManager::fetch(std::string_view section, std::string_view key, std::string_view def) const
{
    std::lock_guard lock(mutex_);
    return file_ ? file_->get(section, key, def) : std::string(def);
}

bool IniManager::update(std::string_view section, std::string_view key, std::string_view value)
{
    // Held from the reload to the save, so that a change by another thread cannot be lost to the
    // reload in between.
    std::lock_guard lock(mutex_);
    if (!file_)
        return false;
    file_->load(); // pick up what others wrote; on failure the held entries stay
    file_->set(section, key, value);
    return file_->save();
}

bool IniManager::remove(std::string_view section, std::string_view key)
{
    std::lock_guard lock(mutex_);
    if (!file_)
        return false;
    file_->load();
    file_->remove(section, key);
    return file_->save();
}

std::string IniManager::preservedSection(std::string_view procedure)
{
    return std::string(procedure) + "_PreservedVars";
}

std::string IniManager::loadValue(std::string_view procedure, std::string_view key, std::string_view def) const
{
    return fetch(preservedSection(procedure), key, def);
}

bool IniManager::saveValue(std::string_view procedure, std::string_view key, std::string_view value)
{
    return update(preservedSection(procedure), key, value);
}

bool IniManager::loadGeometry(std::string_view procedure, WindowGeometry& g) const
{
    std::lock_guard lock(mutex_);
    // Both coordinates must be there, otherwise g stays untouched; a missing size reads as 0. The
    // calls go to file_ because fetch() would lock mutex_ again.
    if (!file_ || !file_->has(procedure, "XPos") || !file_->has(procedure, "YPos"))
        return false;
    g.x = toInt(file_->get(procedure, "XPos"), 0);
    g.y = toInt(file_->get(procedure, "YPos"), 0);
    g.width = toInt(file_->get(procedure, "Width"), 0);
    g.height = toInt(file_->get(procedure, "Height"), 0);
    g.maximized = toInt(file_->get(procedure, "Maximize"), 0) != 0;
    return true;
}

bool IniManager::saveGeometry(std::string_view procedure, const WindowGeometry& g)
{
    std::lock_guard lock(mutex_);
    if (!file_)
        return false;
    // One reload and one save for the five keys, so the file on disk gets them together.
    file_->load();
    file_->set(procedure, "XPos", std::to_string(g.x));
    file_->set(procedure, "YPos", std::to_string(g.y));
    file_->set(procedure, "Width", std::to_string(g.width));
    file_->set(procedure, "Height", std::to_string(g.height));
    file_->set(procedure, "Maximize", g.maximized ? "1" : "0");
    return file_->save();
}

IniManager& AppIni()
{
    static IniManager instance;
    return instance;
}

} // namespace qav
