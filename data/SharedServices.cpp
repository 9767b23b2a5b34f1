#include "data/SharedServices.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "runtime/FileUtil.h"
#include "runtime/FixedText.h"
#include "runtime/LogWriter.h"
#include "runtime/NumberText.h"

namespace qav {

// ---------------------------------------------------------------- RundeBetrag

namespace {

// The double nearest to twenties / 20 (twenties ≥ 0). Below 2^53 twenties is exact and one
// division rounds once; above, the whole part is exact and the twentieths are added to it.
double fromTwenties(uint64_t twenties)
{
    if (twenties <= (uint64_t(1) << 53))
        return double(twenties) / 20.0;
    return double(twenties / 20) + double(twenties % 20) / 20.0;
}

} // namespace

double RundeBetrag(int flag, double amount)
{
    if (amount == 0)
        return 0;
    if (flag != 1 || !std::isfinite(amount))
        return amount;
    // The decimal the amount stands for: its first 15 significant digits, but never fewer
    // than three decimals, where the halves of the rounding step lie (x.x25, x.x75).
    // Fifteen digits drop the binary representation error of a computed amount, so 3 ×
    // 0.175, which is 0.52499999999999996 in binary, counts as the 0.525 it means. From
    // 10^12 up fifteen digits would cut into the cents, so the amount's exact binary value
    // is taken to the thousandth instead: 1,234,567,890,123.125 is a half and goes up.
    const double magnitude = std::fabs(amount);
    uint64_t twenties = 0;
    if (magnitude >= 1e12) {
        int exponent = 0;
        const double fraction = std::frexp(magnitude, &exponent); // magnitude = fraction × 2^exponent
        if (exponent >= 53)
            return amount; // a whole number: already a multiple of 0.05
        // magnitude = mantissa / 2^shift exactly, shift 1 to 13 here; its thousandths,
        // halves up, fit 64 bits (below 2^53 × 1000).
        const uint64_t mantissa = uint64_t(std::ldexp(fraction, 53));
        const int shift = 53 - exponent;
        const uint64_t thousandths = (mantissa * 1000 + (uint64_t(1) << (shift - 1))) >> shift;
        twenties = (thousandths + 25) / 50; // 20 × thousandths / 1000, halves up
    } else {
        const std::string text = formatScientific(magnitude, 14); // d.dddddddddddddde±x
        uint64_t digits = 0;
        const char* p = text.c_str();
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9')
                digits = digits * 10 + uint64_t(*p - '0');
        const int exponent = *p == 'e' ? int(parseNumber(p + 1)) : 0;
        // magnitude = digits × 10^-places, places 3 to 18 here (2 when the digits of an
        // amount just below 10^12 round up to it).
        int places = 14 - exponent;
        if (places > 18)
            return 0; // below 0.0001: twenty times it is far from a half
        for (; places < 3; ++places)
            digits *= 10;
        uint64_t unit = 1;
        for (int i = 0; i < places; ++i)
            unit *= 10;
        // 20 × digits / unit, halves up (the sign comes back below, so halves go away
        // from zero); unit is at least 1000, so unit / 40 is whole and nothing overflows.
        twenties = (digits + unit / 40) / (unit / 20);
    }
    if (twenties == 0)
        return 0;
    const double rounded = fromTwenties(twenties);
    return amount < 0 ? -rounded : rounded;
}

// ---------------------------------------------------------------- HoleHerstellerName

std::string HoleHerstellerName(data::DataContext& ctx, int32_t kHersteller)
{
    const std::string none = "kein Hersteller";
    data::Table& AQRY = ctx.AQRY;
    if (AQRY.access().open() != data::LevelBenign)
        return none;
    std::string name;
    AQRY.sendSql("SELECT cName FROM tHersteller where kHersteller = ?", {Value(kHersteller)});
    if (AQRY.errorCode() == data::NoError) {
        AQRY.clear();
        AQRY.next();
        if (AQRY.errorCode() == data::NoError)
            name = clip(cutToChars(ctx.AQRY.C01.str(), 50));
    }
    AQRY.access().close();
    return name.empty() ? none : name;
}

std::string HoleHerstellerName(int32_t kHersteller) { return HoleHerstellerName(data::threadContext(), kHersteller); }

// ---------------------------------------------------------------- replacing texts

namespace {

bool isAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// Upper-cased copy with the byte layout of s, so that a position found in it is the same
// position in s. The rare character whose upper case takes another number of bytes
// stays as it is.
std::string upperSameLayout(std::string_view s)
{
    if (isAscii(s))
        return upper(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        std::string_view ch = cutToChars(s.substr(i), 1);
        if (ch.empty()) // not valid UTF-8: take the byte as it is
            ch = s.substr(i, 1);
        std::string up = upper(ch);
        out += up.size() == ch.size() ? up : std::string(ch);
        i += ch.size();
    }
    return out;
}

} // namespace

std::string ErsetzeAlle(std::string_view text, std::string_view search, std::string_view replacement,
                        int32_t caseSensitive)
{
    if (search.empty())
        return std::string(text);
    const std::string folded = caseSensitive ? std::string() : upperSameLayout(text);
    const std::string foldedSearch = caseSensitive ? std::string() : upperSameLayout(search);
    std::string_view haystack = caseSensitive ? text : std::string_view(folded);
    std::string_view needle = caseSensitive ? search : std::string_view(foldedSearch);

    std::string result;
    size_t rest = 0; // start of the part not yet looked at
    do {
        size_t found = haystack.find(needle, rest);
        if (found == std::string_view::npos) {
            result.append(text.substr(rest));
            rest = text.size();
        } else {
            result.append(text.substr(rest, found - rest));
            result.append(replacement);
            rest = found + needle.size();
        }
    } while (!clipView(text.substr(rest)).empty());
    return result;
}

std::string ErsetzeText(std::string_view text, std::string_view search, std::string_view replacement)
{
    // The whole text is kept behind every occurrence, however long it is.
    return ErsetzeAlle(clipView(text), search, clipView(replacement), 0);
}

// ---------------------------------------------------------------- CsvFeld

std::string CsvFeld(std::string_view value, int column, int count)
{
    if (count < column)
        return {};
    std::string field = "\"";
    for (char c : value) {
        if (c == '"')
            field += '"'; // a quote inside a quoted field is written twice
        field += c;
    }
    return field + "\";";
}

// ---------------------------------------------------------------- files

uint8_t DeleteDiskFile(std::string_view fileName)
{
    std::string name = nativePath(clipView(fileName));
    // Files only: a folder is never removed, empty or not.
    return ::unlink(name.c_str()) == 0 ? 0 : 1;
}

uint8_t AppendToFile(std::string_view text, std::string_view fileName, bool inProgramFolder)
{
    std::string name = clip(fileName);
    if (inProgramFolder && !name.empty() && name.front() != '/' && name.front() != '\\') {
        std::string folder;
        {
            std::lock_guard lock(globalsMutex());
            folder = GLO().ExePath;
        }
        if (!folder.empty())
            name = folder + "/" + name;
    }
    AppendResult result = AppendResult::Ok;
    // A line is at most 5000 characters with its CR LF.
    std::string line = text == "\f" ? std::string(text) : std::string(cutToChars(clip(text), 4998));
    appendLine(name, line, &result);
    return uint8_t(result);
}

// ---------------------------------------------------------------- DebugTrace

void DebugTrace(std::string_view text)
{
    bool on;
    {
        std::lock_guard lock(globalsMutex());
        on = GLO().DEBUG;
    }
    if (!on)
        return;
    std::string line = "[QAVADDON500]- " + clip(text);
    // The debug switch is what decides; the trace sink only needs to be open.
    setTraceEnabled(true);
    traceLine(cutToChars(line, 1023));
}

// ---------------------------------------------------------------- ElapsedTimeText

std::string ElapsedTimeText(int32_t start, int32_t end, int32_t mode)
{
    constexpr int64_t Day = 8640000; // hundredths of a second
    int64_t elapsed = end >= start ? int64_t(end) - start : int64_t(end) + Day - start;
    int64_t seconds = elapsed / 100, hundredths = elapsed % 100;
    int64_t minutes = seconds / 60, s = seconds % 60;
    int64_t hours = minutes / 60, m = minutes % 60;
    auto two = [](int64_t v) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
        return std::string(buf);
    };
    // Hours take two digits, more when they need them.
    const std::string hms = two(hours) + ":" + two(m) + ":" + two(s);
    switch (mode) {
    case 0: return "Time Expired " + hms + ":" + two(hundredths);
    case 1: return hms + ":" + two(hundredths);
    case 2: return hms;
    case 3: return two(hours) + ":" + two(m);
    case 4: return std::to_string(hours);
    case 5: return std::to_string(m);
    case 6: return std::to_string(s);
    case 7: return std::to_string(elapsed);
    case 8: return "Time" + hms + ":" + two(hundredths);
    default: return {};
    }
}

