/*
 * Reads one firm record and publishes it as the firm globals. The firm number is copied out under
 * the lock, the record is read and formatted without it, and the finished texts are written under
 * a second lock. The message comes last, outside the lock, so other threads can use the globals
 * while the user answers.
 */
#include "shell/services/LadeFirmendaten.h"

#include <string>

#include "data/DataContext.h"
#include "data/Globals.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::shell {

namespace {

// The firm globals as one value, so that they are written together.
struct FirmData {
    std::string name, strasse, ort, tel, email, www, shop, bank, kontoNr, ustId, iban, bic;
};

// A global's text: at most width characters.
std::string fit(const std::string& text, size_t width) { return std::string(cutToChars(text, width)); }

// The width includes the label: "Telefon: " takes 9 of 30 characters and leaves 21 for the number.
// An empty field still yields its label.
FirmData firmDataOf(const tables::tfirmaTable& firm)
{
    FirmData d;
    d.name = fit(firm.cName.clip(), 255);
    d.strasse = fit(firm.cStrasse.clip(), 50);
    d.ort = fit(firm.cPLZ.clip() + " " + firm.cOrt.clip(), 50);
    d.tel = fit("Telefon: " + firm.cTel.clip(), 30);
    d.email = fit("e-mail: " + firm.cEMail.clip(), 50);
    d.www = fit("Internet: " + firm.cWWW.clip(), 50);
    d.shop = fit("Shop: " + firm.cWWW.clip(), 50);
    d.bank = fit(firm.cBank.clip(), 50);
    d.kontoNr = fit(firm.cKontoNr.clip(), 20);
    d.ustId = fit("UstID-Nr. " + firm.cSteuerNr.clip(), 25);
    d.iban = fit(firm.cIBAN.clip(), 64);
    d.bic = fit(firm.cBIC.clip(), 64);
    return d;
}

// Fetches the firm by its key; false when it is not there or the table cannot be read.
bool fetchFirm(tables::tfirmaTable& firm, int32_t number)
{
    // The table is left as it was found: one the caller had open stays open.
    const bool wasOpen = firm.isOpen();
    if (!wasOpen) {
        firm.openDirect();
        if (firm.errorCode() != data::NoError)
            return false;
    }
    firm.clear();
    firm.kFirma = number;
    firm.get(firm.PK_tfirma);
    // Taken before closeDirect(), so that closing cannot influence the result.
    const bool found = firm.errorCode() == data::NoError;
    if (!wasOpen)
        firm.closeDirect();
    return found;
}

} // namespace

void LadeFirmendaten(data::DataContext& ctx)
{
    int32_t number;
    {
        std::lock_guard lock(globalsMutex());
        number = GLO().Firma;
    }
    // Starts with empty texts; when the firm is missing, only the name is set and the assignments
    // below clear the rest.
    FirmData d;
    const bool found = fetchFirm(ctx.TFI1, number);
    if (found)
        d = firmDataOf(ctx.TFI1);
    else
        d.name = FirmNotFoundText;
    {
        std::lock_guard lock(globalsMutex());
        Globals& g = GLO();
        g.NAME = d.name;
        g.STRASSE = d.strasse;
        g.ORT = d.ort;
        g.TEL = d.tel;
        g.EMAIL = d.email;
        g.WWW = d.www;
        g.SHOP = d.shop;
        g.BANK = d.bank;
        g.KONTONR = d.kontoNr;
        g.USTID = d.ustId;
        g.IBAN = d.iban;
        g.BIC = d.bic;
    }
    if (!found)
        Message(FirmNotFoundText, "Firmendaten", Icon::Exclamation);
}

void LadeFirmendaten() { LadeFirmendaten(data::threadContext()); }

} // namespace qav::shell
