#pragma once
// INI files ("[Section]" then "key=value" lines) and the program's INI manager AppIni.
//
// Sections and keys are found without regard to case but written as first written; the
// order of sections and keys, comments (";" or "#"), blank lines and any other lines of a
// loaded file are kept, and untouched lines are written back byte for byte; every line
// ends as the file's first line does (CR LF or LF; LF for a new file). Values are read without surrounding blanks; a value in double quotes loses the
// quotes, and a value with leading or trailing blanks is written in quotes so that it
// reads back unchanged. Line breaks in a section, key or value are written as blanks (they
// would otherwise start new entries), a "=" in a key likewise, and a "]" in a section name.
// All operations are safe to call from several threads.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qav {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    // Reads the file, replacing what is held. False when it cannot be read (a missing file
    // included); what is held then stays as it was.
    bool load();
    // Writes everything back atomically (temporary file and rename): on failure the file on
    // disk is unchanged and the result is false.
    bool save();

    std::string get(std::string_view section, std::string_view key, std::string_view def = {}) const;
    bool has(std::string_view section, std::string_view key) const;
    // Changes the key's value, or adds the key at the end of its section (adding the section
    // at the end of the file when needed). In memory only until save().
    void set(std::string_view section, std::string_view key, std::string_view value);
    void remove(std::string_view section, std::string_view key);

    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    // The section's keys with their values, in file order (a key may come twice).
    std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

    // The file's text as save() would write it.
    std::string text() const;

private:
    struct Line {
        std::string raw;     // the line as read (without its line end); rebuilt when changed
        std::string key;     // empty: not a key line (comment, blank, other)
        std::string value;
    };
    struct Section {
        std::string name;    // empty for the lines before the first header
        std::string rawHeader;
        std::vector<Line> lines;
    };

    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    std::string textLocked() const;

    std::string path_;
    mutable std::mutex mutex_;
    std::vector<Section> sections_;
    std::string lineEnd_ = "\n";
    bool bom_ = false;
};

// The INI manager of the program (AppIni). Every change is written to the file at once,
// so nothing is lost when the program ends abnormally and kill() has nothing left to write.
// Before every change the file is read again, so entries that another program wrote in
// the meantime are kept.
class IniManager {
public:
    struct WindowGeometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool maximized = false;
    };

    // Opens the INI file (a missing file is created by the first change). Windows-style
    // names (".\QAVAddOn.INI") are accepted.
    void init(std::string_view path);
    // Forgets the file; every change is already on disk.
    void kill();
    bool isOpen() const;
    std::string path() const;

    std::string fetch(std::string_view section, std::string_view key, std::string_view def = {}) const;
    // Sets the value and writes the file; false when the file cannot be written or no file
    // is open.
    bool update(std::string_view section, std::string_view key, std::string_view value);
    bool remove(std::string_view section, std::string_view key);

    // Preserved variables of a window: section "<procedure>_PreservedVars", key the
    // variable's label ("LOC:Screen01"). An absent key gives def.
    static std::string preservedSection(std::string_view procedure);
    std::string loadValue(std::string_view procedure, std::string_view key, std::string_view def = {}) const;
    bool saveValue(std::string_view procedure, std::string_view key, std::string_view value);

    // Position and size of a window in the section named after its procedure (keys
    // "XPos", "YPos", "Width", "Height", "Maximize"). loadGeometry is false when nothing
    // was stored.
    bool loadGeometry(std::string_view procedure, WindowGeometry& geometry) const;
    bool saveGeometry(std::string_view procedure, const WindowGeometry& geometry);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<IniFile> file_;
};

IniManager& AppIni();

} // namespace qav
