#pragma once
// The run's reads of the sales organisation and its rules (the own tables): the agent of
// a customer, agents, their team leaders, sales managers, article rates and exclusions,
// limit discounts per manufacturer and the manufacturer assignments of agents. Every read
// is a prepared statement by key; master data is kept for the run (BoundedCache).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calc/BoundedCache.h"
#include "calc/CommissionRules.h"
#include "calc/ReadAhead.h"
#include "calc/RunSqlHelpers.h"

namespace qav::calc {

struct AgentRecord {
    bool found = false;
    int64_t id = 0;
    std::string number; // cVertreterNr
    bool active = false; // cAktiv "1"
    Rates rates;        // fProvSatz, fProvSatzO
    double reducedRate = 0;       // fProvSatzRed
    double discountThreshold = 0; // fRabatt
    Tiers tiers;
};

struct TeamLeaderRecord {
    bool found = false;
    Rates rates;
};

struct SalesManagerRecord {
    int64_t id = 0;
    Rates rates;
};

class SalesOrganisation {
public:
    explicit SalesOrganisation(data::SqlBackend& backend);
    ~SalesOrganisation();

    // The agent a customer number is assigned to (the first assignment by ID).
    std::optional<int64_t> agentOfCustomer(const std::string& customerNumber);
    // Every active agent (cAktiv "1") the customer number is assigned to, in ID order.
    std::vector<int64_t> activeAgentsOfCustomer(const std::string& customerNumber);
    AgentRecord agent(int64_t id);
    // The team leader an agent number is assigned to.
    std::optional<int64_t> teamLeaderOfAgent(const std::string& agentNumber);
    TeamLeaderRecord teamLeader(int64_t id);
    // The ID of the team leader with this number; 0 when there is none.
    int64_t teamLeaderIdByNumber(const std::string& teamLeaderNumber);
    // Active sales managers (cAktiv "1") in ID order, and the team-leader numbers assigned
    // to one of them in ID order of the assignments.
    std::vector<SalesManagerRecord> activeSalesManagers();
    std::vector<std::string> teamLeadersOfSalesManager(int64_t id);

    // Reads ahead, one statement per kind and list of keys, the agents these customer
    // numbers are assigned to (the first, or with `everyActiveAgent` each active one),
    // those agents and their team leaders, as agentOfCustomer(), activeAgentsOfCustomer(),
    // agent(), teamLeaderOfAgent() and teamLeader() find them.
    void readAheadAgentsOfCustomers(const std::vector<std::string>& customerNumbers, bool everyActiveAgent);
    // The same for the exclusions and rates of these article numbers.
    void readAheadArticles(const std::vector<std::string>& articleNumbers);

    bool articleExcluded(const std::string& articleNumber);
    std::optional<Rates> articleRates(const std::string& articleNumber);
    std::optional<double> manufacturerLimit(const std::string& manufacturer);
    bool agentHasManufacturer(int64_t agentId, const std::string& manufacturer);
    // The agents assigned to a manufacturer name (compared without regard to case), in the
    // order of the assignments.
    std::vector<int64_t> agentsOfManufacturer(const std::string& manufacturer);

private:
    Query& query(std::unique_ptr<Query>& slot, const std::string& sql);
    std::string name(const char* label) const;

    data::SqlBackend& backend_;
    std::unique_ptr<Query> agentOfCustomer_, activeAgents_, agent_, teamLeaderOfAgent_, teamLeader_,
        teamLeaderByNumber_, salesManagers_, salesManagerTeam_, excluded_, articleRates_, manufacturerLimit_,
        agentManufacturer_, manufacturerAgents_;
    std::unique_ptr<KeyListQuery> agentsOfCustomersAhead_, activeAgentsAhead_, agentsAhead_, teamLeadersOfAgentsAhead_,
        teamLeadersAhead_, excludedAhead_, articleRatesAhead_;
    BoundedCache<std::string, std::optional<int64_t>> agentOfCustomerCache_;
    BoundedCache<std::string, std::vector<int64_t>> activeAgentsCache_;
    BoundedCache<int64_t, AgentRecord> agentCache_;
    BoundedCache<std::string, std::optional<int64_t>> teamLeaderOfAgentCache_;
    BoundedCache<int64_t, TeamLeaderRecord> teamLeaderCache_;
    BoundedCache<std::string, bool> excludedCache_;
    BoundedCache<std::string, std::optional<Rates>> articleRatesCache_;
    BoundedCache<std::string, std::optional<double>> manufacturerLimitCache_;
    BoundedCache<std::string, bool> agentManufacturerCache_;
    BoundedCache<std::string, std::vector<int64_t>> manufacturerAgentsCache_;
};

} // namespace qav::calc
