#include "masterdata/NumberService.h"

#include <cstdio>
#include <set>

#include "data/UnconfirmedCommits.h"
#include "masterdata/OrganisationSettings.h"
#include "masterdata/TenantWork.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::masterdata {

namespace {

struct Range {
    const char* kind;
    const char* prefixColumn;
    const char* counterColumn;
    const char* tableLabel;   // records that carry the range's numbers (none for documents)
    const char* numberColumn;
};

constexpr Range kRanges[] = {
    {"Berater", "PF_Berater", "NEXTBERAT", "QAVVertreter", "cVertreterNr"},
    {"Teamleiter", "PF_Teamleiter", "NEXTTEAML", "QAVTeamleiter", "cTeamleiterNr"},
    {"Verkaufsleiter", "PF_Verkaufsleiter", "NEXTVERKL", "QAVVerkaufsleiter", "cVerkaufsleiterNr"},
    {"Beleg", "PF_Beleg", "NEXTBELEG", nullptr, nullptr},
};

constexpr int64_t kLastCounter = 9999;
constexpr int kLockWaitMs = 2000;

std::string padded(std::string text)
{
    if (text.size() < 10)
        text.append(10 - text.size(), ' ');
    return text;
}

// MS-SQL waits for a lock as long as the session's lock time-out says: set for the draw.
class LockWait {
public:
    explicit LockWait(TenantWork& work) : work_(work)
    {
        if (work_.dialect().kind() == data::SqlDialect::SqlServer)
            work_.exec("SET LOCK_TIMEOUT " + std::to_string(kLockWaitMs));
    }
    ~LockWait()
    {
        try {
            if (work_.dialect().kind() == data::SqlDialect::SqlServer)
                work_.exec("SET LOCK_TIMEOUT -1");
        } catch (const std::exception&) {
        }
    }

private:
    TenantWork& work_;
};

// The SQLite driver waits for a lock by its connection's "Timeout", once for each
// statement: the draw gets a connection of its own that waits 2 seconds.
std::string withLockWait(std::string connectString)
{
    std::string upper = upperAscii(connectString);
    size_t at = upper.find("TIMEOUT=");
    if (at != std::string::npos && (at == 0 || upper[at - 1] == ';')) {
        size_t end = connectString.find(';', at);
        connectString.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
    }
    if (!connectString.empty() && connectString.back() != ';')
        connectString += ';';
    return connectString + "Timeout=" + std::to_string(kLockWaitMs) + ";";
}

bool deleteRow(data::DataContext& ctx, const BlankRow& row)
{
    TenantWork work(ctx);
    if (!work.ok())
        return false;
    try {
        work.exec("DELETE FROM " + work.table(row.tableLabel) + " WHERE ID = ?", {data::intParam(row.id)});
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Removes the blank row of a record that gets no number; the text that the row stays, or
// nothing when it is gone.
std::string removeBlankRow(data::DataContext& ctx, const std::optional<BlankRow>& blank)
{
    if (!blank)
        return {};
    if (deleteRow(ctx, *blank))
        return {};
    // The context's connection is given up after a commit that was never confirmed: a
    // context of its own connects again.
    data::DataContext own;
    if (deleteRow(own, *blank))
        return {};
    return "|Der leere Datensatz (ID " + std::to_string(blank->id) + " in " + std::string(blank->tableLabel)
           + ") ist geblieben; bitte löschen Sie ihn.";
}

std::string noNumberText(std::string_view kind, const std::string& reason)
{
    return "Es konnte keine neue Nummer für " + std::string(kind) + " vergeben werden.|" + reason;
}

} // namespace

std::string formatRangeNumber(std::string_view prefix, int64_t counter)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(counter));
    return clip(prefix) + digits;
}

