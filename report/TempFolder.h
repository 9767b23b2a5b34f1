#pragma once
// A private temporary folder: made under the system's temp folder with a unique name,
// readable only by the user (mode 0700), removed with everything in it when the object
// goes. Page files of a report run and the archive library's working files live in one.
#include <chrono>
#include <string>

namespace qav::report {

class TempFolder {
public:
    // prefix begins the folder's name ("qav-pages-").
    explicit TempFolder(const std::string& prefix = "qav-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made (path() is then empty).
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Removes the folder now (also done by the destructor).
    void remove();
    // Hands the folder to removeFolderBeside and forgets it: the caller goes on at once.
    void removeBeside();

private:
    std::string path_;
};

// Removes the folder with everything in it on a thread of its own: tens of thousands of page
// files take seconds, which a closing window does not wait for. The folder is first renamed
// beside itself ("<folder>-weg-XXXXXX"), so that nothing is left under its name when this
// returns. The program's end waits for removals still going on, for up to two minutes; a
// folder left then, or by a program that was killed, is a stale folder of its kind
// (removeStaleFolders at the next start).
void removeFolderBeside(std::string path);
// Waits, up to `limit`, until every removal beside has ended; false when some still go on.
bool waitForRemovalsBeside(std::chrono::milliseconds limit);
// While held, removals beside wait before they begin (for tests that look at a removal still
// going on).
void holdRemovalsBeside(bool held);

// Folders of one kind ("qav-pages-", the archive library's "qav-kiv-") carry the number of
// the process that made them ("<kind><pid>-XXXXXX"), so that a later process can tell the
// folders of a program that was killed (and never removed them) from those of a program
// still at work. The name prefix of this process's folders of a kind:
std::string processFolderPrefix(const std::string& kind);
// Removes, from tempDir (empty: the system's temp folder), every folder of the kind that
// belongs to this user and whose process no longer runs; folders of running processes and
// everything else stay. A folder without a number (made by an older version) is removed
// once it has lain unused for a day. Returns how many were removed.
int removeStaleFolders(const std::string& kind, const std::string& tempDir = {});

// The part of a file name after its last "/" or "\" (the whole name when it has neither).
std::string baseName(const std::string& path);
// True for a name that can be used as a file in a folder as it is: not empty, no "/" or
// "\", not "." or "..", no control characters. Names read from outside (an archive's
// description) must pass this before a file is made under them.
bool isPlainFileName(const std::string& name);

} // namespace qav::report
