#include "shell/Procedures.h"

#include "calc/ui/CalculationWindow.h"
#include "calc/ui/LogBerechnungWindows.h"
#include "shell/Frm_SysSetup.h"
#include "shell/ListMandant.h"
#include "shell/MainFrame.h"
#include "shell/SettingsGlobals.h"
#include "shell/services/LadeFirmendaten.h"
#include "shell/src_SelectionZeitraum.h"
#include "shell/src_ShowLogFile.h"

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
    registerProcedure("src_SelectionZeitraum", [f](const ProcedureCall&) {
        src_SelectionZeitraum(f);
        f->refreshPeriod();
    });
    registerProcedure("src_ShowLogFile", [f](const ProcedureCall& call) { src_ShowLogFile(call.argument, f); });
    registerProcedure("MySplashLogin", [](const ProcedureCall&) { MySplashLogin(); });
    registerProcedure("KIVLVIEW", [](const ProcedureCall&) {});
    registerProcedure("src_KalkProv_Object_V16_x", [f](const ProcedureCall&) { calc::ui::startCalculationRun(f); });
    registerProcedure("Brw_LogBerechnung", [f](const ProcedureCall&) { calc::ui::Brw_LogBerechnung(f); });
    for (const calc::VariantProfile* run : {&calc::objectRun(), &calc::oneProcessRun(), &calc::manufacturerRun(),
                                            &calc::fiveProcessRun(), &calc::allInvoicesRun()})
        registerProcedure(run->procedureName, [f, run](const ProcedureCall&) { calc::ui::startCalculationRun(*run, f); });
    // The run window's "Zeitraum" button opens the period dialog over it.
    calc::ui::setPeriodDialog([f](ui::Window& over) {
        SelectionZeitraumWindow dialog(ui::ContextRef(over.ctx()), &over);
        bool chosen = dialog.run() == ui::Response::Completed;
        f->refreshPeriod();
        return chosen;
    });
}

} // namespace qav::shell
