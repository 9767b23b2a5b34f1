/*
 * Edits team leaders and sales managers with one set of forms: a LeaderLevel supplies the names of
 * tables, fields, keys and titles, and isSalesManager() decides where the two differ. LeaderForm
 * edits the person and holds two child lists, whose edits come back through runTabForm() and open
 * a LeaderAssignmentForm or a LeaderCommissionRowForm on the same data context. The forms work
 * together through that context's table buffers: a new assignment takes its owner from the
 * leader's buffer, and fetchMember() fills the member buffer from which names are shown. The
 * member table opened in init() is closed in kill().
 */
#include "masterdata/ui/LeaderForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <cstdio>
#include <mutex>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/UnconfirmedCommits.h"
#include "masterdata/NumberService.h"
#include "masterdata/ui/AssignmentParts.h"
#include "masterdata/ui/LeaderLists.h"
#include "masterdata/ui/ListBerater.h"
#include "masterdata/ui/Pictures.h"
#include "masterdata/ui/Replaceable.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/widgets/TextBox.h"

namespace qav::masterdata::ui {

using qav::ui::BrowseAction;
using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;

namespace {

// Stays empty unless setMemberPicker() is called; pickMember() then opens the built-in list
// windows.
Replaceable<MemberPicker> otherPicker;

// Compares addresses, not contents. A copy of the sales manager level would be taken for a team
// leader, so levels have to be passed on by reference.
bool isSalesManager(const LeaderLevel& level) { return &level == &salesManagerLevel(); }

// "202603": year and month of a day.
std::string periodOf(int32_t day)
{
    char period[16];
    // The padded month keeps the period at six characters, which is what the "@s6" picture of the
    // CZeitraum field shows.
    std::snprintf(period, sizeof period, "%04d%02d", year(day), month(day));
    return period;
}

// The person of the level below with the number in `numberValue`, fetched into its
// buffer; the buffer is cleared when there is none.
void fetchMember(data::DataContext& ctx, const LeaderLevel& level, const Value& numberValue)
{
    data::Table& member = *ctx.table(level.memberTable);
    // Cleared first so that nothing of the person fetched before remains beside the new number.
    member.clear();
    member.field(level.memberNumberField)->set(numberValue);
    // An empty number is caught before the fetch is tried. The second clear also removes the
    // number set above; otherwise the buffer would hold a number that belongs to no person.
    if (clip(numberValue.toText()).empty() || member.access().tryFetch(*member.key(level.memberKey)) != data::LevelBenign)
        member.clear();
}

} // namespace

// A picker set here replaces the list windows in pickMember(). It has to leave the chosen number
// in the member table's number field, since that is where pickMember() looks for it; an empty
// field means that nothing was chosen.
void setMemberPicker(MemberPicker picker)
{
    otherPicker.set(std::move(picker));
}

// ---------------------------------------------------------------- LeaderForm

LeaderForm::LeaderForm(const LeaderLevel& level, qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : PersonForm(level.formProcedure, context, level.table, std::move(call), parent), level_(level)
{
    setWindowTitle(QString::fromUtf8(level.title));
    buildInfo();
    buildContact();
    buildFinance();
    buildMembers();
    buildTurnover();
    addNoteTab(QStringLiteral("Notiz"), field("cAnmerkung"));
    finishLayout();
    resize(1000, 620);
}

void LeaderForm::buildInfo()
{
    FieldColumn left = {
        {.prompt = level_.numberPrompt, .field = field(level_.numberField), .picture = "@s30"},
        {.prompt = "Firma", .field = field("cFirma"), .picture = "@s128"},
        {.prompt = "Anrede", .field = field("cAnrede"), .picture = "@s30"},
        {.prompt = "Titel", .field = field("cTitel"), .picture = "@s20"},
        {.prompt = "Vorname", .field = field("cVorname"), .picture = "@s126"},
        {.prompt = "Name", .field = field("cName"), .picture = "@s126"},
        {.prompt = "Strasse", .field = field("cStrasse"), .picture = "@s126"},
        {.prompt = "PLZ", .field = field("cPLZ"), .picture = "@s10"},
        {.prompt = "Ort", .field = field("cOrt"), .picture = "@s64"},
        {.prompt = "Land", .field = field("cLand"), .picture = "@s64"},
        {.prompt = "AdressZusatz", .field = field("cAdressZusatz"), .picture = "@s120"},
        {.prompt = "Bundesland", .field = field("cBundesland"), .picture = "@s120"},
        {.prompt = "Erstellt", .field = field("dErstellt_DATE"), .picture = kDatePicture},
        {.prompt = "Sortierung", .field = field("cSortierung"), .picture = "@s20", .tip = "Sortierfeld"},
    };
    // cAktiv and cSperre name the texts "1" and "0" as their ticked and unticked values; the other
    // two rely on the defaults of the check kind. primeFields() has to write the same "1" for a
    // new person to show as active.
    FieldColumn right = {
        {.prompt = "Aktiv", .field = field("cAktiv"), .kind = FieldKind::Check, .on = "1", .off = "0"},
        {.prompt = "Bekommt keinen Bonus auf Umsatz",
         .field = field("bBonus"),
         .tip = "Schalter Bonusberechtigt Ja/Nein",
         .kind = FieldKind::Check},
        {.prompt = "Sperre", .field = field("cSperre"), .kind = FieldKind::Check, .on = "1", .off = "0"},
        {.prompt = "Umsatzsteuer auf Provision berechnen", .field = field("bUmStPflichtig"), .kind = FieldKind::Check},
    };
    addFieldTab(QStringLiteral("Info"), {left, right});
    // The number comes from the number range and the creation date from the priming.
    for (const std::string& f : {field(level_.numberField), field("dErstellt_DATE")})
        if (auto* e = qobject_cast<QLineEdit*>(control(f))) {
            // The cast above passes over a control that is not a line edit. Both settings are made
            // whatever the request is, so the two fields cannot be typed into during an insert
            // either.
            e->setReadOnly(true);
            e->setEnabled(false);
        }
}

void LeaderForm::buildContact()
{
    // The outer braces are the list of columns and the inner ones the single column of this tab;
    // the Info tab passes two.
    addFieldTab(QStringLiteral("Kontakt"), {{
                                               {.prompt = "Tel", .field = field("cTel"), .picture = "@s30"},
                                               {.prompt = "Fax", .field = field("cFax"), .picture = "@s30"},
                                               {.prompt = "Mobil", .field = field("cMobil"), .picture = "@s30"},
                                               {.prompt = "EMail", .field = field("cEMail"), .picture = "@s120"},
                                               {.prompt = "WWW", .field = field("cWWW"), .picture = "@s120"},
                                               {.prompt = "USTID", .field = field("cUSTID"), .picture = "@s20"},
                                               {.prompt = "Zusatz", .field = field("cZusatz"), .picture = "@s60"},
                                               {.prompt = "zu Händen", .field = field("cZHaenden"), .picture = "@s60"},
                                               {.prompt = "Geburtstag", .field = field("cGeburtstag"), .picture = "@s10"},
                                           }});
}

void LeaderForm::buildFinance()
{
    const char* rateTip = "Provisionsatz Direktgeschäft";
    addFieldTab(QStringLiteral("Finanzen"),
                {{
                    {.prompt = "Provision (Direktgeschäft)", .field = field("fProvSatz"), .picture = kRatePicture, .tip = rateTip},
                    {.prompt = "Provision (Onlinegeschäft)", .field = field("fProvSatzO"), .picture = kRatePicture, .tip = rateTip},
                    {.prompt = "Zahlungsziel", .field = field("nZahlungsziel"), .picture = kIdPicture},
                    {.prompt = "Zahlungsart", .field = field("kZahlungsart"), .picture = kIdPicture},
                    {.prompt = "Debitorennr", .field = field("nDebitorennr"), .picture = kIdPicture},
                    {.prompt = "SteuerNr", .field = field("cSteuerNr"), .picture = "@s120"},
                }});
}

void LeaderForm::buildMembers()
{
    const std::string a = level_.assignPrefix, m = level_.memberPrefix;
    // The ID_REL field ties the child rows to the person being edited;
    // LeaderAssignmentForm::primeFields() puts the person's ID there.
    members_ = addListTab(QString::fromUtf8(level_.memberTab), level_.assignTable, a + ":ID_REL");
    ChildListTab* tab = members_;
    qav::ui::BrowseList& list = tab->list();
    qav::ui::SortOrder order;
    order.key = level_.assignKey;
    order.extraOrder = {a + ":ID"};
    list.addSortOrder(order);
    // Only the column widths depend on this; fields and captions come from the level.
    const bool sales = isSalesManager(level_);
    list.addColumn({.caption = level_.memberCaption, .field = a + ":" + level_.assignNumberField, .picture = "@s30",
                    .width = columnChars(66)});
    list.addColumn({.caption = "Vorname", .field = m + ":cVorname", .picture = "@s126", .width = columnChars(sales ? 80 : 93)});
    list.addColumn({.caption = "Name", .field = m + ":cName", .picture = "@s126", .width = columnChars(sales ? 80 : 108)});
    list.addColumn({.caption = "Ort", .field = m + ":cOrt", .picture = "@s64", .width = columnChars(sales ? 80 : 256)});
    list.view()->setToolTip(QStringLiteral("Browsing Records"));
    // Each row shows the assigned person, found by number.
    data::DataContext* c = &ctx();
    // The hook keeps plain pointers to the context and the level, so both must outlive the list.
    const LeaderLevel* lvl = &level_;
    // The Vorname, Name and Ort columns read the member buffer, not the assignment row. The hook
    // therefore has to load the person for each row; without it those columns would show whoever
    // was fetched last.
    list.setRowHook([c, lvl] {
        fetchMember(*c, *lvl, c->table(lvl->assignTable)->field(lvl->assignNumberField)->get());
    });
    // The 2 makes runTabForm() open the assignment form.
    list.setUpdateProcedure([this](const UpdateCall& call) { return runTabForm(2, call); });
    // A delete asks and deletes without opening the assignment form (in view mode the
    // list deletes nothing: the form's run operation opens nothing then).
    list.setDeleteWithoutForm(request() != Request::View);
    tab->addEditButtons();
    tab->addHint();
}

// Builds the list of commission rows, its period filter and three totals. As in the member list,
// ID_REL ties the rows to the person being edited.
void LeaderForm::buildTurnover()
{
    const std::string p = level_.rowPrefix;
    turnover_ = addListTab(QString::fromUtf8(level_.rowTab), level_.rowTable, p + ":ID_REL");
    ChildListTab* tab = turnover_;
    qav::ui::BrowseList& list = tab->list();
    qav::ui::SortOrder order;
    order.key = level_.rowKey;
    order.extraOrder = {p + ":ID", p + ":CZeitraum"};
    list.addSortOrder(order);
    const bool sales = isSalesManager(level_);
    list.addColumn({.caption = "Typ", .field = p + ":DSTyp", .picture = "@s1", .width = 4});
    list.addColumn({.caption = "Zeitraum", .field = p + ":CZeitraum", .picture = "@s6", .width = 8});
    list.addColumn({.caption = std::string(level_.memberCaption) + ".",
                    .field = p + ":" + level_.rowNumberField,
                    .picture = "@s30",
                    .width = columnChars(sales ? 120 : 100)});
    // The three amount columns differ just in caption and field, so they share the picture and the
    // right alignment.
    for (auto [caption, name] : {std::pair{"Brutto", "fBrutto"}, std::pair{"Netto", "fNetto"}, std::pair{"Provision", "fProvision"}})
        list.addColumn({.caption = caption, .field = p + ":" + name, .picture = kAmountPicture, .rightAligned = true});
    list.addColumn({.caption = "Datum", .field = p + ":dErstellt_DATE", .picture = kDatePicture});
    list.setUpdateProcedure([this](const UpdateCall& call) { return runTabForm(1, call); });
    list.setDeleteWithoutForm(request() != Request::View);
    // Rows created within the evaluation period; the period key takes no part.
    const std::string filter = p + ":dErstellt_DATE >= GLO:AbDatum__Date AND " + p
                               + ":dErstellt_DATE <= GLO:BisDatum__Date";
    // Both limits belong to the period: a row created on the first or on the last day passes the
    // filter.
    tab->addPeriodFilter([filter] { return filter; });
    // Gross, net and commission over the rows the filter lets through; the sales-manager
    // form names the first and the last.
    QLabel* gross = tab->addTotal(sales ? QStringLiteral("Brutto") : QString(), p + ":fBrutto", kAmountPicture);
    QLabel* net = tab->addTotal(QString(), p + ":fNetto", kAmountPicture);
    QLabel* commission = tab->addTotal(sales ? QStringLiteral("Provision") : QString(), p + ":fProvision", kAmountPicture);
    gross->setToolTip(QStringLiteral("Auftragswert (Netto)"));
    net->setToolTip(QStringLiteral("Auftragswert (Netto)"));
    commission->setToolTip(QStringLiteral("anteilige Provision"));
    gross->setObjectName(QStringLiteral("LOC:Brutto"));
    net->setObjectName(QStringLiteral("LOC:Netto"));
    commission->setObjectName(QStringLiteral("LOC:Provision"));
    // Binds names to the values shown below the list. Each function asks the tab when it is
    // called, so it gives the current total and not the one at the time of building. The field
    // name is captured as a string of its own because the loop variable ends with its pass.
    qav::ui::NameBindings& names = list.names();
    for (auto [name, f] : {std::pair{"LOC:Brutto", "fBrutto"}, std::pair{"LOC:Netto", "fNetto"},
                           std::pair{"LOC:Provision", "fProvision"}})
        names.bind(name, [tab, f = p + ":" + f] { return Value(tab->total(f)); });
    // Gives 1 while the period filter is ticked and 0 otherwise.
    names.bind("LOC:Filter", [tab] { return Value(int64_t(tab->periodFilter()->isChecked() ? 1 : 0)); });
    tab->addEditButtons();
    tab->addHint(QString()); // the buttons keep their size on the left
}

// Draws the person's number before any field is set, and hands the number service the table and ID
// of the row already written. Returning false ends the priming with none of the defaults below
// applied.
bool LeaderForm::primeFields()
{
    // The person's row is written already: it goes again when no number can be drawn.
    std::optional<std::string> number = src_NaechsteNummer(
        ctx(), level_.numberKind, BlankRow{level_.table, primary().field("ID")->get().toInt()});
    if (!number)
        return false; // shown by the number service: no person without a number of its own
    data::Table& t = primary();
    t.field(level_.numberField)->set(Value(clip(*number)));
    t.field("dErstellt_DATE")->set(Value(today()));
    t.field("dErstellt_TIME")->set(Value(int64_t(0)));
    // Matches the ticked value of the Aktiv check box, so a new person starts as active.
    t.field("cAktiv")->set(Value("1"));
    return true;
}

// The member table is opened only after the base set-up has succeeded. A failed open does not stop
// the form; it is just noted in memberTableOpen_, so that kill() closes nothing that was not
// opened.
bool LeaderForm::init()
{
    if (!PersonForm::init())
        return false;
    // The assignment list shows the assigned persons of the level below.
    memberTableOpen_ = ctx().table(level_.memberTable)->access().open() == data::LevelBenign;
    return true;
}

// Closes the member table before the base class ends its own work. Resetting the flag keeps a
// second call from closing the table twice.
void LeaderForm::kill()
{
    if (memberTableOpen_)
        ctx().table(level_.memberTable)->access().close();
    memberTableOpen_ = false;
    PersonForm::kill();
}

// Maps a list number to its edit form: 1 is a commission row, 2 an assignment, and another number
// counts as cancelled. The level picks the variant, since a sales manager's members are team
// leaders and a team leader's are agents. The inner function uses the call that runChildForm()
// hands it, not the one passed in from outside.
Response LeaderForm::runTabForm(int listNumber, const UpdateCall& call)
{
    const bool sales = isSalesManager(level_);
    return runChildForm(
        [this, listNumber, sales](const UpdateCall& c) {
            if (listNumber == 1)
                return sales ? EditVerkaufsleiterUmsatz(ctx(), c, this) : EditTeamleiterUmsatz(ctx(), c, this);
            if (listNumber == 2)
                return sales ? EditTeamleiter2VKL(ctx(), c, this) : EditBerater2Teamleiter(ctx(), c, this);
            return Response::Cancelled;
        },
        call);
}

// Only an insert has a reserved row to remove; changing and viewing go straight to cancel(). A
// refused removal is the one result that keeps the form open, with the row and its children still
// there.
void LeaderForm::discard()
{
    if (!isRunning())
        return;
    if (request() == Request::Insert) {
        // The reserved row may already carry assignments and commission rows: they go
        // together, or nothing goes and the form stays open.
        std::string error;
        // The ID was given when the row was reserved, so it is known although the user has not
        // saved anything yet.
        const int32_t id = int32_t(primary().field("ID")->get().toInt());
        switch (discardLeader(ctx(), level_, id, error)) {
        case Discarded::Done: break;
        case Discarded::Refused:
            Message(std::string("Der ") + level_.title + " konnte nicht verworfen werden.|" + error, level_.title,
                    Icon::Exclamation);
            return;
        case Discarded::OutcomeUnknown:
            // The connection is given up with the commit: a further attempt could only fail,
            // and the next start tells whether the person is gone. The form closes.
            Message(data::unknownOutcomeText(std::string("das Verwerfen des neuen ") + level_.title + "s") + "|" + error,
                    level_.title, Icon::Exclamation);
            break;
        }
    }
    // Reached after a removal, after an unknown outcome and for requests other than insert.
    cancel();
}


// ---------------------------------------------------------------- LeaderAssignmentForm

LeaderAssignmentForm::LeaderAssignmentForm(const LeaderLevel& level, qav::ui::ContextRef context, UpdateCall call,
                                           QWidget* parent)
    : UpdateForm(level.assignProcedure, context, level.assignTable, std::move(call), parent), level_(level)
{
    // The layout below binds controls to two buffers: the number entry to the assignment row, and
    // the detail labels to the member table, which refreshDetails() fills.
    setCancelQuestion(CancelQuestion::SaveChanges);
    switch (request()) {
    case Request::Insert: setWindowTitle(QStringLiteral("Datensatz neu anlegen")); break;
    case Request::Change: setWindowTitle(QStringLiteral("Datensatz ändern")); break;
    case Request::View: setWindowTitle(QStringLiteral("View Record")); break;
    default: setWindowTitle(QString::fromUtf8(level.assignTitle)); break;
    }
    data::Table& a = primary();
    data::Table& m = *ctx().table(level.memberTable);
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    form->setHorizontalSpacing(qav::ui::kPromptSpacing);
    const NumberPickRow number = addNumberPickRow(page, request(), bindings(), *a.field(level.assignNumberField));
    QHBoxLayout* row = number.row;
    number_ = number.entry;
    pick_ = number.pick;
    // Sized from the text in the button's own font, with 20 pixels added for the frame, so the
    // button stays narrow next to the entry.
    pick_->setFixedWidth(pick_->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
    if (!isSalesManager(level)) {
        // The team leader the row belongs to.
        auto* owner = new QLabel(page);
        owner->setObjectName(QStringLiteral("owner"));
        bindings().display(owner, *a.field("ID_REL"), kIdPicture);
        row->addWidget(owner);
    }
    row->addStretch(1);
    form->addRow(QString::fromUtf8(level.memberCaption) + QStringLiteral(":"), row);
    // The line is bound to messageText_, so checkDuplicate() changes just the string and lets
    // displayAll() show it.
    message_ = addMessageLine(page, form, bindings(), messageText_);
    // Each pair is a field and the length for its picture. The last figure handed on is capped at
    // 40: cOrt gives "@s64" with 40, while the team leader's cVorname gives "@s40" with 40.
    const std::pair<const char*, int> details[] = {{"cVorname", isSalesManager(level) ? 126 : 40}, {"cName", 126}, {"cOrt", 64}};
    for (auto& [name, width] : details)
        details_.push_back(addDetailLabel(page, form, bindings(), *m.field(name), "@s" + std::to_string(width),
                                          std::min(width, 40), QString()));
    tabs->addTab(page, QStringLiteral("General"));
    layout->addWidget(tabs);
    layout->addWidget(createButtonBar(QStringLiteral("OK"), QStringLiteral("Abbrechen")));
    connect(pick_, &QPushButton::clicked, this, [this] { pickMember(); });
    // The signal comes for the bound controls in general, so the sender is tested. The details are
    // fetched first and the duplicate check runs second, because a refusal empties the number and
    // clears those details again.
    connect(&bindings(), &qav::ui::Bindings::accepted, this, [this](QWidget* c) {
        if (c == number_) {
            refreshDetails();
            checkDuplicate();
        }
    });
}

QStringList LeaderAssignmentForm::details() const
{
    return labelTexts(details_);
}

bool LeaderAssignmentForm::primeFields()
{
    // The person being edited on the caller's form owns the new row.
    primary().field("ID_REL")->set(ctx().table(level_.table)->field("ID")->get());
    // Relies on the leader's buffer still holding that person, which is why the form has to run on
    // the same data context as its caller.
    return true;
}

// After opening the member table the details are fetched once, so an existing assignment shows its
// person before the user touches the number.
bool LeaderAssignmentForm::init()
{
    if (!UpdateForm::init())
        return false;
    memberOpen_ = ctx().table(level_.memberTable)->access().open() == data::LevelBenign;
    refreshDetails();
    return true;
}

// Closes just the open made by this form's init(); the leader form, which may be open underneath,
// keeps a flag of its own for the same table.
void LeaderAssignmentForm::kill()
{
    if (memberOpen_)
        ctx().table(level_.memberTable)->access().close();
    memberOpen_ = false;
    UpdateForm::kill();
}

// The fetch changes only the buffer; displayAll() is what brings the new names to the labels.
void LeaderAssignmentForm::refreshDetails()
{
    fetchMember(ctx(), level_, primary().field(level_.assignNumberField)->get());
    bindings().displayAll();
}

// Refuses a person who is already assigned. If 100 is entered and another row has it, the message
// is set, the number and the details are emptied and the focus returns to the entry.
void LeaderAssignmentForm::checkDuplicate()
{
    data::Field& number = *primary().field(level_.assignNumberField);
    // Rows of every person of the level count; the row being edited does not.
    if (memberAssignedElsewhere(ctx(), level_, number.text(), int32_t(primary().field("ID")->get().toInt()))) {
        messageText_ = level_.duplicateMessage;
        number.set(Value(""));
        // An empty number names nobody: the refused person's details go too.
        fetchMember(ctx(), level_, number.get());
        number_->setFocus();
    } else {
        // Removes the message of an earlier refusal once an acceptable number is there.
        messageText_.clear();
    }
    bindings().displayAll();
}

// The picker and the list windows report their choice through the number field of the member
// buffer, not through a return value.
void LeaderAssignmentForm::pickMember()
{
    // What has been typed is taken into the fields first, because displayAll() later writes the
    // fields back to the controls.
    bindings().takeAll();
    data::Field& memberNumber = *ctx().table(level_.memberTable)->field(level_.memberNumberField);
    // Emptied beforehand so that an empty number afterwards means nothing was chosen; a number
    // left from an earlier fetch would look like a choice.
    memberNumber.set(Value(""));
    const MemberPicker picker = otherPicker.get();
    if (picker) {
        picker(ctx(), level_, this);
    } else if (isSalesManager(level_)) {
        // A sales manager's members are team leaders, so the list is opened for the level below
        // and not for level_.
        LeaderListWindow list(teamLeaderLevel(), ctx(), Request::Select, this);
        list.run();
    } else {
        ListBeraterWindow list(ctx(), Request::Select, this);
        list.run();
    }
    // Without a choice the row keeps its number. The details are fetched again in either case,
    // since the member buffer was changed above.
    if (!clip(memberNumber.text()).empty())
        primary().field(level_.assignNumberField)->set(memberNumber.get());
    refreshDetails();
    checkDuplicate();
}

// ---------------------------------------------------------------- LeaderCommissionRowForm

LeaderCommissionRowForm::LeaderCommissionRowForm(const LeaderLevel& level, qav::ui::ContextRef context,
                                                 UpdateCall call, QWidget* parent)
    : UpdateForm(level.rowProcedure, context, level.rowTable, std::move(call), parent), level_(level)
{
    setCancelQuestion(CancelQuestion::SaveChanges);
    setWindowTitle(QString::fromUtf8(level.rowTab));
    const bool sales = isSalesManager(level);
    const bool viewOnly = request() == Request::View;
    data::Table& r = primary();
    const std::string p = level.rowPrefix;
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* general = new QWidget(tabs);
    auto* form = new QFormLayout(general);
    form->setHorizontalSpacing(qav::ui::kPromptSpacing);

    auto* type = new QComboBox(general);
    type->setEnabled(!viewOnly);
    type->setToolTip(QStringLiteral("Datensatztyp (A = Provision, B = Bonus, M = Manuell)"));
    // Each type is stored as the same letter that is shown, so label and value are built from one
    // string.
    std::vector<std::pair<QString, Value>> types;
    for (const char* t : {"A", "B", "M", "Z"})
        types.emplace_back(QString::fromUtf8(t), Value(t));
    bindings().dropList(type, *r.field("DSTyp"), types);
    form->addRow(QStringLiteral("DS-Typ"), type);
    controls_[p + ":DSTyp"] = type;

    // Builds one bound line edit, adds it to the form and records it for control(). It captures by
    // reference and is used only within this constructor. The tip may be empty but not null, since
    // its first character is read.
    auto entry = [&](const QString& prompt, const char* name, const char* picture, const char* tip, int width) {
        auto* e = new QLineEdit(general);
        e->setReadOnly(viewOnly);
        if (*tip)
            e->setToolTip(QString::fromUtf8(tip));
        // The width is counted in digits of the current font plus 16 pixels: at 7 pixels a digit,
        // 6 characters give 58.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * width + 16);
        // The letter after the @ tells the kind of picture: "@n..." is a number and is
        // right-aligned, while "@s6" keeps the default alignment.
        if (picture[1] == 'n')
            e->setAlignment(Qt::AlignRight);
        bindings().entry(e, *r.field(name), picture);
        form->addRow(prompt, e);
        controls_[p + ":" + name] = e;
        return e;
    };
    entry(QStringLiteral("Zeitraum:"), "CZeitraum", "@s6", "Jahr Monat (201002)", 6);
    entry(QString::fromUtf8(level.memberCaption) + QStringLiteral("."), level.rowNumberField, "@s30", "", 30);
    entry(sales ? QStringLiteral("Brutto-Provision") : QStringLiteral("Brutto"), "fBrutto", kAmountPicture,
          "Auftragswert (Brutto)", 12);
    entry(sales ? QStringLiteral("Netto-Provision") : QStringLiteral("Netto"), "fNetto", kAmountPicture,
          "Auftragswert (Netto)", 12);
    entry(sales ? QStringLiteral("DB-Provision") : QStringLiteral("Deckungsbeitrag"), "fDB", kAmountPicture,
          "Auftragswert (Deckungsbeitrag)", 12);
    entry(QStringLiteral("Provision"), "fProvision", kAmountPicture, "anteiliege Provision", 12);
    // The team-leader form shows the system's short date, the sales-manager form dd.mm.yyyy.
    QLineEdit* date = entry(QStringLiteral("Datum"), "dErstellt_DATE", sales ? kDatePicture : "@d17", "", 10);
    // Set here because entry() makes a field read-only just for viewing, while the creation date
    // is filled by primeFields() and stays closed to typing in each request.
    date->setReadOnly(true);
    date->setEnabled(false);
    tabs->addTab(general, QStringLiteral("General"));

    auto* note = new QWidget(tabs);
    auto* noteLayout = new QVBoxLayout(note);
    auto* text = new TextBox(note);
    text->setReadOnly(viewOnly);
    bindings().text(text, *r.field("cAnmerkung"));
    noteLayout->addWidget(text);
    // Stored under prefix and field name like the entries, so control() finds the note the same
    // way.
    controls_[p + ":cAnmerkung"] = text;
    tabs->addTab(note, QStringLiteral("Notiz"));

    layout->addWidget(tabs);
    layout->addWidget(createButtonBar());
}

// Expects the full name with the row prefix, such as the prefix followed by ":fNetto". An unknown
// name gives a null pointer, which the caller has to test for.
QWidget* LeaderCommissionRowForm::control(const std::string& field) const
{
    auto it = controls_.find(field);
    return it == controls_.end() ? nullptr : it->second;
}

// The day is read once, so period and creation date agree even if midnight passes in between. The
// period is only a proposal the user can overwrite, whereas the date field is disabled.
bool LeaderCommissionRowForm::primeFields()
{
    data::Table& r = primary();
    const int32_t day = today();
    r.field("CZeitraum")->set(Value(periodOf(day)));
    r.field("dErstellt_DATE")->set(Value(day));
    r.field("dErstellt_TIME")->set(Value(int64_t(0)));
    // A row entered by hand is a manual row, like the agent's.
    r.field("DSTyp")->set(Value("M"));
    return true;
}

// ---------------------------------------------------------------- entry points

namespace {
// The form is a local object and is destroyed when run() has returned; just the response outlives
// it. A form type used here needs a constructor taking level, context, call and parent in this
// order.
template <class Form>
Response runFor(const LeaderLevel& level, data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    Form form(level, ctx, call, parent);
    return form.run();
}
} // namespace

Response EditTeamleiter(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    return runFor<LeaderForm>(teamLeaderLevel(), ctx, call, parent);
}

Response EditVerkaufsleiter(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    return runFor<LeaderForm>(salesManagerLevel(), ctx, call, parent);
}

Response EditBerater2Teamleiter(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    return runFor<LeaderAssignmentForm>(teamLeaderLevel(), ctx, call, parent);
}

// The level passed is that of the person who owns the assignment, not of the one assigned: linking
// a team leader to a sales manager uses the sales manager level.
Response EditTeamleiter2VKL(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    return runFor<LeaderAssignmentForm>(salesManagerLevel(), ctx, call, parent);
}

Response EditTeamleiterUmsatz(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    return runFor<LeaderCommissionRowForm>(teamLeaderLevel(), ctx, call, parent);
}

Response EditVerkaufsleiterUmsatz(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    return runFor<LeaderCommissionRowForm>(salesManagerLevel(), ctx, call, parent);
}

} // namespace qav::masterdata::ui
