/*
 * Prints the agents' commission statements that are grouped by customer, manufacturer, order or
 * status, and the totals list over the agents. groupedStatementLayout starts from the common agent
 * letter frame and lets one of four builders add groups, columns and sums. runGroupedStatement
 * picks sort order and filter for the same statement, copies a turnover row into the engine's
 * named values and calls printDetail, while the engine does the grouping and summing. Layout and
 * run are tied by strings: field names, GRP: keys and the nesting of the groups must agree with
 * what the run sets and how it sorts.
 */
#include "statements/GroupedStatements.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportRun.h"
#include "runtime/DateTime.h"
#include "runtime/MessageService.h"
#include "runtime/Translator.h"
#include "masterdata/TurnoverFilter.h"
#include "statements/RowSource.h"

namespace qav::statements {

using report::Band;
using report::Control;
using report::ReportLayout;
using G = GroupedStatement;

namespace {

constexpr double bodyFont = BodyFontPoints;
// Composed group keys, set by runGroupedStatement. Groups without such a key break directly on a
// row field, such as VERUM:cAuftragsNr.
constexpr const char* KeyCustomer = "GRP:Kunde";
constexpr const char* KeyManufacturer = "GRP:Hersteller";
// Name of the control in totalsLayout whose text runGroupedStatement may replace.
constexpr const char* StatusCaption = "STATUSTEXT";

// Indexed by the value of GroupedStatement, so the order of the rows must follow the enum. The
// flag says whether the statement is archived; the archive texts after it are read just when it is
// true, and the last string is the job name's prefix.
const GroupedStatementInfo infos[] = {
    {"DruckBeraterUmsatzges_RE_Hersteller", true, "Berater (Hersteller)", "Berater (Hersteller)", "Berat. Herst. ",
     "BeraterProvision"},
    {"DruckBeraterUmsatzges_RE_KundeHersteller", true, "Berater (Kund-Herst)", "Berater (Kund-Herst)",
     "Berat. Herst. ", "Berater (Kund-Herst)"},
    {"DruckBeraterUmsatzges_RE_KundeHerstellerArtikel", true, "Ber (Kund-Herst-Art)", "Ber(Kund-Herst-Art)",
     "Berat. Herst. ", "Ber(Kund-Herst-Art)"},
    {"DruckBeraterUmsatz_m_Auftrag_ohneDatum", false, "", "", "", "BeraterUmsatzoRech"},
    {"DruckBeraterUmsatz_m_Auftrag_ohneDatum_01", false, "", "", "", "BeraterUmsatzoRech"},
    {"DruckBeraterAuftragsUebersicht", false, "", "", "", "BeraterAuftragsÜbersicht"},
    {"DruckBeraterUmsatzges_01", false, "", "", "", "BeraterProvisionges"},
};

bool byCustomer(G w) { return w == G::ByCustomerManufacturer || w == G::ByCustomerManufacturerArticle; }
bool isSummary(G w) { return w == G::ByManufacturer || byCustomer(w); }
bool isUnpaid(G w) { return w == G::UnpaidOrders || w == G::UnpaidOrdersAllAgents; }

// Removes spaces at the end and leaves those in front. Group keys and joined texts are built from
// clipped values, so padding cannot make two equal numbers differ.
std::string clip(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// `value` is the name of a field or total, not a number. The box is 19 mm wide from x, so a column
// at 105 ends at 124. The returned control lets the caller add a name, bold type or blankZero.
Control& amount(Band& band, double x, double y, const std::string& value, const char* picture = AmountPicture)
{
    return band.field(x, y, 19, value).pic(picture).right();
}

// The three commission-basis columns at one place (one shows, see SetzeProvisionsspalten).
void basisColumns(Band& band, double x, double y, const std::string& prefix, bool blankZero)
{
    // The prefix decides what is shown: "VERUM:" gives the row's own values, while "HER_", "KUN_"
    // and "AG_" give the totals that addSums creates under these names.
    amount(band, x, y, prefix + "fNetto").named(NetSet).blankZero(blankZero);
    amount(band, x, y, prefix + "fDB").named(MarginSet).blankZero(blankZero);
    amount(band, x, y, prefix + "fBrutto").named(GrossSet).blankZero(blankZero);
}

// Sums of the four values over a group's rows, reset after its footer.
void addSums(ReportLayout& layout, const std::string& prefix, const std::string& group, bool quantity = false)
{
    // With prefix "HER_" this creates HER_fNetto, HER_fDB, HER_fBrutto and HER_fProvision. The
    // three bases are all summed because the one to be shown is chosen later, at run time. The
    // quantity is added on request, for footers that can show it.
    for (const char* f : {"fNetto", "fDB", "fBrutto", "fProvision"})
        layout.addTotal(prefix + f, std::string("VERUM:") + f, group);
    if (quantity)
        layout.addTotal(prefix + "nAnzahl", "VERUM:nAnzahl", group);
}

// The agent header of these statements: no VAT-number line, the agent number a line
// lower, and (for the statements over all periods) no period line.
void agentHeader(Band& h, bool periodLine)
{
    AgentHeaderOptions options;
    options.vatNumberLine = false;
    addAgentHeader(h, options);
    // The controls are found by the exact text addAgentHeader gave them. This works because the
    // layout is translated later; a caption changed there has to be changed here too, or the
    // control keeps its place unnoticed.
    for (Control& c : h.controls) {
        if (c.text == "Berater-Nr:" || c.text == "VER:cVertreterNr")
            c.y = 14;
    }
    if (!periodLine) {
        auto isPeriod = [](const Control& c) {
            return c.text == "Auswerte-Zeitraum von:" || c.text == "bis:" || c.text == "GLO:AbDatum__Date"
                   || c.text == "GLO:BisDatum__Date";
        };
        // Takes out the captions together with their date fields, so that no half of the period
        // line remains.
        h.controls.erase(std::remove_if(h.controls.begin(), h.controls.end(), isPeriod), h.controls.end());
    }
}

void summaryLayout(ReportLayout& layout, G which)
{
    const bool article = which == G::ByCustomerManufacturerArticle;
    // The agent group comes from the letter frame, which therefore has to be added first. This
    // reference is used again after further addGroup calls, so layout.groups must be a container
    // that keeps references valid while it grows.
    report::Group& agent = layout.groups[0];
    Band& h = agent.header;
    agentHeader(h, true);
    h.text(3, 52, article ? "Gruppiert nach Kunde - Hersteller - Artikel" : "Gruppiert nach Hersteller").bold();
    h.text(2, 57, "Auftragsdatum");
    h.text(22, 57, "Auftragsdaten");
    // The headings carry the same set names as the value columns, so heading and column are
    // switched together.
    h.text(107, 57, "Deckungsbeitrag").named(MarginSet);
    h.text(111, 57, "Netto-Umsatz").named(NetSet);
    h.text(111, 57, "Brutto-Umsatz").named(GrossSet);
    h.text(108, 57, "Auftragsmenge").named(QuantitySet);
    h.text(144, 57, "Provision");

    // Added before the manufacturer group, which makes the customer the outer of the two, as in
    // the sort order of runGroupedStatement.
    if (byCustomer(which)) {
        report::Group& customer = layout.addGroup("customer", KeyCustomer);
        Band& ch = customer.header;
        ch.name = "GROUPHEADER3";
        if (article) {
            ch.height = 9;
            ch.field(2, 1, 44, "VERUM:cKundenNr").size(9).bold();
            ch.field(47, 1, 126, "VERUM:cKunde").size(9).bold();
            ch.line(0, 7, 173);
        } else {
            ch.height = 7;
            ch.field(2, 1, 56, "VERUM:cKundenNr");
            ch.field(60, 1, 113, "VERUM:cKunde");
        }
    }
    report::Group& maker = layout.addGroup("manufacturer", KeyManufacturer);

    Band& d = layout.detail;
    // Without these fields the detail band stays empty, but the rows still go through printDetail
    // and feed the sums in the footers.
    if (article) {
        d.height = 6;
        d.field(2, 0, 41, "VERUM:cArtNr");
        d.field(44, 0, 65, "VERUM:cBez").pic("@s40");
        // Quantity and the three basis values share the place at 105 mm; the set names decide
        // which of them is seen.
        amount(d, 105, 0, "VERUM:nAnzahl", "@n9.`2").named(QuantitySet);
        basisColumns(d, 105, 0, "VERUM:", true);
        amount(d, 134, 0, "VERUM:fProvision");
        d.field(160, 0, 25, "VERUM:cAuftragsNr").pic("@s14");
    } // the other two print no row lines

    // Keeps the commission sums under the commission column of the article lines, which starts at
    // 134; without article lines the sums stand at 130.
    const double commissionX = article ? 134 : 130;
    Band& mf = maker.footer;
    mf.name = "FOOTERHERSTELLER";
    mf.height = 6;
    mf.line(0, 0, 173);
    mf.field(2, 1, 88, "VERUM:cHersteller").pic("@s50");
    mf.text(91, 1, "Provision");
    // A zero stays blank for a manufacturer, whereas the customer and agent footers below print
    // it.
    basisColumns(mf, 105, 1, "HER_", true);
    amount(mf, commissionX, 1, "HER_fProvision");
    mf.field(166, 1, 7, "VERUM:DSTyp");
    addSums(layout, "HER_", "manufacturer");

    // Builds the same sum line for customer and agent; caption, band name and totals prefix are
    // what differs.
    auto footer = [&](Band& band, const char* name, const char* caption, const std::string& prefix) {
        band.name = name;
        band.height = 6;
        band.line(0, 0, 173);
        band.text(79, 1, caption).bold();
        basisColumns(band, 105, 1, prefix, false);
        amount(band, commissionX, 1, prefix + "fProvision");
    };
    // The name DETAILFUSS goes to the outermost footer but one when there are customers, and to
    // the agent's footer otherwise. The customer group is looked up by name because its reference
    // ended with the block above.
    if (byCustomer(which)) {
        footer(layout.group("customer")->footer, "DETAILFUSS", "Provision Kunde", "KUN_");
        addSums(layout, "KUN_", "customer");
        footer(agent.footer, "DETAILBERATER", "Provision gesamt", "AG_");
    } else {
        footer(agent.footer, "DETAILFUSS", "Provision gesamt", "AG_");
    }
    addSums(layout, "AG_", "agent");
}

// Column headings of the unpaid-orders statements and the overview.
void orderHeadings(Band& h, double dataX, bool status)
{
    h.text(2, 57, "Auftragsdatum");
    // dataX must match the column orderLine uses: 22 for the unpaid orders, 24 for the overview.
    // The overview needs no status heading since it has a group for the status.
    h.text(dataX, 57, "Auftragsdaten");
    h.text(106, 57, "Deckungsbeitrag").named(MarginSet);
    h.text(109, 57, "Brutto-Umsatz").named(GrossSet);
    h.text(110, 57, "Netto-Umsatz").named(NetSet);
    h.text(107, 57, "Auftragsmenge").named(QuantitySet);
    h.text(133, 57, "Provision");
    if (status)
        h.text(149, 57, "Status");
}

// Amounts of the order lists stand side by side: boxes of 16 mm (twelve positions fit)
// that end where the columns end, so that no two of them share a millimetre.
Control& listAmount(Band& band, double right, double y, const std::string& value)
{
    // Placed by the right edge. In orderLine the value ends at 122 and fills 106 to 122, the
    // commission ends at 139 and fills 123 to 139, and the rate before them stops at 106.
    return band.field(right - 16, y, 16, value).pic(AmountPicture).right();
}

// The agent footer of the order lists: every sum in the value column, the commission
// beside it (ending 2 mm left of the order lines' commission).
void orderAgentFooter(ReportLayout& layout, double captionX, bool closingRule)
{
    Band& af = layout.groups[0].footer;
    af.name = "DETAILFUSS";
    af.height = 6;
    af.line(0, 0, 173);
    af.text(captionX, 1, "Umsatz und Provision gesamt").bold();
    // The four sums lie on top of each other in one box, and their set names decide which is seen.
    // The quantity is one of them, which is why addSums below is called with `quantity` set.
    for (auto [set, sum] : {std::pair{NetSet, "AG_fNetto"}, std::pair{MarginSet, "AG_fDB"},
                            std::pair{GrossSet, "AG_fBrutto"}, std::pair{QuantitySet, "AG_nAnzahl"}})
        listAmount(af, 121, 1, sum).named(set);
    listAmount(af, 137, 1, "AG_fProvision");
    if (closingRule)
        af.line(0, 5, 173);
    addSums(layout, "AG_", "agent", true);
}

// One line per order: the row fields of its last row, the order's sums (the rate, the
// value column and the commission each in a box of its own).
void orderLine(Band& of, double height, double y, bool overview)
{
    // Fills a group footer, so the line appears once an order's rows are through. The ORD_ totals
    // it names must be added by the caller with addSums for the group "order".
    of.height = height;
    of.field(2, y, 18, "VERUM:dAuftrag_DATE").pic(DatePicture);
    if (overview)
        of.field(24, y, 74, "VERUM:cAuftragsNr");
    else
        of.field(22, y, 78, "LOC:Auftragsdaten");
    of.field(100, y, 6, "VERUM:fProzSatz").pic("@n5.`1").right();
    for (auto [set, sum] : {std::pair{QuantitySet, "VERUM:nAnzahl"}, std::pair{NetSet, "ORD_fNetto"},
                            std::pair{MarginSet, "ORD_fDB"}, std::pair{GrossSet, "ORD_fBrutto"}})
        listAmount(of, 122, y, sum).named(set);
    listAmount(of, 139, y, "ORD_fProvision");
    if (!overview)
        of.field(148, y, 25, "VERUM:Status");
}

void unpaidLayout(ReportLayout& layout)
{
    Band& h = layout.groups[0].header;
    agentHeader(h, false);
    h.text(2, 52, "nicht bezahlte Aufträge").bold();
    orderHeadings(h, 22, true);
    // Has a footer but no header or detail fields, so an order of several rows becomes one line.
    // This relies on rows sorted by order number.
    report::Group& order = layout.addGroup("order", "VERUM:cAuftragsNr");
    order.footer.name = "AUFTRAGSFUSS";
    orderLine(order.footer, 6, 1, false);
    addSums(layout, "ORD_", "order");
    orderAgentFooter(layout, 58, false);
}

void overviewLayout(ReportLayout& layout)
{
    Band& h = layout.groups[0].header;
    agentHeader(h, false);
    // Matches the untranslated caption from the letter frame, so it has to happen before
    // translateTexts.
    for (Control& c : h.controls)
        if (c.text == "Provisionsabrechnung")
            c.text = "Auftrags-Übersicht";
    orderHeadings(h, 24, false);
    h.line(98, 61, 26);

    // Customer, status and order are nested exactly as runGroupedStatement sorts them for the
    // overview. Changing one without the other would split a group into several, each with its own
    // footer.
    report::Group& customer = layout.addGroup("customer", KeyCustomer);
    customer.header.name = "KUNDE";
    customer.header.height = 6;
    customer.header.field(2, 1, 50, "VERUM:cKundenNr");
    customer.header.field(53, 1, 120, "VERUM:cKunde");
    report::Group& status = layout.addGroup("status", "VERUM:Status");
    status.header.name = "STATUS";
    status.header.height = 6;
    status.header.field(2, 1, 50, "VERUM:Status");
    report::Group& order = layout.addGroup("order", "VERUM:cAuftragsNr");
    order.footer.name = "AUFTRAGSFUSS";
    orderLine(order.footer, 5, 1, true);
    addSums(layout, "ORD_", "order");

    Band& sf = status.footer;
    sf.height = 6;
    sf.line(0, 1, 173);
    sf.field(2, 1, 50, "VERUM:Status");
    sf.text(59, 1, "Provision gesamt zum Status");
    listAmount(sf, 139, 1, "STA_fProvision");
    sf.line(0, 5, 173);
    // Status and customer footers show the commission alone, so a single total replaces the set
    // from addSums.
    layout.addTotal("STA_fProvision", "VERUM:fProvision", "status");

    Band& cf = customer.footer;
    cf.height = 5;
    cf.field(2, 0, 50, "VERUM:cKundenNr");
    cf.text(59, 0, "Provision gesamt zum Kunden");
    listAmount(cf, 139, 0, "KUN_fProvision");
    cf.line(0, 4, 173);
    layout.addTotal("KUN_fProvision", "VERUM:fProvision", "customer");

    orderAgentFooter(layout, 59, true);
}

void totalsLayout(ReportLayout& layout)
{
    // The run group prints its header once at the start and its footer once at the end.
    report::Group run;
    run.name = "run";
    // runGroupedStatement sets this value once, before the first row, and leaves it unchanged, so
    // the group does not break between agents.
    run.key = "LOC:Lauf";
    Band& rh = run.header;
    rh.height = 14;
    rh.text(2, 2, "Provisionsabrechnung").size(12).bold();
    rh.text(62, 4, "Auswerte-Zeitraum von:");
    rh.field(104, 4, 18, "GLO:AbDatum__Date").pic(DatePicture);
    rh.text(123, 4, "bis:");
    rh.field(132, 4, 18, "GLO:BisDatum__Date").pic(DatePicture);
    rh.text(2, 9, "alle Berater (bezahlte Rechnungen)").named(StatusCaption);
    Band& rf = run.footer;
    rf.height = 7;
    rf.line(100, 0.5, 73);
    rf.text(108, 1, "Provision Gesamtsumme").bold();
    amount(rf, 143, 1, "GES_fProvision").bold();
    // The finished group is copied to the front and so encloses the agents; changes to `run` after
    // this line would be lost. The agent is no longer groups[0], hence the lookup by name below.
    layout.groups.push_front(run);
    layout.addTotal("GES_fProvision", "VERUM:fProvision", "run");

    report::Group& agent = *layout.group("agent");
    // Undoes the letter behaviour of the frame: agents follow each other on a page, and the
    // numbering runs through the whole list.
    agent.pageBreakAfter = false;
    agent.restartPageNumber = false;
    agent.header.height = 0;
    agent.continued = report::Band{}; // a list of all agents, numbered in its page footer
    Band& af = agent.footer;
    af.height = 5;
    af.field(2, 1, 17, "VER:cVertreterNr");
    af.field(20, 1, 90, "LOC:AdressZeile2");
    af.text(117, 1, "Provision gesamt");
    amount(af, 143, 1, "AG_fProvision");
    layout.addTotal("AG_fProvision", "VERUM:fProvision", "agent");

    addListPageNumber(layout);
}

} // namespace

const GroupedStatementInfo& groupedStatementInfo(GroupedStatement which) { return infos[int(which)]; }

ReportLayout groupedStatementLayout(GroupedStatement which)
{
    ReportLayout layout;
    addAgentLetterFrame(layout);
    if (isSummary(which))
        summaryLayout(layout, which);
    else if (isUnpaid(which))
        unpaidLayout(layout);
    else if (which == G::OrderOverview)
        overviewLayout(layout);
    else
        totalsLayout(layout);
    // Runs after the builders, so it reaches their controls as well. Controls at 8 points take the
    // body size; other sizes, such as the 9 point customer line or the 12 point title, stay as
    // they are.
    for (auto& g : layout.groups)
        for (auto* band : {&g.header, &g.footer}) {
            band->font.points = bodyFont;
            for (auto& c : band->controls)
                if (c.font.points == 8)
                    c.font.points = bodyFont;
        }
    for (auto& c : layout.detail.controls)
        if (c.font.points == 8)
            c.font.points = bodyFont;
    return layout;
}

// A nonzero AlleRechnungen narrows the list to orders without an invoice; zero takes whatever is
// not paid. Agent 0 means no restriction. AlleRechnungen 0 with agent 7 gives "VERUM:Status <>
// 'bezahlt' AND VERUM:ID_REL=7".
std::string unpaidOrdersFilter(const Globals& g, int32_t agentId)
{
    std::string filter = g.AlleRechnungen != 0 ? "VERUM:Status = 'keine Rechnung'" : "VERUM:Status <> 'bezahlt'";
    if (agentId != 0)
        filter += " AND VERUM:ID_REL=" + std::to_string(agentId);
    return filter;
}

namespace {

// The row values handed to the engine under the prefix "VERUM:". A field or total that a layout
// takes from the row has to be listed here.
const char* const rowFields[] = {"DSTyp",  "ID_REL",  "cArtNr",     "cAuftragsNr", "cBez",   "cKunde",
                                 "cKundenNr", "dAuftrag_DATE", "fBrutto", "fDB", "fNetto", "fProvision",
                                 "fProzSatz", "nAnzahl", "cHersteller", "Status"};

} // namespace

// Produces one statement. Failure to open the agents or the rows returns with outcome.error set; a
// cancel returns before finishStatement.
StatementOutcome runGroupedStatement(GroupedStatement which, data::DataContext& ctx, const Globals& g,
                                     const StatementRequest& request, report::PageSink& sink,
                                     const Progress& progress)
{
    StatementOutcome outcome;
    const GroupedStatementInfo& info = groupedStatementInfo(which);
    const int32_t date = request.date ? request.date : today();
    const int32_t time = request.time ? request.time : clockNow();
    outcome.jobName = jobName(info.jobPrefix, date, time);
    // The menu's unpaid-orders statement and the overview always list every agent.
    const int32_t agentId = which == G::UnpaidOrdersAllAgents || which == G::OrderOverview ? 0 : request.agentId;

    LetterheadSettings letterhead;
    readLetterheadSettings(ctx, letterhead);

    auto& ver = ctx.VER;
    auto& verum = ctx.VERUM;
    StatementAgents agents(ctx);
    if (!agents.open(outcome.error))
        return outcome;

    // The archive entry carries the same day and time as the job name, and is filled before any
    // page is made.
    if (info.archives) {
        outcome.archive.title = info.archiveTitle;
        outcome.archive.progName = "QAVAddOn40";
        outcome.archive.reportText = periodReportText(g);
        outcome.archive.reportId = agents.reportId(agentId, info.reportId, info.agentPrefix);
        outcome.archive.runDate = date;
        outcome.archive.runTime = time;
    }

    ReportLayout layout = groupedStatementLayout(which);
    layout.translateTexts([](const std::string& text) { return AppTranslator().translate(text); });
    report::ReportEngine engine(std::move(layout), sink);
    setLetterValues(engine, g, date);
    SetzeBriefkopf(engine, letterhead, outcome.jobName);
    SetzeProvisionsspalten(engine, g.ProvArt, g.ProvBasis);
    engine.set("LOC:Lauf", Value(1));
    // The caption in the layout speaks of paid invoices; it is exchanged when AlleRechnungen is 1.
    // The test for AgentTotals is needed because the other layouts have no control of this name.
    if (which == G::AgentTotals && g.AlleRechnungen == 1)
        engine.setText(StatusCaption, "alle Berater (nicht bezahlte und bezahlte Rechnungen)");

    std::vector<std::string> order;
    std::string filter;
    // The sort fields follow the group nesting inside one agent. None of them names the agent, so
    // keeping an agent's rows together is left to the key given to the RowSource. The overview
    // sets no filter, and the agent totals need no further order.
    switch (which) {
    case G::ByManufacturer:
        order = {"VERUM:DSTyp", "VERUM:cHersteller"};
        filter = periodTurnoverFilter(g, agentId);
        break;
    case G::ByCustomerManufacturer:
    case G::ByCustomerManufacturerArticle:
        order = {"VERUM:DSTyp", "VERUM:cKundenNr", "VERUM:cHersteller"};
        filter = periodTurnoverFilter(g, agentId);
        break;
    case G::UnpaidOrders:
    case G::UnpaidOrdersAllAgents:
        order = {"VERUM:cAuftragsNr"};
        filter = unpaidOrdersFilter(g, agentId);
        break;
    case G::OrderOverview: order = {"VERUM:cKundenNr", "VERUM:Status", "VERUM:cAuftragsNr"}; break;
    case G::AgentTotals: filter = periodTurnoverFilter(g, agentId); break;
    }
    RowSource rows(verum, "QAVVerUmRelation", order, filter);
    if (!rows.open()) {
        outcome.error = rows.error();
        return outcome;
    }
    const int64_t total = progress ? rows.count() : -1;

    // Looked up once, before the loop, instead of by name for each row. Index i must mean the same
    // field in both lists.
    std::vector<data::Field*> fields;
    for (auto* name : rowFields)
        fields.push_back(verum.field(name));
    int64_t read = 0;
    while (rows.next()) {
        ++read;
        if (progress && read % 50 == 0 && !progress(read, total))
            return outcome; // cancelled
        // Skipped rows are counted in `read` first, so the progress still fits the total. The
        // agent's number and address below rely on this call, the one in the loop that is given
        // the row's agent ID.
        if (!agents.rowAgentActive(int32_t(int64_t(verum.ID_REL))))
            continue;
        for (size_t i = 0; i < fields.size(); ++i)
            engine.set(std::string("VERUM:") + rowFields[i], fields[i]->get());
        engine.set("VER:cVertreterNr", Value(clip(ver.cVertreterNr.str())));
        agents.setAddressLines(engine);
        const std::string type = clip(verum.DSTyp.str());
        const std::string customerNo = clip(verum.cKundenNr.str());
        // Groups break on the customer number; the row type comes first in the order.
        engine.set(KeyCustomer, Value(which == G::OrderOverview ? customerNo : type + "\x1f" + customerNo));
        // The customer is not part of this key. Where customers are grouped, the same manufacturer
        // under the next customer is separated by the break of the outer group.
        engine.set(KeyManufacturer, Value(type + "\x1f" + clip(verum.cHersteller.str())));
        // Used by the unpaid layouts' order line: order A1 of customer 100 becomes "A1/ 100,
        // Kunde".
        if (isUnpaid(which))
            engine.set("LOC:Auftragsdaten", Value(clip(verum.cAuftragsNr.str()) + "/ " + customerNo + ", "
                                                  + clip(verum.cKunde.str())));
        if (!engine.printDetail())
            break;
    }
    finishStatement(outcome, rows.error(), engine, read, progress);
    return outcome;
}

report::ReportRun groupedStatementRun(GroupedStatement which, int32_t agentId)
{
    const GroupedStatementInfo& info = groupedStatementInfo(which);
    // The closure holds just the enumerator, so it can outlive this call; the agent reaches
    // runGroupedStatement through the request.
    return statementReportRun(info.procedure, info.jobPrefix, info.archives, agentId,
                              [which](data::DataContext& ctx, const Globals& g, const StatementRequest& request,
                                      report::PageSink& sink, const Progress& progress) {
                                  return runGroupedStatement(which, ctx, g, request, sink, progress);
                              });
}

bool startGroupedStatement(GroupedStatement which, ui::MdiHost* host, int32_t agentId)
{
    return report::startReport(groupedStatementRun(which, agentId), host);
}

} // namespace qav::statements
