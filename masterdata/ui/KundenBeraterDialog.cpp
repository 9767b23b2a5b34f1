/*
 * Lists customers with the number of the agent each is assigned to, and adds an assignment row for
 * a customer that has none. The constructor sets up columns, filter, query and controls; init()
 * then fills the agent drop list, runs the base set-up and settles which controls show. The agent
 * column and the visibility of the controls both ask agentNumberOf(), which keeps its answers in a
 * map shared by the whole dialog. That map is emptied on a list reset, so assignAgent() ends with
 * a reset to make the new number appear.
 */
#include "masterdata/ui/KundenBeraterDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/AgentStore.h"
#include "masterdata/OrganisationSettings.h"
#include "masterdata/TenantWork.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::masterdata::ui {

using querywizard::FieldType;

// The text is put together from one fieldEntry() per table row, in table order. The first row, for
// example, passes "VKUN:kKunde" twice, the picture "@n-14", the size 4 and the type Number.
std::string customerQueryFields()
{
    struct F {
        const char* name;
        const char* picture;
        // For the text fields the size is one more than the length in the picture: "@s30" goes
        // with 31 and "@s255" with 256. A new text field has to keep the two in step.
        int size;
        FieldType type;
    };
    const F fields[] = {
        {"kKunde", "@n-14", 4, FieldType::Number},        {"cKundenNr", "@s30", 31, FieldType::Text},
        {"cEbayName", "@s255", 256, FieldType::Text},     {"cGeburtstag", "@s10", 11, FieldType::Text},
        {"cWWW", "@s255", 256, FieldType::Text},          {"cName", "@s255", 256, FieldType::Text},
        {"cVorname", "@s255", 256, FieldType::Text},      {"cTel", "@s30", 31, FieldType::Text},
        {"cFax", "@s30", 31, FieldType::Text},            {"cEMail", "@s255", 256, FieldType::Text},
        {"cFirma", "@s128", 129, FieldType::Text},        {"cPLZ", "@s24", 25, FieldType::Text},
        {"cOrt", "@s255", 256, FieldType::Text},          {"cLand", "@s255", 256, FieldType::Text},
        {"cZusatz", "@s60", 61, FieldType::Text},         {"cAnrede", "@s30", 31, FieldType::Text},
        {"cTitel", "@s64", 65, FieldType::Text},          {"cStrasse", "@s255", 256, FieldType::Text},
        {"cAdressZusatz", "@s255", 256, FieldType::Text}, {"dErstellt_DATE", "@d17", 4, FieldType::Date},
        {"dErstellt_TIME", "@t7", 4, FieldType::Time},    {"cMobil", "@s30", 31, FieldType::Text},
        {"fRabatt", "@n-34.14", 28, FieldType::Number},   {"cUSTID", "@s20", 21, FieldType::Text},
        {"Newsletter", "@n3", 1, FieldType::Number},      {"cPostID", "@s255", 256, FieldType::Text},
        {"cBundesland", "@s255", 256, FieldType::Text},   {"cHerkunft", "@s255", 256, FieldType::Text},
        {"nZahlungsziel", "@n-14", 4, FieldType::Number}, {"KassenKunde", "@n3", 1, FieldType::Number},
        {"Gesperrt", "@n3", 1, FieldType::Number},        {"kBuyer", "@n-14", 4, FieldType::Number},
        {"kInetKunde", "@n-14", 4, FieldType::Number},
    };
    std::string text;
    for (const F& f : fields) {
        // The VKUN: prefix is the one the list columns use, so query and list name a customer
        // field the same way.
        const std::string label = std::string("VKUN:") + f.name;
        text += querywizard::fieldEntry(label, label, f.picture, f.size, f.type);
    }
    return text;
}

