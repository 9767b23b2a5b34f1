/*
 * Prints the stored scripts in the order of their ID through a report layout with a single detail
 * band. For each script printScripts() fills the heading fields and prints the band, then, if
 * asked, prints it again for each line of the script's text. The names "line" and "memo" in the
 * layout tie it to the setHidden() calls that switch between the two uses.
 */
#include "sqltools/ScriptReport.h"

#include <sstream>

#include "data/DataContext.h"
#include "data/Table.h"
#include "report/ReportEngine.h"
#include "runtime/FixedText.h"

namespace qav::sqltools {

bool& printMemo()
{
    // One flag for the whole program; callers read and change it through the reference.
    static bool on = false;
    return on;
}

report::ReportLayout scriptReportLayout()
{
    report::ReportLayout l;
    l.title = "Report der Tabelle Scripte";
    l.bodyTop = 30;
    l.pageHeader.height = 22;
    l.pageHeader.text(0, 4, "Report der Tabelle Scripte").size(12).bold();
    l.pageHeader.text(0, 15, "ID").bold();
    l.pageHeader.text(20, 15, "Bezeichnung").bold();
    l.pageHeader.text(75, 15, "Tabelle").bold();
    l.pageHeader.line(0, 20, 165);
    l.pageFooter.height = 8;
    l.pageFooter.text(140, 2, "Seite");
    l.pageFooter.pageNumber(150, 2, 15);
    // One detail band serves both lines: the script's line, and a line of its text.
    l.detail.height = 5;
    l.detail.field(0, 0, 15, "ID").named("line").pic("@N6").right();
    l.detail.field(20, 0, 50, "Bezeichnung").named("line");
    l.detail.field(75, 0, 60, "Tabelle").named("line");
    // Shares its place with the fields above, so one of the two groups must be hidden at each
    // print.
    l.detail.field(20, 0, 145, "Memo").named("memo").family("Courier New");
    return l;
}

bool printScripts(data::DataContext& ctx, bool withMemo, report::PageSink& sink,
                  const std::function<bool(int64_t, int64_t)>& progress)
{
    auto& S = ctx.SCR;
    S.openDirect();
    if (S.errorCode() != data::NoError)
        return false;
    int64_t total = S.records(), done = 0;
    report::ReportEngine engine(scriptReportLayout(), sink);
    S.setFirst(S.KeyID);
    bool ok = true;
    for (S.next(); S.errorCode() == data::NoError; S.next()) {
        // Asked before the script is printed, so a cancelled report leaves out the script just
        // counted.
        if (progress && !progress(++done, total)) {
            ok = false;
            break;
        }
        engine.set("ID", Value(S.ID.value()));
        engine.set("Bezeichnung", Value(clip(S.Bezeichnung.str())));
        engine.set("Tabelle", Value(clip(S.Tabelle.str())));
        engine.setHidden("line", false);
        engine.setHidden("memo", true);
        engine.printDetail();
        if (!withMemo)
            continue;
        engine.setHidden("line", true);
        engine.setHidden("memo", false);
        // getline() splits at the line feed, so the carriage return of a CR LF ending is taken off
        // below. A script without text prints no memo line.
        std::istringstream lines(S.SCRIPT.str());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            engine.set("Memo", Value(line));
            engine.printDetail();
        }
    }
    S.closeDirect();
    // finish() stands first so that it also runs after a cancel; with the operands swapped, &&
    // would skip it.
    return engine.finish() && ok;
}

} // namespace qav::sqltools
