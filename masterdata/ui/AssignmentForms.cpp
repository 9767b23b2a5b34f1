/*
 * Runs the windows that tie customers and manufacturers to an agent. The customer form keeps its
 * number in the VERKUND buffer and shows the matching customer from the VKUN buffer, which is also
 * where the picker leaves its choice. A changed number passes through the duplicate test first and
 * the details are fetched afterwards, because the test may blank the number. The manufacturer form
 * is simpler: it offers the names read at start and binds the choice to the VERHERST buffer.
 */
#include "masterdata/ui/AssignmentForms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/AgentStore.h"
#include "masterdata/OrganisationSettings.h"
#include "masterdata/ui/AssignmentParts.h"
#include "masterdata/ui/ManufacturerList.h"
#include "masterdata/ui/Replaceable.h"
#include "runtime/FixedText.h"

namespace qav::masterdata::ui {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;

namespace {
// Empty unless setCustomerPicker was called; pickCustomer then opens Brw_lvKunde.
Replaceable<CustomerPicker> otherPicker;
} // namespace

void setCustomerPicker(CustomerPicker picker)
{
    otherPicker.set(std::move(picker));
}

// ---------------------------------------------------------------- EditKunde2Berater

EditKunde2BeraterWindow::EditKunde2BeraterWindow(qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : UpdateForm("EditKunde2Berater", context, "QAVVertreterKunde", std::move(call), parent)
{
    // The controls are bound to the context's buffers here, so later code changes the buffers and
    // calls displayAll instead of writing to the widgets.
    setWindowTitle(QStringLiteral("Beraterzuordnung"));
    setCancelQuestion(CancelQuestion::SaveChanges);
    auto& A = ctx().VERKUND;
    auto& K = ctx().VKUN;
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    form->setHorizontalSpacing(qav::ui::kPromptSpacing);
    const NumberPickRow number = addNumberPickRow(page, request(), bindings(), A.cKundenNr);
    customer_ = number.entry;
    customer_->setToolTip(QStringLiteral("Kunden-Nr."));
    pick_ = number.pick;
    number.row->addStretch(1);
    form->addRow(QStringLiteral("KundenNr:"), number.row);
    // The line is tied to messageText_; checkDuplicate sets or clears that string and displayAll
    // brings it to the screen.
    message_ = addMessageLine(page, form, bindings(), messageText_, 45);
    const std::pair<const char*, data::Field*> details[] = {
        {"Firma", &K.cFirma}, {"Vorname", &K.cVorname}, {"Name", &K.cName}, {"Ort", &K.cOrt}};
    for (auto& [caption, field] : details)
        details_.push_back(addDetailLabel(page, form, bindings(), *field, "@s60", 40, QString::fromUtf8(caption)));
    tabs->addTab(page, QStringLiteral("General"));
    layout->addWidget(tabs);
    layout->addWidget(createButtonBar());
    connect(pick_, &QPushButton::clicked, this, [this] { pickCustomer(); });
    // Only the customer number has follow-up work. checkDuplicate must come before refreshDetails:
    // a refused number is blanked, and the refresh then empties the details too. In the reverse
    // order the refused customer's name would stay beside an empty entry.
    connect(&bindings(), &qav::ui::Bindings::accepted, this, [this](QWidget* c) {
        if (c == customer_) {
            checkDuplicate();
            refreshDetails();
        }
    });
}

QStringList EditKunde2BeraterWindow::details() const
{
    return labelTexts(details_);
}

// A customer table that can't be opened does not stop the form; init still returns true, and
// customerOpen_ records whether there is something to close.
bool EditKunde2BeraterWindow::init()
{
    if (!UpdateForm::init())
        return false;
    customerOpen_ = ctx().VKUN.access().open() == data::LevelBenign;
    refreshDetails();
    return true;
}

// Closes the customer table only if init opened it. Resetting the flag keeps a second call from
// closing it twice.
void EditKunde2BeraterWindow::kill()
{
    if (customerOpen_)
        ctx().VKUN.access().close();
    customerOpen_ = false;
    UpdateForm::kill();
}

// Reloads VKUN from the number in VERKUND. An empty number skips the fetch, and a number that
// isn't found clears the buffer again, so the labels go blank in both cases and no earlier
// customer remains visible.
void EditKunde2BeraterWindow::refreshDetails()
{
    auto& K = ctx().VKUN;
    K.clear();
    // The clear above also wipes the key, so the number has to be set after it and before the
    // fetch by KundenNr.
    K.cKundenNr = ctx().VERKUND.cKundenNr.str();
    if (!K.cKundenNr.clip().empty() && K.access().tryFetch(K.KundenNr) != data::LevelBenign)
        K.clear();
    bindings().displayAll();
}

// When the settings allow several agents per customer, the test ends at once and leaves number and
// message alone. Otherwise a number held by another row is removed from the buffers, with the
// message shown and the focus put back on the entry; an accepted or empty number clears the
// message.
void EditKunde2BeraterWindow::checkDuplicate()
{
    if (OrganisationSettings::fromGlobals().severalAgentsPerCustomer)
        return;
    auto& A = ctx().VERKUND;
    const std::string number = A.cKundenNr.clip();
    // The row being edited does not count against itself.
    if (!number.empty() && customerAssignedElsewhere(ctx(), number, int32_t(A.ID))) {
        messageText_ = "Kunden bereits anderem Berater zugeordnet";
        A.cKundenNr = "";
        ctx().VERKUND1.cKundenNr = "";
        ctx().VKUN.cKundenNr = "";
        customer_->setFocus();
    } else {
        messageText_.clear();
    }
    bindings().displayAll();
}

void EditKunde2BeraterWindow::pickCustomer()
{
    // Brings the controls' contents into the buffers first, as the displayAll below would
    // otherwise overwrite what was typed.
    bindings().takeAll();
    auto& K = ctx().VKUN;
    // Blanking the number makes it the sign of a choice: if it is still blank after the picker
    // returns, VERKUND keeps its old number. The picker's response is therefore not looked at.
    K.cKundenNr = "";
    const CustomerPicker picker = otherPicker.get();
    if (picker)
        picker(ctx(), this);
    else
        Brw_lvKunde(ctx(), this);
    if (!K.cKundenNr.clip().empty())
        ctx().VERKUND.cKundenNr = K.cKundenNr.str();
    bindings().displayAll();
    // Runs even when nothing was picked, since the picker works on the same VKUN buffer and the
    // details must again match the form's number.
    checkDuplicate();
    refreshDetails();
}

// ---------------------------------------------------------------- Brw_lvKunde

Brw_lvKundeWindow::Brw_lvKundeWindow(qav::ui::ContextRef context, Request request, QWidget* parent)
    : BrowseWindow("Brw_lvKunde", context, "lvKunde", request, parent)
{
    setWindowTitle(QStringLiteral("Kunden"));
    qav::ui::BrowseList& l = list();
    // Pairs a tab caption with the key that sorts it; all three orders get an entry field as
    // locator.
    const std::pair<const char*, const char*> orders[] = {
        {"Kundennummer", "KundenNr"}, {"Kundenname", "KundenName"}, {"Firmenname", "KundenFirma"}};
    for (auto& [tab, key] : orders) {
        qav::ui::SortOrder o;
        o.tab = tab;
        o.key = key;
        o.locator = qav::ui::LocatorKind::Entry;
        l.addSortOrder(o);
    }
    qav::ui::RowColours colours = qav::ui::salesListColours();
    l.setColours(colours);
    l.addColumn({.caption = "KundenNr", .field = "VKUN:cKundenNr", .picture = "@s15"});
    l.addColumn({.caption = "Firma", .field = "VKUN:cFirma", .picture = "@s30"});
    l.addColumn({.caption = "Name", .field = "VKUN:cName", .picture = "@s30"});
    l.addColumn({.caption = "Strasse", .field = "VKUN:cStrasse", .picture = "@s30"});
    l.addColumn({.caption = "Ort", .field = "VKUN:cOrt", .picture = "@s64", .width = 30});
    QPushButton* choose = addButton(QStringLiteral("&Auswahl"), qav::ui::BrowseAction::Select);
    choose->setToolTip(QStringLiteral("Datensatz übernehmen"));
    QPushButton* help = addButton(QStringLiteral("&Hilfe"), [] {});
    help->setEnabled(false);
    addCloseButton();
    resize(900, 480);
}

// ---------------------------------------------------------------- EditHersteller

EditHerstellerWindow::EditHerstellerWindow(qav::ui::ContextRef context, UpdateCall call, QWidget* parent)
    : UpdateForm("EditHersteller", context, "QAVVertreterHersteller", std::move(call), parent)
{
    // Insert, Change and View have their own titles; any other request, such as Delete, gets the
    // plain one.
    switch (request()) {
    case Request::View: setWindowTitle(QStringLiteral("Datensatz anschauen")); break;
    case Request::Insert: setWindowTitle(QStringLiteral("Datensatz anlegen")); break;
    case Request::Change: setWindowTitle(QStringLiteral("Datensatz bearbeiten")); break;
    default: setWindowTitle(QStringLiteral("Hersteller")); break;
    }
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    combo_ = new QComboBox(page);
    combo_->setEditable(true);
    combo_->setMinimumWidth(combo_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 50);
    combo_->setEnabled(request() != Request::View);
    form->addRow(QStringLiteral("Hersteller"), combo_);
    tabs->addTab(page, QStringLiteral("General"));
    layout->addWidget(tabs);
    layout->addWidget(createButtonBar());
}

// The list is filled and bound before the base init runs, so the choices are already in place by
// then.
bool EditHerstellerWindow::init()
{
    // The manufacturers of the ERP, in the order the table delivers them: "Name" and "k Hersteller".
    const std::vector<Manufacturer> manufacturers = readManufacturers(ctx());
    // Caption and value are both the name, so what is chosen reaches CHersteller as a name, not as
    // the key shown in the second column.
    std::vector<std::pair<QString, Value>> choices;
    for (const Manufacturer& m : manufacturers)
        choices.emplace_back(QString::fromStdString(m.name), Value(m.name));
    bindings().dropList(combo_, ctx().VERHERST.CHersteller, choices);
    showManufacturerColumns(combo_, manufacturers, QStringLiteral("k Hersteller"));
    return UpdateForm::init();
}

// ---------------------------------------------------------------- entry points

Response EditKunde2Berater(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    EditKunde2BeraterWindow form(ctx, call, parent);
    return form.run();
}

Response Brw_lvKunde(data::DataContext& ctx, QWidget* parent)
{
    // The window ends with this function, but the choice outlives it because it sits in the
    // caller's context.
    Brw_lvKundeWindow picker(ctx, Request::Select, parent);
    return picker.run();
}

Response EditHersteller(data::DataContext& ctx, const UpdateCall& call, QWidget* parent)
{
    EditHerstellerWindow form(ctx, call, parent);
    return form.run();
}

} // namespace qav::masterdata::ui
