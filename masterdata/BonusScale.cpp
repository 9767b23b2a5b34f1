/*
 * Looks for one stored step of the same type that contradicts the step to be saved, and words the
 * refusal from that row's own figures, so the user sees both steps side by side.
 */
#include "masterdata/BonusScale.h"

#include "masterdata/TenantWork.h"
#include "runtime/FixedText.h"
#include "runtime/Picture.h"

namespace qav::masterdata {

namespace {

std::string amount(double v)
{
    std::string text = formatPicture(Value(v), "@n12.`2");
    // The formatted number can start with blanks; they are cut because it stands in brackets
    // within a sentence.
    size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

} // namespace

std::string bonusScaleConflict(data::DataContext& ctx, const std::string& type, double turnover, double bonus,
                               int32_t id)
{
    TenantWork work(ctx);
    if (!work.ok())
        return {};
    try {
        // Both comparisons are strict, so equal turnovers or equal bonuses pass. Example: a step
        // with turnover 5000 and bonus 3 is refused by a stored 4000 with 4, but not by 4000 with
        // 3. Among several conflicts the lowest turnover is named.
        auto row = work.run("SELECT Bezeichnung, Umsatz, Bonus FROM " + work.table("QAVBonus")
                                + " WHERE UPPER(Bonustyp) = ? AND ID <> ? AND ((Umsatz < ? AND Bonus > ?)"
                                  " OR (Umsatz > ? AND Bonus < ?)) ORDER BY Umsatz",
                            {calc::textParam(upper(clip(type))), calc::intParam(id), {Value(turnover)},
                             {Value(bonus)}, {Value(turnover)}, {Value(bonus)}});
        if (!row->next())
            return {};
        const std::string name = clip(row->text(1));
        const double otherTurnover = row->real(2), otherBonus = row->real(3);
        return "Der Bonus muss mit dem Umsatz steigen.|Die Stufe \"" + name + "\" (" + clip(type) + ") hat bei "
               + (otherTurnover < turnover ? "kleinerem" : "größerem") + " Umsatz (" + amount(otherTurnover)
               + ") einen " + (otherTurnover < turnover ? "höheren" : "niedrigeren") + " Bonus ("
               + amount(otherBonus) + ") als diese Stufe (Umsatz " + amount(turnover) + ", Bonus " + amount(bonus)
               + ").";
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace qav::masterdata
