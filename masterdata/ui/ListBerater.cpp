/*
 * Builds the agent list and starts it from the menu. The constructor turns two local tables into
 * sort orders and columns, ties the list to the agent form and adds the buttons, two of which are
 * handed to the query builder at the end. List, agent form and report selection work on the same
 * context, and the highlighted row reaches its VER buffer through loadSelectedThen. Code that
 * needs the highlighted agent therefore belongs in the function passed to that call, not after it.
 */
#include "masterdata/ui/ListBerater.h"

#include <QPushButton>

#include "data/DataContext.h"
#include "masterdata/AgentStore.h"
#include "masterdata/ui/AgentListPrint.h"
#include "masterdata/ui/ButtonLookup.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/Pictures.h"
#include "runtime/MessageService.h"
#include "ui/querywizard/ListQuery.h"

namespace qav::masterdata::ui {

using qav::ui::BrowseAction;
using qav::ui::Request;

ListBeraterWindow::ListBeraterWindow(qav::ui::ContextRef context, Request request, QWidget* parent)
    : BrowseWindow("ListBerater", context, "QAVVertreter", request, parent)
{
    setWindowTitle(QStringLiteral("Berater"));
    qav::ui::BrowseList& l = list();
    struct Order {
        const char* tab;
        const char* prompt;
        const char* key;
        const char* tip;
    };
    // The key names are handed on exactly as written, uneven spelling included, so they have to
    // agree with the names the keys are declared under. The position in this array is the position
    // of the tab.
    const Order orders[] = {
        {"BeraterID", "ID", "QAVVertreter_PK", ""},
        {"BeraterNr", "BeraterNr", "QAVVertreterNr", ""},
        {"Name", "Name", "QAVVerName", ""},
        {"Sortierung", "Sortierung", "QAVVerteterSortierung", "Sortierfeld"},
        {"E-Mail", "EMail", "QAVertreterEmail", ""},
        {"Kategorie", "BeraterKategorie", "QAVVertreterKkat", ""},
        {"Firma", "Firma", "QAVVertreterFirma", ""},
    };
    for (const Order& o : orders) {
        qav::ui::SortOrder s;
        s.tab = o.tab;
        s.key = o.key;
        s.locator = qav::ui::LocatorKind::Entry;
        s.locatorPrompt = o.prompt;
        s.locatorTip = o.tip;
        l.addSortOrder(s);
    }
    l.setColours(qav::ui::salesListColours());
    // The icon function reads the VER buffer at each call, so it shows the state of the record
    // that is in the buffer at that moment. A value other than 1, an empty one included, gives the
    // unchecked icon.
    l.addColumn({.caption = "", .field = "", .width = 3, .icon = [this] {
                     return ctx().VER.cAktiv == std::string_view("1") ? QStringLiteral("~CheckOn.ico")
                                                                      : QStringLiteral("~CheckOff.ico");
                 }});
    struct Column {
        const char* caption;
        const char* field;
        const char* picture;
        int width;
    };
    // The widths are passed on unchanged and count characters, unlike those in the leader lists,
    // which start as dialog units. The fields carry their VER prefix here already, as this window
    // serves one table only.
    const Column columns[] = {
        {"BeraterNr", "VER:cVertreterNr", "@s30", 14},
        {"Firma", "VER:cFirma", "@s128", 24},
        {"Vorname", "VER:cVorname", "@s126", 16},
        {"Name", "VER:cName", "@s126", 16},
        {"Strasse", "VER:cStrasse", "@s255", 20},
        {"PLZ", "VER:cPLZ", "@s10", 0},
        {"Ort", "VER:cOrt", "@s64", 16},
        {"Land", "VER:cLand", "@s64", 12},
        {"Tel", "VER:cTel", "@s30", 14},
        {"Fax", "VER:cFax", "@s30", 14},
        {"EMail", "VER:cEMail", "@s255", 20},
        {"Anmerkung", "VER:cAnmerkung", "@s255", 20},
        {"Mobil", "VER:cMobil", "@s30", 14},
        {"Provision (Direktgeschäft)", "VER:fProvSatz", kRatePicture, 0},
        {"Provision (Onlinegeschäft)", "VER:fProvSatzO", kRatePicture, 0},
        {"USTID", "VER:cUSTID", "@s20", 0},
        {"Zusatz", "VER:cZusatz", "@s60", 16},
        {"zu Händen", "VER:cZHaenden", "@s60", 16},
        {"AdressZusatz", "VER:cAdressZusatz", "@s255", 16},
        {"Geburtstag", "VER:cGeburtstag", "@s10", 0},
        {"WWW", "VER:cWWW", "@s255", 16},
        {"Sperre", "VER:cSperre", "@s1", 6},
        {"Bundesland", "VER:cBundesland", "@s255", 16},
        {"Herkunft", "VER:cHerkunft", "@s255", 16},
        {"Status", "VER:cStatus", "@s255", 16},
        {"Zahlungsart", "VER:kZahlungsart", kIdPicture, 0},
        {"Debitorennr", "VER:nDebitorennr", kIdPicture, 0},
        {"SteuerNr", "VER:cSteuerNr", "@s255", 16},
        {"dErstellt_DATE", "VER:dErstellt_DATE", "@d17", 0},
        {"BeraterKategorie", "VER:kVertreterKategorie", "@s19", 0},
        {"Anrede", "VER:cAnrede", "@s30", 10},
        {"Titel", "VER:cTitel", "@s20", 10},
        {"Sortierung", "VER:cSortierung", "@s20", 0},
    };
    // The alignment follows from the second character of the picture: @s30 has an s there and
    // stays left, a numeric picture has an n and goes right. The date picture @d17 therefore stays
    // left as well. Each picture needs at least one character, or the test would read past its
    // end.
    for (const Column& c : columns)
        l.addColumn({.caption = c.caption,
                     .field = c.field,
                     .picture = c.picture,
                     .width = c.width,
                     .rightAligned = c.picture[1] == 'n'});
    // The form gets the list's own context, so both see the same VER buffer, and the window as its
    // parent.
    l.setUpdateProcedure([this](const qav::ui::UpdateCall& call) { return EditBerater(ctx(), call, this); });

    // Both buttons start with an empty handler; what they do comes from the ListQuery attached at
    // the end of the constructor. They are created first so that they stand in front of the
    // editing buttons.
    QPushButton* query = addButton(QStringLiteral("&Query"), [] {});
    QPushButton* reset = addButton(QStringLiteral("&Reset"), [] {});
    buttons_.push_back(query);
    buttons_.push_back(reset);
    for (auto [text, action] : {std::pair{QStringLiteral("&Neu"), BrowseAction::Insert},
                                std::pair{QStringLiteral("&Ändern"), BrowseAction::Change},
                                std::pair{QStringLiteral("&Löschen"), BrowseAction::Delete},
                                std::pair{QStringLiteral("&Auswahl"), BrowseAction::Select}})
        buttons_.push_back(addButton(text, action));
    buttons_.push_back(addCloseButton());
    // The highlighted agent goes to the report selection as its argument.
    buttons_.push_back(addButton(
        QStringLiteral("&Drucken"),
        [this] {
            // The ID is read inside the function because the highlighted record is in the buffer
            // only once it has been loaded. The list is reset after the report selection has
            // returned.
            list().loadSelectedThen([this] {
                openReportSelection(ctx(), int32_t(ctx().VER.ID), this);
                list().reset();
            });
        },
        true));
    buttons_.push_back(addButton(
        QStringLiteral("Button1"),
        [this] {
            list().loadSelectedThen(
                [this] { Message(std::to_string(GetBeraterID(ctx(), ctx().VER.cVertreterNr.str()))); });
        },
        true));
    (new querywizard::ListQuery(l, agentQueryFields(), "BERATER", this))->attach(query, reset);
    resize(1100, 560);
}

// Finds only buttons that were put into buttons_, so a new button has to be added there as well.
QPushButton* ListBeraterWindow::button(const QString& text) const
{
    return buttonByText(buttons_, text);
}

// The fresh context gives the window record buffers of its own, apart from those of other open
// windows.
bool ListBerater(qav::ui::MdiHost* host)
{
    auto* window = new ListBeraterWindow(qav::ui::ContextRef::fresh());
    return window->start(host);
}

} // namespace qav::masterdata::ui
