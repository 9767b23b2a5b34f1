// The main menu's entries and visibility rules.
#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <map>
#include <set>

#include "shell/MainMenu.h"

using namespace qav::shell;

namespace {

TEST(MainMenu, HasTheMenusInOrderAndUniqueIds)
{
    std::vector<std::string> menus;
    for (auto& m : mainMenu())
        menus.push_back(m.text);
    EXPECT_EQ(menus, (std::vector<std::string>{"&Datei", "&Provisionsabrechnung", "&Auswertungen", "&Setup",
                                               "Daten-&Import", "&Window", "&Help", "Test-Berechnungen"}));
    std::set<std::string> ids;
    for (const MenuEntry* e : allMenuEntries())
        if (!e->id.empty()) {
            EXPECT_TRUE(ids.insert(e->id).second) << "id twice: " << e->id;
        }

    std::vector<std::string> setup;
    for (auto& e : findMenuEntry("Setup")->children)
        setup.push_back(e.separator ? "-" : e.text);
    EXPECT_EQ(setup, (std::vector<std::string>{"System-Einstellungen", "&Mandanten", "Änderungen Beraterdaten", "-",
                                               "&Reportarchiv-Viewer", "-", "Test InMemory"}));
}

// A menu's "&" letters: at most one per entry ("&&" is a plain "&"), and no letter twice among
// the entries of one menu, so that each letter opens its entry at once instead of cycling.
TEST(MainMenu, EveryEntryHasAtMostOneMnemonicUniqueInItsMenu)
{
    auto mnemonics = [](const std::string& text) {
        std::vector<QChar> found;
        const QString t = QString::fromStdString(text);
        for (qsizetype i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != QLatin1Char('&'))
                continue;
            if (t[i + 1] != QLatin1Char('&'))
                found.push_back(t[i + 1].toLower());
            ++i; // "&&" and the letter after "&" are done
        }
        return found;
    };
    std::function<void(const std::string&, const std::vector<MenuEntry>&)> check =
        [&](const std::string& menu, const std::vector<MenuEntry>& entries) {
            std::map<QChar, std::string> taken;
            for (const MenuEntry& e : entries) {
                if (e.separator)
                    continue;
                const std::vector<QChar> letters = mnemonics(e.text);
                EXPECT_LE(letters.size(), 1u) << menu << ": " << e.text;
                for (QChar c : letters) {
                    auto [at, fresh] = taken.emplace(c, e.text);
                    EXPECT_TRUE(fresh) << menu << ": \"" << e.text << "\" and \"" << at->second << "\" share "
                                       << QString(c).toStdString();
                }
                if (!e.children.empty())
                    check(e.text, e.children);
            }
        };
    check("menu bar", mainMenu());
}

TEST(MainMenu, EntriesStartTheirProceduresTheSpecifiedWay)
{
    struct Case {
        const char* id;
        const char* text;
        StartWay way;
        const char* procedure;
        const char* argument;
    } cases[] = {
        {"Provision16", "Provisionen berechnen (mit GU)   [1.&6]", StartWay::Start, "src_KalkProv_Object_V16_x", ""},
        {"KundenBeraterDialog", "Berater-Ku&nden-Zuordnung (Dialog)", StartWay::Direct,
         "Brw_KundenBeraterzuordnungDialog", ""},
        {"SystemEinstellungen", "System-Einstellungen", StartWay::Direct, "Frm_SysSetup", ""},
        {"Mandanten", "&Mandanten", StartWay::Direct, "ListMandant", ""},
        {"SqlAbfragen1", "SQL-Abfragen", StartWay::Direct, "SQLQueryResult", ""},
        {"SqlAbfragen2", "SQL-Abfragen", StartWay::Start, "SQLQueryResult1", ""},
        {"ProtokollArtikelOhne", "Pro&tokoll Artikel ohne Provision", StartWay::Start, "src_ShowLogFile",
         "ArtNroProv.LOG"},
        {"ArtikelOhneProvisionImpExp", "Artikel ohne Provision &laden (ImpExp)", StartWay::Direct,
         "ImpArtikelOhneProv", ""},
        {"Reportarchiv", "&Reportarchiv-Viewer", StartWay::Program, "KIVLVIEW", ""},
        {"AufrufBerechnungsroutine", "&Aufruf Berechnungsroutine", StartWay::Start, "Brw_LogBerechnung", ""},
        {"Zeitraum", "Auswerte-&Zeitraum", StartWay::Start, "src_SelectionZeitraum", ""},
    };
    for (auto& c : cases) {
        const MenuEntry* e = findMenuEntry(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->text, c.text);
        EXPECT_EQ(e->way, c.way) << c.id;
        EXPECT_EQ(e->procedure, c.procedure);
        EXPECT_EQ(e->argument, c.argument);
    }
}

