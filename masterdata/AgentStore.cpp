#include "masterdata/AgentStore.h"

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/UnconfirmedCommits.h"
#include "masterdata/ChangeLog.h"
#include "masterdata/TenantWork.h"
#include "runtime/ErrorManager.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"

namespace qav::masterdata {

namespace {

void reportFailure(const std::string& reason, bool outcomeUnknown = false)
{
    // A commit the server never confirmed may have stored the agent: the message does not
    // say it did not.
    Message((outcomeUnknown ? data::unknownOutcomeText("der Berater")
                            : std::string("Der Berater konnte nicht gespeichert werden."))
                + "|" + reason,
            "Berater", Icon::Exclamation);
}

// Runs write() and the log inside one transaction; the file manager reports its own
// refusals (write() returns its level), everything else is shown here.
template <class Write, class Log>
int inTransaction(data::DataContext& ctx, Write write, Log log)
{
    TenantWork work(ctx);
    if (!work.ok()) {
        reportFailure(work.error());
        return data::LevelFailed;
    }
    ActLogWriter writer(work);
    try {
        work.begin();
        if (int level = write(work); level != data::LevelBenign)
            return level; // rolled back by work's destructor
        log(writer);
        work.commit();
    } catch (const std::exception& e) {
        reportFailure(failureText(e), outcomeUnknown(e));
        return data::LevelFailed;
    }
    writer.writeLongValues();
    return data::LevelBenign;
}

} // namespace

int insertAgent(data::DataContext& ctx)
{
    auto& V = ctx.VER;
    const bool primed = V.access().autoIncDone();
    const int level = inTransaction(
        ctx, [&](TenantWork&) { return V.access().insert(); },
        [&](ActLogWriter& log) { log.ActLogInsert(V.snapshot(), SaveStamp::now()); });
    // A commit refused after the insert rolled it back: the row primed for the agent is
    // still there, for the next save or the cancel that deletes it.
    if (level != data::LevelBenign)
        V.access().insertRolledBack(primed);
    return level;
}

int changeAgent(data::DataContext& ctx, const std::vector<Value>& opening)
{
    auto& V = ctx.VER;
    return inTransaction(
        ctx,
        [&](TenantWork&) {
            // Another user's change since the form read the agent is never overwritten.
            if (int checked = V.access().checkUnchanged(opening); checked != data::LevelBenign)
                return checked;
            return V.access().update();
        },
        [&](ActLogWriter& log) { log.ActLogChange(opening, V.snapshot(), SaveStamp::now()); });
}

int deleteAgent(data::DataContext& ctx, bool ask)
{
    auto& V = ctx.VER;
    if (ask && AppErrors().throwError(Err::ConfirmDelete) != BtnYes)
        return data::LevelUserDeclined;
    const std::vector<Value> agent = V.snapshot();
    const int32_t id = int32_t(V.ID);
    return inTransaction(
        ctx,
        [&](TenantWork& work) {
            // Customers and commission rows keep the agent.
            for (const char* child : {"QAVVertreterKunde", "QAVVertreterUmsatz"}) {
                if (work.integer("SELECT COUNT(*) FROM " + work.table(child) + " WHERE ID_REL = ?",
                                 {data::intParam(id)})
                        .value_or(0)
                    > 0) {
                    AppErrors().setFile(V.name());
                    AppErrors().setField({}, child);
                    AppErrors().throwError(Err::RestrictDelete);
                    return int(data::LevelFailed);
                }
            }
            for (const char* child : {"QAVVertreterHersteller", "QAVVertBonusUmsatz"})
                work.exec("DELETE FROM " + work.table(child) + " WHERE ID_REL = ?", {data::intParam(id)});
            work.exec("DELETE FROM " + work.table("QAVVertreter") + " WHERE ID = ?", {data::intParam(id)});
            return int(data::LevelBenign);
        },
        [&](ActLogWriter& log) { log.ActLogDelete(agent, SaveStamp::now()); });
}

bool customerAssignedElsewhere(data::DataContext& ctx, std::string_view customerNumber, int32_t editedRowId)
{
    TenantWork work(ctx);
    if (!work.ok())
        return false;
    try {
        return work.integer("SELECT COUNT(*) FROM " + work.table("QAVVertreterKunde")
                                + " WHERE UPPER(cKundenNr) = ? AND ID <> ?",
                            {data::textParam(upper(clip(customerNumber))), data::intParam(editedRowId)})
                   .value_or(0)
               > 0;
    } catch (const std::exception&) {
        return false;
    }
}

int32_t GetBeraterID(data::DataContext& ctx, std::string_view number)
{
    // An empty or blank number names no agent, even when an agent's number is blank.
    if (number.find_first_not_of(' ') == std::string_view::npos)
        return 0;
    TenantWork work(ctx);
    if (!work.ok())
        return 0;
    try {
        return int32_t(work.integer(work.dialect().selectFirst("ID FROM " + work.table("QAVVertreter")
                                                                + " WHERE UPPER(cVertreterNr) = ? ORDER BY ID"),
                                    {data::textParam(upper(clip(number)))})
                           .value_or(0));
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace qav::masterdata
