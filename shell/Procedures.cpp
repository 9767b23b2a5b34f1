#include "shell/Procedures.h"

#include "calc/ui/BonusWindows.h"
#include "calc/ui/CalculationWindow.h"
#include "calc/ui/LogBerechnungWindows.h"
#include "calc/ui/WorkDatabaseWindows.h"
#include "import/ui/ImportWindows.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/LeaderLists.h"
#include "masterdata/ui/ListBerater.h"
#include "shell/Frm_SysSetup.h"
#include "shell/InputBox.h"
#include "shell/ListMandant.h"
#include "shell/MainFrame.h"
#include "shell/SettingsGlobals.h"
#include "shell/services/LadeFirmendaten.h"
#include "shell/PeriodDialog.h"
#include "shell/src_ShowLogFile.h"
#include "shell/CalendarDialog.h"
#include "shell/Period.h"
#include "sqltools/PeriodConditions.h"
#include "sqltools/ui/QueryResultWindow.h"
#include "sqltools/ui/ScriptStoreWindows.h"
#include "sqltools/ui/SqlQueryWindows.h"
#include "sqltools/ui/SqlToolsDialogs.h"
#include "statements/AgentStatements.h"
#include "statements/GroupedStatements.h"
#include "statements/SelectReport.h"
#include "masterdata/ui/AgentListPrint.h"
#include "masterdata/ui/KundenBeraterDialog.h"
#include "shell/services/SetQueryWizardTexts.h"
#include "ui/querywizard/QueryWizard.h"
#include "masterdata/ui/ActLogWindows.h"
#include "masterdata/ui/RuleWindows.h"
#include "statements/AssignmentLists.h"
#include "statements/QueryStatement.h"
#include "statements/LeaderStatements.h"

