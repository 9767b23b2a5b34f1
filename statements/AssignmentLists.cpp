/*
 * Prints plain lists from the sales tables: four assignment lists with the owner's address block
 * above his assigned persons or manufacturers, and an invoice list by agent and customer. Both
 * kinds take the same path: a layout function describes the bands, a run function hands them to a
 * ReportEngine, walks a RowSource, sets the engine's named values for a row and then calls
 * printDetail. Groups break on the GRP: values set in that loop, so the row order has to match the
 * group nesting. The start functions wrap the run in a ReportRun that works with the job's own
 * data context.
 */
#include "statements/AssignmentLists.h"

#include <memory>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportRun.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"
#include "runtime/Translator.h"
#include "statements/RowSource.h"
#include "ui/ProcessWindow.h"

namespace qav::statements {

using report::ReportLayout;

namespace {

using A = AssignmentList;

// Names shared by layout and run loop. OwnerKey receives the owner's ID and makes the page group
// break; DetailValue receives the finished text of a line.
constexpr const char* OwnerKey = "GRP:Owner";
constexpr const char* DetailValue = "LOC:Detail";
constexpr const char* RatePicture2 = "@n10.`2"; // ten positions, two decimals

std::string text(data::Table& t, const char* field) { return clip(t.field(field)->get().toText()); }

} // namespace

// Builds the run without starting it. The closure keeps its own copy of `produce`, because it is
// called after this function has returned; inside it, `job` is the running ui::Job and hides the
// name parameter.
report::ReportRun listReportRun(const std::string& procedure, const std::string& job, ReportProduce produce)
{
    report::ReportRun run;
    run.procedureName = procedure;
    run.jobName = QString::fromStdString(job);
    run.produce = [produce](ui::Job& job, report::PageFiles& pages) {
        return writeStatementPages(pages, [&](report::PageSink& sink) { return produce(job, sink); }).completed;
    };
    return run;
}

bool startReportRun(const std::string& procedure, const std::string& jobPrefix, ReportProduce produce,
                    ui::MdiHost* host, bool previewWhenEmpty)
{
    // The job name is fixed here, at the start, from the prefix, the day and the time.
    report::ReportRun run = listReportRun(procedure, jobName(jobPrefix, today(), clockNow()), std::move(produce));
    run.previewWhenEmpty = previewWhenEmpty;
    return report::startReport(std::move(run), host);
}

const AssignmentListInfo& assignmentListInfo(AssignmentList which)
{
    // Indexed by the enumerator's value, so the rows must stay in the order of AssignmentList. The
    // last two lists share the agents as owners and differ in the assignment table they read.
    static const AssignmentListInfo infos[] = {
        {"DruckVerkaufsleiterTeamleiter", "QAVVKLTeamleiter", "QAVRelatVerkaufsleiter", "QAVVerkaufsleiter",
         "QAVVerkaufsleiter_PK", "Verkaufsleiter-Nr:", "cVerkaufsleiterNr", "Teamleiter", "VerkaufsleiterTeamleiter"},
        {"DruckTeamleiterBerater", "QAVTeamleiterBerater", "QAVRelatTeamleiter", "QAVTeamleiter", "QAVTeamleiter_PK",
         "Teamleiter-Nr:", "cTeamleiterNr", "Berater", "TeamleiterBerater"},
        {"DruckBeraterKunde", "QAVVertreterKunde", "QAVRelzVerteter", "QAVVertreter", "QAVVertreter_PK",
         "Berater-Nr.:", "cVertreterNr", "Kunde", "BeraterKunde"},
        {"DruckBeraterHersteller", "QAVVertreterHersteller", "QAVHerstRelzVerteter", "QAVVertreter",
         "QAVVertreter_PK", "Berater-Nr.:", "cVertreterNr", "Hersteller (Marke)", "BeraterHersteller"},
    };
    return infos[int(which)];
}

// With firm and name the result is "100/ Firma/ Name, Vorname/ Ort". Without a name it is "100/
// Firma/ Ort", and a first name is dropped too.
std::string customerLine(const std::string& number, const std::string& firm, const std::string& name,
                         const std::string& firstName, const std::string& town)
{
    const std::string n = clip(number), f = clip(firm), nm = clip(name), v = clip(firstName), o = clip(town);
    // The firm is tested before the name, so a record with neither takes this form as well: number
    // 100 and town Ort give "100/ , / Ort".
    if (f.empty())
        return n + "/ " + nm + ", " + v + "/ " + o;
    if (nm.empty())
        return n + "/ " + f + "/ " + o;
    return n + "/ " + f + "/ " + nm + ", " + v + "/ " + o;
}

ReportLayout assignmentListLayout(AssignmentList which)
{
    const AssignmentListInfo& info = assignmentListInfo(which);
    ReportLayout layout;
    addLetterhead(layout);
    report::Group& owner = layout.addGroup("owner", OwnerKey);
    report::Band& h = owner.header;
    h.name = "TLKOPF";
    h.height = 39;
    h.box(0, 0, 76, 28).named("ADRESSKOPF");
    // Vertical positions inside the 28 mm high address box. Index i serves LOC:AdressZeile1 to
    // LOC:AdressZeile5, the names under which runAssignmentList stores the address parts.
    const double lineY[5] = {4, 8, 11, 15, 20};
    for (int i = 0; i < 5; ++i)
        h.field(3, lineY[i], 72, "LOC:AdressZeile" + std::to_string(i + 1)).pic("@s80");
    h.box(99, 0, 66, 28).named("PROVDETAILS");
    h.text(101, 2, "Druckdatum");
    h.field(143, 2, 20, "LOC:BERECHNUNGSDATUM").pic(DatePicture);
    h.text(101, 7, info.numberLabel);
    h.field(143, 7, 20, "OWNER:Nummer").pic("@s10");
    h.text(101, 13, "Provisionsatz (in %) :");
    h.field(143, 13, 20, "OWNER:fProvSatz").pic(RatePicture2).right();
    h.text(101, 18, "Provisionsatz Shop (in %) :");
    h.field(143, 18, 20, "OWNER:fProvSatzO").pic(RatePicture2).right();
    h.line(0, 30, 170);
    h.text(which == A::AgentManufacturers ? 2 : 1, 33, info.heading).bold();
    layout.detail.height = which == A::SalesManagerTeamLeaders ? 5 : 6;
    // Manufacturer lines hold a single name and get 50 characters; the other lists join number,
    // name and town in one string and get 155.
    layout.detail.field(2, 0.5, 170, DetailValue).pic(which == A::AgentManufacturers ? "@s50" : "@s155");
    report::Band& f = owner.footer;
    f.name = "DETAILFOOTER";
    f.height = 3;
    f.line(0, 1, 170);
    owner.pageBreakAfter = true; // every owner on a page of his own; the numbering goes on
    return layout;
}

StatementOutcome runAssignmentList(AssignmentList which, data::DataContext& ctx, const Globals& g,
                                   const StatementRequest& request, report::PageSink& sink, const Progress& progress)
{
    const AssignmentListInfo& info = assignmentListInfo(which);
    StatementOutcome outcome;
    // Zero in the request stands for now. The values are taken once, so the job name and the
    // printed date come from the same day.
    const int32_t date = request.date ? request.date : today();
    const int32_t time = request.time ? request.time : clockNow();
    outcome.jobName = jobName(info.jobPrefix, date, time);

    LetterheadSettings letterhead;
    readLetterheadSettings(ctx, letterhead);

    data::Table& rows = *ctx.table(info.table);
    data::Table& owner = *ctx.table(info.ownerTable);
    // The listed persons: team leaders, agents or the ERP's customers.
    data::Table* listed = which == A::SalesManagerTeamLeaders ? &ctx.TEA
                          : which == A::TeamLeaderAgents      ? &ctx.VER
                          : which == A::AgentCustomers        ? static_cast<data::Table*>(&ctx.VKUN)
                                                              : nullptr;
    std::vector<data::Table*> opened;
    // Closes whatever was opened, on the early returns too. It refers to `opened`, so tables added
    // later are covered, and it is declared before the engine and the row source, which are
    // therefore destroyed before the tables close.
    struct CloseAll {
        std::vector<data::Table*>& tables;
        ~CloseAll()
        {
            for (data::Table* t : tables)
                t->access().close();
        }
    } closeAll{opened};
    // `listed` is null for the manufacturer list, whose names stand in the assignment rows
    // themselves. A table is entered in `opened` after its open succeeded, so a failed one is not
    // closed. The assignment table is missing here because the RowSource opens it.
    for (data::Table* t : {&owner, listed}) {
        if (!t || std::find(opened.begin(), opened.end(), t) != opened.end())
            continue;
        if (t->access().open() != data::LevelBenign) {
            outcome.error = "Die Datei " + t->name() + " kann nicht geöffnet werden.";
            return outcome;
        }
        opened.push_back(t);
    }
    const data::KeyRef& ownerKey = *owner.key(info.ownerKey);

    ReportLayout layout = assignmentListLayout(which);
    // Texts are translated while the layout is still at hand; the next line moves it into the
    // engine.
    layout.translateTexts([](const std::string& t) { return AppTranslator().translate(t); });
    report::ReportEngine engine(std::move(layout), sink);
    setSenderValues(engine, g);
    SetzeBriefkopf(engine, letterhead, outcome.jobName);
    engine.set("LOC:BERECHNUNGSDATUM", Value(date));

    RowSource source(rows, info.key, {}, {});
    if (!source.open()) {
        outcome.error = source.error();
        return outcome;
    }
    // Counting is skipped when nobody watches the progress; -1 then stands for an unknown total.
    const int64_t total = progress ? source.count() : -1;
    int64_t read = 0;
    int64_t fetchedOwner = -1;
    while (source.next()) {
        ++read;
        // Progress is reported at rows 50, 100 and so on. A false answer leaves at once, without
        // finishStatement, unlike a stop requested by printDetail below.
        if (progress && read % 50 == 0 && !progress(read, total))
            return outcome; // cancelled
        const int64_t ownerId = rows.field("ID_REL")->get().toInt();
        // Rows of one owner follow each other in key order, so one fetch serves them all: owner
        // IDs 7, 7, 9 cost two fetches. The values below are read from the buffer that fetch
        // filled.
        if (ownerId != fetchedOwner) {
            fetchedOwner = ownerId;
            owner.field("ID")->set(Value(ownerId));
            owner.access().fetch(ownerKey); // clears the buffer when the owner is missing
        }
        // Has to be set before printDetail for the same row, since a changed value is what starts
        // the next owner's page.
        engine.set(OwnerKey, Value(ownerId));
        engine.set("OWNER:Nummer", Value(text(owner, info.numberField)));
        engine.set("OWNER:fProvSatz", owner.field("fProvSatz")->get());
        engine.set("OWNER:fProvSatzO", owner.field("fProvSatzO")->get());
        AddressLines address = src_AdressZeilen(text(owner, "cFirma"), text(owner, "cAnrede"), text(owner, "cVorname"),
                                                text(owner, "cName"), text(owner, "cStrasse"), text(owner, "cPLZ"),
                                                text(owner, "cOrt"));
        for (int i = 0; i < 5; ++i)
            engine.set("LOC:AdressZeile" + std::to_string(i + 1), Value(address[size_t(i)]));
        std::string detail;
        switch (which) {
        case A::SalesManagerTeamLeaders:
        case A::TeamLeaderAgents: {
            // The assignment row calls the agent's number cBeraterNr, while the agent table calls
            // it cVertreterNr. The number printed is the row's own, so it does not depend on
            // finding the person.
            const char* numberField = which == A::SalesManagerTeamLeaders ? "cTeamleiterNr" : "cBeraterNr";
            const std::string number = text(rows, numberField);
            listed->field(which == A::SalesManagerTeamLeaders ? "cTeamleiterNr" : "cVertreterNr")->set(Value(number));
            listed->access().fetch(*listed->key(which == A::SalesManagerTeamLeaders ? "QAVTeamleiterNr" : "QAVVertreterNr"));
            detail = number + "/ " + text(*listed, "cName") + ", " + text(*listed, "cVorname") + "/ "
                     + text(*listed, "cOrt");
            break;
        }
        case A::AgentCustomers: {
            const std::string number = text(rows, "cKundenNr");
            listed->field("cKundenNr")->set(Value(number));
            listed->access().fetch(*listed->key("KundenNr"));
            detail = customerLine(number, text(*listed, "cFirma"), text(*listed, "cName"), text(*listed, "cVorname"),
                                  text(*listed, "cOrt"));
            break;
        }
        case A::AgentManufacturers: detail = text(rows, "CHersteller"); break;
        }
        engine.set(DetailValue, Value(detail));
        if (!engine.printDetail())
            break;
    }
    // Reached after the last row, after a read error and after printDetail has ended the loop; the
    // source's error text is passed on so that these cases can be told apart.
    finishStatement(outcome, source.error(), engine, read, progress);
    return outcome;
}

bool startAssignmentList(AssignmentList which, ui::MdiHost* host)
{
    const AssignmentListInfo& info = assignmentListInfo(which);
    return startReportRun(
        info.procedure, info.jobPrefix,
        [which](ui::Job& job, report::PageSink& sink) {
            // The empty request makes the run take its date and time when it executes. Context and
            // globals come from the job, not from the caller of this function.
            return runAssignmentList(which, job.ctx(), job.globals(), StatementRequest{}, sink, jobProgress(job));
        },
        host);
}

// ---------------------------------------------------------------- invoice-out list

namespace {
// Positions are laid out in thousandths of an inch.
constexpr double mil(double thousandths) { return thousandths * 0.0254; }
// AgentGroupKey is the outer group and CustomerGroupKey the inner one; runInvoiceOutList fills
// both for a row.
constexpr const char* AgentGroupKey = "GRP:Vertreter";
constexpr const char* CustomerGroupKey = "GRP:Kunde";
} // namespace

ReportLayout invoiceOutListLayout()
{
    ReportLayout layout;
    layout.title = "QAVBeraterProvision Report";
    // Sizes go through mil() because the layout works in millimetres: 8500 thousandths of an inch
    // become 215.9 mm and 11000 become 279.4 mm.
    layout.pageWidth = mil(8500);
    layout.pageHeight = mil(11000);
    layout.bodyLeft = mil(250);
    layout.pageHeaderTop = mil(250);
    layout.bodyTop = mil(1360);
    // Top plus height of the body: 10495 thousandths, about 266.6 mm, which ends just above the
    // page footer at 10500.
    layout.bodyBottom = mil(1360 + 9135);
    layout.pageFooterTop = mil(10500);
    auto font = [](report::Band& b) {
        b.font.family = "MS Sans Serif";
        b.font.points = 8;
    };
    report::Band& header = layout.pageHeader;
    font(header);
    header.height = mil(677);
    header.text(0, mil(52), "Rechnungsausgangsliste").width(mil(8000)).center().size(10).bold();
    header.box(0, mil(354), mil(8000), mil(271));

    report::Group& agent = layout.addGroup("agent", AgentGroupKey);
    font(agent.header);
    agent.header.height = mil(250);
    agent.header.field(mil(94), mil(63), mil(1900), "BEPRO:CVERTRETERNR").pic("@s30");
    agent.header.field(mil(2104), mil(31), mil(1900), "BEPRO:cVorgangsNr").pic("@s30");
    agent.header.field(mil(4094), mil(42), mil(1900), "BEPRO:CRECHNUNGSNR").pic("@s30");
    agent.header.field(mil(6021), mil(21), mil(1900), "BEPRO:CORT").pic("@s64");
    font(agent.footer);
    agent.footer.height = mil(167);
    agent.footer.text(mil(94), mil(10), "Vertreter");

    report::Group& customer = layout.addGroup("customer", CustomerGroupKey);
    font(customer.header);
    customer.header.height = mil(208);
    customer.header.field(mil(94), mil(21), mil(1900), "BEPRO:CKUNDENNR").pic("@s30");
    font(customer.footer);
    customer.footer.height = mil(198);
    customer.footer.text(mil(94), mil(21), "Kunde");

    report::Band& d = layout.detail;
    font(d);
    d.height = mil(208);
    d.field(mil(94), mil(21), mil(500), "BEPRO:GruppeMonat").pic("@s7");
    d.field(mil(604), mil(21), mil(2200), "BEPRO:CRECHNUNGSNR").pic("@s30");
    d.field(mil(2823), mil(21), mil(1900), "BEPRO:cArtNr").pic("@s30");
    d.field(mil(4750), mil(21), mil(542), "BEPRO:Bezahlt").pic("@s7");
    d.field(mil(5208), mil(31), mil(760), "BEPRO:VK_Netto_Gesamt").pic("@n_10.2").right();
    d.field(mil(6052), mil(52), mil(1900), "BEPRO:EK_Netto_Gesamt").pic("@n_10.2").right();

    report::Band& footer = layout.pageFooter;
    footer.height = mil(250);
    footer.font.family = "Arial";
    footer.font.points = 8;
    footer.text(mil(115), mil(52), "Date:");
    footer.field(mil(490), mil(52), mil(1000), "LOC:Datum");
    footer.text(mil(1625), mil(52), "Time:");
    footer.field(mil(1927), mil(52), mil(800), "LOC:Zeit");
    footer.text(mil(6950), mil(52), "Page ");
    footer.pageNumber(mil(7300), mil(52), mil(400), "@n3");
    return layout;
}

StatementOutcome runInvoiceOutList(data::DataContext& ctx, const StatementRequest& request, report::PageSink& sink,
                                   const Progress& progress)
{
    StatementOutcome outcome;
    const int32_t date = request.date ? request.date : today();
    const int32_t time = request.time ? request.time : clockNow();
    // The job is named by the title of a layout built for this purpose, before the printed one is
    // translated and moved away.
    outcome.jobName = invoiceOutListLayout().title;
    auto& b = ctx.BEPRO;
    ReportLayout layout = invoiceOutListLayout();
    layout.translateTexts([](const std::string& t) { return AppTranslator().translate(t); });
    report::ReportEngine engine(std::move(layout), sink);
    // The moment the report was opened, the same on every page.
    engine.set("LOC:Datum", Value(clip(formatPicture(Value(date), "@d17"))));
    engine.set("LOC:Zeit", Value(clip(formatPicture(Value(time), "@t7"))));

    // The minus sign sorts the months downwards. Agent and customer come first because the two
    // groups need their rows side by side; there is no filter, so the whole table is listed.
    RowSource source(b, "", {"BEPRO:CVERTRETERNR", "BEPRO:CKUNDENNR", "-BEPRO:GruppeMonat"}, {});
    if (!source.open()) {
        outcome.error = source.error();
        return outcome;
    }
    const int64_t total = progress ? source.count() : -1;
    // These must cover the BEPRO: names used in invoiceOutListLayout. A column added there needs
    // its field here, or the engine gets no value for it.
    const char* fields[] = {"CVERTRETERNR", "CORT", "CKUNDENNR", "cVorgangsNr", "cArtNr", "VK_Netto_Gesamt",
                            "EK_Netto_Gesamt", "Bezahlt", "GruppeMonat", "CRECHNUNGSNR"};
    int64_t read = 0;
    while (source.next()) {
        ++read;
        if (progress && read % 50 == 0 && !progress(read, total))
            return outcome;
        for (const char* f : fields)
            engine.set(std::string("BEPRO:") + f, b.field(f)->get());
        const std::string agentNo = clip(b.CVERTRETERNR.str());
        engine.set(AgentGroupKey, Value(agentNo));
        // The agent is part of the customer key, so the key also changes when two agents in a row
        // have the same customer. The separator keeps the parts apart: agent 1 with customer 23
        // and agent 12 with customer 3 would otherwise both give "123".
        engine.set(CustomerGroupKey, Value(agentNo + "\x1f" + clip(b.CKUNDENNR.str())));
        if (!engine.printDetail())
            break;
    }
    finishStatement(outcome, source.error(), engine, read, progress);
    return outcome;
}

// Goes through listReportRun directly, because startReportRun would compose a name with day and
// time.
report::ReportRun invoiceOutListRun()
{
    // The print job is named by the report's title, as the preview and the PDF show it.
    return listReportRun("DruckRechnungsausgangsliste", invoiceOutListLayout().title,
                         [](ui::Job& job, report::PageSink& sink) {
                             return runInvoiceOutList(job.ctx(), StatementRequest{}, sink, jobProgress(job));
                         });
}

bool startInvoiceOutList(ui::MdiHost* host) { return report::startReport(invoiceOutListRun(), host); }

} // namespace qav::statements
