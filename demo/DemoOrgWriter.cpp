// The own tables of a demo tenant: the sales organisation, its assignments and rules,
// and the settings record. Every column written here is declared (Columns::Declared).
#include <stdexcept>

#include "data/DataContext.h"
#include "data/TableDecl.h"
#include "demo/DemoModel.h"
#include "demo/DemoWriters.h"
#include "runtime/DateTime.h"

namespace qav::demo {

namespace {

using Mode = TableWriter::Columns;

// The personal and commission fields that agents, team leaders and sales managers share.
void personColumns(TableWriter& w, const Person& p)
{
    // The row stays open here. Each caller sets its ID before this call and ends the row
    // afterwards, so a table's own columns can go on either side of the shared ones.
    const Address& a = p.address;
    w("cFirma", p.firma)("cAnrede", p.anrede)("cTitel", p.titel)("cVorname", p.vorname)("cName", p.name);
    w("cStrasse", a.strasse)("cPLZ", a.plz)("cOrt", a.ort)("cLand", a.land)("cTel", p.tel)("cFax", p.fax);
    w("cEMail", p.email)("cAnmerkung", "")("cAktiv", p.active ? "1" : "0")("cMobil", p.mobil);
    w("fProvSatz", p.rate)("fProvSatzO", p.rateOnline)("cUSTID", p.ustid)("cZusatz", "")("cZHaenden", "");
    w("cAdressZusatz", "")("cGeburtstag", p.geburtstag)("cWWW", "")("cSperre", "0")("cPostID", "");
    w("nZahlungsziel", 30)("cBundesland", a.bundesland)("cHerkunft", "")("cStatus", "")("kZahlungsart", 1);
    // bBonus takes the model's noBonus flag as it is, so 1 is written for a person whose noBonus
    // is set.
    w("nDebitorennr", p.debitorNr)("cSteuerNr", p.steuerNr)("dErstellt", p.created)("bBonus", p.noBonus ? 1 : 0);
    w("bUmStPflichtig", p.vatLiable ? 1 : 0)("cSortierung", p.name);
}

// Stops at the first customer with more than one entry; three agents count as well, and a model
// without customers gives false. The result sets DoppelterKunde in the settings row.
bool hasCustomerWithTwoAgents(const DemoModel& m)
{
    for (const auto& agents : m.customerAgents)
        if (agents.size() > 1)
            return true;
    return false;
}

// The model links people by index into its own vectors, and a negative index means no superior.
// The rows need database IDs instead, so each index is turned into the ID of the person it points
// to. Those IDs come from the model, not from rows already written.
void writePeople(SqliteDb& db, WriteLog& log, const DemoModel& m)
{
    writeTable(db, log, "main", "QAVVerkaufsleiter", Mode::Declared, [&](TableWriter& w) {
        for (const SalesManager& s : m.managers) {
            w("ID", s.id)("cVerkaufsleiterNr", s.nr);
            personColumns(w, s);
            w.endRow();
        }
    });
    writeTable(db, log, "main", "QAVTeamleiter", Mode::Declared, [&](TableWriter& w) {
        for (const TeamLeader& t : m.teamLeaders) {
            // Manager index 0 writes the ID of the first sales manager, while -1 writes 0, which
            // stands for no manager. The test must come before the cast, since size_t(-1) would
            // index far outside the vector.
            w("ID", t.id)("ID_RELAT", t.manager >= 0 ? m.managers[size_t(t.manager)].id : int64_t(0));
            w("cTeamleiterNr", t.nr)("Testfeld", "")("Dummy", "")("Dummy1", "");
            personColumns(w, t);
            w.endRow();
        }
    });
    writeTable(db, log, "main", "QAVVertreter", Mode::Declared, [&](TableWriter& w) {
        // The loop below picks its column names from these two arrays: t = 0 writes fProvMenge1
        // and fProvWert1, t = 5 the pair ending in 6. Both arrays, the loop bound and the model's
        // tiers have to keep the same length.
        static const char* const tierQty[] = {"fProvMenge1", "fProvMenge2", "fProvMenge3",
                                              "fProvMenge4", "fProvMenge5", "fProvMenge6"};
        static const char* const tierValue[] = {"fProvWert1", "fProvWert2", "fProvWert3",
                                                "fProvWert4", "fProvWert5", "fProvWert6"};
        for (const Agent& a : m.agents) {
            const int64_t leader = a.teamLeader >= 0 ? m.teamLeaders[size_t(a.teamLeader)].id : 0;
            w("ID", a.id)("ID_RELAT", leader)("cVertreterNr", a.nr)("kVertreterKategorie", "Berater");
            personColumns(w, a);
            w("Dummy", "");
            for (int t = 0; t < 6; ++t)
                w(tierQty[t], a.tierQty[t])(tierValue[t], a.tierValue[t]);
            w("bKundendaten", a.customerCategory)("fProvSatzRed", a.rateReduced)("fRabatt", a.discountThreshold);
            w.endRow();
        }
    });
}

// Each link row joins the superior's ID in ID_REL with the number or name of what is assigned to
// it. The row IDs are counted here and start at 1 again for each table.
void writeAssignments(SqliteDb& db, WriteLog& log, const DemoModel& m)
{
    writeTable(db, log, "main", "QAVVertreterKunde", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        // customerAgents runs parallel to customers, so entry c must exist for each customer. A
        // customer with two agents gets two rows, one without agents gets none.
        for (size_t c = 0; c < m.customers.size(); ++c)
            for (int agent : m.customerAgents[c])
                w("ID", ++id)("ID_REL", m.agents[size_t(agent)].id)("cKundenNr", m.customers[c].nr)("Dummy", "")(
                     "TmpDmy", "")
                    .endRow();
    });
    writeTable(db, log, "main", "QAVTeamleiterBerater", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        // An agent without a team leader gets no row here, while its QAVVertreter row holds 0 in
        // ID_RELAT. The counter moves only when a row is written, so the IDs have no gaps.
        for (const Agent& a : m.agents)
            if (a.teamLeader >= 0)
                w("ID", ++id)("ID_REL", m.teamLeaders[size_t(a.teamLeader)].id)("cBeraterNr", a.nr)("Dummy", "")
                    .endRow();
    });
    writeTable(db, log, "main", "QAVVKLTeamleiter", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        // Uses the same index as ID_RELAT in QAVTeamleiter, so both tables name the same manager.
        for (const TeamLeader& t : m.teamLeaders)
            if (t.manager >= 0)
                w("ID", ++id)("ID_REL", m.managers[size_t(t.manager)].id)("cTeamleiterNr", t.nr).endRow();
    });
    writeTable(db, log, "main", "QAVVertreterHersteller", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        // The manufacturer is linked by its name, not by an ID, so the text must match the name
        // used elsewhere in the tenant.
        for (const Agent& a : m.agents)
            for (int mf : a.manufacturers)
                w("ID", ++id)("ID_REL", a.id)("CHersteller", m.manufacturers[size_t(mf)].name)("CBERATERNR", a.nr)
                    .endRow();
    });
}

