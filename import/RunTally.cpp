/*
 * Counts what becomes of an import's records and turns the counts into German message texts. Calls
 * to skip fill the counts and the list of logs; the text methods only read them, so a text tells
 * the state at the moment it is asked for. The log passed to a text method is named only while the
 * list is empty.
 */
#include "import/RunTally.h"

#include <algorithm>

namespace qav::import {

// Only 1 is singular: 0 gives "0 Datensätze".
std::string recordCount(int64_t n) { return std::to_string(n) + (n == 1 ? " Datensatz" : " Datensätze"); }

void RunTally::skip(const std::string& log, bool nul)
{
    ++skipped;
    nulSkipped += nul;
    // A log enters once, at its first skipped record.
    if (std::find(logs.begin(), logs.end(), log) == logs.end())
        logs.push_back(log);
}

namespace {
std::string named(const std::vector<std::string>& logs, const std::string& fallback)
{
    if (logs.empty())
        return fallback;
    std::string out;
    // Three logs A, B and C become "A, B und C", two become "A und B".
    for (size_t i = 0; i < logs.size(); ++i)
        out += (i == 0 ? "" : i + 1 == logs.size() ? " und " : ", ") + logs[i];
    return out;
}
} // namespace

std::string RunTally::endText(const std::string& log) const
{
    return "Import beendet: " + recordCount(taken) + " übernommen, " + std::to_string(skipped) + " übersprungen (siehe "
           + named(logs, log) + ").";
}

std::string RunTally::cancelText(const std::string& table, bool emptied, const std::string& log) const
{
    return "Import abgebrochen: " + recordCount(taken) + " übernommen, " + std::to_string(skipped)
           + " übersprungen (siehe " + named(logs, log) + ").||Die vor dem Abbruch übernommenen Datensätze bleiben "
           + "in der Tabelle " + table + (emptied ? "; ihre früheren Daten wurden gelöscht (Ja)." : ".");
}

// The wording "Alle" is true only for a run whose taken is 0.
std::string RunTally::cause(const std::string& noRecord, const std::string& log) const
{
    // Tested first, since with nothing skipped 0 == 0 would also pass the next test and blame the
    // encoding.
    if (skipped == 0)
        return noRecord;
    if (nulSkipped == skipped)
        return "Die Kodierung der Datei wurde nicht erkannt: " + std::string(skipped == 1 ? "der" : "alle")
               + " " + recordCount(skipped) + (skipped == 1 ? " enthält" : " enthalten") + " NUL-Zeichen (siehe "
               + named(logs, log) + ").";
    return (skipped == 1 ? "Der eine Datensatz wurde" : "Alle " + recordCount(skipped) + " wurden")
           + " übersprungen (siehe " + named(logs, log) + ").";
}

std::string RunTally::nothingTakenText(const std::string& table, const std::string& noRecord,
                                       const std::string& log) const
{
    return "Es wurden keine Daten übernommen; die Tabelle " + table + " ist unverändert.||" + cause(noRecord, log);
}

} // namespace qav::import
