#pragma once
#include <stdint.h>
// The C-callable exports of the report archive library (libkivofunc.so), bound by name by
// the main program and the archive viewer.
#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_EXPORT __attribute__((visibility("default")))

// Keeps the tenant's whole connection string (NUL-terminated) as the owner of the two
// archive tables, chooses their names for the database kind and creates missing archive
// tables. Called once per process before any other function of the library; calling it
// again replaces the string and names and runs the structure update again. When the
// database reports an error on connecting, it shows the message and ends the process.
KIVO_EXPORT void SRC_CONNECT2DATABASE(const char* connectString);

// ---- Archiving a report

// Stores one printed report: writes the description "REPORT.INI", zips it with the page
// files (each under its name without folder) and stores the zip with PUTARCHIVEFILE.
// pages: pageCount full file names in page order; the caller keeps the files.
// Returns 0 when stored, 0 when there is no page (nothing is written), -1 when the
// working files could not be made (shown in a message box captioned "ReportArchiver"),
// otherwise the failure code of PUTARCHIVEFILE.
KIVO_EXPORT int32_t REPORTARCHIVER(const char* reportCode, const char* title, int32_t runDate, int32_t runTime,
                                   const char* const* pages, int32_t pageCount, const char* progName,
                                   const char* user, const char* reportId, const char* reportText);

// Stores the zip archiveFileName under the description reportIniFileName (NULL: a file
// "Report.INI" beside the zip). Returns 0 when stored; otherwise shows the failure in a
// message box captioned "PutArchiveFile" and returns its code: -6 no report code, -7 no
// title, -8 title row not added, -9 archive row not added, -10 archive not written. A
// failed call leaves nothing of itself in the tables.
KIVO_EXPORT int32_t PUTARCHIVEFILE(const char* archiveFileName, const char* reportIniFileName);

// ---- Retrieving and previewing

// Writes the zip of the run row sysId into a file: targetName, or (NULL) a new file in a
// private temporary folder; the file's name is kept as the archive file name. Returns 0,
// -1 when no temporary folder could be made, -4 when there is no such row.
KIVO_EXPORT int32_t GETARCHIVEFILE(uint32_t sysId, const char* targetName);
// The figures of a run row: 0 found, -1 not found (all figures 0).
KIVO_EXPORT int16_t GETARCHIVEDETAILS(uint32_t sysId, int32_t* runDate, int32_t* runTime, int32_t* pages,
                                      uint32_t* titleSysId, uint32_t* size);
// Results of the previewers: 0 shown (or handed to the installed previewer); -1 no
// temporary folder; -4 (ARCHIVEPREVIEWER) no such row; -5 the archive was refused (its
// entries beyond the unpacking limits, or its description unusable: no pages, a page name
// that is no plain file name, a position naming a file the zip does not hold, more
// positions than the zip holds pages; nothing is shown, one message says why); -12 no preview possible (no widget application and no window
// system to make one for the call). The temporary folder goes on every path.
#define KIVO_PREVIEW_SHOWN 0
#define KIVO_PREVIEW_ARCHIVE_REFUSED (-5)
#define KIVO_PREVIEW_NO_WINDOW_SYSTEM (-12)

// Fetches the run row's zip and shows its pages in the preview; nothing when there is no row.
KIVO_EXPORT int32_t ARCHIVEPREVIEWER(uint32_t sysId);
// Unpacks the description and the pages of a zip into a private temporary folder and
// shows them in the preview; afterwards the zip is deleted and every unpacked file has left
// its place (moved aside at once, removed beside the caller and, at the latest, at the
// program's end or by the next start's clean-up after a program that was killed). An
// archive whose entries exceed the unpacking limits is refused before anything is written,
// one whose page list does not fit its zip's directory before any page is unpacked.
// Fetching and unpacking run beside the windows of the calling application, which go on
// painting meanwhile. A program without a Qt application gets one for the call when a
// window system can be reached, and then sees the call's messages as message boxes.
KIVO_EXPORT int32_t FILEPREVIEWER(const char* archiveFileName);
// Shows the page files in the preview "Report Preview", from which the user may print
// them; afterwards the page files are deleted. printSetting may be NULL (no caller sets it).
// A program without a Qt application gets one for the call when a window system can be
// reached.
KIVO_EXPORT int32_t REPORTPREVIEWER(const char* const* pages, int32_t pageCount, const int32_t* printSetting);
// The upper-case hexadecimal digits of the lowest 16 bits of value: four characters and a
// terminating zero into out (at least 5 bytes).
KIVO_EXPORT void LONG2HEX(uint32_t value, char* out);

#ifdef __cplusplus
}
#endif
