/*
 * Builds the layouts of the agent commission statements and feeds them row by row from the
 * commission table. agentStatementLayout starts from a common letter frame and adds the bands of
 * the chosen statement; runAgentStatement moves that layout into an engine, sets the named values
 * for a row and then prints it. Layout and run meet only in those names, so a value renamed on one
 * side must be renamed on the other. The book extracts take their totals from BookSums, the other
 * statements from totals the engine keeps.
 */
#include "statements/AgentStatements.h"

#include <QString>
#include <memory>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/SharedServices.h"
#include "masterdata/SalesState.h"
#include "masterdata/TurnoverFilter.h"
#include "runtime/MessageService.h"
#include "report/ExactSum.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportRun.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Translator.h"
#include "statements/RowSource.h"

namespace qav::statements {

using report::Band;
using report::Control;
using report::ReportLayout;

namespace {

constexpr double bodyFont = BodyFontPoints;

// Indexed by the numeric value of AgentStatement, so the entries must stay in the order of the
// enumerators. The two that do not archive leave their archive texts empty.
const AgentStatementInfo infos[] = {
    {"DruckBeraterUmsatzBuchauszugRD_01", true, "Buchauszug", "Buchauszug", "Buchauszug ", "QAVAddOn40"},
    {"DruckBeraterUmsatzBuchauszugRDoDB_01", false, "", "", "", ""},
    {"DruckBeraterUmsatz_01", true, "Berater gesamt", "Berater gesamt", "Berater ges. ", "QAVAddOn400"},
    {"DruckBeraterUmsatzDetailiert_01", true, "Berater detailiert", "Berater detailliert", "Berater det. ",
     "QAVAddOn40"},
    {"DruckBeraterUmsatzDetailiert_RE_Hersteller", false, "", "", "", ""},
};

// Separates the two ways of totalling: for these two statements runAgentStatement fills the sums
// through BookSums and skips the commission column routine, and agentStatementLayout adds no agent
// totals.
bool isBookExtract(AgentStatement w)
{
    return w == AgentStatement::BookExtract || w == AgentStatement::BookExtractNoMargin;
}

// The field is 19 wide and right-aligned, so an amount at x 106 ends at 125, just before a column
// that starts at 126.
Control& amount(Band& band, double x, double y, const std::string& value, const char* picture = AmountPicture)
{
    return band.field(x, y, 19, value).pic(picture).right();
}

// Engine sums of the row amounts per group: prefix + field name ("ORD_fNetto").
void rowSums(ReportLayout& layout, const std::string& prefix, const std::string& group)
{
    for (const char* f : {"fBrutto", "fNetto", "fDB", "nAnzahl", "fProvision"})
        layout.addTotal(prefix + f, std::string("VERUM:") + f, group);
}

// Three commission-basis columns at one place, one shown by the column routine.
void basisColumns(Band& band, double x, double y, const std::string& prefix, bool blankZero)
{
    amount(band, x, y, prefix + "fBrutto").named(GrossSet).blankZero(blankZero);
    amount(band, x, y, prefix + "fNetto").named(NetSet).blankZero(blankZero);
    amount(band, x, y, prefix + "fDB").named(MarginSet).blankZero(blankZero);
}

// Every row in one line (the detailed statements).
void rowLine(Band& d)
{
    // Sets only the detail band, whose 7 points survive the font pass in agentStatementLayout
    // because that pass visits group headers and footers only.
    d.height = 4;
    d.font.points = 7;
    d.field(2, 0, 22, "VERUM:cAuftragsNr").pic("@s12");
    d.field(24, 0, 30, "VERUM:cArtNr").pic("@s20");
    d.field(55, 0, 30, "VERUM:cBez").pic("@s20");
    d.field(86, 0, 14, "VERUM:nAnzahl").pic(AmountPicture).blankZero().right();
    amount(d, 106, 0, "VERUM:fBrutto").blankZero();
    amount(d, 128, 0, "VERUM:fProvision").blankZero();
    d.field(150, 0, 18, "VERUM:dRechDat_DATE").pic(DatePicture);
}

// The four headings from x 107 to 109 lie over one another. Each carries the set name of its
// amount column, so heading and amounts are shown or hidden together; an unnamed heading here
// would print across the others.
void columnHeadings(Band& band)
{
    band.text(2, 57, "Auftragsdatum");
    band.text(22, 57, "Auftragsdaten");
    band.text(108, 57, "Brutto-Umsatz").named(GrossSet);
    band.text(109, 57, "Netto-Umsatz").named(NetSet);
    band.text(107, 57, "Deckungsbeitrag").named(MarginSet);
    band.text(107, 57, "Auftragsmenge").named(QuantitySet);
    band.text(134, 57, "Provision");
    band.text(148, 57, "Rechnungsdatum");
}

// Expects the agent group of the letter frame as groups[0] and adds the order group after it. The
// GRP_SUM_ and GES_SUM_ names in the footers are not engine totals: BookSums::add sets them before
// a row is printed. Without the margin, the fDB fields and their heading are left out and the sort
// line takes their part in the header options.
void bookExtractLayout(ReportLayout& layout, bool margin)
{
    report::Group& agent = layout.groups[0];
    Band& h = agent.header;
    AgentHeaderOptions options;
    options.sortLine = !margin;
    options.boxHeight = margin ? 28 : 31;
    addAgentHeader(h, options);
    if (margin)
        h.text(2, 52, "Buchauszug nach §87c HGB").bold();
    h.text(106, 53, "Auftragsmenge");
    h.text(133, 53, "Netto-Umsatz");
    h.text(151, 53, "Rechnungsdatum");
    h.text(2, 57, "Auftragsdatum");
    h.text(22, 57, "Auftragsdaten");
    h.text(108, 57, "Brutto-Umsatz");
    if (margin)
        h.text(129, 57, "Deckungsbeitrag");
    h.text(161, 57, "Provision");

    report::Group& order = layout.addGroup("order", "VERUM:cAuftragsNr");
    Band& d = layout.detail;
    d.height = 6;
    d.field(3, 0, 12, "VERUM:CZeitraum");
    d.field(16, 0, 56, "VERUM:cArtNr");
    // Holds the remark on a missing purchase price, which runAgentStatement sets anew for a row
    // and leaves empty when it does not apply.
    d.field(74, 0, 30, "LOC:EKFEHLT");
    amount(d, 108, 0, "VERUM:nAnzahl");
    amount(d, 132, 0, "VERUM:fNetto");
    d.field(153, 0, 18, "VERUM:dRechDat_DATE").pic(DatePicture);
    d.field(16, 3, 80, "VERUM:cBez");
    amount(d, 102, 3, "VERUM:fBrutto");
    if (margin)
        amount(d, 126, 3, "VERUM:fDB");
    amount(d, 147, 3, "VERUM:fProvision");

    Band& of = order.footer;
    of.height = 8;
    of.line(0, 0, BodyRuleLength);
    of.field(2, 1, 15, "VERUM:dAuftrag_DATE").pic(DatePicture);
    of.field(17, 1, 76, "LOC:Auftragsdaten");
    of.field(94, 1, 11, "VERUM:fProzSatz").pic(RatePicture).after(" %").blankZero().right();
    amount(of, 106, 1, "GRP_SUM_nAnzahl");
    amount(of, 126, 1, "GRP_SUM_fNetto");
    of.field(153, 1, 18, "VERUM:dRechDat_DATE").pic(DatePicture);
    of.field(175, 1, 6, "VERUM:DSTyp");
    amount(of, 102, 4, "GRP_SUM_fBrutto");
    if (margin)
        amount(of, 126, 4, "GRP_SUM_fDB");
    amount(of, 155, 4, "GRP_SUM_fProvision");
    of.line(0, 7, BodyRuleLength);

    Band& af = agent.footer;
    af.name = "DETAILFUSS";
    af.height = 17;
    af.line(0, 0, BodyRuleLength);
    af.text(69, 1, "Umsatz und Provision gesamt").bold();
    amount(af, 106, 1, "GES_SUM_nAnzahl", UnsignedPicture);
    amount(af, 126, 1, "GES_SUM_fNetto", UnsignedPicture);
    amount(af, 102, 4, "GES_SUM_fBrutto");
    if (margin)
        amount(af, 126, 4, "GES_SUM_fDB");
    amount(af, 155, 4, "GES_SUM_fProvision", margin ? AmountPicture : UnsignedPicture);
    // The rules, texts and amounts from here to the end of the band share one control name, so a
    // single setHidden call removes the whole VAT block for an agent who is not liable.
    af.line(109, 7, 65).named(VatBlockControl);
    af.field(110, 8, 25, "LOC:TextUSt").named(VatBlockControl);
    af.field(136, 8, 12, "GLO:UStSatz").pic(RatePicture).after("%").blankZero().named(VatBlockControl);
    amount(af, 155, 8, "GES_SUM_UStWert").blankZero().named(VatBlockControl);
    af.line(109, 12, 65).named(VatBlockControl);
    amount(af, 155, 12, "GES_SUM_BruttoWert").blankZero().named(VatBlockControl);
    af.line(109, 16, 65).named(VatBlockControl);
}

// With rowLines the rows print in the detail band and the order footer closes them with sums;
// without it the order footer is the only line of an order. In both cases the order's amounts come
// from the ORD_ totals registered below.
void orderLineLayout(ReportLayout& layout, bool rowLines)
{
    report::Group& agent = layout.groups[0];
    Band& h = agent.header;
    AgentHeaderOptions options;
    options.vatNumberLine = !rowLines;
    addAgentHeader(h, options);
    columnHeadings(h);

    report::Group& order = layout.addGroup("order", "VERUM:cAuftragsNr");
    Band& d = layout.detail;
    if (rowLines)
        rowLine(d); // otherwise one line per order only: the detail prints nothing

    Band& of = order.footer;
    of.height = 5;
    of.field(2, 1, 15, "VERUM:dAuftrag_DATE").pic(DatePicture);
    // The width depends on what follows on the line. Without row lines the text ends at 17 + 62 =
    // 79, ahead of the rate at 80; with them there is no rate, and 17 + 86 = 103 still stays clear
    // of the amounts at 106.
    of.field(17, 1, rowLines ? 86 : 62, "LOC:Auftragsdaten");
    if (!rowLines)
        of.field(80, 1, 10, "VERUM:fProzSatz").pic("@n5.`1").blankZero().right();
    basisColumns(of, 106, 1, "ORD_", rowLines);
    // Shares its place with the three basis columns, so its set name is what keeps it from being
    // printed over them.
    amount(of, 106, 1, "ORD_nAnzahl").named(QuantitySet).blankZero(rowLines);
    amount(of, 128, 1, "ORD_fProvision").blankZero(rowLines);
    of.field(150, 1, 18, "VERUM:dRechDat_DATE").pic(DatePicture);
    of.field(175, 1, 6, "VERUM:DSTyp");
    rowSums(layout, "ORD_", "order");

    Band& af = agent.footer;
    af.name = "DETAILFUSS";
    af.height = 8;
    af.line(0, 0, BodyRuleLength);
    if (rowLines) {
        af.text(22, 2, "Provision gesamt").bold();
    } else {
        af.text(22, 2, "Umsatz und Provision gesamt").bold();
        basisColumns(af, 106, 2, "AG_", false);
        amount(af, 106, 2, "AG_nAnzahl").named(QuantitySet);
    }
    amount(af, 128, 2, "AG_fProvision");
}

// Groups by the combined GRP:Hersteller value instead of the manufacturer's name alone, while the
// group header prints only the name. The maker sums are engine totals with the prefix HER_; the
// agent sums with AG_ are added later, in agentStatementLayout.
void manufacturerLayout(ReportLayout& layout)
{
    report::Group& agent = layout.groups[0];
    Band& h = agent.header;
    AgentHeaderOptions options;
    options.vatNumberLine = false;
    addAgentHeader(h, options);
    h.text(3, 52, "Gruppiert nach Hersteller").bold();
    columnHeadings(h);

    // Types sort before the manufacturer: a manufacturer with two types is listed twice.
    report::Group& maker = layout.addGroup("manufacturer", "GRP:Hersteller");
    maker.header.height = 5;
    maker.header.field(2, 1, 100, "VERUM:cHersteller").pic("@s50").bold();

    rowLine(layout.detail);

    Band& mf = maker.footer;
    mf.height = 6;
    mf.line(0, 0.5, BodyRuleLength);
    mf.text(22, 1.5, "Provision pro Hersteller");
    basisColumns(mf, 106, 1.5, "HER_", false);
    amount(mf, 128, 1.5, "HER_fProvision");
    // One type can be printed for the whole group because the type is part of the group key.
    mf.field(175, 1.5, 6, "VERUM:DSTyp");
    rowSums(layout, "HER_", "manufacturer");

    Band& af = agent.footer;
    af.name = "DETAILFUSS";
    af.height = 8;
    af.line(0, 0, BodyRuleLength);
    af.text(22, 2, "Provision gesamt").bold();
    basisColumns(af, 106, 2, "AG_", false);
    amount(af, 106, 2, "AG_nAnzahl").named(QuantitySet);
    amount(af, 128, 2, "AG_fProvision");
}

} // namespace

const AgentStatementInfo& agentStatementInfo(AgentStatement which) { return infos[int(which)]; }

// The order of the steps matters: the letter frame supplies groups[0], the statement's own
// function fills it and adds further groups, and only then can the font pass reach the controls of
// all groups.
ReportLayout agentStatementLayout(AgentStatement which)
{
    ReportLayout layout;
    report::Group& agent = addAgentLetterFrame(layout);
    agent.header.font.points = bodyFont;
    agent.footer.font.points = bodyFont;
    switch (which) {
    case AgentStatement::BookExtract: bookExtractLayout(layout, true); break;
    case AgentStatement::BookExtractNoMargin: bookExtractLayout(layout, false); break;
    case AgentStatement::ByOrder: orderLineLayout(layout, false); break;
    case AgentStatement::Detailed: orderLineLayout(layout, true); break;
    case AgentStatement::DetailedByManufacturer: manufacturerLayout(layout); break;
    }
    // Only controls set to exactly 8 points take the body size; other sizes chosen for a control
    // are kept.
    for (auto& g : layout.groups) {
        g.header.font.points = bodyFont;
        for (auto* band : {&g.header, &g.footer})
            for (auto& c : band->controls)
                if (c.font.points == 8)
                    c.font.points = bodyFont;
    }
    // The AG_ totals restart with the agent group. The book extracts print no AG_ names, as their
    // agent totals are the GES_SUM_ values.
    if (!isBookExtract(which))
        rowSums(layout, "AG_", "agent");
    return layout;
}

namespace {

// The book extract's own running sums (order and agent), kept by the per-row step; exact,
// like the engine's totals, so that the book extract's totals print as the other
// statements' do.
struct BookSums {
    // The position in this list is the index into the sums and into the row array that
    // runAgentStatement passes, so both must change together. Index 4, the commission, is also the
    // base of the VAT.
    static constexpr const char* fields[5] = {"nAnzahl", "fNetto", "fBrutto", "fDB", "fProvision"};
    report::ExactSum order[5], agent[5];
    std::string lastOrder;
    int32_t agentId = 0; // LOC:Vertreter
    bool started = false;