namespace qav::shell {

void registerProcedures(MainFrame& frame)
{
    MainFrame* f = &frame;
    // The settings form reloads the firm data when its firm number was saved.
    setFirmDataLoader([](data::DataContext& ctx) { LadeFirmendaten(ctx); });
    // Direct calls: modal on the frame's thread, sharing its data context.
    registerProcedure("ListMandant", [f](const ProcedureCall&) { ListMandant(f->ctx(), f); });
    registerProcedure("Frm_SysSetup", [f](const ProcedureCall&) {
        Frm_SysSetup form(ui::ContextRef(f->ctx()), ui::UpdateCall(ui::Request::Change), f);
        form.run();
    });
    // Started "on a new thread": a window and data context of their own.
    registerProcedure("src_SelectionZeitraum", [f](const ProcedureCall&) { src_SelectionZeitraum(f); });
    registerProcedure("src_ShowLogFile", [f](const ProcedureCall& call) { src_ShowLogFile(call.argument, f); });
    registerProcedure("MySplashLogin", [](const ProcedureCall&) { MySplashLogin(); });
    registerProcedure("KIVLVIEW", [](const ProcedureCall&) {});
    registerProcedure("src_KalkProv_Object_V16_x", [f](const ProcedureCall&) { calc::ui::startCalculationRun(f); });
    registerProcedure("Brw_LogBerechnung", [f](const ProcedureCall&) { calc::ui::Brw_LogBerechnung(f); });
    for (const calc::VariantProfile* run : {&calc::objectRun(), &calc::oneProcessRun(), &calc::manufacturerRun(),
                                            &calc::fiveProcessRun(), &calc::allInvoicesRun()})
        registerProcedure(run->procedureName, [f, run](const ProcedureCall&) { calc::ui::startCalculationRun(*run, f); });
    // The in-memory work database: its test window and the SQLite run.
    registerProcedure("src_TestInMemory", [f](const ProcedureCall&) { calc::ui::src_TestInMemory(f); });
    registerProcedure("src_KalkuliereProvision_SQLite",
                      [f](const ProcedureCall&) { calc::ui::src_KalkuliereProvision_SQLite(f); });
    // Agent statements: progress window, run on its own thread, archive hand-over, preview.
    for (auto which : {statements::AgentStatement::BookExtract, statements::AgentStatement::BookExtractNoMargin,
                       statements::AgentStatement::ByOrder, statements::AgentStatement::Detailed,
                       statements::AgentStatement::DetailedByManufacturer})
        registerProcedure(statements::agentStatementInfo(which).procedure,
                          [f, which](const ProcedureCall&) { statements::startAgentStatement(which, f); });
    // Statements by customer and manufacturer, unpaid orders, order overview, agent totals.
    for (auto which : {statements::GroupedStatement::ByManufacturer, statements::GroupedStatement::ByCustomerManufacturer,
                       statements::GroupedStatement::ByCustomerManufacturerArticle,
                       statements::GroupedStatement::UnpaidOrdersAllAgents, statements::GroupedStatement::OrderOverview,
                       statements::GroupedStatement::AgentTotals})
        registerProcedure(statements::groupedStatementInfo(which).procedure,
                          [f, which](const ProcedureCall&) { statements::startGroupedStatement(which, f); });
    // The customer-agent dialog: a direct call (also the command line's KDNR mode).
    registerProcedure("Brw_KundenBeraterzuordnungDialog", [f](const ProcedureCall& call) {
        masterdata::ui::Brw_KundenBeraterzuordnungDialog(f->ctx(), call.argument, f);
    });
    // The agent list's "&Drucken" opens the report selection for its agent.
    masterdata::ui::setReportSelection([](data::DataContext& ctx, int32_t agentId, QWidget* parent) {
        statements::Frm_SelectReport(ui::ContextRef(ctx), agentId, parent);
    });
    // The query builder shows the texts SetQueryWizardTexts set.
    querywizard::setDisplayTexts(&queryWizardDisplayText);
    // The bonus runs: direct calls, modal over the frame, on the frame's context.
    registerProcedure("KalkuliereBonus_ausAuftrag",
                      [f](const ProcedureCall&) { calc::ui::KalkuliereBonus_ausAuftrag(ui::ContextRef(f->ctx()), f); });
    registerProcedure("Bonusberechnung",
                      [f](const ProcedureCall&) { calc::ui::Bonusberechnung(ui::ContextRef(f->ctx()), f); });
    calc::ui::setBonusPeriodDialog([f](ui::Window& over) {
        PeriodDialog dialog(ui::ContextRef(over.ctx()), &over);
        bool chosen = dialog.run() == ui::Response::Completed;
        f->refreshPeriod();
        return chosen;
    });
    // Data import: the fixed CSV imports and the wizards (the menu shows one set by ARC:Import).
    registerProcedure("BeraterKundenZuordnungLaden", [f](const ProcedureCall&) { import::ui::BeraterKundenZuordnungLaden(f); });
    registerProcedure("ImportArtikelMitProvision", [f](const ProcedureCall&) { import::ui::ImportArtikelMitProvision(f); });
    registerProcedure("ImportArtikelOhneProvision", [f](const ProcedureCall&) { import::ui::ImportArtikelOhneProvision(f); });
    registerProcedure("ImpBeraterKunden", [f](const ProcedureCall&) { import::ui::ImpBeraterKunden(f); });
    registerProcedure("ImpArtikelMitProv", [f](const ProcedureCall&) { import::ui::ImpArtikelMitProv(f); });
    registerProcedure("ImpArtikelOhneProv", [f](const ProcedureCall&) { import::ui::ImpArtikelOhneProv(f->ctx(), f); });
    registerProcedure("ListBerater", [f](const ProcedureCall&) { masterdata::ui::ListBerater(f); });
    registerProcedure("ListTeamleiter", [f](const ProcedureCall&) { masterdata::ui::ListTeamleiter(f); });
    registerProcedure("ListVerkaufsleiter", [f](const ProcedureCall&) { masterdata::ui::ListVerkaufsleiter(f); });
    // Team-leader and sales-manager statements: progress window, own thread, preview.
    for (auto kind : {statements::LeaderKind::TeamLeader, statements::LeaderKind::SalesManager})
        for (auto which : {statements::LeaderStatement::Statement, statements::LeaderStatement::StatementRD,
                           statements::LeaderStatement::Total})
            registerProcedure(statements::leaderStatementProcedure(kind, which), [f, kind, which](const ProcedureCall&) {
                statements::startLeaderStatement(kind, which, f);
            });
    // The agent form's re-bookings ask for the target agent's number in the input box.
    masterdata::ui::setAgentNumberPrompt([](const std::string& title, QWidget* parent) {
        return InputBox("Berater-Nr. eingeben", title, "Berater-Nr.:", "", false, false, false, true, parent);
    });
    // The run window's "Zeitraum" button opens the period dialog over it.
    calc::ui::setPeriodDialog([f](ui::Window& over) {
        PeriodDialog dialog(ui::ContextRef(over.ctx()), &over);
        bool chosen = dialog.run() == ui::Response::Completed;
        f->refreshPeriod();
        return chosen;
    });
    // Rule tables of the calculation and the change-log browser: lists on their own threads.
    registerProcedure("ListArtikelProvision", [f](const ProcedureCall&) { masterdata::ui::ListArtikelProvision(f); });
    registerProcedure("ListArtikelAusschluss", [f](const ProcedureCall&) { masterdata::ui::ListArtikelAusschluss(f); });
    registerProcedure("ListGrenzRabHerst", [f](const ProcedureCall&) { masterdata::ui::ListGrenzRabHerst(f); });
    registerProcedure("ListBonus", [f](const ProcedureCall&) { masterdata::ui::ListBonus(f); });
    registerProcedure("Brw_ActLog", [f](const ProcedureCall&) { masterdata::ui::Brw_ActLog(f); });
    // The assignment lists and the invoice-out list: progress window, own thread, preview.
    for (auto which : {statements::AssignmentList::SalesManagerTeamLeaders, statements::AssignmentList::TeamLeaderAgents,
                       statements::AssignmentList::AgentCustomers, statements::AssignmentList::AgentManufacturers})
        registerProcedure(statements::assignmentListInfo(which).procedure,
                          [f, which](const ProcedureCall&) { statements::startAssignmentList(which, f); });
    registerProcedure("DruckRechnungsausgangsliste", [f](const ProcedureCall&) { statements::startInvoiceOutList(f); });
    registerProcedure("DruckBerUmsBuchauszug_Query",
                      [f](const ProcedureCall&) { statements::DruckBerUmsBuchauszug_Query(f, f); });
    // SQL tools: the query windows, the saved queries and the commission exports.
    registerProcedure("SQLQueryResult", [f](const ProcedureCall&) { sqltools::ui::SQLQueryResult(f->ctx(), f); });
    registerProcedure("ExportBuchhaltung", [f](const ProcedureCall&) { sqltools::ui::ExportBuchhaltung(f); });
    registerProcedure("ExportAuswertungVertreter", [f](const ProcedureCall&) { sqltools::ui::ExportAuswertung(f); });
    registerProcedure("SQLQueryResult1", [f](const ProcedureCall&) { sqltools::ui::SQLQueryResult1(f); });
    registerProcedure("BrowseSQLSkript", [f](const ProcedureCall&) { sqltools::ui::BrowseSQLSkript(f); });
    registerProcedure("BrowseSQLScript", [f](const ProcedureCall&) { sqltools::ui::BrowseSQLScript(f); });
    sqltools::ui::setPeriodDialog([f](ui::Window& over) {
        PeriodDialog dialog(ui::ContextRef(over.ctx()), &over);
        bool chosen = dialog.run() == ui::Response::Completed;
        f->refreshPeriod();
        return chosen;
    });
    // A date set in the export windows changes the program's period as the period dialog does.
    sqltools::ui::setPeriodWriter([](int32_t startDate, int32_t endDate) {
        Period p = currentPeriod();
        p.fromDate = startDate;
        p.toDate = endDate;
        p.ab = sqltools::yearMonth(startDate);
        p.bis = sqltools::yearMonth(endDate);
        setPeriod(p);
    });
    // The export windows' date entries follow the period whoever sets it.
    sqltools::ui::setPeriodWatch([](std::function<void()> changed) { return addPeriodListener(std::move(changed)); },
                                 [](int id) { removePeriodListener(id); });
    sqltools::ui::setCalendarDialog([](QWidget& over, int32_t& date, int) {
        int32_t before = date;
        CalendarDialog(date, 0, &over);
        return date != before;
    });
}

} // namespace qav::shell