// The customer number is clipped once, before it is stored, so the filter and the hiding of the
// query buttons test the same value.
KundenBeraterDialog::KundenBeraterDialog(qav::ui::ContextRef context, std::string customerNumber, QWidget* parent)
    : BrowseWindow("Brw_KundenBeraterzuordnungDialog", context, "lvKunde", qav::ui::Request::None, parent),
      customer_(clip(customerNumber))
{
    setWindowTitle(QStringLiteral("Kunden-Beraterzuordnung"));
    qav::ui::BrowseList& l = list();
    qav::ui::SortOrder byNumber;
    byNumber.tab = "Kundennummer";
    byNumber.key = "KundenNr";
    byNumber.extraOrder = {"-VKUN:dErstellt_DATE", "-VKUN:dErstellt_TIME"};
    byNumber.locator = qav::ui::LocatorKind::Step;
    byNumber.locatorField = "VKUN:cKundenNr";
    l.addSortOrder(byNumber);
    l.setColours(qav::ui::salesListColours());
    l.addColumn({.caption = "KundenNr", .field = "VKUN:cKundenNr", .picture = "@s30", .width = 14});
    // This column names no field. Its value comes from the customer number in the VKUN buffer, and
    // a customer is looked up in the database just once between two list resets, because
    // agentNumberOf() remembers the answer.
    l.addColumn({.caption = "Berater-Nr.", .picture = "@s30", .width = 12, .value = [this] {
                     return Value(agentNumberOf(ctx().VKUN.cKundenNr.clip()));
                 }});
    l.addColumn({.caption = "Erstellt", .field = "VKUN:dErstellt_DATE", .picture = "@D17", .width = 12});
    l.addColumn({.caption = "Firma", .field = "VKUN:cFirma", .picture = "@s128", .width = 24});
    l.addColumn({.caption = "Name", .field = "VKUN:cName", .picture = "@s126", .width = 14});
    l.addColumn({.caption = "Vorname", .field = "VKUN:cVorname", .picture = "@s126", .width = 14});
    l.addColumn({.caption = "PLZ", .field = "VKUN:cPLZ", .picture = "@s5", .width = 6});
    l.addColumn({.caption = "Ort", .field = "VKUN:cOrt", .picture = "@s64", .width = 24});
    l.addColumn({.caption = "Land", .field = "VKUN:cLand", .picture = "@s64", .width = 16});
    l.view()->setToolTip(QStringLiteral("Browsing the Kunde file"));
    // The customer number of KDNR mode, as a literal of the filter language: the server
    // gets it as a bound value.
    if (!customer_.empty()) {
        // An apostrophe inside the number is doubled so that it does not end the literal early:
        // the number O'1 gives the filter VKUN:cKundenNr = 'O''1'.
        std::string literal = "'";
        for (char c : customer_)
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        l.setFilter("VKUN:cKundenNr = " + literal + "'", "5 Standard");
    }

    // The handlers are empty because both buttons are handed to the ListQuery further down, by
    // attach().
    queryButton_ = addButton(QStringLiteral("&Query"), [] {});
    resetButton_ = addButton(QStringLiteral("&Reset"), [] {});
    agents_ = new QComboBox(this);
    agents_->setObjectName(QStringLiteral("LOC:BeraterNr"));
    agents_->setMinimumContentsLength(30);
    assign_ = addButton(QStringLiteral("&Berater zuordnen"), [this] { assignAgent(); }, true);
    assign_->setToolTip(QStringLiteral("Berater dem ausgewählten Kunden zuordnen"));
    // Inserting at the button's own index puts the drop list directly before it and moves the
    // button one place on. Should the button's parent have no horizontal layout, the drop list is
    // not placed in a row at all.
    if (auto* row = qobject_cast<QHBoxLayout*>(assign_->parentWidget()->layout()))
        row->insertWidget(row->indexOf(assign_), agents_);
    QPushButton* close = addCloseButton();
    close->setToolTip(QStringLiteral("Schließen"));
    query_ = new querywizard::ListQuery(l, customerQueryFields(), "Kunden", this);
    query_->attach(queryButton_, resetButton_);
    if (!customer_.empty()) {
        queryButton_->hide();
        resetButton_->hide();
    }
    // The map is emptied before the controls are settled: showAssignControls() asks
    // agentNumberOf(), which would otherwise answer from before the reset and go on offering an
    // assignment just made.
    connect(&l, &qav::ui::BrowseList::listReset, this, [this] {
        agentOfCustomer_.clear();
        showAssignControls();
    });
    connect(&l, &qav::ui::BrowseList::rowChanged, this, [this] { showAssignControls(); });
    resize(1100, 520);
}

// The controls are settled last because they depend on the list's current row, which is asked for
// after the base set-up has succeeded.
bool KundenBeraterDialog::init()
{
    loadAgents();
    if (!BrowseWindow::init())
        return false;
    showAssignControls();
    return true;
}

// The first entry is blank and carries an empty number. assignAgent() takes it to mean that no
// agent is chosen and goes back to it afterwards. It is added before the database is asked, so it
// is there even when the read fails.
void KundenBeraterDialog::loadAgents()
{
    agents_->clear();
    agents_->addItem(QString(), QString());
    TenantWork work(ctx());
    if (!work.ok())
        return;
    try {
        auto rows = work.run("SELECT cVertreterNr, cName, ID FROM " + work.table("QAVVertreter")
                             + " ORDER BY cVertreterNr, ID");
        while (rows->next()) {
            const std::string number = clip(rows->text(1));
            // The visible line and the stored item data differ: number 100, name Nord and ID 7
            // show as "100  Nord  (7)", while the data holds just "100", which is what
            // assignAgent() reads.
            const QString line = QStringLiteral("%1  %2  (%3)")
                                     .arg(QString::fromStdString(number), QString::fromStdString(clip(rows->text(2))))
                                     .arg(rows->integer(3));
            agents_->addItem(line, QString::fromStdString(number));
        }
    } catch (const std::exception& e) {
        Message(e.what(), "Kunden-Beraterzuordnung", Icon::Exclamation);
    }
}

