#pragma once
// The settings record's copies in the process-wide values (GLO:ProvArt …).
#include <functional>

namespace qav::data {
class DataContext;
}
namespace qav::tables {
struct QAVARCTRLTable;
}

namespace qav::shell {

// The values of the settings row the start-up creates when there is none (on top of the
// table's own priming): "BE"/"TL"/"VL" 1000, "PR" 1, "ProvArt3", "ProvNetto", 19 % VAT ...
void setDefaultSettings(tables::QAVARCTRLTable& arc);

// Every copy, as the start-up makes them from the settings row.
void copySettingsToGlobals(const tables::QAVARCTRLTable& arc);
// The copies the settings form refreshes when it is saved: all but the VAT rate and the
// customer-category switch, which take effect at the next start.
void copyFormSettingsToGlobals(const tables::QAVARCTRLTable& arc);

// Whether the start-up could read the settings row (true until a start-up failed to).
// While it could not, the menu offers nothing that computes with the settings
// (findProcedure() of shell/MainMenu.h): a run must never start on settings it did not read.
bool settingsRowRead();
void setSettingsRowRead(bool read);

// The loader of the firm data (LadeFirmendaten), called when the settings form saved a
// firm number. Installed by the part that owns the firm data.
void setFirmDataLoader(std::function<void(data::DataContext&)> loader);
void loadFirmData(data::DataContext& ctx);

} // namespace qav::shell
