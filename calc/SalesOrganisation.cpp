/*
 * Answers questions about agents, team leaders, sales managers, articles and manufacturers from
 * their tables. Most look-ups ask a cache first and, for a key it does not hold, run a statement
 * that is prepared once and kept in its own slot. The two read-ahead methods fill the same caches
 * for whole lists of keys, so a later look-up of such a key needs no statement. Calling them first
 * is optional, but for each key they must store exactly what the single look-up would find,
 * otherwise a result would depend on which path came first. The team leader by number, the list of
 * sales managers and their team-leader numbers bypass the caches and are read at each call.
 */
#include "calc/SalesOrganisation.h"

#include <unordered_map>

#include "calc/ReadAhead.h"
#include "runtime/FixedText.h"

namespace qav::calc {

// The backend is held by reference and the prepared statements are built on it, so it must outlive
// this object.
SalesOrganisation::SalesOrganisation(data::SqlBackend& backend) : backend_(backend) {}
SalesOrganisation::~SalesOrganisation() = default;

// Prepares the statement on the first call for a slot and hands back the same one afterwards. The
// SQL text counts only on that first call: a slot must therefore always be given the same text,
// and whatever varies between calls has to be a bound parameter.
Query& SalesOrganisation::query(std::unique_ptr<Query>& slot, const std::string& sql)
{
    if (!slot)
        slot = std::make_unique<Query>(backend_, sql);
    return *slot;
}

std::string SalesOrganisation::name(const char* label) const { return tableName(backend_.dialect(), label); }

// Without an assignment the result is an empty optional. The order by ID decides between several
// assignments: with rows of ID 3 and 8 for one customer, the ID_REL of row 3 is returned.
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
        // The statement stays in its slot for the next key, so its result is closed here although
        // at most one row was fetched.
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
        // On SQLite this adds a second placeholder for the same number: the first comparison finds
        // the rows by index, the second keeps only the exact spelling. The number of values bound
        // below must match.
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

namespace {
// The order of these columns is the order in which agentAt() reads them by position. Both the
// single look-up and the read-ahead use this list, so a column added or moved here must be
// followed there.
const char* const AgentColumns = "ID, cVertreterNr, cAktiv, fProvSatz, fProvSatzO, fProvSatzRed, fRabatt,"
                                 " fProvMenge1, fProvWert1, fProvMenge2, fProvWert2, fProvMenge3, fProvWert3,"
                                 " fProvMenge4, fProvWert4, fProvMenge5, fProvWert5, fProvMenge6, fProvWert6";

AgentRecord agentAt(Query& q)
{
    AgentRecord a;
    a.found = true;
    a.id = q.integer(1);
    a.number = q.text(2);
    // The flag is compared as text: anything other than exactly "1" makes the agent inactive. The
    // record is still returned as found, so a caller that needs active agents has to check the
    // flag itself.
    a.active = q.text(3) == "1";
    a.rates = Rates{q.real(4), q.real(5)};
    a.reducedRate = q.real(6);
    a.discountThreshold = q.real(7);
    // Quantity and value alternate from column 8 on: i = 0 reads columns 8 and 9, i = 5 reads 18
    // and 19, the last of the list.
    for (int i = 0; i < 6; ++i) {
        a.tiers.quantity[size_t(i)] = q.real(8 + 2 * i);
        a.tiers.value[size_t(i)] = q.real(9 + 2 * i);
    }
    return a;
}

odbc::Param textKey(const std::string& key) { return textParam(key); }
odbc::Param intKey(const int64_t& key) { return intParam(key); }

// These readers serve the read-ahead statements, which select the key as column 1 and the values
// from column 2 on. The single look-ups do not select the key, so there the same values start at
// column 1.
std::optional<int64_t> idAt(Query& q) { return q.integer(2); }
// The row itself is the answer: an article that has one is excluded, whatever else the row holds.
bool presentAt(Query&) { return true; }
std::optional<Rates> ratesAt(Query& q) { return Rates{q.real(2), q.real(3)}; }
TeamLeaderRecord teamLeaderAt(Query& q) { return TeamLeaderRecord{true, Rates{q.real(2), q.real(3)}}; }
} // namespace

// An unknown ID gives a record with found false and id 0, so callers must check found before they
// use the rates.
AgentRecord SalesOrganisation::agent(int64_t id)
{
    return agentCache_.get(id, [&] {
        Query& q = query(agent_, "SELECT " + std::string(AgentColumns) + " FROM " + name("QAVVertreter") + " WHERE ID = ?");
        q.run({intParam(id)});
        AgentRecord a;
        if (q.next())
            a = agentAt(q);
        q.close();
        return a;
    });
}

// Works in steps, each feeding the next: customer numbers to agent IDs, agent IDs to agent
// records, their numbers to team-leader IDs, and those to team-leader records. The flag decides
// which customer cache is filled, so it has to match the look-up the caller uses afterwards:
// activeAgentsOfCustomer() when true, agentOfCustomer() when false.
void SalesOrganisation::readAheadAgentsOfCustomers(const std::vector<std::string>& customerNumbers,
                                                   bool everyActiveAgent)
{
    const data::Dialect& d = backend_.dialect();
    const bool noCase = d.isSqlite();
    if (everyActiveAgent) {
        // Each active agent of the exact customer number in ID order; on SQLite the
        // statement finds them through the case-insensitive index and the exact match is
        // taken here.
        const std::vector<std::string> customers =
            keysToRead(customerNumbers, [&](const std::string& k) { return activeAgentsCache_.contains(k); });
        if (!customers.empty())
            readForKeys<std::string>(
                keyListQuery(activeAgentsAhead_, backend_, "SELECT k.cKundenNr, v.ID FROM " + name("QAVVertreter") + " v JOIN "
                                              + name("QAVVertreterKunde") + " k ON k.ID_REL = v.ID WHERE "
                                              + d.noCase("k.cKundenNr") + " IN " + std::string(KeyList)
                                              + " AND v.cAktiv = '1' ORDER BY v.ID"),
                customers, textKey, [&](Query& q, size_t first, size_t end) {
                    TextKeyRows<int64_t> rows(customers, first, end, false, noCase);
                    while (q.next())
                        rows.add(q.text(1), q.integer(2));
                    // Only the keys from first up to, but not including, end belong to this
                    // result. A number for which no list is returned is not put into the cache,
                    // and activeAgentsOfCustomer() then asks for it by itself.
                    for (size_t i = first; i < end; ++i)
                        if (const std::vector<int64_t>* ids = rows.of(customers[i]))
                            activeAgentsCache_.put(customers[i], *ids);
                });
    } else {
        // The first assignment of each customer number by ID.
        const std::vector<std::string> customers =
            keysToRead(customerNumbers, [&](const std::string& k) { return agentOfCustomerCache_.contains(k); });
        if (!customers.empty())
            readForKeys<std::string>(
                keyListQuery(agentsOfCustomersAhead_, backend_, "SELECT cKundenNr, ID_REL FROM " + name("QAVVertreterKunde")
                                                   + " WHERE " + d.noCase("cKundenNr") + " IN " + std::string(KeyList)
                                                   + " ORDER BY ID"),
                customers, textKey, [&](Query& q, size_t first, size_t end) {
                    // The statement's order by ID brings the lowest assignment first, the one
                    // agentOfCustomer() takes with its own order. The two orders must stay the
                    // same.
                    settleTextKeys<std::optional<int64_t>>(q, customers, first, end, noCase, true, idAt,
                                                           [&](const std::string& k, std::optional<int64_t> id) {
                                                               agentOfCustomerCache_.put(k, id);
                                                           });
                });
    }
    // The agents of the customers, as far as they are known now.
    std::vector<int64_t> agentIds;
    // Reads the assignments back from the cache, which covers both the numbers just read and those
    // known from earlier calls.
    for (const std::string& k : customerNumbers)
        if (everyActiveAgent) {
            // The check keeps this loop free of single reads: for a number that is not cached, the
            // call below would run its own statement.
            if (activeAgentsCache_.contains(k))
                for (int64_t id : activeAgentsOfCustomer(k))
                    agentIds.push_back(id);
        } else if (agentOfCustomerCache_.contains(k)) {
            if (std::optional<int64_t> id = agentOfCustomer(k))
                agentIds.push_back(*id);
        }
    // The full list is kept because the next line narrows agentIds to the agents still to be read,
    // while the team leaders are wanted for all of them. With agents 5 and 7 and 5 already cached,
    // agentIds becomes just 7 and this copy still holds both.
    const std::vector<int64_t> ofCustomers = agentIds;
    agentIds = keysToRead(agentIds, [&](int64_t id) { return agentCache_.contains(id); });
    if (!agentIds.empty())
        readForKeys<int64_t>(keyListQuery(agentsAhead_, backend_, "SELECT " + std::string(AgentColumns) + " FROM " + name("QAVVertreter")
                                                     + " WHERE ID IN " + std::string(KeyList)),
                             agentIds, intKey, [&](Query& q, size_t first, size_t end) {
                                 settleIntKeys<AgentRecord>(q, agentIds, first, end, false, agentAt,
                                                            [&](int64_t id, AgentRecord a) { agentCache_.put(id, a); });
                             });
    // Their team leaders, by the agent's number as the agent search asks for it.
    std::vector<std::string> agentNumbers;
    // Filled by the callback further down while it settles agent numbers. The leader of a number
    // that was already cached is not collected here; teamLeader() reads it when it is asked for,
    // unless it is cached too.
    std::vector<int64_t> leaderIds;
    for (int64_t id : ofCustomers)
        if (agentCache_.contains(id)) {
            // Comes from the cache, as the check above ensures. An ID without an agent row has no
            // number to search by and is passed over.
            const AgentRecord a = agent(id);
            if (a.found)
                agentNumbers.push_back(clip(a.number));
        }
    agentNumbers = keysToRead(agentNumbers, [&](const std::string& k) { return teamLeaderOfAgentCache_.contains(k); });
    if (!agentNumbers.empty())
        readForKeys<std::string>(
            keyListQuery(teamLeadersOfAgentsAhead_, backend_, "SELECT cBeraterNr, ID_REL FROM " + name("QAVTeamleiterBerater")
                                                 + " WHERE " + d.noCase("cBeraterNr") + " IN " + std::string(KeyList)
                                                 + " ORDER BY ID"),
            agentNumbers, textKey, [&](Query& q, size_t first, size_t end) {
                settleTextKeys<std::optional<int64_t>>(q, agentNumbers, first, end, noCase, true, idAt,
                                                       [&](const std::string& k, std::optional<int64_t> id) {
                                                           // An agent without a team leader is stored as an
                                                           // empty optional and adds no ID to the list.
                                                           teamLeaderOfAgentCache_.put(k, id);
                                                           if (id)
                                                               leaderIds.push_back(*id);
                                                       });
            });
    // Must follow the read above, whose callback supplies these IDs.
    leaderIds = keysToRead(leaderIds, [&](int64_t id) { return teamLeaderCache_.contains(id); });
    if (!leaderIds.empty())
        readForKeys<int64_t>(keyListQuery(teamLeadersAhead_, backend_, "SELECT ID, fProvSatz, fProvSatzO FROM " + name("QAVTeamleiter")
                                                          + " WHERE ID IN " + std::string(KeyList)),
                             leaderIds, intKey, [&](Query& q, size_t first, size_t end) {
                                 settleIntKeys<TeamLeaderRecord>(
                                     q, leaderIds, first, end, false, teamLeaderAt,
                                     [&](int64_t id, TeamLeaderRecord t) { teamLeaderCache_.put(id, t); });
                             });
}

// Exclusions and rates have separate caches, so each gets its own list of missing keys: a number
// whose exclusion is known may still need its rates read.
void SalesOrganisation::readAheadArticles(const std::vector<std::string>& articleNumbers)
{
    const data::Dialect& d = backend_.dialect();
    const bool noCase = d.isSqlite();
    const std::vector<std::string> excluded =
        keysToRead(articleNumbers, [&](const std::string& k) { return excludedCache_.contains(k); });
    if (!excluded.empty())
        readForKeys<std::string>(
            keyListQuery(excludedAhead_, backend_, "SELECT cArtikelNr FROM " + name("QAVArtikelAusschluss") + " WHERE "
                                      + d.noCase("cArtikelNr") + " IN " + std::string(KeyList)),
            excluded, textKey, [&](Query& q, size_t first, size_t end) {
                settleTextKeys<bool>(q, excluded, first, end, noCase, true, presentAt,
                                     [&](const std::string& k, bool hit) { excludedCache_.put(k, hit); });
            });
    const std::vector<std::string> rated =
        keysToRead(articleNumbers, [&](const std::string& k) { return articleRatesCache_.contains(k); });
    if (!rated.empty())
        readForKeys<std::string>(
            keyListQuery(articleRatesAhead_, backend_, "SELECT cArtikelNr, ProvSatz, ProvSatzO FROM " + name("QAVArtikelProvision")
                                          + " WHERE " + d.noCase("cArtikelNr") + " IN " + std::string(KeyList)),
            rated, textKey, [&](Query& q, size_t first, size_t end) {
                // The look-up takes any row of a number held twice: left to it.
                settleTextKeys<std::optional<Rates>>(
                    q, rated, first, end, noCase, false, ratesAt,
                    [&](const std::string& k, std::optional<Rates> rates) { articleRatesCache_.put(k, rates); });
            });
}

// When a number is assigned more than once, the row with the lowest ID decides. The read-ahead
// sorts by ID as well, so that both give the same leader.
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

// The found flag tells a missing team leader from one whose rates are both 0.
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

// Runs its statement at every call and stores nothing. The number is compared as the server
// compares text, without the case handling that the agent and article look-ups add.
int64_t SalesOrganisation::teamLeaderIdByNumber(const std::string& teamLeaderNumber)
{
    Query& q = query(teamLeaderByNumber_, backend_.dialect().selectFirst(
                                              "ID FROM " + name("QAVTeamleiter") + " WHERE cTeamleiterNr = ? ORDER BY ID"));
    q.run({textParam(teamLeaderNumber)});
    int64_t id = q.next() ? q.integer(1) : 0;
    q.close();
    return id;
}

// All rows are gathered and the result is closed before returning, so no read is left open while
// the caller goes through the list and asks for each manager's team leaders.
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

// Gives one entry per assignment row, so a number assigned twice appears twice. A manager without
// assignments gives an empty list.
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

// There is no order in the statement because any matching row gives the same answer.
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

// An empty optional means that the article has no row of its own; a row with both rates 0 still
// gives a value. Callers must keep the two apart. Without an order, the server chooses which row
// of a duplicated number is taken.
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

// An empty optional means no limit is stored for this manufacturer, which differs from a stored
// limit of 0. The name is compared as the server compares text, with no added case handling.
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
    // The separator keeps the two parts of the key apart. Without it, agent 1 with "2X" and agent
    // 12 with "X" would both give "12X" and share one answer.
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

// Returns ID_REL as stored, without checking that the agent exists or is active; that is left to
// the caller, for instance through agent(). Case is ignored here, whereas agentHasManufacturer()
// adds no such handling, so the two can differ for a name spelled in another case.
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
