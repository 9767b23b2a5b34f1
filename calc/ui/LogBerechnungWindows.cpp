/*
 * Builds the list window over QAVLogBerechnung and the form that edits one of its rows. The list's
 * constructor sets up sort orders, columns and buttons and installs an update procedure; when that
 * is called, it opens the form on the list's own data context, so both work with the same QAVLOGB.
 * The form binds its entries to the fields there and returns its response to the list. The list
 * runs on a fresh context, the form modally on its caller's.
 */
#include "calc/ui/LogBerechnungWindows.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "data/DataContext.h"

namespace qav::calc::ui {

using qav::ui::BrowseAction;
using qav::ui::LocatorKind;
using qav::ui::Request;
using qav::ui::SortOrder;

Brw_LogBerechnungWindow::Brw_LogBerechnungWindow(qav::ui::ContextRef context, Request request, QWidget* parent)
    : qav::ui::BrowseWindow("Brw_LogBerechnung", context, "QAVLogBerechnung", request, parent)
{
    setWindowTitle(QStringLiteral("Log Aufruf Berechnungsroutine"));
    qav::ui::BrowseList& l = list();
    SortOrder byDate;
    byDate.tab = "Datum, Uhrzeit";
    byDate.key = "KEY_QAVAL_DS"; // newest first
    byDate.locator = LocatorKind::Step;
    l.addSortOrder(byDate);
    SortOrder byId;
    byId.tab = "ID";
    byId.key = "PK_QAVAL_ID";
    byId.locator = LocatorKind::Step;
    l.addSortOrder(byId);
    l.addColumn({.caption = "Prozedur", .field = "QAVLOGB:Prozedur", .picture = "@s50", .width = 30});
    l.addColumn({.caption = "Computer", .field = "QAVLOGB:Computer", .picture = "@s32", .width = 16});
    l.addColumn({.caption = "Auswerte-Zeitraum", .field = "QAVLOGB:AuswerteZeitraum", .picture = "@s50", .width = 28});
    l.addColumn({.caption = "Startdatum", .field = "QAVLOGB:StartDatum", .picture = "@D6."});
    l.addColumn({.caption = "Startuhrzeit", .field = "QAVLOGB:StartUhrzeit", .picture = "@T4"});
    l.addColumn({.caption = "Ednedatum", .field = "QAVLOGB:EndeDatum", .picture = "@D6."});
    l.addColumn({.caption = "Endeuhrzeit", .field = "QAVLOGB:EndeUhrzeit", .picture = "@T4"});
    l.addColumn({.caption = "User", .field = "QAVLOGB:User", .picture = "@s40", .width = 16});
    // The context is fetched at the time of the call, and this window becomes the form's parent.
    // The captured pointer is valid because the list itself holds the procedure.
    l.setUpdateProcedure([this](const qav::ui::UpdateCall& call) { return Frm_LogBerechnung(ctx(), call, this); });

    neu_ = addButton(QStringLiteral("&Neu"), BrowseAction::Insert);
    bearbeiten_ = addButton(QStringLiteral("&Bearbeiten"), BrowseAction::Change);
    loeschen_ = addButton(QStringLiteral("&Löschen"), BrowseAction::Delete);
    // In select mode the list serves to pick a row, so the three editing buttons are hidden. They
    // are still created, so their accessors return real buttons in either mode.
    for (QPushButton* b : {neu_, bearbeiten_, loeschen_})
        b->setVisible(!selectMode());
    schliessen_ = addCloseButton();
    resize(900, 360);
}

Frm_LogBerechnungWindow::Frm_LogBerechnungWindow(qav::ui::ContextRef context, qav::ui::UpdateCall call,
                                                 QWidget* parent)
    : qav::ui::UpdateForm("Frm_LogBerechnung", context, "QAVLogBerechnung", std::move(call), parent)
{
    // Every request other than View and Insert shares the title for editing.
    switch (request()) {
    case Request::View: setWindowTitle(QStringLiteral("Datensatz anschauen")); break;
    case Request::Insert: setWindowTitle(QStringLiteral("Datensatz anlegen")); break;
    default: setWindowTitle(QStringLiteral("Datensatz bearbeiten")); break;
    }
    auto& L = ctx().QAVLOGB;
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* form = new QFormLayout(page);
    form->setHorizontalSpacing(qav::ui::kPromptSpacing);
    struct FieldRow {
        const char* label;
        qav::ui::Var var;
        const char* picture;
        const char* tip;
    };
    // The order of these rows is the order of entries(), so code that picks an entry by index
    // depends on it: Startdatum is entries()[4], and a row inserted above it would move it to 5.
    const FieldRow rows[] = {
        {"ID:", L.ID, "@n-14", ""},
        {"Prozedur:", L.Prozedur, "@s50", "Aufruf durch welche Prozedur"},
        {"User", L.User, "@s40", "Wer"},
        {"Computer:", L.Computer, "@s32", "von welchem Rechner"},
        {"Startdatum", L.StartDatum, "@D6.", "Wann"},
        {"Startuhrzeit", L.StartUhrzeit, "@T4", ""},
        {"Endedatum", L.EndeDatum, "@D6.", "Wann"},
        {"Endeuhrzeit", L.EndeUhrzeit, "@T4", ""},
        {"Auswerte-Zeitr.", L.AuswerteZeitraum, "@s50", ""},
    };
    for (const FieldRow& r : rows) {
        auto* entry = new QLineEdit(page);
        if (*r.tip)
            entry->setToolTip(QString::fromUtf8(r.tip));
        // Read-only, not disabled: when viewing, the text can still be selected and copied.
        entry->setReadOnly(request() == Request::View);
        form->addRow(QString::fromUtf8(r.label), entry);
        bindings().entry(entry, r.var, r.picture);
        entries_.push_back(entry);
    }
    tabs->addTab(page, QStringLiteral("&1) General"));
    layout->addWidget(tabs);
    layout->addWidget(createButtonBar());
    cancelButton()->setToolTip(QStringLiteral("Bearbeitung abbrechen"));
}

bool Brw_LogBerechnung(qav::ui::MdiHost* host)
{
    auto* window = new Brw_LogBerechnungWindow(qav::ui::ContextRef::fresh());
    return window->start(host);
}

qav::ui::Response Frm_LogBerechnung(data::DataContext& ctx, const qav::ui::UpdateCall& call, QWidget* parent)
{
    // The form can live on the stack because run() is modal and returns after the form has ended.
    Frm_LogBerechnungWindow form(ctx, call, parent);
    return form.run();
}

} // namespace qav::calc::ui
