/*
 * Builds the browse windows for team leaders and sales managers with a single constructor. A
 * LeaderLevel supplies the table, prefix, title and number field, and one flag derived from it
 * decides where the two lists differ in orders, columns, buttons and edit form. The constructor
 * fills the inherited BrowseList with sort orders, columns and the update procedure, then adds the
 * buttons. The edit form runs on the window's own context, so list and form share its table
 * buffers. The two start functions at the end give each window a fresh context.
 */
#include "masterdata/ui/LeaderLists.h"

#include <QPushButton>

#include "data/DataContext.h"
#include "masterdata/ui/ButtonLookup.h"
#include "masterdata/ui/LeaderForms.h"
#include "masterdata/ui/Pictures.h"
#include "runtime/FixedText.h"

namespace qav::masterdata::ui {

using qav::ui::BrowseAction;
using qav::ui::Request;

namespace {

// One sort tab with its locator. The key is a std::string because it is put together at run time
// from the table name; a const char* would point into a temporary that is gone once the
// initialiser has run. The other texts are literals or belong to the level.
struct Order {
    const char* tab;
    const char* prompt;
    std::string key;
    const char* field;
    const char* tip;
    bool hidden;
};

// One data column. The field is the bare name, and the loop that adds the columns puts the level's
// prefix in front, so one row of the list can serve both tables.
struct Column {
    const char* caption;
    const char* field;
    const char* picture;
    int width; // dialog units
    bool right;
};

} // namespace

// The level is kept by reference, not copied, so it has to outlive the window.
LeaderListWindow::LeaderListWindow(const LeaderLevel& level, qav::ui::ContextRef context, Request request,
                                   QWidget* parent)
    : BrowseWindow(level.listProcedure, context, level.table, request, parent), level_(level)
{
    setWindowTitle(QString::fromUtf8(level.title));
    // The level is recognised by its address, not by its content: a copy of the sales-manager
    // level would be treated as a team leader's.
    const bool sales = &level == &salesManagerLevel();
    qav::ui::BrowseList& l = list();
    const std::string p = level.prefix;
    // The same five orders; the sales-manager list keeps the one by "Sortierung" hidden.
    const std::string table = level.table;
    // The keys are the table name plus a suffix, so a table X is sorted by number with XNr. The
    // Sortierung keys don't follow that pattern and are written out for each level.
    const std::vector<Order> orders = {
        {sales ? "VerkaufsleiterID" : "TeamleiterID", "ID", table + "_PK", "ID", "", false},
        {level.numberPrompt, level.numberPrompt, table + "Nr", level.numberField, "", false},
        {"Name", "Name", table + "Name", "cName", "", false},
        {"Sortierung", "Sortierung", sales ? "QAVVerkaufsleiterSortierung" : "QAVTeamLeiterSortierung", "cSortierung",
         "Sortierfeld", sales},
        {"E-Mail", "EMail", table + "Email", "cEMail", "", false}};
    for (const Order& o : orders) {
        qav::ui::SortOrder s;
        s.tab = o.tab;
        s.key = o.key;
        s.locator = qav::ui::LocatorKind::Entry;
        s.locatorPrompt = o.prompt;
        // Field labels have the form prefix:field; a prefix P turns cName into P:cName. The
        // columns below are labelled the same way.
        s.locatorField = p + ":" + o.field;
        s.locatorTip = o.tip;
        s.hidden = o.hidden;
        l.addSortOrder(s);
    }
    l.setColours(qav::ui::salesListColours());
    // The field is looked up once, but the icon function reads its text at each call and so shows
    // the state of the record then in the buffer. clip takes off trailing blanks before the
    // comparison; a value other than 1, an empty one included, gives the unchecked icon.
    data::Field* active = ctx().table(level.table)->field("cAktiv");
    l.addColumn({.caption = "", .field = "", .width = 3, .icon = [active] {
                     return clip(active->text()) == "1" ? QStringLiteral("~CheckOn.ico") : QStringLiteral("~CheckOff.ico");
                 }});
    // The sales-manager list shows the first columns of the team-leader list and the
    // debtor number.
    std::vector<Column> columns = {{level.numberPrompt, level.numberField, "@s30", sales ? 56 : 50, false},
                                   {"Firma", "cFirma", sales ? "@s126" : "@s128", 80, false},
                                   {"Vorname", "cVorname", "@s126", 80, false},
                                   {"Name", "cName", "@s126", 80, false},
                                   {"Strasse", "cStrasse", "@s126", 80, false},
                                   {"PLZ", "cPLZ", "@s10", 40, false},
                                   {"Ort", "cOrt", "@s64", 80, false},
                                   {"Land", "cLand", "@s64", 80, false},
                                   {"Tel", "cTel", "@s30", 80, false},
                                   {"Fax", "cFax", "@s30", 80, false},
                                   {"EMail", "cEMail", "@s120", 80, sales},
                                   {"Anmerkung", "cAnmerkung", "@s255", 80, false},
                                   {"Mobil", "cMobil", "@s30", 80, false},
                                   {"Provision (Direktgeschäft)", "fProvSatz", kRatePicture, 80, true},
                                   {"Provision (Onlinegeschäft)", "fProvSatzO", kRatePicture, 80, true}};
    if (sales)
        columns.push_back({"Debitorennr", "nDebitorennr", kIdPicture, 56, true});
    else
        columns.insert(columns.end(), {{"USTID", "cUSTID", "@s20", 80, false},
                                       {"Zusatz", "cZusatz", "@s60", 80, false},
                                       {"zu Händen", "cZHaenden", "@s60", 40, false},
                                       {"AdressZusatz", "cAdressZusatz", "@s120", 80, false},
                                       {"Geburtstag", "cGeburtstag", "@s10", 40, false},
                                       {"WWW", "cWWW", "@s120", 80, false},
                                       {"Sperre", "cSperre", "@s1", 26, false},
                                       {"PostID", "cPostID", "@s120", 80, false},
                                       {"Zahlungsziel", "nZahlungsziel", kIdPicture, 56, true},
                                       {"Bundesland", "cBundesland", "@s120", 80, false},
                                       {"Herkunft", "cHerkunft", "@s120", 80, false},
                                       {"Status", "cStatus", "@s120", 80, false},
                                       {"Zahlungsart", "kZahlungsart", kIdPicture, 56, true},
                                       {"Debitorennr", "nDebitorennr", kIdPicture, 56, true},
                                       {"SteuerNr", "cSteuerNr", "@s120", 80, false},
                                       {"Erstellt", "dErstellt_DATE", "@d17", 40, true},
                                       {"Titel", "cTitel", "@s20", 80, false},
                                       {"Anrede", "cAnrede", "@s30", 80, false}});
    // columnChars divides the dialog units by four, rounding down, and returns at least 3: 80
    // becomes 20 characters, 50 becomes 12 and 26 becomes 6.
    for (const Column& c : columns)
        l.addColumn({.caption = c.caption,
                     .field = p + ":" + c.field,
                     .picture = c.picture,
                     .width = columnChars(c.width),
                     .rightAligned = c.right});
    // The flag is captured by value because the procedure runs long after the constructor's local
    // variables are gone. The window itself is the form's parent.
    l.setUpdateProcedure([this, sales](const qav::ui::UpdateCall& call) {
        return sales ? EditVerkaufsleiter(ctx(), call, this) : EditTeamleiter(ctx(), call, this);
    });
    // Deleting opens no form: the confirmation, then the relation manager's rules.
    l.setDeleteWithoutForm(true);
    for (auto [text, action] : {std::pair{QStringLiteral("&Neu"), BrowseAction::Insert},
                                std::pair{QStringLiteral("&Ändern"), BrowseAction::Change},
                                std::pair{QStringLiteral("&Löschen"), BrowseAction::Delete}})
        buttons_.push_back(addButton(text, action));
    // The sales-manager list is never a picker.
    if (!sales)
        buttons_.push_back(addButton(QStringLiteral("&Auswahl"), BrowseAction::Select));
    buttons_.push_back(addCloseButton());
    resize(1000, 520);
}

// Searches the buttons collected by the constructor, so a button added without being put into
// buttons_ is not found here.
QPushButton* LeaderListWindow::button(const QString& text) const
{
    return buttonByText(buttons_, text);
}

// The fresh context keeps this window's record buffers apart from those of other open windows, so
// browsing here doesn't move their records.
bool ListTeamleiter(qav::ui::MdiHost* host)
{
    auto* window = new LeaderListWindow(teamLeaderLevel(), qav::ui::ContextRef::fresh());
    return window->start(host);
}

bool ListVerkaufsleiter(qav::ui::MdiHost* host)
{
    auto* window = new LeaderListWindow(salesManagerLevel(), qav::ui::ContextRef::fresh());
    return window->start(host);
}

} // namespace qav::masterdata::ui
