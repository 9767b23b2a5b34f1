#include "calc/SalesOrganisation.h"

namespace qav::calc {

SalesOrganisation::SalesOrganisation(data::SqlBackend& backend) : backend_(backend) {}
SalesOrganisation::~SalesOrganisation() = default;

Query& SalesOrganisation::query(std::unique_ptr<Query>& slot, const std::string& sql)
{
    if (!slot)
        slot = std::make_unique<Query>(backend_, sql);
    return *slot;
}

std::string SalesOrganisation::name(const char* label) const { return tableName(backend_.dialect(), label); }

std::optional<int64_t> SalesOrganisation::agentOfCustomer(const std::string& customerNumber)
{
    return agentOfCustomerCache_.get(customerNumber, [&]() -> std::optional<int64_t> {
        Query& q = query(agentOfCustomer_,
                         backend_.dialect().selectFirst("ID_REL FROM " + name("QAVVertreterKunde") + " WHERE "
                                                        + backend_.dialect().noCase("cKundenNr") + " = ? ORDER BY ID"));
        q.run({textParam(customerNumber)});
        std::optional<int64_t> id;
        if (q.next())
            id = q.integer(1);
        q.close();
        return id;
    });
}

std::vector<int64_t> SalesOrganisation::activeAgentsOfCustomer(const std::string& customerNumber)
{
    return activeAgentsCache_.get(customerNumber, [&] {
        // The exact match, found through the case-insensitive index of the customer number
        // (the exact comparison alone cannot use it).
        const data::Dialect& d = backend_.dialect();
        const std::string byIndex = d.isSqlite() ? d.noCase("k.cKundenNr") + " = ? AND " : "";
        Query& q = query(activeAgents_, "SELECT v.ID FROM " + name("QAVVertreter") + " v JOIN "
                                            + name("QAVVertreterKunde") + " k ON k.ID_REL = v.ID WHERE " + byIndex
                                            + "k.cKundenNr = ? AND v.cAktiv = '1' ORDER BY v.ID");
        if (d.isSqlite())
            q.run({textParam(customerNumber), textParam(customerNumber)});
        else
            q.run({textParam(customerNumber)});
        std::vector<int64_t> ids;
        while (q.next())
            ids.push_back(q.integer(1));
        q.close();
        return ids;
    });
}

AgentRecord SalesOrganisation::agent(int64_t id)
{
    return agentCache_.get(id, [&] {
        Query& q = query(agent_, "SELECT ID, cVertreterNr, cAktiv, fProvSatz, fProvSatzO, fProvSatzRed, fRabatt,"
                                 " fProvMenge1, fProvWert1, fProvMenge2, fProvWert2, fProvMenge3, fProvWert3,"
                                 " fProvMenge4, fProvWert4, fProvMenge5, fProvWert5, fProvMenge6, fProvWert6"
                                 " FROM " + name("QAVVertreter") + " WHERE ID = ?");
        q.run({intParam(id)});
        AgentRecord a;
        if (q.next()) {
            a.found = true;
            a.id = q.integer(1);
            a.number = q.text(2);
            a.active = q.text(3) == "1";
            a.rates = Rates{q.real(4), q.real(5)};
            a.reducedRate = q.real(6);
            a.discountThreshold = q.real(7);
            for (int i = 0; i < 6; ++i) {
                a.tiers.quantity[size_t(i)] = q.real(8 + 2 * i);
                a.tiers.value[size_t(i)] = q.real(9 + 2 * i);
            }
        }
        q.close();
        return a;
    });
}

std::optional<int64_t> SalesOrganisation::teamLeaderOfAgent(const std::string& agentNumber)
{
    return teamLeaderOfAgentCache_.get(agentNumber, [&]() -> std::optional<int64_t> {
        Query& q = query(teamLeaderOfAgent_,
                         backend_.dialect().selectFirst("ID_REL FROM " + name("QAVTeamleiterBerater") + " WHERE "
                                                        + backend_.dialect().noCase("cBeraterNr") + " = ? ORDER BY ID"));
        q.run({textParam(agentNumber)});
        std::optional<int64_t> id;
        if (q.next())
            id = q.integer(1);
        q.close();
        return id;
    });
}

TeamLeaderRecord SalesOrganisation::teamLeader(int64_t id)
{
    return teamLeaderCache_.get(id, [&] {
        Query& q = query(teamLeader_, "SELECT fProvSatz, fProvSatzO FROM " + name("QAVTeamleiter") + " WHERE ID = ?");
        q.run({intParam(id)});
        TeamLeaderRecord t;
        if (q.next()) {
            t.found = true;
            t.rates = Rates{q.real(1), q.real(2)};
        }
        q.close();
        return t;
    });
}

int64_t SalesOrganisation::teamLeaderIdByNumber(const std::string& teamLeaderNumber)
{
    Query& q = query(teamLeaderByNumber_, backend_.dialect().selectFirst(
                                              "ID FROM " + name("QAVTeamleiter") + " WHERE cTeamleiterNr = ? ORDER BY ID"));
    q.run({textParam(teamLeaderNumber)});
    int64_t id = q.next() ? q.integer(1) : 0;
    q.close();
    return id;
}

std::vector<SalesManagerRecord> SalesOrganisation::activeSalesManagers()
{
    Query& q = query(salesManagers_, "SELECT ID, fProvSatz, fProvSatzO FROM " + name("QAVVerkaufsleiter")
                                         + " WHERE cAktiv = '1' ORDER BY ID");
    q.run();
    std::vector<SalesManagerRecord> out;
    while (q.next())
        out.push_back(SalesManagerRecord{q.integer(1), Rates{q.real(2), q.real(3)}});
    q.close();
    return out;
}

std::vector<std::string> SalesOrganisation::teamLeadersOfSalesManager(int64_t id)
{
    Query& q = query(salesManagerTeam_,
                     "SELECT cTeamleiterNr FROM " + name("QAVVKLTeamleiter") + " WHERE ID_REL = ? ORDER BY ID");
    q.run({intParam(id)});
    std::vector<std::string> out;
    while (q.next())
        out.push_back(q.text(1));
    q.close();
    return out;
}

bool SalesOrganisation::articleExcluded(const std::string& articleNumber)
{
    return excludedCache_.get(articleNumber, [&] {
        Query& q = query(excluded_, backend_.dialect().selectFirst("ID FROM " + name("QAVArtikelAusschluss") + " WHERE "
                                                                   + backend_.dialect().noCase("cArtikelNr") + " = ?"));
        q.run({textParam(articleNumber)});
        bool hit = q.next();
        q.close();
        return hit;
    });
}

std::optional<Rates> SalesOrganisation::articleRates(const std::string& articleNumber)
{
    return articleRatesCache_.get(articleNumber, [&]() -> std::optional<Rates> {
        Query& q = query(articleRates_,
                         backend_.dialect().selectFirst("ProvSatz, ProvSatzO FROM " + name("QAVArtikelProvision")
                                                        + " WHERE " + backend_.dialect().noCase("cArtikelNr") + " = ?"));
        q.run({textParam(articleNumber)});
        std::optional<Rates> rates;
        if (q.next())
            rates = Rates{q.real(1), q.real(2)};
        q.close();
        return rates;
    });
}

std::optional<double> SalesOrganisation::manufacturerLimit(const std::string& manufacturer)
{
    return manufacturerLimitCache_.get(manufacturer, [&]() -> std::optional<double> {
        Query& q = query(manufacturerLimit_, backend_.dialect().selectFirst(
                                                 "Grenzrabattsatz FROM " + name("QAVHerstRabSatz") + " WHERE CHersteller = ?"));
        q.run({textParam(manufacturer)});
        std::optional<double> limit;
        if (q.next())
            limit = q.real(1);
        q.close();
        return limit;
    });
}

bool SalesOrganisation::agentHasManufacturer(int64_t agentId, const std::string& manufacturer)
{
    return agentManufacturerCache_.get(std::to_string(agentId) + "\x1f" + manufacturer, [&] {
        Query& q = query(agentManufacturer_,
                         backend_.dialect().selectFirst("ID FROM " + name("QAVVertreterHersteller")
                                                        + " WHERE ID_REL = ? AND CHersteller = ?"));
        q.run({intParam(agentId), textParam(manufacturer)});
        bool hit = q.next();
        q.close();
        return hit;
    });
}

std::vector<int64_t> SalesOrganisation::agentsOfManufacturer(const std::string& manufacturer)
{
    return manufacturerAgentsCache_.get(manufacturer, [&] {
        Query& q = query(manufacturerAgents_, "SELECT ID_REL FROM " + name("QAVVertreterHersteller") + " WHERE "
                                                  + backend_.dialect().noCase("CHersteller") + " = ? ORDER BY ID");
        q.run({textParam(manufacturer)});
        std::vector<int64_t> ids;
        while (q.next())
            ids.push_back(q.integer(1));
        q.close();
        return ids;
    });
}

} // namespace qav::calc