// Rules point to articles and manufacturers by index, without a test for negative values, so each
// index must be valid. The rows carry the article number or manufacturer name found there. An
// empty list in the model adds no rows.
void writeRules(SqliteDb& db, WriteLog& log, const DemoModel& m)
{
    writeTable(db, log, "main", "QAVArtikelProvision", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        for (const ArticleRate& r : m.articleRates)
            w("ID", ++id)("cArtikelNr", m.articles[size_t(r.article)].artNr)("ProvSatz", r.rate)(
                 "ProvSatzO", r.rateOnline)("cBemerkung", r.remark)("ProvSatzFest", 0.0)
                .endRow();
    });
    writeTable(db, log, "main", "QAVArtikelAusschluss", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        for (const ArticleExclusion& e : m.exclusions)
            w("ID", ++id)("cArtikelNr", m.articles[size_t(e.article)].artNr)("cBemerkung", e.remark).endRow();
    });
    writeTable(db, log, "main", "QAVHerstRabSatz", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        for (const LimitDiscount& l : m.limitDiscounts)
            w("ID", ++id)("CHersteller", m.manufacturers[size_t(l.manufacturer)].name)("Grenzrabattsatz", l.rate)
                .endRow();
    });
    writeTable(db, log, "main", "QAVBonus", Mode::Declared, [&](TableWriter& w) {
        int64_t id = 0;
        for (const BonusStep& b : m.bonusSteps)
            w("ID", ++id)("Bezeichnung", b.name)("Umsatz", b.turnover)("Bonus", b.bonus)("cBemerkung", b.remark)(
                 "Bonustyp", b.type)
                .endRow();
    });
}

