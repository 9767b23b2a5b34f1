/*
 * Works out what a position or a document's sums earn: texts from the master data become a basis
 * and a type, rates and discount are picked by the settings, and the amounts follow from them. The
 * functions keep no state, so the caller carries results onward, for instance the picked rates and
 * discount into agentCommission through CommissionInput. Calculated amounts are rounded once, as
 * the last step, with the rounding flag handed in; tier values come back as the table holds them.
 */
#include "calc/CommissionRules.h"

#include "data/SharedServices.h"
#include "runtime/FixedText.h"
#include "runtime/Value.h"

namespace qav::calc {

Basis basisOf(std::string_view provBasis)
{
    std::string b = clip(provBasis);
    if (b == "ProvBrutto")
        return Basis::Gross;
    if (b == "ProvNetto")
        return Basis::Net;
    if (b == "ProvDB")
        return Basis::Margin;
    // A text that matches none of the three, also one in other capitals, ends here, and its
    // amounts then stay 0.
    return Basis::Unknown;
}

CommissionType commissionTypeOf(std::string_view provArt)
{
    std::string a = clip(provArt);
    if (a == "ProvArt1" || a == "ProvArt3")
        return CommissionType::PerArticle;
    if (a == "ProvArt2")
        return CommissionType::QuantityTiers;
    return CommissionType::None;
}

bool takesAgentOwnRates(bool articleFound, const std::optional<Rates>& articleRow, bool provfBerat)
{
    // An article found without a row, with provfBerat off, gives false, which leads positionRates
    // to the agent's rates for the document.
    return !articleFound || (!articleRow && provfBerat);
}

Rates positionRates(bool articleFound, const std::optional<Rates>& articleRow, bool provfBerat,
                    const Rates& agentOwn, const Rates& agentForDocument)
{
    if (takesAgentOwnRates(articleFound, articleRow, provfBerat))
        return agentOwn;
    return articleRow ? *articleRow : agentForDocument;
}

double positionDiscount(bool creditNote, double ownDiscount, const CalcSettings& settings, bool creditByNoRabatt)
{
    // In this branch noRabatt has no say: a credit note with 10 percent of its own gets 10 or 0 by
    // rabattGU alone.
    if (creditNote && !creditByNoRabatt)
        return settings.rabattGU ? ownDiscount : 0;
    return settings.noRabatt ? 0 : ownDiscount;
}

Commission agentCommission(const CommissionInput& in)
{
    Rates rates = in.rates;
    Commission c;
    // Reaching the threshold is enough: a discount of 10 at a threshold of 10 already brings the
    // reduced rate. Both rates are replaced, so the online choice below makes no difference then.
    if (in.threshold != 0 && in.discount >= in.threshold) {
        rates = Rates{in.reducedRate, in.reducedRate};
        c.reduced = true;
    }
    double r = (in.online ? rates.online : rates.direct) / 100;
    const double d = in.discount;
    switch (in.basis) {
    // With gross 100, discount 10, rate 5 and quantity 2 this is (100 - 10) × 0.05 × 2 = 9.
    case Basis::Gross: c.amount = RundeBetrag(in.nRunden, (in.gross - in.gross * d / 100) * r * in.quantity); break;
    case Basis::Net: c.amount = RundeBetrag(in.nRunden, (in.net - in.net * d / 100) * r * in.quantity); break;
    case Basis::Margin:
        // A purchase price of 0 counts as none: the full net price would otherwise pass for
        // margin. The amount stays 0 and the flag tells the caller why.
        if (in.purchasePrice != 0)
            c.amount = RundeBetrag(in.nRunden, (in.net - in.net * d / 100 - in.purchasePrice) * r * in.quantity);
        else
            c.noPurchasePrice = true;
        break;
    case Basis::Unknown: break;
    }
    return c;
}

bool limitDiscountExceeded(double discount, const std::optional<double>& manufacturerLimit,
                           const CalcSettings& settings)
{
    // A manufacturer's limit decides alone here, even if it is the more generous one or
    // grenzRabatt is off.
    if (settings.grenzRabHerst && manufacturerLimit)
        return discount > *manufacturerLimit;
    return settings.grenzRabatt && discount > settings.grenzrabattsatz;
}

double tierValue(double q, const Tiers& t)
{
    const auto& m = t.quantity;
    const auto& w = t.value;
    if (1 <= q && q <= m[0])
        return w[0];
    // Upper bounds belong to their tier: with M1 = 10 and M2 = 20 a quantity of 10 gives W1, while
    // 10.5 and 20 give W2.
    for (size_t i = 1; i < 5; ++i)
        if (m[i - 1] < q && q <= m[i])
            return w[i];
    if (q < m[5])
        return w[5];
    return 0;
}

double lineValue(double unitPrice, double discount, double quantity, int nRunden)
{
    return RundeBetrag(nRunden, (unitPrice - unitPrice * discount / 100) * quantity);
}

double marginValue(double net, double discount, double purchasePrice, double quantity, int nRunden)
{
    return RundeBetrag(nRunden, (net - net * discount / 100 - purchasePrice) * quantity);
}

double converted(double amount, double factor, int nRunden) { return RundeBetrag(nRunden, amount * factor); }

std::string customerDisplayName(std::string_view firma, std::string_view anrede, std::string_view vorname,
                                std::string_view name, std::string_view plz, std::string_view ort)
{
    std::string text = clip(firma).empty() ? clip(vorname) : clip(firma) + ", " + clip(anrede);
    text += " " + clip(name) + ", " + clip(plz) + " " + clip(ort);
    return std::string(cutToChars(text, 120));
}

double commissionOnSums(const Sums& sums, double ratePercent, Basis basis, bool dbMinusProv, int nRunden)
{
    double r = ratePercent / 100;
    // The basis is not looked at in this case: margin 200, commission 50 and rate 10 give (200 -
    // 50) × 0.1 = 15.
    if (dbMinusProv)
        return RundeBetrag(nRunden, (sums.margin - sums.commission) * r);
    switch (basis) {
    case Basis::Gross: return RundeBetrag(nRunden, sums.gross * r);
    case Basis::Net: return RundeBetrag(nRunden, sums.net * r);
    case Basis::Margin: return RundeBetrag(nRunden, sums.margin * r);
    case Basis::Unknown: break;
    }
    return 0;
}

double parseSumText(std::string_view text)
{
    std::string t(text);
    // "1.234,56" becomes "1234.56". A text without a comma is left alone, so the point in
    // "1234.56" stays a decimal point.
    if (t.find(',') != std::string::npos) {
        std::string out;
        for (char c : t)
            if (c != '.')
                out += c == ',' ? '.' : c;
        t = out;
    }
    return parseNumber(t);
}

} // namespace qav::calc
