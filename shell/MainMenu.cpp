/*
 * Holds the menu as a static tree, works out from the settings which entries to hide, and keeps a
 * table from procedure names to launchers. The tree is built once on first use, and the lookups
 * return pointers into it instead of copies. Two kinds of strings tie the parts together: the
 * visibility rules refer to entries by id, while the launcher table is keyed by the procedure name
 * an entry carries. Renaming either one therefore means changing it in the tree and in the rules
 * or registrations that use it. The launcher table is shared state behind a mutex; the tree is
 * constant once built and needs no lock.
 */
#include "shell/MainMenu.h"

#include <mutex>

#include "shell/SettingsGlobals.h"

namespace qav::shell {

namespace {

// The other leaf builders end here. Strings are taken by value and moved onwards, and the entry
// keeps no children and is no separator.
MenuEntry item(std::string id, std::string text, StartWay way, std::string procedure, std::string argument = {})
{
    MenuEntry e;
    e.id = std::move(id);
    e.text = std::move(text);
    e.way = way;
    e.procedure = std::move(procedure);
    e.argument = std::move(argument);
    return e;
}

MenuEntry start(std::string id, std::string text, std::string procedure, std::string argument = {})
{
    return item(std::move(id), std::move(text), StartWay::Start, std::move(procedure), std::move(argument));
}

MenuEntry direct(std::string id, std::string text, std::string procedure, std::string argument = {})
{
    return item(std::move(id), std::move(text), StartWay::Direct, std::move(procedure), std::move(argument));
}

// Entries the frame serves itself (printer set-up, exit, window arrangement, help).
MenuEntry frame(std::string id, std::string text) { return item(std::move(id), std::move(text), StartWay::Frame, {}); }

MenuEntry noAction(std::string id, std::string text) { return item(std::move(id), std::move(text), StartWay::None, {}); }

// The entry itself keeps the way None and an empty procedure, so choosing the heading starts
// nothing; its children carry the actions, in the order given.
MenuEntry submenu(std::string id, std::string text, std::vector<MenuEntry> children)
{
    MenuEntry e;
    e.id = std::move(id);
    e.text = std::move(text);
    e.children = std::move(children);
    return e;
}

// Wraps the result of another builder, so the few entries with a tip need no extra parameter in
// every builder.
MenuEntry withTip(MenuEntry e, std::string tip)
{
    e.tip = std::move(tip);
    return e;
}

// An id is needed where a rule must hide the line together with its block, as "SepTeamleiter" goes
// with the Teamleiter entries. Other separators leave it empty and cannot be addressed singly.
MenuEntry separator(std::string id = {})
{
    MenuEntry e;
    e.id = std::move(id);
    e.separator = true;
    return e;
}

// Ids have to stay unique across the whole tree because the lookup returns the first match.
// Procedures may repeat: "Provision15" and "FiveProcess" start the same run, and three entries
// share src_ShowLogFile, told apart by the log file name in their argument. An id used in
// menuVisibility() must be spelled the same here, since a rule for an unknown id fails silently.
std::vector<MenuEntry> buildMenu()
{
    return {
        submenu("Datei", "&Datei", {frame("PrintSetup", "&Print Setup ..."), separator(), frame("Exit", "E&xit")}),
        submenu(
            "Provisionsabrechnung", "&Provisionsabrechnung",
            {
                start("Verkaufsleiter", "&Verkaufsleiter", "ListVerkaufsleiter"),
                submenu("DruckVerkaufsleiter", "Druc&k",
                        {start("VLAbrechnungRD", "Ver&kaufsleiterabrechnung RD", "DruckVerkaufsleiterUmsatzRD"),
                         start("VLAbrechnungGesamt", "Verkaufsleiterabrechnung &gesamt", "DruckVerkaufsleiterUmsatzges"),
                         start("VLTeamleiter", "Verkaufsleiter- &Teamleiterzuordnung", "DruckVerkaufsleiterTeamleiter"),
                         start("VLAbrechnung", "&Verkaufsleiterabrechnung", "DruckVerkaufsleiterUmsatz")}),
                separator("SepVerkaufsleiter"),
                start("Teamleiter", "&Teamleiter", "ListTeamleiter"),
                submenu("DruckTeamleiter", "&Druck",
                        {start("TLAbrechnungRD", "Team&leiterabrechnung RD", "DruckTeamleiterUmsatzRD"),
                         start("TLAbrechnungGesamt", "Teamleiterabrechnung &gesamt", "DruckTeamleiterUmsatzges"),
                         start("TLBerater", "Teamleiter-&Beraterzuordnung", "DruckTeamleiterBerater"),
                         start("TLAbrechnung", "&Teamleiterabrechnung", "DruckTeamleiterUmsatz")}),
                separator("SepTeamleiter"),
                start("Berater", "&Berater", "ListBerater"),
                direct("KundenBeraterDialog", "Berater-Ku&nden-Zuordnung (Dialog)", "Brw_KundenBeraterzuordnungDialog", ""),
                submenu(
                    "DruckBerater", "D&ruck Berater",
                    {start("BuchauszugRD", "Buchaus&zug RD (A)", "DruckBeraterUmsatzBuchauszugRD_01"),
                     start("BuchauszugOhneDB", "Buchauszu&g ohne DB", "DruckBeraterUmsatzBuchauszugRDoDB_01"),
                     start("BeraterAbrechnung", "B&eraterabrechnung (A)", "DruckBeraterUmsatz_01"),
                     start("BeraterDetailliert", "Beraterabre&chnung detailliert (A)", "DruckBeraterUmsatzDetailiert_01"),
                     start("BeraterDetailliertHersteller", "Be&raterabrechnung detailliert (Hersteller)",
                           "DruckBeraterUmsatzDetailiert_RE_Hersteller"),
                     start("BeraterGesamtHersteller", "Bera&terabrechnung gesamt (Hersteller) (A)",
                           "DruckBeraterUmsatzges_RE_Hersteller"),
                     start("BeraterGesamtKundeHersteller", "Beraterabrechnung gesamt (&Kunde - Hersteller) (A)",
                           "DruckBeraterUmsatzges_RE_KundeHersteller"),
                     start("BeraterGesamtKundeHerstellerArtikel",
                           "Beraterabrechnung gesamt (Kunde - Hersteller - Art&ikel) (A)",
                           "DruckBeraterUmsatzges_RE_KundeHerstellerArtikel"),
                     start("BeraterNichtBezahlt", "Berater&abrechnung aller nichtbezahlten Aufträge",
                           "DruckBeraterUmsatz_m_Auftrag_ohneDatum_01"),
                     start("BeraterGesamt", "&Beraterabrechnung gesamt", "DruckBeraterUmsatzges_01")}),
                separator(),
                start("Zeitraum", "Auswerte-&Zeitraum", "src_SelectionZeitraum"),
                start("ProvisionGrenzrabatt", "Provisionen berechnen (mit GU)  --- &Grenzrabatt ---",
                      "src_KalkuliereProvision_incl_GU_Marke_Object"),
                start("ProvisionInMemory15", "Provision (InMemory)   [1.5]", "src_KalkuliereProvision_SQLite"),
                noAction("ProvisionInMemory16", "Provision (InMemory)   [1.6]"),
                start("Provision15", "Provisionen berechnen (mit GU)   [1.&5]",
                      "src_KalkuliereProvision_incl_GU_Marke_FiveProcess"),
                start("Provision16", "Provisionen berechnen (mit GU)   [1.&6]", "src_KalkProv_Object_V16_x"),
                start("AufrufBerechnungsroutine", "&Aufruf Berechnungsroutine", "Brw_LogBerechnung"),
                separator(),
                direct("UmsatzAlleAuftraege", "&Umsatz über alle Aufträge", "KalkuliereBonus_ausAuftrag"),
                direct("Bonusberechnung", "B&onusberechnung", "Bonusberechnung"),
                start("Bonusbetraege", "Bonusbeträge ver&walten", "ListBonus"),
                separator(),
                start("ArtikelIgnorieren", "Artikel &ignorieren", "ListArtikelAusschluss"),
                start("ArtikelProvision", "Artikel-&Provision", "ListArtikelProvision"),
                start("Grenzrabattsatz", "&herstellerbezogener Grenzrabattsatz", "ListGrenzRabHerst"),
                submenu("ArtikelLaden", "Artikel &laden",
                        {noAction("ArtikelLadenProvision", "Artikel-&Provision"),
                         noAction("ArtikelLadenProtokollMit", "Protokoll Artikel &mit Provision"),
                         noAction("ArtikelLadenOhne", "Artikel &ohne Provision"),
                         noAction("ArtikelLadenProtokollOhne", "Pro&tokoll Artikel ohne Provision")}),
                separator(),
                start("Buchhaltungsexport", "Buchhaltungs-Export", "ExportBuchhaltung"),
            }),
        submenu("Auswertungen", "&Auswertungen",
                {submenu("BeraterListe", "&Berater-Liste",
                         {start("BeraterKunde", "Berater-&Kundenzuordnung", "DruckBeraterKunde"),
                          start("BeraterHersteller", "Berater-&Herstellerzuordnung", "DruckBeraterHersteller"),
                          start("TestdruckQuery", "Testdruck mit Query", "DruckBerUmsBuchauszug_Query")}),
                 start("AuftragsUebersicht", "Auftrags-&Übersicht", "DruckBeraterAuftragsUebersicht"),
                 start("Rechnungsausgangsliste", "&Rechnungsausgangsliste", "DruckRechnungsausgangsliste"),
                 separator(),
                 start("ExportAuswertung", "&Export-Auswertung", "ExportAuswertungVertreter"),
                 direct("SqlAbfragen1", "SQL-Abfragen", "SQLQueryResult"),
                 start("SqlAbfragen2", "SQL-Abfragen", "SQLQueryResult1"),
                 start("SkripteLaden", "S&kripte laden", "BrowseSQLSkript"),
                 start("Scripte", "&Scripte", "BrowseSQLScript")}),
        submenu("Setup", "&Setup",
                {direct("SystemEinstellungen", "System-Einstellungen", "Frm_SysSetup"),
                 direct("Mandanten", "&Mandanten", "ListMandant"),
                 start("AenderungenBeraterdaten", "Änderungen Beraterdaten", "Brw_ActLog"),
                 separator("SepReportarchiv"),
                 item("Reportarchiv", "&Reportarchiv-Viewer", StartWay::Program, "KIVLVIEW"),
                 separator(),
                 start("TestInMemory", "Test InMemory", "src_TestInMemory")}),
        submenu("DatenImport", "Daten-&Import",
                {withTip(start("BeraterKundenLaden", "Berater-&Kunden-Zuordnung laden", "BeraterKundenZuordnungLaden"),
                         "Laden von Kunden-Beraterzuordnungsdaten aus CSV-Datei"),
                 start("BeraterKundenImpExp", "Berater-Kunden-&Zuordnung laden (ImpExp)", "ImpBeraterKunden"),
                 start("ProtokollBeraterKunden", "&Protokoll Berater-Kunden-Zuordnung", "src_ShowLogFile",
                       "KundeBerater.LOG"),
                 separator(),
                 start("ImportArtikelMitProvision", "Artikel-Pro&vision", "ImportArtikelMitProvision"),
                 start("ArtikelMitProvisionImpExp", "&Artikel mit Provision laden (ImpExp)", "ImpArtikelMitProv"),
                 start("ProtokollArtikelMit", "Protokoll Artikel &mit Provision", "src_ShowLogFile", "ArtNrmProv.LOG"),
                 separator(),
                 start("ImportArtikelOhneProvision", "Artikel &ohne Provision", "ImportArtikelOhneProvision"),
                 direct("ArtikelOhneProvisionImpExp", "Artikel ohne Provision &laden (ImpExp)", "ImpArtikelOhneProv"),
                 start("ProtokollArtikelOhne", "Pro&tokoll Artikel ohne Provision", "src_ShowLogFile",
                       "ArtNroProv.LOG")}),
        submenu("Window", "&Window",
                {frame("Tile", "T&ile"), frame("Cascade", "&Cascade"), frame("ArrangeIcons", "&Arrange Icons")}),
        submenu("Help", "&Help",
                {frame("HelpContents", "&Contents"), frame("HelpSearch", "&Search for Help On..."),
                 frame("HelpHowTo", "&How to Use Help"), separator(), start("Info", "Info", "MySplashLogin")}),
        submenu("TestBerechnungen", "Test-Berechnungen",
                {start("OneProcess", "OneProcess", "src_KalkuliereProvision_incl_GU_Marke_OneProcess"),
                 start("FiveProcess", "FiveProcess", "src_KalkuliereProvision_incl_GU_Marke_FiveProcess"),
                 start("Object", "Object", "src_KalkuliereProvision_incl_GU_Marke_Object"),
                 start("Marke", "Marke", "src_KalkuliereProvision_incl_GU_Marke")}),
    };
}

// Walks depth first and puts a parent before its children, so the flat list follows the order of
// the menus. It stores addresses, so the tree must outlive the list and must not change while the
// list is in use.
void collect(const MenuEntry& e, std::vector<const MenuEntry*>& out)
{
    out.push_back(&e);
    for (auto& child : e.children)
        collect(child, out);
}

// The mutex guards the map. A std::map keeps its elements in place when others are inserted, which
// is what allows findProcedure() to return a pointer that later registrations of other names leave
// valid.
struct Registry {
    std::mutex mutex;
    std::map<std::string, ProcedureLauncher> launchers;
};
// Being a local static, the registry is constructed on first use, so a subsystem can register even
// from a static initialiser of another source file, whatever the order in which those run.
Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

// The first call builds the tree, and later calls return the same vector. Pointers to its entries
// can therefore be kept while the program runs.
const std::vector<MenuEntry>& mainMenu()
{
    static const std::vector<MenuEntry> menu = buildMenu();
    return menu;
}

// Creates a new list on each call, though the entries pointed to are the shared ones. Separators
// without an id are in it as well, so a caller that works by id has to expect empty ids.
std::vector<const MenuEntry*> allMenuEntries()
{
    std::vector<const MenuEntry*> out;
    for (auto& m : mainMenu())
        collect(m, out);
    return out;
}

// Flattens the tree and searches it linearly on each call. The pointer found stays usable after
// the temporary list is gone, because it points into the static tree. An unknown id gives nullptr.
const MenuEntry* findMenuEntry(const std::string& id)
{
    for (const MenuEntry* e : allMenuEntries())
        if (e->id == id)
            return e;
    return nullptr;
}

// Touches no widgets; it just sorts ids into hidden and shown, and an id no rule mentions ends up
// in neither set. With the default settings and dbVersion "1.5", "ProvisionGrenzrabatt" is first
// hidden because iniObject is 0, then shown by the version rule, so it ends up visible. Moving a
// rule can change the result.
MenuVisibility menuVisibility(const MenuSettings& s)
{
    MenuVisibility v;
    // Moves each id from one set to the other, so an id is never in both and the last rule to name
    // it decides.
    auto show = [&v](std::initializer_list<const char*> ids, bool visible) {
        for (const char* id : ids) {
            if (visible) {
                v.hidden.erase(id);
                v.shown.insert(id);
            } else {
                v.hidden.insert(id);
                v.shown.erase(id);
            }
        }
    };
    // These settings arrive as text. atoi skips leading blanks and stops at the first character
    // that is no digit, so " 1" counts as 1, while empty or non-numeric text gives 0 and so means
    // off.
    auto number = [](const std::string& text) { return std::atoi(text.c_str()); };

    // The three "(ImpExp)" loaders start hidden and the three fixed loaders visible, so
    // that exactly one set of loaders is offered either way.
    show({"BeraterKundenImpExp", "ArtikelMitProvisionImpExp", "ArtikelOhneProvisionImpExp"}, false);
    // A starting state that the version rule below does not lift for any version; an unknown
    // version leaves the entry hidden too.
    show({"ProvisionInMemory16"}, false);

    show({"Reportarchiv", "SepReportarchiv"}, s.DruckArchiv == 1);
    show({"Verkaufsleiter", "DruckVerkaufsleiter", "SepVerkaufsleiter"}, s.VLAktiv == 1);
    show({"Teamleiter", "DruckTeamleiter", "SepTeamleiter"}, number(s.TLAktiv) == 1);
    // Swaps the two sets of loaders. Any other value keeps the starting state, in which the fixed
    // loaders are visible simply because no rule hides them.
    if (number(s.Import) == 1) {
        show({"BeraterKundenImpExp", "ArtikelMitProvisionImpExp", "ArtikelOhneProvisionImpExp"}, true);
        show({"BeraterKundenLaden", "ImportArtikelMitProvision", "ImportArtikelOhneProvision"}, false);
    }
    show({"KundenBeraterDialog"}, s.DoppelterKunde == 0);
    // This rule and the next one have a lasting effect just for an unknown version: "1.5" shows
    // both entries and "1.6" or "1.7" hides both, whatever the INI values say.
    show({"Provision15"}, s.iniFiveProcess == 0);
    show({"ProvisionGrenzrabatt"}, s.iniObject == 1);
    show({"TestBerechnungen"}, s.testParameter == "EIN");
    // Compares the whole text, so "1.5.1" or an empty version counts as unknown. This has to
    // follow the INI rules above, because it is meant to override them.
    if (s.dbVersion == "1.5") {
        show({"ProvisionGrenzrabatt", "ProvisionInMemory15", "Provision15"}, true);
        show({"ProvisionInMemory16", "Provision16"}, false);
    } else if (s.dbVersion == "1.6" || s.dbVersion == "1.7") {
        show({"ProvisionGrenzrabatt", "ProvisionInMemory15", "Provision15", "ProvisionInMemory16"}, false);
        show({"Provision16"}, true);
    } else {
        // No entry is changed here, so the calculation entries stay as the earlier rules left
        // them; "Provision16" is named by none of those and remains visible.
        v.unknownVersion = true;
    }
    // The row number is the position of the report's flag in activeReport, so rows must not be
    // reordered or removed. The first flag covers two entries: "NYYYYYYYN" hides "BuchauszugRD",
    // "BuchauszugOhneDB" and "BeraterGesamt".
    static const std::vector<std::vector<const char*>> reports = {
        {"BuchauszugRD", "BuchauszugOhneDB"},
        {"BeraterAbrechnung"},
        {"BeraterDetailliert"},
        {"BeraterDetailliertHersteller"},
        {"BeraterGesamtHersteller"},
        {"BeraterGesamtKundeHersteller"},
        {"BeraterGesamtKundeHerstellerArtikel"},
        {"BeraterNichtBezahlt"},
        {"BeraterGesamt"},
    };
    // The double bound copes with a text of any length: reports beyond its end stay visible and
    // surplus characters are ignored. Just a capital 'N' hides a report; any other character
    // leaves its entries untouched.
    for (size_t i = 0; i < reports.size() && i < s.activeReport.size(); ++i)
        if (s.activeReport[i] == 'N')
            for (const char* id : reports[i])
                show({id}, false);
    show({"Grenzrabattsatz"}, s.GrenzRabHerst == 1);
    return v;
}

// The name must equal the procedure text in the menu tree exactly. Registering a name again
// replaces its launcher.
void registerProcedure(const std::string& name, ProcedureLauncher launcher)
{
    std::lock_guard lock(registry().mutex);
    registry().launchers[name] = std::move(launcher);
}

// Lists procedure names, not menu ids, so it covers a run under every entry that starts it, the
// test menu included. A new run that computes with the settings has to be added here, or
// findProcedure() will hand it out even when the settings could not be read.
bool computesWithSettings(const std::string& procedure)
{
    static const std::set<std::string> computing = {
        "src_KalkuliereProvision_incl_GU_Marke_Object",
        "src_KalkuliereProvision_SQLite",
        "src_KalkuliereProvision_incl_GU_Marke_FiveProcess",
        "src_KalkuliereProvision_incl_GU_Marke_OneProcess",
        "src_KalkuliereProvision_incl_GU_Marke",
        "src_KalkuliereProvision_incl_GU_RE",
        "src_KalkProv_Object_V16_x",
        "KalkuliereBonus_ausAuftrag",
        "Bonusberechnung",
    };
    return computing.count(procedure) > 0;
}

const ProcedureLauncher* findProcedure(const std::string& name)
{
    // Tested on each call and before the lock is taken, so the answer follows the current state of
    // the settings and the registry's mutex is not held during the check.
    if (!settingsRowRead() && computesWithSettings(name))
        return nullptr;
    std::lock_guard lock(registry().mutex);
    auto it = registry().launchers.find(name);
    // The lock ends with this return, so the caller runs the launcher without it. A launcher can
    // thus look up or register procedures itself, which would deadlock on the non-recursive mutex
    // if it were still held.
    return it == registry().launchers.end() ? nullptr : &it->second;
}

// The fixed part takes 14 characters, which leaves 18 for the tenant number; anything longer loses
// its end without notice. A number of "12" gives 16 characters and is not cut.
std::string viewerCommand(const std::string& tenantNumber)
{
    std::string command = "KIVLVIEW.EXE  " + tenantNumber;
    return command.substr(0, 32);
}

} // namespace qav::shell
