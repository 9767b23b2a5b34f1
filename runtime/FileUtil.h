#pragma once
// Small file helpers shared by the INI files, the translator and the log writer.
#include <chrono>
#include <string>
#include <string_view>

namespace qav {

// The program names its files the Windows way (".\QAVAddOn.INI", ".\EXPORT\"): backslashes
// become slashes, so such names work unchanged on this system.
std::string nativePath(std::string_view path);

// Whole file as bytes; false when it cannot be read (content is then empty, and error,
// when given, receives the reason as fileErrorText gives it).
bool readWholeFile(const std::string& path, std::string& content, std::string* error = nullptr);

// The reason of a failed file operation for a message (errno value), always in German:
// a text for the common causes, "Systemfehler <number>" for the rare others.
std::string fileErrorText(int errorNumber);

// Replaces the file's content all at once: the bytes go to a temporary file beside it,
// which is flushed to disk and then renamed over the file. On any failure the old file is
// left exactly as it was and the temporary file is removed. An existing file keeps its
// permissions. error (when given) receives the file's name and the reason of a failure
// ("<path>: Zugriff verweigert"), the same whichever step failed.
bool writeFileAtomically(const std::string& path, std::string_view content, std::string* error = nullptr);

// The name pattern of the temporary file a write aside puts beside `path`, in the same
// folder: ".qavtmp-<machine>-<process number>-XXXXXX", whose six X mkstemp turns into
// letters and digits. The form is the program's own: no name a user gives a file
// ("Provision.csv.202512", "QAVAddOn.INI.alt001") has it, and machine and process number
// tell whether the program that made the file still runs. Every write aside of the program
// (INI, translations, exports, prints, fetched archives, key files) names its temporary
// file so.
std::string asideFileTemplate(const std::string& path);

// This machine's name as the temporary files carry it: the host name, with every character
// but letters, digits, "-", "." and "_" as "_".
std::string thisMachineName();

// Removes from `folder` the temporary files that writes aside cut off left there (the
// program ended during the write: killed, by the fallback after a signal, a power cut):
// regular files of this user named as asideFileTemplate names them (or in the older form
// ".qavtmp-<process number>-XXXXXX") that nobody has written to for `staleAfter`, and
// at once those of this machine whose process no longer runs. Whether a process runs on
// another machine cannot be told, so a write there (a working folder shared on the
// network) and a write aside of a program running here now (another instance, the viewer
// beside the main program) stay, as does every other file. Returns how many were removed.
int removeCutOffWrites(const std::string& folder, std::chrono::seconds staleAfter = std::chrono::hours(24));

// Writes a file of the program's own in one go (a page of a report in its private
// folder), without the care of writeFileAtomically: nobody reads it before it is written.
// A failure removes what was written; error (when given) is then "<path>: <German cause>".
bool writeNewFile(const std::string& path, std::string_view content, std::string* error = nullptr);

// A file written beside its target under a temporary name ("<target>.XXXXXX") and put in
// place whole: until putInPlace the target keeps its old content, and a file never put in
// place is removed, when the object goes or, should the program end at once on a signal,
// by removeAsideFilesNow. Every failure leaves error() as "<target>: <German cause>".
class AsideFile {
public:
    explicit AsideFile(std::string target);
    ~AsideFile();
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    // Makes the temporary file beside the target, with the permissions of an existing
    // target (0644 for a new one); false when the folder cannot be written.
    bool open();
    const std::string& target() const { return target_; }
    const std::string& path() const { return temp_; }
    bool write(std::string_view bytes);
    // Flushes the file to disk and renames it over the target; the rename is made durable.
    bool putInPlace();
    // Records a failure with the cause errorNumber; always false.
    bool fail(int errorNumber);
    const std::string& error() const { return error_; }

private:
    void discard();

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int slot_ = -1;
    std::string error_;
};

// Removes the temporary files of every AsideFile not yet put in place. Only calls that are
// safe in a signal handler: for a program about to end at once.
void removeAsideFilesNow();

// A write beyond the process's file size limit (a limit set by the administrator, as a
// quota would be) fails with "Die Datei wird zu groß" like any write to a full disk,
// instead of ending the program on the spot with its file half-written. For the whole
// process; the programs call it as they start.
void failOversizeWritesInsteadOfEnding();

} // namespace qav
