#include "masterdata/RollBack.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/UnconfirmedCommits.h"
#include "masterdata/ChangeLog.h"
#include "masterdata/OpenedTable.h"
#include "masterdata/TenantWork.h"
#include "runtime/DateTime.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include "runtime/Picture.h"

namespace qav::masterdata {

namespace {

constexpr char kSeparator = '\x04';
constexpr size_t kLogValueColumn = 7320; // longer values are kept whole in ActLogM
constexpr const char* kAgentFile = "QAVVERTRETER";

int64_t recordNumber(const std::string& text) { return std::strtoll(clip(text).c_str(), nullptr, 10); }

struct LoggedRow {
    std::string fieldName, oldValue, userId, recordId, fileName;
    int32_t date = 0, time = 0, memoPointer = 0;
};

bool isInsertRow(const LoggedRow& r) { return r.oldValue.find("INSERT") != std::string::npos; }

bool sameRecord(const LoggedRow& r, int64_t id, const std::string& file)
{
    return recordNumber(r.recordId) == id && clip(r.fileName) == file;
}

// The old value as logged; a value that filled the log's column comes whole from the memo file.
std::string fullOldValue(data::DataContext& ctx, const LoggedRow& r)
{
    if (r.oldValue.size() < kLogValueColumn || r.memoPointer == 0)
        return r.oldValue;
    auto& M = ctx.ACTM;
    if (M.access().open() != data::LevelBenign)
        return r.oldValue;
    M.MemoPointer = r.memoPointer;
    std::string value = r.oldValue;
    if (M.access().tryFetch(M.k_MemoPointer) == data::LevelBenign && !M.OLDMEMO.str().empty())
        value = M.OLDMEMO.str();
    M.access().close();
    return value;
}

void reportFailure(const std::string& reason, bool outcomeUnknown = false)
{
    // A commit the server never confirmed may have stored the restored record: the message
    // does not say that it did not.
    Message((outcomeUnknown ? data::unknownOutcomeText("das Rückgängigmachen der Änderungen")
                            : std::string("Die Änderungen konnten nicht rückgängig gemacht werden."))
                + "|" + reason,
            "Rollback", Icon::Exclamation);
}

// One rollback: find the agent, lock it in a transaction, let `apply` restore fields
// from the log rows it reads, write the record and commit.
template <class Apply>
RollBackResult rollBack(data::DataContext& ctx, const LogRowKey& row, Apply apply)
{
    auto& V = ctx.VER;
    const int64_t id = recordNumber(row.recordId);
    // The agent file is opened and the record read once its lock is held: a read before it
    // would wait for another program's exclusive lock on the caller's thread, the GUI
    // thread, where the lock's wait is spent off it.
    std::unique_ptr<TenantWork> work;
    for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
        work = std::make_unique<TenantWork>(ctx);
        if (!work->ok()) {
            reportFailure(work->error());
            return RollBackResult::Failed;
        }
        try {
            if (work->dialect().kind() == data::SqlDialect::SqlServer)
                work->exec("SET LOCK_TIMEOUT 1000");
            work->begin();
            // Taking the record's write lock: another holder keeps this attempt waiting.
            work->exec("UPDATE " + work->table("QAVVertreter") + " SET ID = ID WHERE ID = ?", {data::intParam(id)});
            break;
        } catch (const std::exception&) {
            work.reset(); // rolls back
        }
    }
    if (!work) {
        Message("Unable to Hold QAVVertreter. Please try later");
        return RollBackResult::Locked;
    }
    OpenedTable opened(V);
    if (!opened.ok()) {
        work.reset();
        return RollBackResult::Failed; // reported by the file manager
    }
    try {
        V.ID = int32_t(id);
        if (V.access().tryFetch(V.QAVVertreter_PK) != data::LevelBenign) {
            work.reset(); // rolled back before the message, which may stand for long
            Message("The master record you want to rollback changes for cannot be found and may have been deleted.",
                    "Rollback Record Not Found", Icon::Question, BtnAbort);
            return RollBackResult::RecordMissing;
        }
        std::vector<Value> agent = V.snapshot();
        const bool found = apply(*work, agent);
        V.restore(agent);
        if (V.access().update() != data::LevelBenign)
            return RollBackResult::Failed; // reported by the file manager; rolled back
        if (work->dialect().kind() == data::SqlDialect::SqlServer)
            work->exec("SET LOCK_TIMEOUT -1");
        // A rollback writes no row of its own that would tell whether it was stored: the
        // next start names it, should the server never confirm the commit.
        work->proveCommitBy({"das Rückgängigmachen der Änderungen des Beraters " + V.cVertreterNr.clip(), "", {}});
        work->commit();
        return found ? RollBackResult::Restored : RollBackResult::NothingFound;
    } catch (const std::exception& e) {
        work.reset();
        reportFailure(failureText(e), outcomeUnknown(e));
        return RollBackResult::Failed;
    }
}

// The log rows of the agent file between two dates (inclusive), in the log key's order
// within a date and time (the identity last); newestFirst reverses it.
std::vector<LoggedRow> logRows(TenantWork& work, const std::string& where, const std::vector<odbc::Param>& params,
                               bool newestFirst)
{
    const char* dir = newestFirst ? " DESC" : "";
    auto q = work.run("SELECT FieldName, OldValue, UserID, RecordID, FileName, Date, Time, MemoPointer FROM "
                          + work.table("ActLog") + " WHERE " + where + " ORDER BY Date" + dir + ", Time" + dir
                          + ", ID" + dir,
                      params);
    std::vector<LoggedRow> rows;
    while (q->next()) {
        LoggedRow r;
        r.fieldName = q->text(1);
        r.oldValue = q->text(2);
        r.userId = q->text(3);
        r.recordId = q->text(4);
        r.fileName = upperAscii(q->text(5));
        r.date = int32_t(q->integer(6));
        r.time = int32_t(q->integer(7));
        r.memoPointer = int32_t(q->integer(8));
        rows.push_back(std::move(r));
    }
    q->close();
    return rows;
}

} // namespace

