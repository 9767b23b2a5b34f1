/*
 * Lists the tenant records and lets the user edit them or pick the one the program works with. The
 * list, the edit form and the selection share the MAN record of one data context. A selection goes
 * from the highlighted row into that record, from there into the INI, and takes effect through a
 * restart.
 */
#include "shell/ListMandant.h"

#include <QPushButton>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "runtime/IniFile.h"
#include "ui/FixedColours.h"
#include "shell/EditMandant.h"
#include "shell/RestartProgram.h"
#include "tenant/TenantPassword.h"
#include "shell/WaitCursor.h"

namespace qav::shell {

bool insertDefaultTenant(tables::MandantTable& man)
{
    // A table that already has records stays untouched and counts as success: 3 records and no
    // error give true, a read error gives false.
    if (man.records() != 0 || man.errorCode() != 0)
        return man.errorCode() == 0;
    if (man.access().primeRecord() != data::LevelBenign)
        return false;
    man.ID = 1;
    man.Mandant = "Ihr Mandantenname";
    man.Driver = "SQL Server";
    man.Server = "Ihr Server";
    man.Datenbank = "eazybusiness";
    man.Name = "sa";
    // If the encryption yields no value, the record is still written, with an empty password.
    man.Passwort = tenant::encryptTenantPassword(tenant::defaultTenantPassword()).value_or(std::string());
    man.Regional = 1;
    man.Trusted = 0;
    man.Inaktiv = 0;
    return man.access().insert() == data::LevelBenign;
}

ListMandantWindow::ListMandantWindow(ui::ContextRef context, QWidget* parent)
    : ui::BrowseWindow("ListMandant", context, "Mandant", ui::Request::None, parent)
{
    setWindowTitle(QStringLiteral("Mandanten"));
    setKeepsGeometry(false);
    setKeepsTab(false);
    ui::BrowseList& l = list();
    ui::SortOrder order;
    order.key = "KeyID";
    order.locator = ui::LocatorKind::Entry;
    order.locatorPrompt = "Nummer:";
    l.addSortOrder(order);
    l.addColumn({.caption = "Mandantenname", .field = "MAN:Mandant", .picture = "@s40", .width = 30});
    l.addColumn({.caption = "Driver", .field = "MAN:Driver", .picture = "@s60", .width = 16});
    l.addColumn({.caption = "Server", .field = "MAN:Server", .picture = "@s60", .width = 20});
    l.addColumn({.caption = "Datenbank", .field = "MAN:Datenbank", .picture = "@s60", .width = 20});
    ui::RowColours colours;
    colours.alternate = ui::colours::tenantAlternateRow();
    l.setColours(colours);
    // Whoever opened the list reads the highlighted tenant from the buffer afterwards.
    l.setBufferFollowsSelection(true);
    // Each call builds its own form on the list's context, so form and list work on the same MAN
    // record.
    l.setUpdateProcedure([this](const ui::UpdateCall& call) {
        EditMandant form(ctx(), call, this);
        return form.run();
    });
    l.addPopupItem(QStringLiteral("Cop&y"), [this] { list().perform(ui::BrowseAction::Copy); },
                   [this] { return list().canDo(ui::BrowseAction::Copy); });

    neu_ = addButton(QStringLiteral("&Neu"), ui::BrowseAction::Insert);
    bearbeiten_ = addButton(QStringLiteral("&Bearbeiten"), ui::BrowseAction::Change);
    loeschen_ = addButton(QStringLiteral("&Löschen"), ui::BrowseAction::Delete);
    auswahl_ = addButton(QStringLiteral("&Auswahl"), [this] { choose(); }, true);
    schliessen_ = addCloseButton();
    copy_ = addButton(QStringLiteral("Cop&y"), ui::BrowseAction::Copy);
    auswahl_->setDefault(true);
    resize(760, 360);
}

bool ListMandantWindow::init()
{
    if (!openTable())
        return false;
    // Needs the open table, since it counts the records. Its result is ignored: the list opens
    // even when the default tenant could not be written.
    insertDefaultTenant(ctx().MAN);
    return list().open();
}

void ListMandantWindow::choose()
{
    // Loads the highlighted row into MAN, whose ID is read next; when that fails, neither the INI
    // nor the running program changes.
    if (!list().loadSelected())
        return;
    // Must precede the restart, because Main reads this entry at start: ID 3 is stored as "3",
    // while a missing entry or 0 brings up this list again.
    AppIni().update("MANDANT", "Nummer", std::to_string(ctx().MAN.ID.value()));
    finish(ui::Response::Completed);
    restartProgram();
}

ui::Response ListMandant(data::DataContext& ctx, QWidget* parent)
{
    // Opened while the start-up waits: the user chooses with the normal cursor.
    NormalCursorWhileAsking normalCursor;
    ListMandantWindow w(ctx, parent);
    return w.run();
}

} // namespace qav::shell
