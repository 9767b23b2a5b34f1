#pragma once
// Small file helpers shared by the INI files, the translator and the log writer.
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

// A write beyond the process's file size limit (a limit set by the administrator, as a
// quota would be) fails with "Die Datei wird zu groß" like any write to a full disk,
// instead of ending the program on the spot with its file half-written. For the whole
// process; the programs call it as they start.
void failOversizeWritesInsteadOfEnding();

} // namespace qav
