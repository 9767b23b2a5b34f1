#pragma once
// LadeFirmendaten: copies the sender data of the ERP firm chosen in the settings
// (GLO:Firma) into the firm globals GLO:NAME ... GLO:BIC, which the letterheads and
// footers of forms and statements print.
namespace qav::data {
class DataContext;
}

namespace qav::shell {

// The text that stands in GLO:NAME when the firm record is missing.
inline constexpr const char* FirmNotFoundText = "--- Datei nicht geöffnet ---";

// Reads the firm whose kFirma is GLO:Firma from tfirma. When there is none (or the table
// cannot be read) every firm global is cleared, so that no data of an earlier firm stays,
// GLO:NAME holds FirmNotFoundText and a message box shows that text.
void LadeFirmendaten(data::DataContext& ctx);
void LadeFirmendaten(); // on the calling thread's context

} // namespace qav::shell
