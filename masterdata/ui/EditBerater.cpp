/*
 * Builds and runs the modal window that edits one agent, with tabs of bound fields and tabs that
 * list the rows belonging to that agent. The constructor lays out the tabs, init and opened then
 * fill and enable them for the loaded record, and write passes the record to the insert, change or
 * delete routine that matches the request. The lists open their row forms through runTabForm,
 * which picks the form by list number. Re-booking starts from the marks of the commission or
 * customer list, asks for a target agent number, and reloads the list once rows were booked. The
 * commission and bonus lists share their columns, totals and period filter; a field prefix tells
 * them apart.
 */
#include "masterdata/ui/EditBerater.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/AgentStore.h"
#include "masterdata/NumberService.h"
#include "masterdata/OrganisationSettings.h"
#include "masterdata/Rebooking.h"
#include "masterdata/SalesState.h"
#include "masterdata/TenantWork.h"
#include "masterdata/TurnoverFilter.h"
#include "masterdata/ui/AssignmentForms.h"
#include "masterdata/ui/CommissionRowForms.h"
#include "masterdata/ui/Pictures.h"
#include "masterdata/ui/Replaceable.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"

namespace qav::masterdata::ui {

using qav::ui::BrowseAction;
using qav::ui::BrowseColumn;
using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;

namespace {


// One prompt shared by the windows of this process; setAgentNumberPrompt fills it and
// askAgentNumber reads it.
Replaceable<AgentNumberPrompt> otherPrompt;

// Returns the typed number unchecked. An empty result can mean cancelled or confirmed without
// text, so callers cannot tell the two apart.
std::string askAgentNumber(const std::string& title, QWidget* parent)
{
    // A local copy of the function is taken, so the call below runs on its own object even if
    // another prompt is set while the input box is open.
    const AgentNumberPrompt prompt = otherPrompt.get();
    // An empty std::function tests as false, which is how the plain dialog below becomes the
    // fallback.
    if (prompt)
        return prompt(title, parent);
    bool ok = false;
    QString text = QInputDialog::getText(parent, QString::fromStdString(title), QStringLiteral("Berater-Nr.:"),
                                         QLineEdit::Normal, {}, &ok);
    // The text is used only when ok was set, so text left in a cancelled dialog is not taken as a
    // number.
    return ok ? text.toStdString() : std::string();
}

// The fifteen columns of a commission list (agent rows or bonus rows).
void addTurnoverColumns(qav::ui::BrowseList& list, const std::string& p, const std::string& documentCaption,
                        std::function<QString()> icon)
{
    // Joins the prefix and the column name: with p = "VERUM", f("fBrutto") gives "VERUM:fBrutto",
    // with "VERUMB" it gives "VERUMB:fBrutto". It holds p by reference, so it must not outlive
    // this call; the columns receive finished strings.
    auto f = [&p](const char* name) { return p + ":" + name; };
    // The icon function is moved into this first column and is empty afterwards, so it cannot be
    // reused for a later column. The bonus list passes an empty one because its rows carry no
    // marks.
    list.addColumn({.caption = "Typ", .field = f("DSTyp"), .picture = "@s1", .width = 4, .icon = std::move(icon)});
    list.addColumn({.caption = "Status", .field = f("Status"), .picture = "@s15"});
    list.addColumn({.caption = "Zeitraum", .field = f("CZeitraum"), .picture = "@s6", .width = 8});
    list.addColumn({.caption = documentCaption,
                    .field = f("cAuftragsNr"),
                    .picture = "@s30",
                    .width = 16,
                    .tip = "Auftrags-Nr., Rechnungs-Nr. oder Gutschrifts-Nr. "});
    list.addColumn({.caption = "Kunde", .field = f("cKunde"), .picture = "@s120", .width = 24});
    list.addColumn({.caption = "ArtNr", .field = f("cArtNr"), .picture = "@s30", .width = 14});
    list.addColumn({.caption = "Bezeichnung", .field = f("cBez"), .picture = "@s255", .width = 24});
    list.addColumn({.caption = "Anzahl", .field = f("nAnzahl"), .picture = kRatePicture, .rightAligned = true});
    list.addColumn({.caption = "Brutto", .field = f("fBrutto"), .picture = kAmountPicture, .rightAligned = true});
    list.addColumn({.caption = "Netto", .field = f("fNetto"), .picture = kAmountPicture, .rightAligned = true});
    list.addColumn({.caption = "Deckungsbeitrag", .field = f("fDB"), .picture = kUnsignedAmountPicture, .rightAligned = true});
    list.addColumn({.caption = "Provision", .field = f("fProvision"), .picture = kAmountPicture, .rightAligned = true});
    list.addColumn({.caption = "RechnDat.", .field = f("dRechDat_DATE"), .picture = kDatePicture});
    list.addColumn({.caption = "Erstellt", .field = f("dErstellt_DATE"), .picture = kDatePicture});
    list.addColumn({.caption = "Anmerkung", .field = f("cAnmerkung"), .picture = "@s255", .width = 24});
}

// The totals of a commission list (agent rows or bonus rows).
void addTurnoverTotals(ChildListTab& tab, const std::string& p)
{
    // The key given here, such as "VERUM:fBrutto", is also the key by which the name bindings of
    // the lists later ask tab->total(). Both spellings have to stay the same.
    tab.addTotal(QStringLiteral("Brutto"), p + ":fBrutto", kAmountPicture);
    tab.addTotal(QStringLiteral("Netto"), p + ":fNetto", kAmountPicture);
    tab.addTotal(QStringLiteral("Deckungsbeitrag"), p + ":fDB", kAmountPicture);
    tab.addTotal(QStringLiteral("Provision"), p + ":fProvision", kAmountPicture);
}

// The marked rows of a list as the re-bookings take them.
MarkedRows markedRows(const MarkedRecords& marks, const std::map<int32_t, int32_t>& newestAtMark = {})
{
    // Builds one entry per marked ID: the ID, the row as it was marked, and the newest
    // commission-row ID noted at that time. An ID without a note gets 0; customer rows all get 0,
    // since their caller passes no map.
    MarkedRows rows;
    for (int32_t id : marks.ids()) {
        auto newest = newestAtMark.find(id);
        rows.push_back({id, marks.asMarked(id), newest == newestAtMark.end() ? 0 : newest->second});
    }
    return rows;
}

// The turnover filter on the bonus rows: the same expression over their fields.
std::string bonusFilter(const std::string& turnoverFilter)
{
    // Copies the text and swaps each "VERUM:" for "VERUMB:", so "VERUM:CZeitraum" becomes
    // "VERUMB:CZeitraum". The colon belongs to the search text, so a prefix that already reads
    // "VERUMB:" does not match and is copied as it is. The replacement is purely textual and does
    // not parse the expression; the bonus rows therefore need the same field names as the
    // commission rows.
    std::string out;
    const std::string from = "VERUM:";
    for (size_t i = 0; i < turnoverFilter.size();) {
        if (turnoverFilter.compare(i, from.size(), from) == 0) {
            out += "VERUMB:";
            // Skips the whole prefix just replaced; the other branch moves on by one character.
            // The loop header has no step of its own, so both branches must advance i or the loop
            // would not end.
            i += from.size();
        } else {
            out += turnoverFilter[i++];
        }
    }
    return out;
}

} // namespace

void setAgentNumberPrompt(AgentNumberPrompt prompt)
{
    otherPrompt.set(std::move(prompt));
}

// The base class is constructed first, so ctx() is usable for the two mark queues, and these exist
// before the build methods hand their raw pointers to the tabs. The queues stay owned by the
// window.
EditBeraterWindow::EditBeraterWindow(qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : PersonForm("EditBerater", context, "QAVVertreter", std::move(call), parent),
      turnoverMarks_(std::make_unique<TagQueueVertreterUmsatz>(ctx())),
      customerMarks_(std::make_unique<TagQueueVertreterKunde>(ctx()))
{
    setWindowTitle(QStringLiteral("Berater"));
    // The order of these calls is the order of the tabs. The manufacturer tab must be built before
    // it is looked up by its caption below.
    buildGeneral();
    buildContact();
    buildFinance();
    buildTurnover();
    buildCustomers();
    buildManufacturers();
    addNoteTab(QStringLiteral("Notiz"), "VER:cAnmerkung");
    buildBonus();
    // The lookup goes by the visible caption, so this text must match the one used in
    // buildManufacturers.
    int manufacturerTab = tabIndex(QStringLiteral("Hersteller"));
    const bool perManufacturer = OrganisationSettings::fromGlobals().perManufacturer;
    // Hidden and out of the keyboard's reach (the arrows on the tab bar, Ctrl+Tab).
    tabs()->setTabVisible(manufacturerTab, perManufacturer);
    tabs()->setTabEnabled(manufacturerTab, perManufacturer);
    finishLayout();
    cancelButton()->setToolTip(QStringLiteral("Bearbeitung abbrechen"));
    resize(1180, 700);
}

EditBeraterWindow::~EditBeraterWindow() = default;

void EditBeraterWindow::buildGeneral()
{
    FieldColumn left = {
        {.prompt = "BeraterNr", .field = "VER:cVertreterNr", .picture = "@s30"},
        {.prompt = "Teamleiter",
         .field = "VER:ID_RELAT",
         .picture = kIdPicture,
         .tip = "Verbindung zum Teamleiter",
         .beside =
             [this](QHBoxLayout* row, QWidget* parent) {
                 auto* pick = new QPushButton(QStringLiteral("..."), parent);
                 pick->setObjectName(QStringLiteral("teamLeaderPicker"));
                 // A push button in a Qt dialog is an auto-default button unless told otherwise,
                 // and Enter could then press it while the user is typing in a field.
                 pick->setAutoDefault(false);
                 pick->setFixedWidth(pick->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
                 row->addWidget(pick);
                 teamLeaderNumber_ = new QLabel(parent);
                 teamLeaderNumber_->setObjectName(QStringLiteral("teamLeaderNumber"));
                 teamLeaderNumber_->setFrameShape(QFrame::StyledPanel);
                 // Filled as an entry is, so that it greys with the entries.
                 teamLeaderNumber_->setAutoFillBackground(true);
                 teamLeaderNumber_->setBackgroundRole(QPalette::Base);
                 // Wide enough for thirty digits, so the row does not change its width when a
                 // longer or shorter number is shown.
                 teamLeaderNumber_->setMinimumWidth(teamLeaderNumber_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 30);
                 row->addWidget(teamLeaderNumber_);
                 // Greyed with the entries while the record is only shown or deleted.
                 pick->setEnabled(request() == Request::Insert || request() == Request::Change);
                 teamLeaderNumber_->setEnabled(request() != Request::Delete);
             }},
        {.prompt = "Firma", .field = "VER:cFirma", .picture = "@s128"},
        {.prompt = "Anrede", .field = "VER:cAnrede", .picture = "@s30"},
        {.prompt = "Titel", .field = "VER:cTitel", .picture = "@s20"},
        {.prompt = "Vorname", .field = "VER:cVorname", .picture = "@s126"},
        {.prompt = "Name", .field = "VER:cName", .picture = "@s126"},
        {.prompt = "Strasse", .field = "VER:cStrasse", .picture = "@s126"},
        {.prompt = "PLZ", .field = "VER:cPLZ", .picture = "@s10"},
        {.prompt = "Ort", .field = "VER:cOrt", .picture = "@s64"},
        {.prompt = "Land", .field = "VER:cLand", .picture = "@s64"},
        {.prompt = "AdressZusatz", .field = "VER:cAdressZusatz", .picture = "@s120"},
        {.prompt = "Bundesland", .field = "VER:cBundesland", .picture = "@s120"},
        {.prompt = "Sortierung", .field = "VER:cSortierung", .picture = "@s20", .tip = "Sortierfeld"},
        {.prompt = "Erstellt", .field = "VER:dErstellt_DATE", .picture = kDatePicture},
    };
    FieldColumn right = {
        {.prompt = "Bekommt keinen Bonus auf Umsatz", .field = "VER:bBonus", .kind = FieldKind::Check},
        {.prompt = "Aktiv", .field = "VER:cAktiv", .kind = FieldKind::Check, .on = "1", .off = "0"},
        {.prompt = "Sperre", .field = "VER:cSperre", .kind = FieldKind::Check, .on = "1", .off = "0"},
        {.prompt = "Umsatzsteuer auf Provision berechnen", .field = "VER:bUmStPflichtig", .kind = FieldKind::Check},
    };
    addFieldTab(QStringLiteral("Allgemein"), {left, right});
    // The signal reports whichever control was accepted, so the handler compares it with the team
    // leader entry and leaves the others alone. showTeamLeader reads the ID from the record, not
    // from the control.
    connect(&bindings(), &qav::ui::Bindings::accepted, this, [this](QWidget* c) {
        if (c == control("VER:ID_RELAT"))
            showTeamLeader();
    });
}

void EditBeraterWindow::buildContact()
{
    addFieldTab(QStringLiteral("Kontakt"),
                {{
                    {.prompt = "Tel", .field = "VER:cTel", .picture = "@s30"},
                    {.prompt = "Fax", .field = "VER:cFax", .picture = "@s30"},
                    {.prompt = "EMail", .field = "VER:cEMail", .picture = "@s120"},
                    {.prompt = "USTID", .field = "VER:cUSTID", .picture = "@s20"},
                    {.prompt = "Zusatz", .field = "VER:cZusatz", .picture = "@s60"},
                    {.prompt = "zu Händen", .field = "VER:cZHaenden", .picture = "@s60"},
                    {.prompt = "Geburtstag", .field = "VER:cGeburtstag", .picture = "@s10"},
                    {.prompt = "Mobil", .field = "VER:cMobil", .picture = "@s30"},
                    {.prompt = "WWW", .field = "VER:cWWW", .picture = "@s120"},
                }});
}

void EditBeraterWindow::buildFinance()
{
    auto* page = new QWidget(tabs());
    auto* layout = new QVBoxLayout(page);
    auto* groups = new QHBoxLayout;
    groups->addWidget(fieldGroup(QStringLiteral("Provisionsart 1"),
                                 {{
                                     {.prompt = "Provision (Direktgeschäft)", .field = "VER:fProvSatz", .picture = kRatePicture},
                                     {.prompt = "Provision (Onlinegeschäft)", .field = "VER:fProvSatzO", .picture = kRatePicture},
                                     {.prompt = "Provision reduziert", .field = "VER:fProvSatzRed", .picture = "@n6.`2", .suffix = "%"},
                                     {.prompt = "Rabattsatz für red. Provision", .field = "VER:fRabatt", .picture = "@n6.`2", .suffix = "%"},
                                 }},
                                 page),
                      0, Qt::AlignTop);
    // Two columns of six entries that belong together by number: fProvMenge3 stands beside
    // fProvWert3. opened() runs over the same numbers 1 to 6 to enable or disable them, so a
    // change to the count has to be made in both loops.
    FieldColumn quantities, values;
    for (int n = 1; n <= 6; ++n) {
        std::string i = std::to_string(n);
        quantities.push_back({.prompt = "Provisionsmenge" + i, .field = "VER:fProvMenge" + i, .picture = kRatePicture,
                              .tip = "Provisionsmenge"});
        values.push_back({.prompt = "Provision" + i, .field = "VER:fProvWert" + i, .picture = kRatePicture, .tip = "Provisionsatz"});
    }
    groups->addWidget(fieldGroup(QStringLiteral("Provisionsart 2"), {quantities, values}, page), 0, Qt::AlignTop);
    groups->addStretch(1);
    layout->addLayout(groups);
    // A flat group box without margins serves purely as a container, so the payment fields line up
    // with the page below the two commission groups.
    auto* rest = new QGroupBox(page);
    rest->setFlat(true);
    auto* restLayout = new QVBoxLayout(rest);
    restLayout->setContentsMargins(0, 0, 0, 0);
    restLayout->addWidget(fieldGroup(QString(),
                                     {{
                                         {.prompt = "Zahlungsziel", .field = "VER:nZahlungsziel", .picture = kIdPicture},
                                         {.prompt = "Zahlungsart", .field = "VER:kZahlungsart", .picture = kIdPicture},
                                         {.prompt = "Debitorennr", .field = "VER:nDebitorennr", .picture = kIdPicture},
                                         {.prompt = "SteuerNr", .field = "VER:cSteuerNr", .picture = "@s120"},
                                     }},
                                     rest));
    layout->addWidget(rest);
    layout->addStretch(1);
    tabs()->addTab(page, QStringLiteral("Finanzen"));
}

void EditBeraterWindow::buildTurnover()
{
    turnover_ = addListTab(QStringLiteral("Umsatz"), "QAVVertreterUmsatz", "VERUM:ID_REL");
    ChildListTab* tab = turnover_;
    // The tab gets a plain pointer, while the window keeps ownership. rebookTurnover reads the
    // same queue, so a mark set in the list is what gets booked.
    tab->setMarks(turnoverMarks_.get());
    // What was stored when a row was marked: a re-booking written since is seen.
    tab->setOnMarked([](data::DataContext& c) { return Value(int64_t(newestCommissionRow(c))); },
                     [this](int32_t id, const Value& newest) { newestAtMark_[id] = int32_t(newest.toInt()); });
    qav::ui::BrowseList& list = tab->list();
    qav::ui::SortOrder order;
    order.key = "QAVVerUmRelation";
    order.extraOrder = {"VERUM:ID", "-VERUM:CZeitraum"};
    list.addSortOrder(order);
    addTurnoverColumns(list, "VERUM", "Beleg-Nr.", [tab] { return tab->markIcon(); });
    // The number 1 selects the commission form in runTabForm; the customer list uses 2 and the
    // manufacturer list 3. These numbers and the cases there must be changed together.
    list.setUpdateProcedure([this](const UpdateCall& call) { return runTabForm(1, call); });
    tab->addPeriodFilter([this] {
        // BaueUmsatzFilter takes no argument, so the agent is set through this scope object. It
        // must be a named local declared before the call: it then lives until the returned filter
        // text has been built. The ID is read when the filter is asked for, not when the tab is
        // built.
        BeraterAuswahlScope agent(int32_t(ctx().VER.ID));
        return BaueUmsatzFilter();
    });
    addTurnoverTotals(*tab, "VERUM");
    tab->addCount(QStringLiteral("Anzahl DS"));
    // The totals and the switch by their names, for filter expressions of the list.
    qav::ui::NameBindings& names = list.names();
    // Binds a function per name, not a value, so an expression sees the total as it stands when
    // evaluated. The field name is copied into each lambda as a std::string because the loop
    // variables are gone by then.
    for (auto [name, field] : {std::pair{"LOC:Brutto", "VERUM:fBrutto"}, std::pair{"LOC:Netto", "VERUM:fNetto"},
                               std::pair{"LOC:DB", "VERUM:fDB"}, std::pair{"LOC:Provision", "VERUM:fProvision"}})
        names.bind(name, [tab, f = std::string(field)] { return Value(tab->total(f)); });
    names.bind("LOC:CountDS", [tab] { return Value(tab->count()); });
    names.bind("LOC:Filter", [tab] { return Value(int64_t(tab->periodFilter()->isChecked() ? 1 : 0)); });
    QPushButton* rebook = tab->addButton(QStringLiteral("Umsatzumbuchung"), [this] { rebookTurnover(); },
                                         QStringLiteral("Umsatz zu anderem Berater umbuchen"));
    // Re-booking writes rows, so the button is off while the agent is opened for viewing.
    rebook->setEnabled(request() != Request::View);
    tab->addEditButtons();
    tab->addMarkButtons();
    tab->addHint();
}

void EditBeraterWindow::buildCustomers()
{
    customers_ = addListTab(QStringLiteral("Kunden"), "QAVVertreterKunde", "VERKUND:ID_REL");
    ChildListTab* tab = customers_;
    // These marks are separate from the commission marks; marking a customer does not affect what
    // rebookTurnover books.
    tab->setMarks(customerMarks_.get());
    qav::ui::BrowseList& list = tab->list();
    qav::ui::SortOrder order;
    order.key = "QAVRelzVerteter";
    order.extraOrder = {"VERKUND:ID"};
    list.addSortOrder(order);
    list.addColumn({.caption = "KundenNr", .field = "VERKUND:cKundenNr", .picture = "@s20", .icon = [tab] { return tab->markIcon(); }});
    list.addColumn({.caption = "Firma", .field = "VKUN:cFirma", .picture = "@s128", .width = 30});
    list.addColumn({.caption = "Vorname", .field = "VKUN:cVorname", .picture = "@s20"});
    list.addColumn({.caption = "Name", .field = "VKUN:cName", .picture = "@s25"});
    list.addColumn({.caption = "Ort", .field = "VKUN:cOrt", .picture = "@s30"});
    // Each row shows its ERP customer, found by number (on the list's worker with the page).
    list.model().setRowLookup({{"lvKunde"}, [](data::Table& row) {
                                   // Uses the context of the row, not ctx() of the window, because
                                   // the lookup runs on the list's worker and must not touch the
                                   // buffers the form is editing.
                                   auto& K = row.context().VKUN;
                                   // Emptied first, so that nothing from the previous row's
                                   // customer remains beside the new number.
                                   K.clear();
                                   K.cKundenNr = row.field("cKundenNr")->get().toText();
                                   if (!K.isOpen())
                                       K.access().open(); // the worker's context opens its own
                                   // When the fetch does not succeed, the buffer is cleared again,
                                   // which removes the search number too. The row then shows its
                                   // own customer number with empty name, company and city
                                   // columns.
                                   if (K.access().tryFetch(K.KundenNr) != data::LevelBenign)
                                       K.clear();
                               }});
    list.setUpdateProcedure([this](const UpdateCall& call) { return runTabForm(2, call); });
    tab->addEditButtons();
    QPushButton* rebook = tab->addButton(QStringLiteral("Kundenumbuchung"), [this] { rebookCustomers(); },
                                         QStringLiteral("Umsatz zu anderem Berater umbuchen"));
    rebook->setEnabled(request() != Request::View);
    tab->addMarkButtons();
    tab->addHint();
}

void EditBeraterWindow::buildManufacturers()
{
    manufacturers_ = addListTab(QStringLiteral("Hersteller"), "QAVVertreterHersteller", "VERHERST:ID_REL");
    ChildListTab* tab = manufacturers_;
    qav::ui::BrowseList& list = tab->list();
    list.setColours({}); // this list keeps the list's own colours
    qav::ui::SortOrder order;
    order.key = "QAVHerstRelzVerteter";
    order.extraOrder = {"VERHERST:ID"};
    list.addSortOrder(order);
    list.addColumn({.caption = "Hersteller",
                    .field = "VERHERST:CHersteller",
                    .picture = "@s50",
                    .tip = "Ralation zur JTLTabelle Hersteller"});
    list.setUpdateProcedure([this](const UpdateCall& call) { return runTabForm(3, call); });
    // The buttons are added one by one here in place of addEditButtons. The ampersand marks the
    // letter that works with Alt as the keyboard shortcut.
    tab->addActionButton(QStringLiteral("&Ändern"), BrowseAction::Change);
    tab->addActionButton(QStringLiteral("&Neu"), BrowseAction::Insert);
    tab->addActionButton(QStringLiteral("&Löschen"), BrowseAction::Delete);
    tab->addHint();
}

void EditBeraterWindow::buildBonus()
{
    // This list gets no update procedure, edit buttons or marks from this method, unlike the
    // commission list, though it shows the same columns.
    bonus_ = addListTab(QStringLiteral("Umsatz für Bonus"), "QAVVertBonusUmsatz", "VERUMB:ID_REL");
    ChildListTab* tab = bonus_;
    qav::ui::BrowseList& list = tab->list();
    qav::ui::SortOrder order;
    order.key = "QAVBRelation";
    list.addSortOrder(order);
    addTurnoverColumns(list, "VERUMB", "Auftrags-Nr oder Rechnungs-Nr", {});
    // The bonus rows follow the period like the commission rows.
    tab->addPeriodFilter([this] {
        // The filter is built for the agent in the same way as for the commission list and then
        // rewritten to the bonus prefix, so both lists follow one period selection.
        BeraterAuswahlScope agent(int32_t(ctx().VER.ID));
        return bonusFilter(BaueUmsatzFilter());
    });
    addTurnoverTotals(*tab, "VERUMB");
    qav::ui::NameBindings& names = list.names();
    // The names carry an extra B, as in "LOC:BBrutto", to keep them apart from the totals of the
    // commission list. The commission total is bound separately below because it is delivered as
    // formatted text.
    for (auto [name, field] : {std::pair{"LOC:BBrutto", "VERUMB:fBrutto"}, std::pair{"LOC:BNetto", "VERUMB:fNetto"},
                               std::pair{"LOC:BDB", "VERUMB:fDB"}})
        names.bind(name, [tab, f = std::string(field)] { return Value(tab->total(f)); });
    // The bonus commission total is held as text.
    names.bind("LOC:BProvision", [tab] { return Value(formatPicture(Value(tab->total("VERUMB:fProvision")), "@n-20.`2")); });
    names.bind("LOC:BFilter", [tab] { return Value(int64_t(tab->periodFilter()->isChecked() ? 1 : 0)); });
    tab->addHint();
}

void EditBeraterWindow::showTeamLeader()
{
    std::string number;
    // An ID of 0 means no team leader: the query is skipped and the label is emptied. The label
    // also ends up empty when the tenant connection is not available, no row has this ID or the
    // query throws, so a number from an earlier choice does not stay on screen.
    if (int32_t id = int32_t(ctx().VER.ID_RELAT)) {
        TenantWork work(ctx());
        if (work.ok()) {
            try {
                // The table name has to be joined into the text because a parameter cannot stand
                // for a table; the ID is bound as a parameter.
                auto q = work.run("SELECT cTeamleiterNr FROM " + work.table("QAVTeamleiter") + " WHERE ID = ?",
                                  {data::intParam(id)});
                if (q->next())
                    number = clip(q->text(1));
                q->close();
            } catch (const std::exception&) {
            }
        }
    }
    if (teamLeaderNumber_)
        teamLeaderNumber_->setText(QString::fromStdString(number));
}

bool EditBeraterWindow::primeFields()
{
    // The agent's row is written already: it goes again when no number can be drawn.
    std::optional<std::string> number =
        src_NaechsteNummer(ctx(), "Berater", BlankRow{"QAVVertreter", int64_t(ctx().VER.ID)});
    if (!number)
        return false; // shown by the number service: no agent without a number of its own
    // The defaults are set after a number was drawn, so a failed draw leaves these fields of the
    // record untouched. The "1" in cAktiv is the on value of the "Aktiv" check box, so a new agent
    // starts as active.
    auto& V = ctx().VER;
    V.cVertreterNr = clip(*number);
    V.dErstellt_DATE = today();
    V.dErstellt_TIME = 0;
    V.cAktiv = "1";
    return true;
}

bool EditBeraterWindow::init()
{
    refreshComputerName();
    // The base class has to succeed first: the team leader is looked up from the ID in the record,
    // and after a failure there is nothing to show.
    if (!PersonForm::init())
        return false;
    showTeamLeader();
    return true;
}

void EditBeraterWindow::opened()
{
    // The commission type of the organisation decides which rates can be edited. "ProvArt1" and
    // "ProvArt3" open the two percentage fields and lock the twelve scale fields, "ProvArt2" does
    // the reverse, and another value locks both groups. The reduced rate and its discount are not
    // touched here.
    const std::string provArt = OrganisationSettings::fromGlobals().provArt;
    const bool percentages = provArt == "ProvArt1" || provArt == "ProvArt3";
    const bool scale = provArt == "ProvArt2";
    for (const char* f : {"VER:fProvSatz", "VER:fProvSatzO"})
        setFieldEnabled(f, percentages);
    for (int n = 1; n <= 6; ++n) {
        setFieldEnabled("VER:fProvMenge" + std::to_string(n), scale);
        setFieldEnabled("VER:fProvWert" + std::to_string(n), scale);
    }
    PersonForm::opened();
}

Response EditBeraterWindow::runTabForm(int listNumber, const UpdateCall& call)
{
    // The lambda lets runChildForm decide when the form opens and with which request. It takes the
    // list number by value and uses the window as parent and its context for the child form.
    return runChildForm(
        [this, listNumber](const UpdateCall& c) {
            switch (listNumber) {
            case 1: {
                // The version is read each time a commission row is opened. Exactly "1.5" leads to
                // the form without currency fields; any other text, including an empty one, leads
                // to the form with them.
                const std::string version = OrganisationSettings::fromGlobals().erpVersion;
                return version == "1.5" ? EditBeraterUmsatz(ctx(), c, this) : EditBeraterUmsatzCur(ctx(), c, this);
            }
            case 2: return EditKunde2Berater(ctx(), c, this);
            case 3: return EditHersteller(ctx(), c, this);
            default: return Response::Cancelled;
            }
        },
        call);
}

int EditBeraterWindow::write()
{
    // A change also passes the record as it was on opening, so that changeAgent has both states at
    // hand. A request other than these three, such as View, writes nothing and reports failure.
    switch (request()) {
    case Request::Insert: return insertAgent(ctx());
    case Request::Change: return changeAgent(ctx(), openingRecord());
    case Request::Delete: return deleteAgent(ctx(), true);
    default: return data::LevelFailed;
    }
}

void EditBeraterWindow::rebookTurnover()
{
    // Takes over the entries still in the controls before the record is used, since the re-booking
    // below reads the agent from ctx().VER.
    bindings().takeAll();
    if (turnoverMarks_->count() == 0) {
        Message("Keine DS markiert", "Fehler", Icon::Exclamation);
        return;
    }
    std::string typed = askAgentNumber("Umsatz umbuchen zu anderem Berater", this);
    const OrganisationSettings organisation = OrganisationSettings::fromGlobals();
    TeamLeaderCommission settings;
    settings.provBasis = organisation.provBasis;
    settings.rounding = organisation.rounding;
    // The namespace is needed because this method has the same name and would hide the free
    // function. The typed number goes on unchecked, even when empty; the result carries the
    // message for the user.
    RebookResult r = masterdata::rebookTurnover(ctx(), markedRows(*turnoverMarks_, newestAtMark_),
                                                int32_t(ctx().VER.ID), typed, settings);
    // If nothing was booked, the list, the marks and the noted IDs stay as they were, and the
    // message shows the reason with a warning icon.
    if (r.booked) {
        // This station's own re-booking: the marks stay and may be booked over again.
        for (int32_t id : turnoverMarks_->ids())
            newestAtMark_[id] = r.newestRow;
        turnover_->list().reset();
    }
    Message(r.message, r.caption, r.booked ? Icon::Information : Icon::Exclamation);
}

void EditBeraterWindow::rebookCustomers()
{
    bindings().takeAll();
    if (customerMarks_->count() == 0) {
        Message("Keine DS markiert", "Fehler", Icon::Exclamation);
        return;
    }
    std::string typed = askAgentNumber("Kunden umbuchen zu anderem Berater", this);
    // No newest IDs and no commission settings are passed here, in contrast to the turnover
    // re-booking. The marks are not cleared afterwards either.
    RebookResult r = masterdata::rebookCustomers(ctx(), markedRows(*customerMarks_), int32_t(ctx().VER.ID), typed);
    if (r.booked)
        customers_->list().reset();
    Message(r.message, r.caption, r.booked ? Icon::Information : Icon::Exclamation);
}

Response EditBerater(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    // The window lives on the stack, so it and its marks are gone when run() returns; the caller's
    // context must stay valid until then.
    EditBeraterWindow form(ctx, call, parent);
    return form.run();
}

} // namespace qav::masterdata::ui