    // Adds a row to both levels and publishes the new sums to the engine. Example for one agent:
    // amounts 100 and 50 of order A, then 30 of order B, give order sums of 100, 150 and 30 and
    // agent sums of 100, 150 and 180. If the next agent's first row has 20, both levels show 20,
    // even when the order number is the same.
    void add(const double row[5], const std::string& orderNo, int32_t rowAgent, double ustSatz, bool liable,
             report::ReportEngine& engine)
    {
        DebugTrace("1. " + std::to_string(rowAgent) + "/ " + std::to_string(agentId) + "/ "
                   + formatNumber(order[4].value()));
        // The order sums start again with a new order number and with a new agent, so an
        // agent's first order never carries the previous agent's sums.
        const bool newAgent = !started || rowAgent != agentId;
        if (orderNo != lastOrder || newAgent) {
            lastOrder = orderNo;
            for (auto& sum : order)
                sum.reset();
        }
        if (newAgent) {
            DebugTrace("2. " + formatNumber(row[1]) + "/ " + formatNumber(agent[4].value()));
            agentId = rowAgent;
            for (auto& sum : agent)
                sum.reset();
        }
        for (int i = 0; i < 5; ++i) {
            order[i].add(row[i]);
            agent[i].add(row[i]);
        }
        started = true;
        // VAT is worked out afresh from the agent's commission so far, not added up from row to
        // row. After commissions of 100 and 50 it is taken on 150, so nothing has to be reset for
        // VAT when the agent changes.
        Vat vat = vatOn(agent[4].value(), ustSatz, liable);
        for (int i = 0; i < 5; ++i) {
            engine.set(std::string("GRP_SUM_") + fields[i], Value(order[i].value()));
            engine.set(std::string("GES_SUM_") + fields[i], Value(agent[i].value()));
        }
        engine.set("GES_SUM_UStWert", Value(vat.amount));
        engine.set("GES_SUM_BruttoWert", Value(vat.gross));
    }
};

// A layout control can show a VERUM: value only if its field is listed here, since the row loop
// copies just these fields to the engine.
const char* const rowFields[] = {"CZeitraum", "DSTyp",        "ID_REL",       "cArtNr",  "cAuftragsNr", "cBez",
                                 "cKunde",    "cKundenNr",    "dAuftrag_DATE", "dRechDat_DATE", "fBrutto", "fDB",
                                 "fNetto",    "fProvision",   "fProzSatz",    "nAnzahl", "cHersteller"};

} // namespace

// Opens the agents and the rows, then for a row checks the agent, sets the values and prints. A
// failed open returns with the error filled in and a cancelled run returns from inside the loop;
// both leave completed false and do not reach finishStatement.
StatementOutcome runAgentStatement(AgentStatement which, data::DataContext& ctx, const Globals& g,
                                   const StatementRequest& request, report::PageSink& sink, const Progress& progress)
{
    StatementOutcome outcome;
    const AgentStatementInfo& info = agentStatementInfo(which);
    // Date and time are fixed once, so the job name and the archive values agree even when the run
    // passes midnight.
    const int32_t date = request.date ? request.date : today();
    const int32_t time = request.time ? request.time : clockNow();
    outcome.jobName = jobName("BeraterProvision", date, time);

    LetterheadSettings letterhead;
    readLetterheadSettings(ctx, letterhead);

    auto& ver = ctx.VER;
    auto& verum = ctx.VERUM;
    StatementAgents agents(ctx);
    if (!agents.open(outcome.error))
        return outcome;

    outcome.archive.title = info.archiveTitle;
    outcome.archive.progName = info.progName;
    outcome.archive.reportText = periodReportText(g);
    outcome.archive.reportId = agents.reportId(request.agentId, info.reportId, info.agentPrefix);
    outcome.archive.runDate = date;
    outcome.archive.runTime = time;

    ReportLayout layout = agentStatementLayout(which);
    // The texts must be translated before the layout is moved into the engine on the next line.
    layout.translateTexts([](const std::string& text) { return AppTranslator().translate(text); });
    report::ReportEngine engine(std::move(layout), sink);
    setLetterValues(engine, g, date);
    SetzeBriefkopf(engine, letterhead, outcome.jobName);
    // Picks which of the overlapping amount columns appears. bookExtractLayout places its amounts
    // side by side and gives none of them a set name, so it needs no choice.
    if (!isBookExtract(which))
        SetzeProvisionsspalten(engine, g.ProvArt, g.ProvBasis);
    engine.set("GLO:UStSatz", Value(g.UStSatz));

    // The second sort key matches the group below the agent. Rows of one order or manufacturer
    // must follow one another within a type, as a group ends when its key changes; a different
    // sort would split the sums.
    std::vector<std::string> order = {"VERUM:DSTyp"};
    order.push_back(which == AgentStatement::DetailedByManufacturer ? "VERUM:cHersteller" : "VERUM:cAuftragsNr");
    RowSource rows(verum, "QAVVerUmRelation", order, periodTurnoverFilter(g, request.agentId));
    if (!rows.open()) {
        outcome.error = rows.error();
        return outcome;
    }
    // Counting is skipped when nobody asks for progress, and -1 then stands for an unknown total.
    const int64_t total = progress ? rows.count() : -1;

    // The fields are looked up once, in the order of rowFields, and the loop pairs both lists by
    // index to read the current row's values.
    std::vector<data::Field*> fields;
    for (auto* name : rowFields)
        fields.push_back(verum.field(name));
    BookSums sums;
    std::string auftragsdaten;
    int64_t read = 0;
    while (rows.next()) {
        ++read;
        // Asked at rows 50, 100, 150 and so on. The count includes rows that are skipped below, so
        // a long stretch of inactive agents can still be cancelled.
        if (progress && read % 50 == 0 && !progress(read, total))
            return outcome; // cancelled
        const int32_t agentId = int32_t(int64_t(verum.ID_REL));
        // Has to come before rowPasses and the reads of ver, which rely on the row's agent being
        // in its buffer.
        if (!agents.rowAgentActive(agentId))
            continue;
        if (request.rowPasses && !request.rowPasses())
            continue;
        for (size_t i = 0; i < fields.size(); ++i)
            engine.set(std::string("VERUM:") + rowFields[i], fields[i]->get());
        const bool liable = int(ver.bUmStPflichtig) == 1;
        engine.set("VER:cVertreterNr", Value(clip(ver.cVertreterNr.str())));
        engine.set("VER:cUSTID", Value(clip(ver.cUSTID.str())));
        engine.set("VER:cSortierung", Value(clip(ver.cSortierung.str())));
        engine.set("LOC:TextUSt", Value(liable ? "Umsatzsteuer" : ""));
        // Set for every printed row, in both directions, because a block hidden for one agent
        // would otherwise stay hidden for the next.
        engine.setHidden(VatBlockControl, !liable);
        engine.setHidden(VatNumberControl, clip(ver.cUSTID.str()).empty());
        agents.setAddressLines(engine);
        // The previous text goes in as the last argument and the result replaces it, which is why
        // auftragsdaten lives outside the loop. Skipped rows leave it unchanged.
        auftragsdaten = orderText(verum.DSTyp.str(), verum.cAuftragsNr.str(), verum.cKundenNr.str(),
                                  verum.cKunde.str(), verum.CZeitraum.str(), auftragsdaten);
        engine.set("LOC:Auftragsdaten", Value(auftragsdaten));
        // The control character between the parts keeps different pairs apart: type "A" with "BC"
        // and type "AB" with "C" would otherwise give the same key.
        if (which == AgentStatement::DetailedByManufacturer)
            engine.set("GRP:Hersteller", Value(clip(verum.DSTyp.str()) + "\x1f" + clip(verum.cHersteller.str())));
        if (isBookExtract(which)) {
            // The remark needs both a margin of exactly 0 and a commission based on the margin;
            // with another basis a zero margin passes without remark.
            const bool noPurchasePrice = double(verum.fDB) == 0.0 && clip(g.ProvBasis) == "ProvDB";
            engine.set("LOC:EKFEHLT", Value(noPurchasePrice ? "kein EK gepflegt" : ""));
            // Same order as BookSums::fields; swapping two entries would print sums under the
            // wrong names without any error.
            const double values[5] = {double(verum.nAnzahl), double(verum.fNetto), double(verum.fBrutto),
                                      double(verum.fDB), double(verum.fProvision)};
            // Runs before printDetail, so the sums the engine holds already include the row being
            // printed.
            sums.add(values, clip(verum.cAuftragsNr.str()), agentId, g.UStSatz, liable, engine);
        }
        if (!engine.printDetail())
            break;
    }
    // Reached after the last row and also when printDetail returns false; rows.error() goes along
    // so that a failure while reading can be told from a normal end.
    finishStatement(outcome, rows.error(), engine, read, progress);
    return outcome;
}

// The lambda captures the statement kind by value, because it is called later on the worker
// thread, after this function has returned.
report::ReportRun agentStatementRun(AgentStatement which, int32_t agentId)
{
    const AgentStatementInfo& info = agentStatementInfo(which);
    return statementReportRun(info.procedure, "BeraterProvision", info.archives, agentId,
                              [which](data::DataContext& ctx, const Globals& g, const StatementRequest& request,
                                      report::PageSink& sink, const Progress& progress) {
                                  return runAgentStatement(which, ctx, g, request, sink, progress);
                              });
}

// The selection is read once, before the run is built, so choosing another agent while it runs
// changes nothing. If the selection is 0 as well, the statement covers all agents.
bool startAgentStatement(AgentStatement which, ui::MdiHost* host, int32_t agentId)
{
    // Without an agent of its own the run takes the one chosen at its start.
    if (agentId == 0)
        agentId = masterdata::beraterAuswahl().load();
    return report::startReport(agentStatementRun(which, agentId), host);
}

} // namespace qav::statements
