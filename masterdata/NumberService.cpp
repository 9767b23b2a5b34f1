#include "masterdata/NumberService.h"

#include <cstdio>
#include <set>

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

// The lock wait of the connection, set for the draw and put back afterwards.
class LockWait {
public:
    explicit LockWait(TenantWork& work) : work_(work)
    {
        if (work_.dialect().isSqlite()) {
            previous_ = work_.integer("PRAGMA busy_timeout").value_or(0);
            work_.integer("PRAGMA busy_timeout = " + std::to_string(kLockWaitMs));
        } else if (work_.dialect().kind() == data::SqlDialect::SqlServer) {
            work_.exec("SET LOCK_TIMEOUT " + std::to_string(kLockWaitMs));
        }
    }
    ~LockWait()
    {
        try {
            if (work_.dialect().isSqlite())
                // A driver's own busy handler reads as 0: keep waiting as a tenant connection does.
                work_.integer("PRAGMA busy_timeout = " + std::to_string(previous_ > 0 ? previous_ : 5000));
            else if (work_.dialect().kind() == data::SqlDialect::SqlServer)
                work_.exec("SET LOCK_TIMEOUT -1");
        } catch (const std::exception&) {
        }
    }

private:
    TenantWork& work_;
    int64_t previous_ = 0;
};

void reportFailure(std::string_view kind, const std::string& reason)
{
    Message("Es konnte keine neue Nummer für " + std::string(kind) + " vergeben werden.|" + reason, "Nummernkreis",
            Icon::Exclamation);
}

} // namespace

std::string formatRangeNumber(std::string_view prefix, int64_t counter)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(counter));
    return clip(prefix) + digits;
}

std::optional<std::string> src_NaechsteNummer(data::DataContext& ctx, std::string_view kind)
{
    const Range* range = nullptr;
    for (const Range& r : kRanges)
        if (kind == r.kind)
            range = &r;

    TenantWork work(ctx);
    if (!work.ok()) {
        reportFailure(kind, work.error());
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
            reportFailure(kind, "Der Einstellungsdatensatz fehlt.");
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
                reportFailure(kind, "Alle Nummern von " + formatRangeNumber(prefix, 1) + " bis "
                                        + formatRangeNumber(prefix, kLastCounter) + " sind vergeben.");
                return std::nullopt;
            }
            number = formatRangeNumber(prefix, counter);
            counter = counter >= kLastCounter ? 1 : counter + 1;
            if (!used.count(upper(number)))
                break;
        }
        work.exec("UPDATE " + settings + " SET " + range->counterColumn + " = ? WHERE ID = ?",
                  {calc::intParam(counter), calc::intParam(id)});
        work.commit();
        return padded(number);
    } catch (const std::exception& e) {
        std::string reason = failureText(e);
        if (auto* db = dynamic_cast<const calc::DatabaseError*>(&e); db && db->code() == 43)
            reason = "Die Einstellungen sind von einem anderen Arbeitsplatz gesperrt.|" + reason;
        reportFailure(kind, reason);
        return std::nullopt;
    }
}

} // namespace qav::masterdata