// ---------------------------------------------------------------- marked records

MarkedRecords::MarkedRecords(data::Table& table, data::Field& id, const data::KeyRef& primaryKey)
    : table_(table), id_(id), primaryKey_(primaryKey)
{
}

int32_t MarkedRecords::currentId() const { return int32_t(id_.get().toInt()); }

void MarkedRecords::restore(int32_t id)
{
    table_.clear();
    id_.set(Value(id));
    if (table_.access().fetch(primaryKey_) != data::LevelBenign)
        table_.clear();
}

void MarkedRecords::toggle()
{
    const int32_t id = currentId();
    auto [it, added] = ids_.insert(id);
    if (added) {
        asMarked_[id] = table_.snapshot();
    } else {
        ids_.erase(it);
        asMarked_.erase(id);
    }
}

std::vector<Value> MarkedRecords::asMarked(int32_t id) const
{
    auto it = asMarked_.find(id);
    return it == asMarked_.end() ? std::vector<Value>{} : it->second;
}

uint8_t MarkedRecords::isTagged() const { return ids_.count(currentId()) ? 1 : 0; }

TagQueueVertreterKunde::TagQueueVertreterKunde(data::DataContext& ctx)
    : MarkedRecords(ctx.VERKUND, ctx.VERKUND.ID, ctx.VERKUND.QAVVertKunde_PK)
{
}

TagQueueVertreterUmsatz::TagQueueVertreterUmsatz(data::DataContext& ctx)
    : MarkedRecords(ctx.VERUM, ctx.VERUM.ID, ctx.VERUM.QAVVertUms_PK)
{
}

} // namespace qav
