/*
 * Holds what the agent statements have in common: address and order texts, VAT, the letterhead,
 * the agent's letter frame, access to the agent table and the wrapping of a statement into a
 * report run. Layout functions place fields under names such as GLO:NAME or LOC:AdressZeile1, and
 * the engine functions later fill, move or hide them by the same names, so both sides have to
 * change together. In a run, statementReportRun calls the statement's runner through
 * writeStatementPages and archives the pages when the outcome is complete and archiving is
 * switched on.
 */
#include "statements/StatementFrame.h"

#include <algorithm>
#include <QString>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "archive/Kivofunc.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "data/odbc/Odbc.h"
#include "masterdata/TurnoverFilter.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportRun.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"
#include "ui/ProcessWindow.h"

namespace qav::statements {

// The fourth line stays empty and separates street and town. With a firm, the person follows it as
// "zu Händen"; a salutation other than "Herr", "Frau" or none leaves the second line empty, so the
// person is not printed. Without a firm, the salutation takes the first line.
AddressLines src_AdressZeilen(const std::string& firm0, const std::string& salutation0, const std::string& first0,
                              const std::string& name0, const std::string& street, const std::string& postcode,
                              const std::string& town)
{
    const std::string firm = clip(firm0), salutation = clip(salutation0), first = clip(first0), name = clip(name0);
    AddressLines lines;
    const std::string person = first + " " + name;
    if (!firm.empty()) {
        lines[0] = firm;
        if (salutation.empty())
            lines[1] = person;
        else if (salutation == "Herr")
            lines[1] = "zu Händen Herrn " + person;
        else if (salutation == "Frau")
            lines[1] = "zu Händen Frau " + person;
    } else {
        lines[0] = salutation;
        lines[1] = person;
    }
    lines[2] = clip(street);
    lines[4] = clip(postcode) + " " + clip(town);
    return lines;
}

// Types A and Z name the customer: order 1001, customer number 55 and customer Muster give "1001/
// 55, Muster". With "Storno" or "Umbuchung" in the order number the customer's name is left out.
// Types B and M show the period instead, and any other type returns previous unchanged.
std::string orderText(const std::string& dsTyp, const std::string& orderNo0, const std::string& customerNo,
                      const std::string& customer, const std::string& period, const std::string& previous)
{
    const std::string type = clip(dsTyp), orderNo = clip(orderNo0);
    if (type == "A" || type == "Z") {
        if (orderNo.find("Storno") != std::string::npos || orderNo.find("Umbuchung") != std::string::npos)
            return orderNo + "/ " + clip(customerNo);
        return orderNo + "/ " + clip(customerNo) + ", " + clip(customer);
    }
    if (type == "B" || type == "M")
        return orderNo + "  " + clip(period);
    return previous;
}

// At 14:07:09 the name ends in "_14-07-09-Report". Hundredths are dropped, so two jobs with the
// same prefix within one second get the same name.
std::string jobName(const std::string& prefix, int32_t date, int32_t time)
{
    int y, m, d, hh, mm, ss, hs;
    splitDate(date, y, m, d);
    splitTime(time, hh, mm, ss, hs);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d_%02d-%02d-%02d-Report", y, m, d, hh, mm, ss);
    return prefix + buffer;
}

namespace {
// An amount as the statements print it: rounded to cents the way the amount picture rounds.
double asPrinted(double amount)
{
    // Formatting and reading back with one picture ties the number to the printed text; a separate
    // rounding rule could differ by a cent.
    return deformatPicture(formatPicture(Value(amount), "@n-24.2"), "@n-24.2").toReal();
}
} // namespace

// With 10.024 at 19 percent the total prints as 10.02, the VAT of 1.9038 becomes 1.90 and the
// gross 11.92. Without rounding first, the gross would be 11.92856 and print as 11.93, which the
// printed parts do not add up to. An agent who is not liable gets the default result.
Vat vatOn(double commission, double ratePercent, bool liable)
{
    if (!liable)
        return {};
    // From the total as printed, so that total, VAT and gross on the page add up.
    const double total = asPrinted(commission);
    Vat v;
    v.amount = asPrinted(total * ratePercent / 100.0);
    v.gross = asPrinted(total + v.amount);
    return v;
}

// Reads the first record of the settings table into s, opening and closing the table itself. s is
// reset first, so on false it holds the defaults and nothing from an earlier call. The ARC buffer
// changes in the process.
bool readLetterheadSettings(data::DataContext& ctx, LetterheadSettings& s)
{
    s = LetterheadSettings{};
    auto& arc = ctx.ARC;
    auto& access = arc.access();
    if (access.open() != data::LevelBenign)
        return false;
    arc.clear();
    arc.setPhysical();
    bool found = access.tryNext() == data::LevelBenign;
    if (found) {
        s.printLogo = int(arc.PrintLogo);
        s.logoName = clip(arc.LogoName.str());
        s.logoHeight = int(arc.Hoehe);
        s.logoWidth = int(arc.Breite);
        s.logoTop = int(arc.LageA);
        s.logoLeft = int(arc.LageB);
        s.printWatermark = int(arc.PrintWM);
        s.watermarkName = clip(arc.WMName.str());
        s.watermarkHeight = int(arc.HoeheMW);
        s.watermarkWidth = int(arc.BreiteWM);
        s.watermarkTop = int(arc.LageC);
        s.watermarkLeft = int(arc.LageD);
        s.printSender = int(arc.PrintAbsender);
        s.senderTop = int(arc.LageE);
        s.senderLeft = int(arc.LageF);
        s.footerOff = int(arc.PrintFusszeile);
    }
    access.close();
    return found;
}

namespace {
// Distances in mm of the six sender lines from the first. The step from 6 to 12 leaves a gap
// between address and contact data. addLetterhead and SetzeBriefkopf both use them, so the block
// keeps its shape when moved.
const double senderOffsets[6] = {0, 3, 6, 12, 15, 18};
const char* senderValues[6] = {"GLO:NAME", "GLO:STRASSE", "GLO:ORT", "GLO:TEL", "GLO:EMAIL", "GLO:SHOP"};
} // namespace

// Adds the letterhead in its standard position. What SetzeBriefkopf may change carries a control
// name; the footer parts share one, so a single call hides rule, labels and values together.
void addLetterhead(report::ReportLayout& layout)
{
    report::Band& header = layout.pageHeader;
    header.name = "SEITENKOPF";
    header.height = 54;
    for (int k = 0; k < 6; ++k) {
        report::Control& c = header.field(112, 13 + senderOffsets[k], 52, senderValues[k]);
        c.h = 5;
        c.named(std::string(SenderControl) + std::to_string(k + 1)).family("Eras Demi ITC").size(8);
    }
    header.image(0, 10, 76, 28).named(LogoControl);

    report::Band& form = layout.pageForm;
    form.name = "SEITE";
    form.image(29, 110, 160, 95).named(WatermarkControl);
    form.line(10, 275, 190).named(FooterControl);
    auto footerField = [&](double x, double y, double w, const char* value) {
        form.field(x, y, w, value).named(FooterControl).size(6);
    };
    const double col1[4] = {276, 279, 282, 286};
    const char* col1Values[4] = {"GLO:NAME", "GLO:STRASSE", "GLO:ORT", "GLO:USTID"};
    for (int i = 0; i < 4; ++i)
        footerField(20, col1[i], 57, col1Values[i]);
    const char* col2Values[3] = {"GLO:TEL", "GLO:EMAIL", "GLO:WWW"};
    for (int i = 0; i < 3; ++i)
        footerField(80, 276 + 3 * i, 48, col2Values[i]);
    const char* labels[4] = {"Bank: ", "Konto: ", "IBAN: ", "BIC:"};
    const char* col3Values[4] = {"GLO:BANK", "GLO:KONTONR", "GLO:IBAN", "GLO:BIC"};
    for (int i = 0; i < 4; ++i) {
        form.text(139, 276 + 3 * i, labels[i]).named(FooterControl).size(6);
        footerField(150, 276 + 3 * i, 50, col3Values[i]);
    }
}

// Call it once layout.bodyBottom is final, because the footer's place depends on it: a body ending
// at 250 puts it at 268, one ending at 268 puts it at 269, where its height of 6 just reaches the
// rule.
void addListPageNumber(report::ReportLayout& layout)
{
    report::Band& footer = layout.pageFooter;
    // Between the end of the body and the footer rule at 275 mm.
    layout.pageFooterTop = std::max(layout.bodyBottom + 1, 268.0);
    footer.height = 6;
    footer.text(148, 1, "Seite ");
    footer.pageNumber(157, 1, 10).named("SEITENNR");
}

// Applies the settings to a layout made with addLetterhead, whose control names it uses. Logo and
// watermark are set only when their switch is exactly 1; otherwise their images get no name from
// here.
void SetzeBriefkopf(report::ReportEngine& engine, const LetterheadSettings& s, const std::string& job)
{
    engine.setTitle(job);
    if (s.printLogo == 1) {
        engine.setText(LogoControl, s.logoName);
        engine.setPosition(LogoControl, s.logoLeft, s.logoTop);
        engine.setSize(LogoControl, s.logoWidth, s.logoHeight);
    }
    if (s.printWatermark == 1) {
        engine.setText(WatermarkControl, s.watermarkName);
        engine.setPosition(WatermarkControl, s.watermarkLeft, s.watermarkTop);
        engine.setSize(WatermarkControl, s.watermarkWidth, s.watermarkHeight);
    }
    for (int k = 0; k < 6; ++k) {
        const std::string name = std::string(SenderControl) + std::to_string(k + 1);
        if (s.printSender == 1)
            engine.setPosition(name, s.senderLeft, s.senderTop + senderOffsets[k]);
        else
            engine.setHidden(name, true);
    }
    if (s.footerOff != 0)
        engine.setHidden(FooterControl, true);
}

void setSenderValues(report::ReportEngine& engine, const Globals& g)
{
    const std::pair<const char*, const std::string*> values[] = {
        {"GLO:NAME", &g.NAME},   {"GLO:STRASSE", &g.STRASSE}, {"GLO:ORT", &g.ORT},     {"GLO:TEL", &g.TEL},
        {"GLO:EMAIL", &g.EMAIL}, {"GLO:SHOP", &g.SHOP},       {"GLO:WWW", &g.WWW},     {"GLO:BANK", &g.BANK},
        {"GLO:KONTONR", &g.KONTONR}, {"GLO:USTID", &g.USTID}, {"GLO:IBAN", &g.IBAN}, {"GLO:BIC", &g.BIC},
    };
    for (auto& [name, value] : values)
        engine.set(name, Value(clip(*value)));
}

// Shows at most one of the four column sets. ProvArt1 and ProvArt3 with basis ProvNetto show only
// the net columns; ProvArt2 shows only the quantity columns, whatever the basis says; another type
// hides all four.
void SetzeProvisionsspalten(report::ReportEngine& engine, const std::string& provArt0, const std::string& provBasis0)
{
    const std::string provArt = clip(provArt0), provBasis = clip(provBasis0);
    const bool byBasis = provArt == "ProvArt1" || provArt == "ProvArt3";
    const std::pair<const char*, const char*> sets[] = {
        {"ProvBrutto", GrossSet}, {"ProvNetto", NetSet}, {"ProvDB", MarginSet}};
    for (auto& [basis, set] : sets)
        engine.setHidden(set, !(byBasis && provBasis == basis));
    engine.setHidden(QuantitySet, provArt != "ProvArt2");
}

// Builds the header of an agent's letter, with the address box on the left and the calculation
// details on the right. Its closing rule at 61 fits the height of 62 that addAgentLetterFrame
// gives the group header.
void addAgentHeader(report::Band& band, const AgentHeaderOptions& o)
{
    band.name = "BRKOPF";
    band.box(0, 0, 76, o.boxHeight).named("ADRESSKOPF");
    const double lineY[5] = {4, 8, 11, 15, 20};
    for (int i = 0; i < 5; ++i)
        band.field(3, lineY[i], 72, "LOC:AdressZeile" + std::to_string(i + 1)).pic("@s80");
    band.box(99, 0, 66, o.boxHeight).named("PROVDETAILS");
    band.text(100, 2, "Berechnungsdatum:");
    band.field(146, 2, 18, "LOC:BERECHNUNGSDATUM").pic(DatePicture);
    band.text(118, 7, "Berater-Nr:");
    band.field(141, 7, 23, "VER:cVertreterNr");
    if (o.sortLine) {
        band.text(116, 13, "Sortierung:");
        band.field(136, 13, 28, "VER:cSortierung");
    }
    // Without the sort line the lines below move up, from 19 to 13 for the VAT number and from 25
    // to 21 for the page.
    const double vatY = o.sortLine ? 19 : 13;
    if (o.vatNumberLine) {
        band.text(116, vatY, "UID-Nummer:").named(VatNumberControl);
        band.field(136, vatY, 28, "VER:cUSTID").named(VatNumberControl);
    }
    const double pageY = o.sortLine ? 25 : 21;
    band.text(126, pageY, "Seite:");
    band.pageNumber(152, pageY, 10).named("SEITENNR");
    band.text(2, 45, "Provisionsabrechnung").size(12).bold();
    band.text(63, 47, "Auswerte-Zeitraum von:");
    band.field(104, 47, 18, "GLO:AbDatum__Date").pic(DatePicture);
    band.text(123, 47, "bis:");
    band.field(132, 47, 18, "GLO:BisDatum__Date").pic(DatePicture);
    band.line(0, 61, BodyRuleLength);
}

void addLetterContinuation(report::Band& band, const std::string& numberLabel, const std::string& numberValue,
                           double ruleLength)
{
    band.height = 6;
    band.font.points = BodyFontPoints;
    band.text(100, 1, numberLabel);
    band.field(123, 1, 22, numberValue);
    band.text(146, 1, "Seite:");
    band.pageNumber(156, 1, 10).named("SEITENNR");
    band.line(0, 5, ruleLength);
}

// Sets up one group per agent, split by VERUM:ID_REL, so rows must arrive ordered by agent or one
// letter would be torn into several. Each letter starts on a new page and restarts its page
// number. The returned group belongs to layout, and its header is still to be filled by the
// caller.
report::Group& addAgentLetterFrame(report::ReportLayout& layout)
{
    layout.pageHeader.font.points = BodyFontPoints;
    layout.detail.font.points = BodyFontPoints;
    layout.detail.name = "DETAIL";
    layout.pageFooter.name = "BRIEFPAPIER";
    addLetterhead(layout);
    report::Group& agent = layout.addGroup("agent", "VERUM:ID_REL");
    agent.header.height = 62;
    agent.pageBreakAfter = true;
    agent.restartPageNumber = true;
    addLetterContinuation(agent.continued, "Berater-Nr:", "VER:cVertreterNr");
    return agent;
}

void setLetterValues(report::ReportEngine& engine, const Globals& g, int32_t date)
{
    setSenderValues(engine, g);
    engine.set("LOC:BERECHNUNGSDATUM", Value(date));
    engine.set("GLO:AbDatum__Date", Value(g.AbDatum__Date));
    engine.set("GLO:BisDatum__Date", Value(g.BisDatum__Date));
}

std::string periodTurnoverFilter(const Globals& g, int32_t agentId)
{
    masterdata::TurnoverFilterInputs period;
    period.from = g.AbDatum__Date;
    period.to = g.BisDatum__Date;
    period.agentId = agentId;
    period.ignoreZeroCommission = g.IgnoreNullProvRecord == 1;
    period.allInvoices = g.AlleRechnungen == 1;
    return masterdata::BaueUmsatzFilter(period);
}

std::string periodReportText(const Globals& g)
{
    return "Zeitraum: ab " + formatPicture(Value(g.AbDatum__Date), "@d17") + " bis " +
           formatPicture(Value(g.BisDatum__Date), "@d17");
}

// The archive function takes plain character pointers. They point into pageFiles and v, which must
// stay unchanged until the call returns; the shortened report id is a temporary that lives just as
// long.
int32_t archivePages(const ArchiveValues& v, const std::vector<std::string>& pageFiles)
{
    std::vector<const char*> pages;
    for (auto& f : pageFiles)
        pages.push_back(f.c_str());
    return REPORTARCHIVER("BERATER", v.title.c_str(), v.runDate, v.runTime, pages.data(), int32_t(pages.size()),
                          v.progName.c_str(), "", v.reportId.substr(0, 20).c_str(), v.reportText.c_str());
}

StatementAgents::~StatementAgents()
{
    if (open_)
        ctx_.VER.access().close();
}

bool StatementAgents::open(std::string& error)
{
    if (ctx_.VER.access().open() != data::LevelBenign) {
        error = "Die Beratertabelle kann nicht geöffnet werden.";
        return false;
    }
    open_ = true;
    return true;
}

bool StatementAgents::fetch(int32_t agentId)
{
    auto& ver = ctx_.VER;
    ver.ID = agentId;
    return ver.access().fetch(*ver.key("QAVVertreter_PK")) == data::LevelBenign;
}

// Names the report after the agent when one is given and found, otherwise by ownId. Prefix and
// agent number together are cut to 20 characters. The lookup uses the same VER buffer as
// rowAgentActive and setAddressLines.
std::string StatementAgents::reportId(int32_t agentId, const std::string& ownId, const std::string& agentPrefix)
{
    fetched_ = -1; // the buffer no longer holds the last row's agent
    if (agentId != 0 && fetch(agentId))
        return (agentPrefix + clip(ctx_.VER.cVertreterNr.str())).substr(0, 20);
    return ownId;
}

// Remembers the last agent, so rows for agents 7, 7 and 9 need only two reads. It also leaves the
// agent in the VER buffer, which setAddressLines reads, so call it first for the row's agent. A
// missing agent counts as inactive.
bool StatementAgents::rowAgentActive(int32_t agentId)
{
    if (agentId != fetched_) {
        fetched_ = agentId;
        fetch(agentId); // clears the buffer when the agent is missing
        active_ = clip(ctx_.VER.cAktiv.str()) == "1";
    }
    return active_;
}

void StatementAgents::setAddressLines(report::ReportEngine& engine) const
{
    const auto& ver = ctx_.VER;
    AddressLines address = src_AdressZeilen(ver.cFirma.str(), ver.cAnrede.str(), ver.cVorname.str(), ver.cName.str(),
                                            ver.cStrasse.str(), ver.cPLZ.str(), ver.cOrt.str());
    for (int i = 0; i < 5; ++i)
        engine.set("LOC:AdressZeile" + std::to_string(i + 1), Value(address[size_t(i)]));
}

// The order matters: a read error returns before the pages are finished, and completed is set
// last, so it holds only when neither reading nor writing failed. The answer of the final progress
// call no longer stops anything.
void finishStatement(StatementOutcome& outcome, const std::string& readError, report::ReportEngine& engine,
                     int64_t read, const Progress& progress)
{
    if (!readError.empty()) {
        outcome.error = readError;
        return;
    }
    if (!engine.finish()) {
        outcome.error = "Die Seiten des Berichts konnten nicht geschrieben werden.";
        return;
    }
    if (progress)
        progress(read, read);
    outcome.rows = engine.rowsPrinted();
    outcome.pages = engine.pagesDone();
    outcome.completed = true;
}

// The returned function holds a reference to the job and must not outlive it. Its false tells the
// statement that cancelling was requested.
Progress jobProgress(ui::Job& job)
{
    return [&job](int64_t done, int64_t total) {
        job.progress(done, total);
        return !job.cancelRequested();
    };
}

StatementOutcome writeStatementPages(report::PageFiles& pages,
                                     const std::function<StatementOutcome(report::PageSink&)>& produce)
{
    report::SvgPageWriter writer(pages);
    StatementOutcome outcome = produce(writer);
    // A read that failed because the print was cancelled reports to no one.
    if (!outcome.completed && !outcome.error.empty() && !odbc::workCancelled()) {
        std::string error = outcome.error;
        if (!writer.error().empty())
            error += "|" + writer.error();
        Message(error, "Bericht", Icon::Exclamation);
    }
    return outcome;
}

// Packs a statement into a ReportRun. The job name is fixed here, when the run is built, not when
// it starts.
report::ReportRun statementReportRun(const std::string& procedure, const std::string& jobPrefix, bool archives,
                                     int32_t agentId, StatementRunner runner)
{
    auto outcome = std::make_shared<StatementOutcome>();
    report::ReportRun run;
    run.procedureName = procedure;
    run.jobName = QString::fromStdString(jobName(jobPrefix, today(), clockNow()));
    // Read when asked, under the lock, because the process-wide setting may change after the run
    // was built; the work itself goes by the job's own globals.
    run.writesTenant = [archives] {
        std::lock_guard lock(globalsMutex());
        return archives && GLO().DruckArchiv == 1;
    };
    run.produce = [agentId, archives, outcome, runner = std::move(runner)](ui::Job& job, report::PageFiles& pages) {
        StatementRequest request;
        request.agentId = agentId;
        *outcome = writeStatementPages(pages, [&](report::PageSink& sink) {
            return runner(job.ctx(), job.globals(), request, sink, jobProgress(job));
        });
        // The hand-over to the archive runs here, on the worker: a database that another
        // program holds locked keeps the progress window waiting, not the frame. The
        // statement ignores the result: the archive library reports its own failures.
        if (outcome->completed && !job.cancelRequested() && archives && job.globals().DruckArchiv == 1)
            archivePages(outcome->archive, pages.files());
        return outcome->completed;
    };
    return run;
}

} // namespace qav::statements
