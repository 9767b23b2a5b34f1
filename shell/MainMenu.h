#pragma once
// The main frame's menu as data: every menu and item with its text, how it starts its
// procedure and which procedure; the visibility rules applied once at start; and the
// registry through which each subsystem wires the procedures it builds. An item whose
// procedure is not registered (yet) is shown disabled.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qav::shell {

// START: its own window and data context, the frame goes on at once; Direct: modal on
// the frame's thread; Program: another program of the system, waited for.
enum class StartWay { None, Start, Direct, Program, Frame };

struct MenuEntry {
    std::string id;       // unique name of the entry (texts repeat across menus)
    std::string text;     // the caption with its "&" accelerator
    StartWay way = StartWay::None;
    std::string procedure; // the procedure it starts; empty for entries without action
    std::string argument;  // the text argument passed to the procedure
    std::string tip;       // shown over the item and in the status bar; empty for none
    std::vector<MenuEntry> children; // a submenu when not empty
    bool separator = false;
};

// The menu bar: its menus in order, each a MenuEntry with children.
const std::vector<MenuEntry>& mainMenu();
// Every entry with an id, flattened (menus, submenus, items, separators with ids).
std::vector<const MenuEntry*> allMenuEntries();
const MenuEntry* findMenuEntry(const std::string& id);

// What the visibility rules read.
struct MenuSettings {
    int DruckArchiv = 1;
    int VLAktiv = 1;
    std::string TLAktiv = "1";
    std::string Import = "1";
    int DoppelterKunde = 0;
    int iniFiveProcess = 0;
    int iniObject = 0;
    std::string testParameter;
    std::string dbVersion;
    std::string activeReport = "YYYYYYYYY";
    int GrenzRabHerst = 0;
};

struct MenuVisibility {
    std::set<std::string> hidden; // ids of hidden entries (a hidden submenu hides what it holds)
    std::set<std::string> shown;  // ids explicitly shown by a rule
    bool unknownVersion = false;  // the "JTL-Version unbekannt" message is due
    bool isHidden(const std::string& id) const { return hidden.count(id) > 0; }
};

// The rules, in their order; later rules override earlier ones for the same entry.
MenuVisibility menuVisibility(const MenuSettings& settings);

// The procedures the menu starts, registered by the subsystems that build them.
struct ProcedureCall {
    std::string argument;
};
using ProcedureLauncher = std::function<void(const ProcedureCall&)>;
void registerProcedure(const std::string& name, ProcedureLauncher launcher);
// The launcher of a procedure; nullptr when none is registered, and for a procedure that
// computes with the settings while the start-up could not read them (settingsRowRead()),
// so that its menu items are disabled and nothing starts it.
const ProcedureLauncher* findProcedure(const std::string& name);
// The calculation and bonus runs: procedures that compute with the settings.
bool computesWithSettings(const std::string& procedure);

// The command that starts the archive viewer: "KIVLVIEW.EXE", two blanks, the tenant
// number, cut to 32 characters.
std::string viewerCommand(const std::string& tenantNumber);

} // namespace qav::shell