std::string rollBackAnswer(int64_t number, const std::string& user)
{
    return std::to_string(number) + kSeparator + clip(user);
}

RollBackChoice parseRollBackAnswer(const std::string& answer)
{
    RollBackChoice choice;
    const size_t at = answer.find(kSeparator);
    choice.number = std::strtoll(answer.substr(0, at).c_str(), nullptr, 10);
    if (at != std::string::npos)
        choice.user = clip(answer.substr(at + 1));
    return choice;
}

std::vector<std::string> rollBackUsers(data::DataContext& ctx)
{
    std::set<std::string> users{AllUsers};
    TenantWork work(ctx);
    if (work.ok()) {
        try {
            auto q = work.run("SELECT DISTINCT UserID FROM " + work.table("ActLog"));
            while (q->next())
                if (std::string u = clip(q->text(1)); !u.empty())
                    users.insert(u);
            q->close();
        } catch (const std::exception&) {
        }
    }
    return {users.begin(), users.end()};
}

RollBackResult RollBackChangeSet(data::DataContext& ctx, const LogRowKey& row)
{
    const int64_t id = recordNumber(row.recordId);
    const std::string file = upperAscii(clip(row.fileName));
    return rollBack(ctx, row, [&](TenantWork& work, std::vector<Value>& agent) {
        bool found = false;
        for (const LoggedRow& r : logRows(work, "Date = ? AND Time = ?",
                                          {data::intParam(row.date), data::intParam(row.time)}, false)) {
            if (!sameRecord(r, id, file))
                continue;
            restoreLoggedValue(agent, r.fieldName, fullOldValue(ctx, r));
            found = true;
        }
        return found;
    });
}

RollBackResult RollBackToDate(data::DataContext& ctx, const LogRowKey& row, int32_t targetDate, const std::string& user)
{
    const int64_t id = recordNumber(row.recordId);
    const std::string file = upperAscii(clip(row.fileName));
    const std::string wantedUser = upper(clip(user));
    RollBackResult result = rollBack(ctx, row, [&](TenantWork& work, std::vector<Value>& agent) {
        bool found = false;
        // Newest first: the oldest change on or after the target date is applied last.
        for (const LoggedRow& r : logRows(work, "Date >= ? AND Date <= ?",
                                          {data::intParam(targetDate), data::intParam(today())}, true)) {
            if (!sameRecord(r, id, file))
                continue;
            if (wantedUser != AllUsers && wantedUser != upper(clip(r.userId)))
                continue;
            if (isInsertRow(r))
                continue;
            found = true;
            restoreLoggedValue(agent, r.fieldName, fullOldValue(ctx, r));
        }
        return found;
    });
    if (result == RollBackResult::NothingFound) {
        std::string padded = user;
        if (padded.size() < 50)
            padded.append(50 - padded.size(), ' ');
        Message("No log file entries were found for UserID\r\n" + padded + "\r\nin the period\r\nto "
                    + formatPicture(Value(int64_t(targetDate)), "@D6") + "\r\n",
                "Rollback not carried out!", Icon::Information);
    }
    return result;
}

} // namespace qav::masterdata