// Looks in the map first and asks the database only for a customer not yet in it. An empty answer
// is stored too, so customers without an agent are not queried again for each drawing. With
// assignment rows 5 and 9 for one customer, the agent of row 5 is returned. A failed read counts
// as no agent until the next reset.
std::string KundenBeraterDialog::agentNumberOf(const std::string& customerNumber)
{
    if (auto it = agentOfCustomer_.find(customerNumber); it != agentOfCustomer_.end())
        return it->second;
    std::string number;
    TenantWork work(ctx());
    if (work.ok()) {
        try {
            // The customer's first assignment row; no agent when it names none that exists.
            auto rows = work.run("SELECT v.cVertreterNr FROM " + work.table("QAVVertreterKunde") + " k LEFT JOIN "
                                     + work.table("QAVVertreter") + " v ON v.ID = k.ID_REL WHERE k.cKundenNr = ? "
                                     + "ORDER BY k.ID",
                                 {data::textParam(customerNumber)});
            if (rows->next())
                number = clip(rows->text(1));
        } catch (const std::exception&) {
            number.clear();
        }
    }
    agentOfCustomer_[customerNumber] = number;
    return number;
}

void KundenBeraterDialog::showAssignControls()
{
    // Starting from false hides both controls when there is no current row, when the row is not
    // read yet and when the field is not found.
    bool unassigned = false;
    const qav::ui::BrowseList& l = list();
    if (l.currentRow() >= 0) {
        // A server's list gives the row as read: a page still being read shows no controls
        // until it comes (rowChanged follows it).
        const auto* row = l.model().readsBeside() ? l.model().cachedRow(l.currentRow()) : l.model().row(l.currentRow());
        const int field = ctx().VKUN.decl().fieldIndex("cKundenNr");
        // The number is clipped as in the agent column, so both use the same map key and share one
        // lookup.
        if (row && field >= 0)
            unassigned = agentNumberOf(clip(row->record[size_t(field)].toText())).empty();
    }
    agents_->setVisible(unassigned);
    assign_->setVisible(unassigned);
}

// Does nothing for the blank entry or an empty list. Otherwise the work goes on once the selected
// row is loaded; the agent number is captured by value, so a later change in the drop list does
// not alter it.
void KundenBeraterDialog::assignAgent()
{
    const std::string agentNumber = clip(agents_->currentData().toString().toStdString());
    if (agentNumber.empty() || list().rowCount() == 0)
        return;
    list().loadSelectedThen([this, agentNumber] {
        const std::string customerNumber = ctx().VKUN.cKundenNr.clip();
        // Each way out of the continuation goes through this, so the drop list returns to its
        // blank entry and the list is read again, after a refusal too.
        auto done = [this] {
            agents_->setCurrentIndex(0);
            list().reset();
        };
        // The assignment row stores the agent's ID, not the number shown, so the number is
        // resolved here; 0 means that it cannot be assigned.
        const int32_t agentId = GetBeraterID(ctx(), agentNumber);
        if (agentId == 0) {
            Message("Der Berater " + agentNumber + " kann nicht zugeordnet werden", "Berater fehlt");
            done();
            return;
        }
        const bool several = OrganisationSettings::fromGlobals().severalAgentsPerCustomer;
        // One agent per customer: checked here, not only by hiding the controls.
        if (!several && customerAssignedElsewhere(ctx(), customerNumber, 0)) {
            Message("Kunden bereits anderem Berater zugeordnet", "Kunden-Beraterzuordnung", Icon::Exclamation);
            done();
            return;
        }
        auto& A = ctx().VERKUND;
        if (A.access().open() != data::LevelBenign) {
            done();
            return;
        }
        // The order matters: clear the buffer, prime the new ID, set the fields, insert. If the
        // insert fails, cancelAutoInc() takes back what the priming began.
        A.clear();
        if (A.access().primeAutoInc() == data::LevelBenign) {
            A.ID_REL = agentId;
            A.cKundenNr = customerNumber;
            if (A.access().insert() != data::LevelBenign)
                A.access().cancelAutoInc();
        }
        // Pairs with the open() above, whether or not the row was written.
        A.access().close();
        done();
    });
}

void Brw_KundenBeraterzuordnungDialog(data::DataContext& ctx, const std::string& customerNumber, QWidget* parent)
{
    KundenBeraterDialog dialog(qav::ui::ContextRef(ctx), customerNumber, parent);
    dialog.run();
}

} // namespace qav::masterdata::ui
