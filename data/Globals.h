#pragma once
// Process-wide values (the GLO: variables): written during start-up and by the settings
// and period dialogs, read everywhere. A run takes a copy when it starts.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace qav {

struct Globals {
    // Connection
    std::string ConnectString; // GLO:ConnectString: owner of every ODBC table
    std::string Datenbank;     // GLO:Datenbank
    std::string Server;        // GLO:Server
    std::string DBVersion;     // GLO:DBVersion: first three characters of the ERP version
    std::string MemoryOwner = ":memory:"; // GLO:MemoryOwner: owner of the SQLite work tables
    std::string INFO;          // GLO:INFO: the version text
    // Local file names
    std::string SQL_QBE = "SQL_QBE.TPS"; // GLO:SQL_QBE
    std::string SCRIPT;                  // GLO:SCRIPT
    std::string ExePath;                 // GLO:ExePath
    // Rounding setting of the ERP (passed to RundeBetrag)
    int nRunden = 0;
    // Switches that live only while the program runs
    bool PROTOKOLL = false;
    bool DEBUG = false;
    bool CURRENCYOFF = false;
    int ExclusiveAccess = 0;
    int BonusAbbruch = 0;    // GLO:BonusAbbruch: set when an agent bonus run is cancelled
    int InMemoryGeladen = 0; // GLO:InMemoryGeladen: the in-memory work database is loaded
    std::string ActLogDatePicture = "@D6";
    std::string QueryWizardFileName = "Query.TPS"; // TCQW:FileName

    // Copies of the settings record QAVARCTRL (ARC:…): filled at start, refreshed by the
    // settings form when it is saved. Defaults are those of a new settings row.
    std::string TLAktiv = "1";        // GLO:TLAktiv (ARC:TLAktiv, read as a number)
    int VLAktiv = 1;                  // GLO:VLAktiv
    std::string ProvArt = "ProvArt3"; // GLO:ProvArt
    std::string ProvBasis = "ProvNetto"; // GLO:ProvBasis
    int NoRabatt = 0;                 // GLO:NoRabatt
    std::string BonusArt = "Rechnung"; // GLO:BonusArt
    int Gutschein = 1;                // GLO:Gutschein
    int ProvfBerat = 1;               // GLO:ProvfBerat
    int ShowTime = 0;                 // GLO:ShowTime
    int DBminusProvz = 0;             // GLO:DBminusProvz (ARC:DBMinusProv)
    int AlleRechnungen = 0;           // GLO:AlleRechnungen (ARC:ALLERECHNUNGEN)
    int DeleteComplete = 0;           // GLO:DeleteComplete
    int ProvBerHer = 0;               // GLO:ProvBerHer
    int DoppelterKunde = 0;           // GLO:DoppelterKunde
    int Gutschrift = 0;               // GLO:Gutschrift
    int RabattGU = 1;                 // GLO:RabattGU
    int GrenzRabatt = 0;              // GLO:GrenzRabatt
    double Grenzrabattsatz = 0.0;     // GLO:Grenzrabattsatz (percent)
    int GrenzRabHerst = 0;            // GLO:GrenzRabHerst
    int IgnoreNullProvRecord = 0;     // GLO:IgnoreNullProvRecord
    std::string Import = "1";         // GLO:Import (ARC:Import as text)
    int KundeKategorie = 0;           // GLO:KundeKategorie (read at start only)
    int DruckArchiv = 1;              // GLO:DruckArchiv
    std::string ActiveReport = "YYYYYYYYY"; // GLO:ActiveReport: "Y"/"N" per agent statement
    double UStSatz = 19.0;            // GLO:UStSatz (ARC:UMSTSatz, read at start only)
    int Firma = 1;                    // GLO:Firma

    // The evaluation period. Written as a whole under globalsMutex() (start-up and the
    // period dialog), so a reader holding the lock never sees half of a new period.
    int32_t AbDatum__Date = 0;  // GLO:AbDatum__Date (day number)
    int32_t AbDatum__Time = 0;  // GLO:AbDatum__Time (0, or 00:00 from the dialog)
    int32_t BisDatum__Date = 0; // GLO:BisDatum__Date
    int32_t BisDatum__Time = 0; // GLO:BisDatum__Time (0, or 24:00 from the dialog)
    std::string AB;             // GLO:AB: year and two-digit month of the start ("202401")
    std::string BIS;            // GLO:BIS: the same of the end

    // The firm's sender data (GLO:NAME ... GLO:BIC): loaded from the ERP firm record by
    // LadeFirmendaten, printed by the letterheads and footers of forms and statements.
    std::string NAME;    // GLO:NAME (255)
    std::string STRASSE; // GLO:STRASSE (50)
    std::string ORT;     // GLO:ORT (50): postcode, blank, town
    std::string TEL;     // GLO:TEL (30): "Telefon: " ...
    std::string EMAIL;   // GLO:EMAIL (50): "e-mail: " ...
    std::string WWW;     // GLO:WWW (50): "Internet: " ...
    std::string SHOP;    // GLO:SHOP (50): "Shop: " ...
    std::string BANK;    // GLO:BANK (50)
    std::string KONTONR; // GLO:KONTONR (20)
    std::string USTID;   // GLO:USTID (25): "UstID-Nr. " ...
    std::string IBAN;    // GLO:IBAN (64)
    std::string BIC;     // GLO:BIC (64)

    // Value of a text variable by its name ("GLO:SQL_QBE"); empty when unknown.
    std::string textByName(std::string_view name) const;
};

// The one instance. Writers hold globalsMutex(); readers on other threads take a copy.
Globals& GLO();
std::mutex& globalsMutex();

} // namespace qav