namespace {

// The draw in its transaction; nullopt with the failure's text when no number was drawn.
std::optional<std::string> drawNumber(data::DataContext& ctx, std::string_view kind, std::string& failure)
{
    const Range* range = nullptr;
    for (const Range& r : kRanges)
        if (kind == r.kind)
            range = &r;

    const std::string connectString = OrganisationSettings::fromGlobals().connectString;
    const bool sqlite = data::dialectFromConnectString(connectString) == data::SqlDialect::Sqlite;
    TenantWork work = sqlite ? TenantWork(ctx, withLockWait(connectString)) : TenantWork(ctx);
    if (!work.ok()) {
        failure = noNumberText(kind, work.error());
        return std::nullopt;
    }
    try {
        LockWait wait(work);
        work.begin();
        const std::string settings = work.table("QAVARCTRL");
        // Taking the write lock first: a second caller waits here (at most 2 seconds).
        const std::string lockColumn = range ? range->counterColumn : "NEXTBELEG";
        work.exec("UPDATE " + settings + " SET " + lockColumn + " = " + lockColumn);
        auto row = work.run(work.dialect().selectFirst(
            std::string("ID, ") + (range ? std::string(range->prefixColumn) + ", " + range->counterColumn : "0, 0")
            + " FROM " + settings + " ORDER BY ID"));
        if (!row->next()) {
            failure = noNumberText(kind, "Der Einstellungsdatensatz fehlt.");
            return std::nullopt;
        }
        int64_t id = row->integer(1);
        std::string prefix = row->text(2);
        int64_t counter = row->integer(3);
        row->close();
        if (!range) {
            work.commit(); // nothing changes for a kind that is not a range
            return std::string(10, ' ');
        }
        if (counter <= 0 || counter > kLastCounter)
            counter = 1;
        // The numbers the range's records hold now, in upper case.
        std::set<std::string> used;
        if (range->tableLabel) {
            auto held = work.run(std::string("SELECT UPPER(") + range->numberColumn + ") FROM "
                                 + work.table(range->tableLabel));
            while (held->next())
                used.insert(clip(held->text(1)));
            held->close();
        }
        std::string number;
        for (int64_t tried = 0;; ++tried) {
            if (tried == kLastCounter) {
                failure = noNumberText(kind, "Alle Nummern von " + formatRangeNumber(prefix, 1) + " bis "
                                                    + formatRangeNumber(prefix, kLastCounter) + " sind vergeben.");
                return std::nullopt;
            }
            number = formatRangeNumber(prefix, counter);
            counter = counter >= kLastCounter ? 1 : counter + 1;
            if (!used.count(upper(number)))
                break;
        }
        work.exec("UPDATE " + settings + " SET " + range->counterColumn + " = ? WHERE ID = ?",
                  {data::intParam(counter), data::intParam(id)});
        // The counter tells the next start whether the number was drawn, should the server
        // never confirm the commit.
        work.proveCommitBy({"die Vergabe der Nummer " + number + " (Zähler " + range->counterColumn + " in QAVARCTRL)",
                            "SELECT COUNT(*) FROM " + settings + " WHERE ID = ? AND " + range->counterColumn + " = ?",
                            {Value(id), Value(counter)}});
        work.commit();
        return padded(number);
    } catch (const std::exception& e) {
        std::string reason = failureText(e);
        // A commit the server never confirmed may have drawn the number; it is not used.
        if (outcomeUnknown(e)) {
            failure = data::unknownOutcomeText("die neue Nummer für " + std::string(kind)) + "|" + reason;
            return std::nullopt;
        }
        if (auto* db = dynamic_cast<const data::DatabaseError*>(&e); db && db->code() == 43)
            reason = "Die Einstellungen sind von einem anderen Arbeitsplatz gesperrt.|" + reason;
        failure = noNumberText(kind, reason);
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> src_NaechsteNummer(data::DataContext& ctx, std::string_view kind,
                                              std::optional<BlankRow> blank)
{
    std::string failure;
    std::optional<std::string> number = drawNumber(ctx, kind, failure);
    // The draw's transaction has ended: a removal on the same connection is not rolled back with it.
    if (!number)
        Message(failure + removeBlankRow(ctx, blank), "Nummernkreis", Icon::Exclamation);
    return number;
}

} // namespace qav::masterdata
