/*
 * Builds the commission statements of two sales levels from one set of code, with the Level tables
 * supplying the table, key and field names in which the levels differ. A layout is built first,
 * with its controls bound to value names such as "ROW:fProvision" or "PERSON:Nr". The run then
 * reads the filtered commission rows, looks up the person behind each change of ID_REL, sets those
 * values in the report engine and calls printDetail once per row that counts. Layout and run are
 * tied together by nothing but these name strings and the control names, so a name changed on one
 * side must be changed on the other. Rows have to arrive with those of a person together, because
 * the group break, the person lookup and the RD sums all react to a change of ID_REL.
 */
#include "statements/LeaderStatements.h"

#include <QString>
#include <cstdio>
#include <memory>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "report/ExactSum.h"
#include "report/PageFiles.h"
#include "report/ReportEngine.h"
#include "report/ui/ReportRun.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Translator.h"
#include "statements/RowSource.h"

namespace qav::statements {

using report::Band;
using report::Control;
using report::ReportLayout;

namespace {

constexpr double bodyFont = BodyFontPoints;

// The tables of one level: the commission rows, the person they belong to, and the
// person of the level below that a row names by number.
struct Level {
    const char* rowTable;
    // Put in front of field names in the filter and the sort order, as in "TEAUM:dErstellt_DATE".
    const char* rowPrefix;
    const char* rowKey;
    // Field of the row that holds the number of the person one level below; its text is looked up
    // in memberTable through memberNumber.
    const char* rowNumber;
    const char* personTable;
    const char* personPrefix;
    // Key used to fetch the person by ID, with the row's ID_REL as the value.
    const char* personKey;
    const char* personNumber;
    const char* memberTable;
    const char* memberKey;
    const char* memberNumber;
    const char* jobPrefix;
};

// A row's ID_REL leads to the QAVTeamleiter record, while its cBeraterNr is looked up as
// cVertreterNr in QAVVertreter.
const Level teamLeaders{"QAVTeamleiterUmsatz", "TEAUM", "QAVTeamRelation", "cBeraterNr",
                        "QAVTeamleiter", "TEA", "QAVTeamleiter_PK", "cTeamleiterNr",
                        "QAVVertreter", "QAVVertreterNr", "cVertreterNr", "TeamleiterProvision"};
// QAVTeamleiter, the person table of the other level, is the member table here, so it is searched
// by number instead of by ID.
const Level salesManagers{"QAVVerkaufsleiterUmsatz", "VKLUM", "QAVVKLRelation", "cTeamleiterNr",
                          "QAVVerkaufsleiter", "VKL", "QAVVerkaufsleiter_PK", "cVerkaufsleiterNr",
                          "QAVTeamleiter", "QAVTeamleiterNr", "cTeamleiterNr", "VerkaufsleiterProvision"};

const Level& levelOf(LeaderKind kind) { return kind == LeaderKind::TeamLeader ? teamLeaders : salesManagers; }

// Value names of the layouts (the same for both levels).
const char* const rowValues[] = {"CZeitraum", "DSTyp", "ID_REL", "fBrutto", "fDB", "fNetto", "fProvision", "dErstellt_DATE"};
// Both the layout and the run build the name through this function, for example "ROW:fNetto",
// which keeps the two sides in step.
std::string rowValue(const char* field) { return std::string("ROW:") + field; }

// Returns the control so that callers can chain a name or a style onto it.
Control& amount(Band& band, double x, double y, double w, const std::string& value)
{
    return band.field(x, y, w, value).pic(AmountPicture).right();
}

// Fills the header band of a person's letter: address block, number and VAT block, period and
// column headings. The two levels differ in positions and wording; rd moves nothing but the sales
// manager's number, by one unit.
void letterHeader(Band& h, LeaderKind kind, bool rd)
{
    const bool sales = kind == LeaderKind::SalesManager;
    h.name = sales ? "VLKOPF" : "TLKOPF";
    h.height = 62;
    h.box(0, 0, 76, 28).named("ADRESSKOPF");
    const double lineY[5] = {4, 8, 11, 15, 20};
    for (int i = 0; i < 5; ++i) {
        Control& c = h.field(3, lineY[i], 72, "LOC:AdressZeile" + std::to_string(i + 1)).pic("@s80");
        if (i == 4)
            c.bold();
    }
    h.box(99, 0, 66, 28).named("PROVDETAILS");
    h.text(sales ? 99 : 97, 2, "Berechnungsdatum").bold();
    h.field(147, 2, 18, "LOC:BERECHNUNGSDATUM").pic(DatePicture);
    if (sales) {
        h.text(110, 7, "Verkaufsleiter-Nr:");
        h.field(rd ? 145 : 146, 7, 19, "PERSON:Nr").named(LeaderNumberControl);
        // Label and value share one control name, so a single setHidden call in the run removes
        // both when the person has no VAT number.
        h.text(116, 12, "UID-Nummer:").named(VatNumberControl);
        h.field(135, 12, 28, "PERSON:cUSTID").named(VatNumberControl);
        h.text(126, 21, "Seite:");
    } else {
        h.text(112, 8, "Teamleiter-Nr:");
        h.field(146, 8, 18, "PERSON:Nr").named(LeaderNumberControl);
        h.text(113, 13, "UID-Nummer:").named(VatNumberControl);
        h.field(133, 13, 30, "PERSON:cUSTID").named(VatNumberControl);
        h.text(123, 21, "Seite:");
    }
    h.pageNumber(153, 21, 10).named("SEITENNR");
    h.text(sales ? 2 : 3, 46, "Provisionsabrechnung").size(14).bold();
    h.text(63, 47, "Auswerte-Zeitraum von:").bold();
    h.field(104, 47, 18, "GLO:AbDatum__Date").pic(DatePicture).bold();
    h.text(123, 47, "bis:").bold();
    h.field(132, 47, 18, "GLO:BisDatum__Date").pic(DatePicture).bold();
    h.text(sales ? 2 : 3, 52, sales ? "Verkaufsleiter" : "bezahlte Aufträge").bold();
    h.text(2, 57, "Zeitraum");
    h.text(15, 57, sales ? "Teamleiter" : "Berater");
    // The three headings overlap, as do the three amounts in the detail band. Each carries the
    // name of its set, and the run calls SetzeProvisionsspalten with ProvArt and ProvBasis to
    // settle which set applies.
    if (sales) {
        h.text(92, 57, "Teamleiter-Provision auf Brutto").width(27).named(GrossSet);
        h.text(81, 57, "Teamleiter-Provision auf Netto").named(NetSet);
        h.text(67, 57, "Teamleiter-Provision auf Deckungsbeitrag").named(MarginSet);
    } else {
        h.text(102, 57, "Netto-Umsatz").named(NetSet);
        h.text(101, 57, "Brutto-Umsatz").named(GrossSet);
        h.text(98, 57, "Deckungsbeitrag").named(MarginSet);
    }
    h.text(132, 57, "Provision");
    h.text(157, 57, "Datum");
    h.line(1, 61, 170);
}

// Lays out the letter form, with one group per person that breaks on ID_REL. Each person ends with
// a page break and the page number starts again, so every letter can stand by itself. With rd the
// footer takes its totals from values the run sets; without it the engine adds up the commission.
void statementLayout(ReportLayout& layout, LeaderKind kind, bool rd)
{
    const bool sales = kind == LeaderKind::SalesManager;
    layout.bodyTop = 54;
    layout.bodyBottom = 54 + 203;
    addLetterhead(layout);
    report::Group& person = layout.addGroup("person", rowValue("ID_REL"));
    person.pageBreakAfter = true;
    person.restartPageNumber = true;
    letterHeader(person.header, kind, rd);
    addLetterContinuation(person.continued, sales ? "Verkaufsleiter-Nr:" : "Teamleiter-Nr:", "PERSON:Nr", 171);

    Band& d = layout.detail;
    d.height = sales ? 4 : 6;
    const double y = sales ? 0 : 1;
    d.field(sales ? 4 : 3, y, 12, rowValue("CZeitraum"));
    d.field(15, y, 85, "LOC:Vertreter").pic("@s155");
    // Gross, net and margin sit at the same position on purpose; they are alternatives for one
    // column, told apart by their set names.
    amount(d, 95, y, 24, rowValue("fBrutto")).named(GrossSet);
    amount(d, 95, y, 24, rowValue("fNetto")).named(NetSet);
    amount(d, 95, y, 24, rowValue("fDB")).named(MarginSet);
    amount(d, 118, y, 26, rowValue("fProvision"));
    d.field(145, y, 20, rowValue("dErstellt_DATE")).pic(DatePicture).right();
    d.field(167, y, 4, rowValue("DSTyp"));

    Band& f = person.footer;
    f.name = "DETAILFUSS";
    f.line(1, 0, 170);
    f.text(88, 1, "Provision gesamt");
    // The plain statement is finished here: its footer needs one line, and the engine's total
    // restarts with each "person" group. Everything below belongs to the RD form.
    if (!rd) {
        f.height = 6;
        amount(f, 116, 1, 28, "SUM:fProvision").named(LeaderTotalControl);
        layout.addTotal("SUM:fProvision", rowValue("fProvision"), "person");
        return;
    }
    f.height = sales ? 16 : 17;
    // The GES_SUM_ values have no addTotal; runLeaderStatement must set them before each
    // printDetail call.
    amount(f, 116, 1, 28, "GES_SUM_fProvision").named(LeaderTotalControl);
    // All controls of the VAT block, the rules included, share one name so that the run can hide
    // them together for persons not liable to VAT.
    f.field(81, 6, 33, "LOC:TextUSt").named(VatBlockControl);
    f.field(107, 6, 18, "GLO:UStSatz").pic(RatePicture).after("%").blankZero().right().bold().named(VatBlockControl);
    amount(f, 126, 6, 18, "GES_SUM_UStWert").blankZero().bold().named(VatBlockControl);
    amount(f, 126, 11, 18, "GES_SUM_BruttoWert").blankZero().bold().named(VatBlockControl);
    for (double ry : {5.0, 10.0, 15.0})
        f.line(83, ry, 65).named(VatBlockControl);
}

// Lays out the total list from two nested groups. The outer one, "list", carries the title and the
// grand total; the inner one, "person", has a footer that forms the single line printed per
// person.
void totalListLayout(ReportLayout& layout, LeaderKind kind)
{
    const bool sales = kind == LeaderKind::SalesManager;
    layout.bodyTop = 52;
    layout.bodyBottom = 52 + (sales ? 206 : 205);
    addLetterhead(layout);
    layout.pageHeader.height = 46;
    layout.pageFooter.name = "BRIEFPAPIER";
    addListPageNumber(layout);

    // The run sets LOC:Liste to a constant, so this group never breaks between rows and encloses
    // the whole list.
    report::Group& list = layout.addGroup("list", "LOC:Liste");
    Band& h = list.header;
    h.height = 11;
    h.text(2, 2, "Provisionsabrechnung").size(14).bold();
    h.text(62, 4, "Auswerte-Zeitraum von:").bold();
    h.field(104, 4, 18, "GLO:AbDatum__Date").pic(DatePicture).bold();
    h.text(123, 4, "bis:").bold();
    h.field(132, 4, 18, "GLO:BisDatum__Date").pic(DatePicture).bold();
    Band& lf = list.footer;
    lf.height = 7;
    lf.text(108, 1, "Provision Gesamtsumme");
    amount(lf, 143, 1, 20, "SUM:Gesamt").named(GrandTotalControl);
    // The empty group name ties this sum to no group, so it runs on across all persons, unlike
    // SUM:fProvision below, which belongs to "person".
    layout.addTotal("SUM:Gesamt", rowValue("fProvision"), "");

    report::Group& person = layout.addGroup("person", rowValue("ID_REL"));
    Band& f = person.footer;
    f.name = "DETAILFUSS";
    f.height = 6;
    if (sales) {
        f.field(2, 1, 112, "LOC:VERKAUFSLEITER").pic("@s160").named(LeaderNumberControl);
    } else {
        f.field(2, 1, 17, "PERSON:Nr").named(LeaderNumberControl);
        f.field(20, 1, 54, "LOC:AdressZeile2").pic("@s80");
        f.field(75, 1, 35, "LOC:AdressZeile5").pic("@s80");
    }
    f.text(117, 1, "Provision gesamt");
    amount(f, 143, 1, 20, "SUM:fProvision").named(LeaderTotalControl);
    layout.addTotal("SUM:fProvision", rowValue("fProvision"), "person");
    // Rows take up no space here, yet each one must still go through printDetail, because that is
    // how it reaches the totals.
    layout.detail.height = 0;
}

// The person's own values of a row: the fetched person record.
struct Person {
    bool found = false;
    std::string number, firm, salutation, firstName, name, street, postcode, town, active, vatId;
    bool liable = false;
};

// Copies the person's fields out of the table's current record, so it must follow the fetch. After
// a failed fetch the buffer is empty, which leaves active empty too and makes the run skip that
// person's rows.
Person readPerson(data::Table& t, const Level& level)
{
    Person p;
    auto text = [&](const char* f) { return clip(t.field(f)->text()); };
    p.number = text(level.personNumber);
    p.firm = text("cFirma");
    p.salutation = text("cAnrede");
    p.firstName = text("cVorname");
    p.name = text("cName");
    p.street = text("cStrasse");
    p.postcode = text("cPLZ");
    p.town = text("cOrt");
    p.active = text("cAktiv");
    p.vatId = text("cUSTID");
    p.liable = t.field("bUmStPflichtig")->get().toInt() == 1;
    return p;
}

// "202601": year and month of a day.
std::string periodOf(int32_t day)
{
    // The fixed width with a leading zero for the month makes text comparison agree with time
    // order: "202512" sorts before "202601", as the period filter requires.
    char period[16];
    std::snprintf(period, sizeof period, "%04d%02d", year(day), month(day));
    return period;
}

} // namespace

const char* leaderStatementProcedure(LeaderKind kind, LeaderStatement which)
{
    // Indexed by the numeric values of the two enums, so the rows and columns must keep the order
    // in which LeaderKind and LeaderStatement are declared.
    static const char* const names[2][3] = {
        {"DruckTeamleiterUmsatz", "DruckTeamleiterUmsatzRD", "DruckTeamleiterUmsatzges"},
        {"DruckVerkaufsleiterUmsatz", "DruckVerkaufsleiterUmsatzRD", "DruckVerkaufsleiterUmsatzges"}};
    return names[int(kind)][int(which)];
}

// The statement and the RD statement share a prefix; the total list adds "ges", giving
// "TeamleiterProvisionges" for team leaders.
std::string leaderJobPrefix(LeaderKind kind, LeaderStatement which)
{
    std::string prefix = levelOf(kind).jobPrefix;
    if (which == LeaderStatement::Total)
        prefix += "ges";
    return prefix;
}

std::string leaderRowPersonText(const std::string& number0, const std::string& dsTyp, const std::string& firm0,
                                const std::string& salutation, const std::string& firstName, const std::string& name,
                                const std::string& town)
{
    const std::string number = clip(number0), firm = clip(firm0);
    std::string text;
    // These cases are tested first, so they win even when a member record with a firm was found.
    // The words are searched for anywhere in the number field, while the row type must be exactly
    // "B" after clipping.
    if (number.find("Storno") != std::string::npos || number.find("Umbuchung") != std::string::npos
        || clip(dsTyp) == "B")
        text = number;
    else if (!firm.empty())
        text = number + "/ " + firm + ", " + clip(salutation) + " " + clip(name) + "/ " + clip(town);
    else
        text = number + "/ " + clip(name) + ", " + clip(firstName) + "/ " + clip(town);
    return text.substr(0, 155);
}

// Both bounds are inclusive. For a sales manager the period widens to whole months: 15 to 20
// January 2026 gives CZeitraum >= '202601' and <= '202601', which takes in the whole of January.
std::string leaderRowFilter(LeaderKind kind, const Globals& g)
{
    const std::string p = levelOf(kind).rowPrefix;
    if (kind == LeaderKind::SalesManager)
        // The calculation dates a sales-manager row with the day of its run: the rows of
        // the period are those of its period key, whenever they were computed.
        return p + ":CZeitraum >= '" + periodOf(g.AbDatum__Date) + "' AND " + p + ":CZeitraum <= '"
               + periodOf(g.BisDatum__Date) + "'";
    // The dates are compared as plain day numbers, so here the period is exact to the day.
    return p + ":dErstellt_DATE >= " + std::to_string(g.AbDatum__Date) + " AND " + p
           + ":dErstellt_DATE <= " + std::to_string(g.BisDatum__Date);
}

// Sets what all forms share, lets one of the two builders add the bands, and then evens out the
// fonts. The font pass has to come last, since it changes controls that the builders create.
ReportLayout leaderStatementLayout(LeaderKind kind, LeaderStatement which)
{
    ReportLayout layout;
    layout.bodyLeft = 25;
    layout.pageHeader.font.points = bodyFont;
    layout.detail.font.points = bodyFont;
    layout.detail.name = "DETAIL";
    layout.pageFooter.name = "BRIEFPAPIER";
    if (which == LeaderStatement::Total)
        totalListLayout(layout, kind);
    else
        statementLayout(layout, kind, which == LeaderStatement::StatementRD);
    for (auto& g : layout.groups)
        for (auto* band : {&g.header, &g.footer}) {
            band->font.points = bodyFont;
            // Only controls at 8 points take the body size, so the 14-point title keeps its own.
            // The detail controls below are changed without this test.
            for (auto& c : band->controls)
                if (c.font.points == 8)
                    c.font.points = bodyFont;
        }
    for (auto& c : layout.detail.controls)
        c.font.points = bodyFont;
    return layout;
}

// Opens the person and member tables, builds the engine and feeds it row by row. If a table or the
// row source cannot be opened, it returns with outcome.error set; if progress asks to stop, it
// returns at once without finishStatement. In both cases nothing more is printed, and the caller
// has to judge the run by the outcome.
StatementOutcome runLeaderStatement(LeaderKind kind, LeaderStatement which, data::DataContext& ctx, const Globals& g,
                                    const StatementRequest& request, report::PageSink& sink, const Progress& progress)
{
    StatementOutcome outcome;
    const Level& level = levelOf(kind);
    const bool total = which == LeaderStatement::Total;
    const bool rd = which == LeaderStatement::StatementRD;
    const bool sales = kind == LeaderKind::SalesManager;
    // Zero stands for "not given" and is replaced by the current day or time. The date goes into
    // the letter values as well as the job name.
    const int32_t date = request.date ? request.date : today();
    const int32_t time = request.time ? request.time : clockNow();
    // The sales managers' total list gives its report no title.
    outcome.jobName = total && sales ? std::string() : jobName(leaderJobPrefix(kind, which), date, time);

    LetterheadSettings letterhead;
    readLetterheadSettings(ctx, letterhead);

    data::Table& person = *ctx.table(level.personTable);
    data::Table& member = *ctx.table(level.memberTable);
    data::Table& rows = *ctx.table(level.rowTable);
    // Closes the tables on every way out of the function, including early returns. A table is
    // listed only after its open succeeded, so if the second open fails, just the first is closed.
    // Being declared before the engine and the row source, it is destroyed after them.
    struct Opened {
        std::vector<data::Table*> tables;
        ~Opened()
        {
            for (auto* t : tables)
                t->access().close();
        }
    } opened;
    for (data::Table* t : {&person, &member}) {
        if (t->access().open() != data::LevelBenign) {
            outcome.error = "Die Tabelle " + t->name() + " kann nicht geöffnet werden.";
            return outcome;
        }
        opened.tables.push_back(t);
    }
    const data::KeyRef& personKey = *person.key(level.personKey);
    const data::KeyRef& memberKey = *member.key(level.memberKey);

    ReportLayout layout = leaderStatementLayout(kind, which);
    // Must happen before the layout is moved into the engine on the next statement.
    layout.translateTexts([](const std::string& text) { return AppTranslator().translate(text); });
    report::ReportEngine engine(std::move(layout), sink);
    setLetterValues(engine, g, date);
    if (!(total && sales))
        SetzeBriefkopf(engine, letterhead, outcome.jobName);
    // The total list has no gross, net or margin columns to choose between.
    if (!total)
        SetzeProvisionsspalten(engine, g.ProvArt, g.ProvBasis);
    engine.set("GLO:UStSatz", Value(g.UStSatz));
    engine.set("LOC:Liste", Value(int64_t(1)));

    // The row type orders the printed lines within a person. The total list prints no single rows,
    // so their order within a person does not matter there.
    std::vector<std::string> order;
    if (!total)
        order.push_back(std::string(level.rowPrefix) + ":DSTyp");
    RowSource source(rows, level.rowKey, order, leaderRowFilter(kind, g));
    if (!source.open()) {
        outcome.error = source.error();
        return outcome;
    }
    // Counting is done only when someone watches the progress; -1 is passed on otherwise.
    const int64_t count = progress ? source.count() : -1;

    // Looked up once before the loop. The entries stand in the same order as rowValues, and the
    // loop below pairs the two by index.
    std::vector<data::Field*> fields;
    for (auto* name : rowValues)
        fields.push_back(rows.field(name));
    data::Field& rowNumber = *rows.field(level.rowNumber);
    // Marks that no person has been fetched yet.
    int32_t fetched = -1;
    Person current;
    // The RD statement's own sums of the current person.
    int32_t summed = 0;
    report::ExactSum sums[4]; // net, gross, margin, commission
    int64_t read = 0;
    while (source.next()) {
        // Counts rows of skipped persons as well, so progress measures rows read against the
        // source's count, not lines printed. It is reported at rows 50, 100, 150 and so on.
        ++read;
        if (progress && read % 50 == 0 && !progress(read, count))
            return outcome; // cancelled
        const int32_t id = int32_t(rows.field("ID_REL")->get().toInt());
        // Consecutive rows of one person reuse the record read for the first of them, which saves
        // a fetch per row.
        if (id != fetched) {
            fetched = id;
            person.field("ID")->set(Value(int64_t(id)));
            person.access().fetch(personKey); // clears the buffer when the person is missing
            current = readPerson(person, level);
        }
        // Rows of inactive or missing persons neither print nor count.
        if (current.active != "1")
            continue;
        for (size_t i = 0; i < fields.size(); ++i)
            engine.set(rowValue(rowValues[i]), fields[i]->get());
        engine.set("PERSON:Nr", Value(current.number));
        engine.set("PERSON:cUSTID", Value(current.vatId));
        engine.setHidden(VatNumberControl, current.vatId.empty());
        AddressLines address = src_AdressZeilen(current.firm, current.salutation, current.firstName, current.name,
                                                current.street, current.postcode, current.town);
        for (int i = 0; i < 5; ++i)
            engine.set("LOC:AdressZeile" + std::to_string(i + 1), Value(address[size_t(i)]));
        // The sales managers' list shows one combined text instead of separate fields; the cut at
        // 160 matches the control's picture @s160.
        if (total && sales)
            engine.set("LOC:VERKAUFSLEITER", Value((current.number + "/ " + current.name + ", " + current.firstName + "/ "
                                                    + current.town)
                                                       .substr(0, 160)));
        if (!total) {
            const std::string number = clip(rowNumber.text());
            // The record is cleared before the number is set, so nothing from the previous row's
            // member can remain in the lookup. This fetch is made for each printed row, since the
            // member can change from row to row.
            member.clear();
            member.field(level.memberNumber)->set(Value(number));
            member.access().fetch(memberKey); // clears the buffer when there is none
            auto text = [&](const char* f) { return member.field(f)->text(); };
            engine.set("LOC:Vertreter", Value(leaderRowPersonText(number, rows.field("DSTyp")->text(), text("cFirma"),
                                                                  text("cAnrede"), text("cVorname"), text("cName"),
                                                                  text("cOrt"))));
        }
        if (rd) {
            engine.set("LOC:TextUSt", Value(current.liable ? "Umsatzsteuer" : ""));
            engine.setHidden(VatBlockControl, !current.liable);
            const double values[4] = {rows.field("fNetto")->get().toReal(), rows.field("fBrutto")->get().toReal(),
                                       rows.field("fDB")->get().toReal(), rows.field("fProvision")->get().toReal()};
            // The sums restart at the first row of a new person. Commissions of 100 and 50 for ID
            // 7 followed by 30 for ID 9 make sums[3] run 100, 150, 30. summed is updated after the
            // loop, not inside it; otherwise only the first of the four sums would be reset.
            for (int i = 0; i < 4; ++i) {
                if (id != summed)
                    sums[i].reset();
                sums[i].add(values[i]);
            }
            summed = id;
            // VAT is worked out afresh from the running commission sum, not added up row by row,
            // so a person's last row leaves the VAT on the full total.
            Vat vat = vatOn(sums[3].value(), g.UStSatz, current.liable);
            engine.set("GES_SUM_fNetto", Value(sums[0].value()));
            engine.set("GES_SUM_fBrutto", Value(sums[1].value()));
            engine.set("GES_SUM_fDB", Value(sums[2].value()));
            engine.set("GES_SUM_fProvision", Value(sums[3].value()));
            engine.set("GES_SUM_UStWert", Value(vat.amount));
            engine.set("GES_SUM_BruttoWert", Value(vat.gross));
        }
        // A false result ends the reading, but unlike a cancelled run it still goes through
        // finishStatement.
        if (!engine.printDetail())
            break;
    }
    finishStatement(outcome, source.error(), engine, read, progress);
    return outcome;
}

// Describes the run for the progress window without starting it. The lambda captures kind and
// which by value because it is called later, when this function has returned.
report::ReportRun leaderStatementRun(LeaderKind kind, LeaderStatement which)
{
    report::ReportRun run;
    run.procedureName = leaderStatementProcedure(kind, which);
    // Leaves the name empty in the same case as runLeaderStatement, which forms its own job name
    // when it runs; the two conditions must stay alike.
    if (!(which == LeaderStatement::Total && kind == LeaderKind::SalesManager))
        run.jobName = QString::fromStdString(jobName(leaderJobPrefix(kind, which), today(), clockNow()));
    run.produce = [kind, which](ui::Job& job, report::PageFiles& pages) {
        return writeStatementPages(pages, [&](report::PageSink& sink) {
                   return runLeaderStatement(kind, which, job.ctx(), job.globals(), StatementRequest{}, sink,
                                             jobProgress(job));
               })
            .completed;
    };
    return run;
}

bool startLeaderStatement(LeaderKind kind, LeaderStatement which, ui::MdiHost* host)
{
    return report::startReport(leaderStatementRun(kind, which), host);
}

} // namespace qav::statements