TEST(MainMenu, VisibilityFollowsSettingsSwitchesAndVersion)
{
    struct Case {
        const char* name;
        MenuSettings settings;
        std::vector<std::string> hidden;
        std::vector<std::string> visible;
        bool unknownVersion = false;
    };
    MenuSettings base;
    base.dbVersion = "1.6";
    auto with = [&](auto change) {
        MenuSettings s = base;
        change(s);
        return s;
    };
    std::vector<Case> cases = {
        {"Defaults16", base,
         {"ProvisionGrenzrabatt", "ProvisionInMemory15", "Provision15", "ProvisionInMemory16", "TestBerechnungen",
          "BeraterKundenLaden", "ImportArtikelMitProvision", "ImportArtikelOhneProvision", "Grenzrabattsatz"},
         {"Provision16", "Reportarchiv", "Verkaufsleiter", "Teamleiter", "BeraterKundenImpExp",
          "KundenBeraterDialog"}},
        {"Version15", with([](MenuSettings& s) { s.dbVersion = "1.5"; }),
         {"ProvisionInMemory16", "Provision16"},
         {"ProvisionGrenzrabatt", "ProvisionInMemory15", "Provision15"}},
        {"Version17", with([](MenuSettings& s) { s.dbVersion = "1.7"; }), {"Provision15"}, {"Provision16"}},
        // An unknown version leaves the version items as the INI switches set them.
        {"Version14Unknown", with([](MenuSettings& s) { s.dbVersion = "1.4"; s.iniObject = 1; }),
         {},
         {"ProvisionGrenzrabatt", "Provision15"},
         true},
        {"ArchiveOff", with([](MenuSettings& s) { s.DruckArchiv = 0; }), {"Reportarchiv", "SepReportarchiv"}, {}},
        {"TeamLeadersBlank", with([](MenuSettings& s) { s.TLAktiv = ""; }), {"Teamleiter", "DruckTeamleiter"}, {}},
        {"TeamLeadersZero", with([](MenuSettings& s) { s.TLAktiv = "0"; s.VLAktiv = 0; }),
         {"Teamleiter", "DruckTeamleiter", "Verkaufsleiter", "DruckVerkaufsleiter"}, {}},
        {"FixedLoaders", with([](MenuSettings& s) { s.Import = "0"; }),
         {"BeraterKundenImpExp", "ArtikelMitProvisionImpExp", "ArtikelOhneProvisionImpExp"},
         {"BeraterKundenLaden", "ImportArtikelMitProvision", "ImportArtikelOhneProvision"}},
        {"DoubleCustomer", with([](MenuSettings& s) { s.DoppelterKunde = 1; }), {"KundenBeraterDialog"}, {}},
        {"TestMenu", with([](MenuSettings& s) { s.testParameter = "EIN"; }), {}, {"TestBerechnungen"}},
        {"ReportsTwoAndNine", with([](MenuSettings& s) { s.activeReport = "YNYYYYYYN"; }),
         {"BeraterAbrechnung", "BeraterGesamt"},
         {"BuchauszugRD", "BeraterDetailliert", "BeraterNichtBezahlt"}},
        {"LimitPerManufacturer", with([](MenuSettings& s) { s.GrenzRabHerst = 1; }), {}, {"Grenzrabattsatz"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuVisibility v = menuVisibility(c.settings);
        for (auto& id : c.hidden)
            EXPECT_TRUE(v.isHidden(id)) << id;
        for (auto& id : c.visible)
            EXPECT_FALSE(v.isHidden(id)) << id;
        EXPECT_EQ(v.unknownVersion, c.unknownVersion);
    }
}

TEST(MainMenu, ViewerCommandIsCutAt32Characters)
{
    EXPECT_EQ(viewerCommand("3"), "KIVLVIEW.EXE  3");
    EXPECT_EQ(viewerCommand("1234567890123456789012345"), "KIVLVIEW.EXE  123456789012345678");
    EXPECT_EQ(viewerCommand("1234567890123456789012345").size(), 32u);
}

} // namespace