// The settings row as the program's start-up would insert it into an empty table: a
// primed record with the start-up's defaults set. The number ranges continue after the
// demo's own agents, team leaders and sales managers.
void writeSettings(SqliteDb& db, WriteLog& log, const DemoModel& m)
{
    // The context only supplies a record buffer for the settings table; the row itself goes into
    // the tenant through writeTable below.
    data::DataContext ctx;
    data::Table* arc = ctx.table("QAVARCTRL");
    if (!arc)
        throw std::logic_error("the settings table QAVARCTRL is not declared");
    // The order matters: clearing first removes old values, priming fills the declared defaults,
    // and the start-up values below then override them. Not every declaration has a priming
    // function, hence the test.
    arc->clear();
    if (arc->decl().primeDefaults)
        arc->decl().primeDefaults(*arc);

    // The three NEXT values follow the model's counts: with 25 agents NEXTBERAT becomes 1025.
    const struct {
        const char* field;
        Value value;
    } startup[] = {
        {"ID", 1},
        {"PF_Berater", "BE"},
        {"NEXTBERAT", 1000 + int(m.agents.size())},
        {"PF_Teamleiter", "TL"},
        {"NEXTTEAML", 1000 + int(m.teamLeaders.size())},
        {"PF_Verkaufsleiter", "VL"},
        {"NEXTVERKL", 1000 + int(m.managers.size())},
        {"Firma", 1},
        {"PrintLogo", 0},
        {"LogoName", ""},
        {"ProvArt", "ProvArt3"},
        {"ProvBasis", "ProvNetto"},
        {"ProvfBerat", 1},
        {"Gutschein", 1},
        {"BonusArt", "Rechnung"},
        {"Gutschrift", 0},
        {"NoRabatt", 0},
        {"DBMinusProv", 0},
        {"UMSTSatz", 19.0},
        {"PF_Beleg", "PR"},
        {"NEXTBELEG", 1},
        {"KundeKategorie", 0},
        {"DruckArchiv", 1},
        {"ALLERECHNUNGEN", 0},
        {"DeleteComplete", 0},
        {"ProvBerHer", 0},
        {"ActiveReport", "YYYYYYYYY"},
        // On exactly when the data holds a customer with two agents.
        {"DoppelterKunde", hasCustomerWithTwoAgents(m) ? 1 : 0},
        {"RabattGU", 1},
        {"GrenzRabatt", 0},
        {"GrenzRabHerst", 0},
        {"Grenzrabattsatz", 0.0},
        {"IgnoreNullProvRecord", 0},
        {"ShowTime", 0},
        {"TLAktiv", "1"},
        {"VLAktiv", 1},
        {"Import", 1},
    };
    // A misspelt or undeclared field name stops the run here, before the settings row is begun,
    // instead of silently leaving a default in place.
    for (auto& s : startup) {
        data::Field* f = arc->field(s.field);
        if (!f)
            throw std::logic_error(std::string("QAVARCTRL has no field ") + s.field);
        f->set(s.value);
    }

    const data::TableDecl& decl = arc->decl();
    writeTable(db, log, "main", "QAVARCTRL", Mode::Declared, [&](TableWriter& w) {
        // Walks the declared columns rather than the list above, so primed defaults of fields not
        // listed there reach the row too.
        for (const data::ColumnDecl& c : decl.columns) {
            const data::Field& f = *arc->fields()[size_t(c.field)];
            // A date-time column is held in two fields, the date under c.field and the time under
            // c.timeField, and both are joined into one stamp.
            if (c.isDateTime()) {
                const auto date = int32_t(f.get().toInt());
                const auto time = int32_t(arc->fields()[size_t(c.timeField)]->get().toInt());
                // Time values start at 1, with 0 for none: 360001 gives (360001 - 1) / 100 = 3600,
                // and both 0 and 1 give 0. A zero date gives an empty stamp whatever the time
                // says.
                w(c.name.c_str(), date ? Stamp{date, time > 0 ? (time - 1) / 100 : 0} : Stamp{});
            } else if (data::isTextType(f.type())) {
                w(c.name.c_str(), f.get().toText());
            } else if (f.type() == data::FieldType::Real || f.type() == data::FieldType::SReal
                       || f.type() == data::FieldType::Decimal) {
                // Decimal fields go out as real numbers too, as the integer branch below could not
                // hold their fractions.
                w(c.name.c_str(), f.get().toReal());
            } else {
                w(c.name.c_str(), f.get().toInt());
            }
        }
        w.endRow();
    });
}

} // namespace

// Needs the tables to exist already, which createDemoTenant ensures by calling createTenantTables
// first. The four steps share one log and read only the model, not each other's rows.
void writeSalesOrganisation(SqliteDb& db, const DemoModel& model, WriteLog& log)
{
    writePeople(db, log, model);
    writeAssignments(db, log, model);
    writeRules(db, log, model);
    writeSettings(db, log, model);
}

} // namespace qav::demo
