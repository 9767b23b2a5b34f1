#pragma once
// The commission rules, free of any table: rates of a position, the agent's commission
// on a position with the reduced rate and the limit discounts, the quantity tiers, the
// amounts of an agent row, and the team-leader and sales-manager commissions.
// Rates are held in percent, as the master data gives them; a formula uses percent/100.
// RB below is RundeBetrag with the ERP's rounding flag.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "calc/CalcSettings.h"

namespace qav::calc {

struct Rates {
    double direct = 0; // percent, direct business
    double online = 0; // percent, online business (shop key 1)
};

enum class Basis { Gross, Net, Margin, Unknown };
Basis basisOf(std::string_view provBasis); // "ProvBrutto", "ProvNetto", "ProvDB"

enum class CommissionType {
    PerArticle,    // "ProvArt1", "ProvArt3": a percentage per position
    QuantityTiers, // "ProvArt2": one row per document, valued by the agent's tiers
    None,          // any other value: no rows
};
CommissionType commissionTypeOf(std::string_view provArt);

// The rates a position works with. With an article row its rates; the agent's own rates
// when the article is missing from the master or has no row and GLO:ProvfBerat is on;
// otherwise the agent's rates of the document (0 when the agent has no team leader).
Rates positionRates(bool articleFound, const std::optional<Rates>& articleRow, bool provfBerat,
                    const Rates& agentOwn, const Rates& agentForDocument);
// Whether the position works with the agent's own rates (the first two cases above).
bool takesAgentOwnRates(bool articleFound, const std::optional<Rates>& articleRow, bool provfBerat);

// The discount d in percent: invoice and order positions their own unless GLO:NoRabatt,
// credit-note positions their own only with GLO:RabattGU (or, in the runs that read it
// so, like other positions: their own unless GLO:NoRabatt).
double positionDiscount(bool creditNote, double ownDiscount, const CalcSettings& settings,
                        bool creditByNoRabatt = false);

struct CommissionInput {
    Basis basis = Basis::Net;
    double net = 0;           // N
    double gross = 0;         // G
    double quantity = 0;      // q
    double discount = 0;      // d, percent
    double purchasePrice = 0; // p: the position's own, else the article's
    Rates rates;              // the position's working rates
    double reducedRate = 0;   // percent; replaces both rates when d reaches the threshold
    double threshold = 0;     // percent; 0: no reduced rate
    bool online = false;      // the document's order has shop key 1
    int nRunden = 0;
};

struct Commission {
    double amount = 0;
    bool noPurchasePrice = false; // basis "ProvDB" without any purchase price
    bool reduced = false;         // the reduced rate applied
};

// The agent's commission on one position (before the limit-discount test and before a
// credit note's sign).
Commission agentCommission(const CommissionInput& in);

// The limit-discount test: with GLO:GrenzRabHerst the manufacturer's rate decides when the
// manufacturer has one; otherwise (and without a manufacturer rate) GLO:GrenzRabatt with
// the global rate. Only a discount strictly above the limit takes the commission away.
bool limitDiscountExceeded(double discount, const std::optional<double>& manufacturerLimit,
                           const CalcSettings& settings);

// Commission per piece for a document quantity Q by the agent's tiers M1..M6 / W1..W6.
struct Tiers {
    std::array<double, 6> quantity{}; // M1..M6
    std::array<double, 6> value{};    // W1..W6
};
double tierValue(double quantity, const Tiers& tiers);

// RB((P − P × d / 100) × q): the net or gross value of a position.
double lineValue(double unitPrice, double discount, double quantity, int nRunden);
// RB((N − N × d / 100 − p) × q): the contribution margin of a position.
double marginValue(double net, double discount, double purchasePrice, double quantity, int nRunden);
// RB(amount × factor): an amount in the house currency.
double converted(double amount, double factor, int nRunden);

// cKunde: "Firma, Anrede Name, PLZ Ort" or "Vorname Name, PLZ Ort", at most 120 characters.
std::string customerDisplayName(std::string_view firma, std::string_view anrede, std::string_view vorname,
                                std::string_view name, std::string_view plz, std::string_view ort);

struct Sums {
    double net = 0;
    double gross = 0;
    double margin = 0;
    double commission = 0; // only the sales-manager phase fills it (GLO:DBminusProvz)
};

// The commission of a team leader on a document's sums, or of a sales manager on a team
// leader's sums: RB(base × rate / 100), the base being margin − commission with
// GLO:DBminusProvz, else the sum of the basis. An unknown basis gives 0.
double commissionOnSums(const Sums& sums, double ratePercent, Basis basis, bool dbMinusProv, int nRunden);

// A sum as the pass-through executor hands it back: with a comma, the points are
// thousands separators and the comma the decimal point.
double parseSumText(std::string_view text);

} // namespace qav::calc
