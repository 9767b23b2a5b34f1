#include "demo/DemoSavedQueries.h"

#include <stdexcept>

#include "data/DataContext.h"
#include "data/Table.h"
#include "runtime/DateTime.h"

namespace qav::demo {

namespace {

struct DemoQuery {
    const char* description;
    const char* name;
    const char* table;
    const char* headline;
    const char* query;
};

// Written for the demo tenant's SQLite dialect. "#AZ#" stands where a WHERE clause may
// begin as well as where a join condition may go on, so every condition put in its place
// fits: the agents' "AND (dRechDat ...)" of the exports extends the join condition; the
// leaders' " Where <table>.dErstellt ..." (accounting export) and " Where (cZeitraum ...)" /
// "where cZeitraum ..." (evaluation export) begin the WHERE, which is why the team
// leaders' query has no WHERE of its own and serves both exports; and the period query
// window's "where RechDatum ..." finds RechDatum in each (the invoice date of an agent's
// row, the creation date of a leader's row). The window "SQL-Query-Ergebnis" puts nothing
// in place of "#AZ#": there the last query, which has no placeholder, runs as it is.
// Columns 7 and 8 are left empty for the account and "Ausgaben" of the accounting export.
const DemoQuery kQueries[] = {
    {"VertreterProvision01", "Demo", "QAVVertreterUmsatz",
     "VertreterNr|Name|Zeitraum|Auftrag|Netto|Provision|Konto|Art",
     "SELECT v.cVertreterNr, v.cName, u.CZeitraum, u.cAuftragsNr, ROUND(u.fNetto, 2), ROUND(u.fProvision, 2), '', '' "
     "FROM (SELECT *, dRechDat AS RechDatum FROM QAVVertreterUmsatz) u "
     "JOIN QAVVertreter v ON v.ID = u.ID_REL AND u.fProvision <> 0 #AZ# "
     "ORDER BY v.cVertreterNr, u.cAuftragsNr, u.ID"},
    {"TeamleiterProvision", "Demo", "QAVTeamleiterUmsatz", "TeamleiterNr|Name|Zeitraum|Berater|Netto|Provision|Konto|Art",
     "SELECT t.cTeamleiterNr, t.cName, QAVTeamleiterUmsatz.CZeitraum, QAVTeamleiterUmsatz.CBERATERNR, "
     "ROUND(QAVTeamleiterUmsatz.fNetto, 2), ROUND(QAVTeamleiterUmsatz.fProvision, 2), '', '' "
     "FROM (SELECT *, dErstellt AS RechDatum FROM QAVTeamleiterUmsatz) AS QAVTeamleiterUmsatz "
     "JOIN QAVTeamleiter t ON t.ID = QAVTeamleiterUmsatz.ID_REL #AZ# ORDER BY QAVTeamleiterUmsatz.ID"},
    {"VerkaufsleiterProvision", "Demo", "QAVVerkaufsleiterUmsatz",
     "VerkaufsleiterNr|Name|Zeitraum|Teamleiter|Netto|Provision|Konto|Art",
     "SELECT k.cVerkaufsleiterNr, k.cName, QAVVerkaufsleiterUmsatz.CZeitraum, QAVVerkaufsleiterUmsatz.CTEAMLEITERNR, "
     "ROUND(QAVVerkaufsleiterUmsatz.fNetto, 2), ROUND(QAVVerkaufsleiterUmsatz.fProvision, 2), '', '' "
     "FROM (SELECT *, dErstellt AS RechDatum FROM QAVVerkaufsleiterUmsatz) AS QAVVerkaufsleiterUmsatz "
     "JOIN QAVVerkaufsleiter k ON k.ID = QAVVerkaufsleiterUmsatz.ID_REL #AZ# ORDER BY QAVVerkaufsleiterUmsatz.ID"},
    {"Vertretertabelle", "Demo", "QAVVertreter", "VertreterNr|Name|Vorname|Ort",
     "SELECT cVertreterNr, cName, cVorname, cOrt FROM QAVVertreter ORDER BY cVertreterNr"},
};

} // namespace

void writeDemoSavedQueries(const std::string& workDir)
{
    data::DataContext ctx;
    ctx.setVariable("GLO:SQL_QBE", workDir + "/SQL_QBE.TPS");
    auto& q = ctx.SQLQBE;
    q.openDirect();
    if (q.errorCode() != data::NoError)
        throw std::runtime_error("cannot open " + workDir + "/SQL_QBE.TPS: " + q.errorText());
    int32_t nextId = 1;
    q.setFirst(q.KEY_SQLID);
    for (q.next(); q.errorCode() == data::NoError; q.next())
        nextId = std::max<int32_t>(nextId, int32_t(q.ID.value()) + 1);
    for (const auto& d : kQueries) {
        q.clear();
        q.DESCRIPTION = d.description;
        q.get(q.DESCRIPTIONKEY);
        bool exists = q.errorCode() == data::NoError;
        if (!exists) {
            q.clear();
            q.ID = nextId++;
        }
        q.DESCRIPTION = d.description;
        q.Name = d.name;
        q.FileName = d.table;
        q.Datum = today();
        q.HeadLine = d.headline;
        q.QUERY = d.query;
        if (exists)
            q.put();
        else
            q.add();
        if (q.errorCode() != data::NoError)
            throw std::runtime_error(std::string("cannot write the saved query ") + d.description + ": " + q.errorText());
    }
    q.closeDirect();
}

} // namespace qav::demo
