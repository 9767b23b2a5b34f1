#pragma once
// The GUI-free steps with which the main frame's initialisation connects the program to
// the tenant's database. After the connection test the frame calls, in this order:
//   connectReportArchive()
//   checkErpVersion(ctx): on a stop, close the wait window, show gate.message and end
//       the program with gate.exitCode
//   data::DatenbankStrukturUpdate(ctx) (data/StructureUpdate.h): on StopProgram end the
//       program at once
//   readRoundingSetting(ctx), then setServerDateFormat(ctx); then the wait window
//       "Datenbank initialisieren" closes
//   prepareSettingsRecord(ctx): when it fails, the menu offers nothing that computes
//   LadeFirmendaten(ctx) (shell/services/LadeFirmendaten.h)
#include <string>
#include <string_view>

namespace qav::data {
class DataContext;
}
namespace qav::tables {
struct QAVARCTRLTable;
}

namespace qav::shell {

// Introduces GLO:ConnectString (cut to 255 characters) to the report archive
// library, which creates its archive tables when they are missing. No outcome is examined.
void connectReportArchive();

// The ERP version gate.
struct VersionGate {
    bool start = true;   // false: the program stops
    int exitCode = 0;    // 99 when it stops
    std::string message; // the message shown when it stops
};
// The gate for a version text: its first three characters compared as text; below "1.4"
// and above "1.7" stop with exit code 99 (a missing version is below).
VersionGate erpVersionGate(std::string_view version);
// The first three characters of the first row of tversion (empty when there is none);
// `unreadable` receives the cause when the server did not answer the read or dropped the
// connection.
std::string readErpVersion(data::DataContext& ctx, std::string* unreadable = nullptr);
// Reads the version, keeps it in GLO:DBVersion and returns its gate.
VersionGate checkErpVersion(data::DataContext& ctx);

// After the structure update: GLO:nRunden := the first character of the ERP's
// rounding setting (nRunden of tEinstellungen, row 1), read through ACQTBL; blank (0)
// when there is none.
void readRoundingSetting(data::DataContext& ctx);
// "SET DATEFORMAT dmy" through ACQTBL on MS-SQL (other databases have no such
// setting); a driver error shows the driver's text in a message box and the start goes on.
void setServerDateFormat(data::DataContext& ctx);

// When QAVARCTRL has no row, inserts one with the default settings (primed by the
// file manager, so the settings table's priming and auto-number apply, then the defaults
// of a new settings row); then reads the first row and copies it into the settings globals
// (copySettingsToGlobals of shell/SettingsGlobals.h). When the row cannot be read (a held
// lock, a driver error, a row that cannot be written), one message says so and names the
// cause, settingsRowRead() (shell/SettingsGlobals.h) turns false and the globals keep
// what they held: nothing that computes is offered. True when read.
bool prepareSettingsRecord(data::DataContext& ctx);
// The default settings of the new row: setDefaultSettings() of shell/SettingsGlobals.h.

} // namespace qav::shell
