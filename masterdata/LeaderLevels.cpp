/*
 * Describes the two leader levels as constant tables of names and builds the SQL of two shared
 * services from them: the search for a member assigned twice and the removal of a person whose
 * insert was cancelled. Both services take the level as a parameter and have no branch for either
 * one. Table and field names go into the SQL text straight from the description, while numbers and
 * IDs are bound as parameters.
 */
#include "masterdata/LeaderLevels.h"

#include "masterdata/TenantWork.h"
#include "runtime/FixedText.h"

namespace qav::masterdata {

// Members of this level are the agents in QAVVertreter. The description is created once and lives
// until the program ends, so callers may keep the reference. The initialisers must stay in the
// order in which LeaderLevel declares its fields.
const LeaderLevel& teamLeaderLevel()
{
    static const LeaderLevel level{
        .table = "QAVTeamleiter",
        .prefix = "TEA",
        .numberField = "cTeamleiterNr",
        .numberKind = "Teamleiter",
        .title = "Teamleiter",
        .numberPrompt = "TeamleiterNr",
        .assignTable = "QAVTeamleiterBerater",
        .assignPrefix = "TEABER",
        .assignNumberField = "cBeraterNr",
        .assignKey = "QAVRelatTeamleiter",
        .memberTable = "QAVVertreter",
        .memberPrefix = "VER",
        .memberNumberField = "cVertreterNr",
        .memberKey = "QAVVertreterNr",
        .memberTab = "Berater",
        .memberCaption = "BeraterNr",
        .duplicateMessage = "Berater bereits anderem Teamleiter zugeordnet",
        .rowTable = "QAVTeamleiterUmsatz",
        .rowPrefix = "TEAUM",
        .rowNumberField = "cBeraterNr",
        .rowKey = "QAVTeamRelation",
        .rowTab = "TeamleiterUmsatz",
        .formProcedure = "EditTeamleiter",
        .assignProcedure = "EditBerater2Teamleiter",
        .assignTitle = "Teamleiterzuordnung",
        .rowProcedure = "EditTeamleiterUmsatz",
        .listProcedure = "ListTeamleiter",
    };
    return level;
}

// Members here are the team leaders themselves: memberTable, memberPrefix and memberNumberField
// repeat the table, prefix and numberField of teamLeaderLevel, so a rename there has to be made
// here too.
const LeaderLevel& salesManagerLevel()
{
    static const LeaderLevel level{
        .table = "QAVVerkaufsleiter",
        .prefix = "VKL",
        .numberField = "cVerkaufsleiterNr",
        .numberKind = "Verkaufsleiter",
        .title = "Verkaufsleiter",
        .numberPrompt = "VerkaufsleiterNr",
        .assignTable = "QAVVKLTeamleiter",
        .assignPrefix = "VKLTEAM",
        .assignNumberField = "cTeamleiterNr",
        .assignKey = "QAVRelatVerkaufsleiter",
        .memberTable = "QAVTeamleiter",
        .memberPrefix = "TEA",
        .memberNumberField = "cTeamleiterNr",
        .memberKey = "QAVTeamleiterNr",
        .memberTab = "Teamleiter",
        .memberCaption = "TeamleiterNr",
        .duplicateMessage = "Teamleiter bereits anderem Verkaufsleiter zugeordnet",
        .rowTable = "QAVVerkaufsleiterUmsatz",
        .rowPrefix = "VKLUM",
        .rowNumberField = "cTeamleiterNr",
        .rowKey = "QAVVKLRelation",
        .rowTab = "VerkaufsleiterUmsatz",
        .formProcedure = "EditVerkaufsleiter",
        .assignProcedure = "EditTeamleiter2VKL",
        .assignTitle = "Verkaufsleiterzuordnung",
        .rowProcedure = "EditVerkaufsleiterUmsatz",
        .listProcedure = "ListVerkaufsleiter",
    };
    return level;
}

bool memberAssignedElsewhere(data::DataContext& ctx, const LeaderLevel& level, std::string_view number,
                             int32_t editedRowId)
{
    const std::string wanted = upper(clip(number));
    // A blank number belongs to nobody and is answered without asking the database, so several
    // rows without a number do not count as duplicates.
    if (wanted.empty())
        return false;
    TenantWork work(ctx);
    if (!work.ok())
        return false;
    try {
        // The edited row is left out by its ID; otherwise saving it with its number unchanged
        // would find itself.
        return work.integer("SELECT COUNT(*) FROM " + work.table(level.assignTable) + " WHERE UPPER("
                                + level.assignNumberField + ") = ? AND ID <> ?",
                            {data::textParam(wanted), data::intParam(editedRowId)})
                   .value_or(0)
               > 0;
    } catch (const std::exception&) {
        // False therefore also stands for a table that could not be read, not only for a number
        // that is free.
        return false;
    }
}

Discarded discardLeader(data::DataContext& ctx, const LeaderLevel& level, int32_t id, std::string& error)
{
    TenantWork work(ctx);
    if (!work.ok()) {
        error = work.error();
        return Discarded::Refused;
    }
    try {
        work.begin();
        // Both child tables point to the person through ID_REL and are emptied before the person's
        // row goes; having no rows there is no error.
        for (const char* child : {level.assignTable, level.rowTable})
            work.exec("DELETE FROM " + work.table(child) + " WHERE ID_REL = ?", {data::intParam(id)});
        const std::string persons = work.table(level.table);
        work.exec("DELETE FROM " + persons + " WHERE ID = ?", {data::intParam(id)});
        // The person's rows go together: the person's own row being gone tells the next
        // start, should the server never confirm the commit.
        work.proveCommitBy({std::string("das Verwerfen des neuen ") + level.title + "s (ID " + std::to_string(id) + " in "
                                + level.table + ")",
                            "SELECT CASE WHEN COUNT(*) = 0 THEN 1 ELSE 0 END FROM " + persons + " WHERE ID = ?",
                            {Value(int64_t(id))}});
        work.commit();
    } catch (const std::exception& e) {
        // Failures of the deletes and of the commit both arrive here. Only for an unconfirmed
        // commit may the rows already be gone, so it gets its own result and must not be treated
        // as Refused.
        error = failureText(e);
        return outcomeUnknown(e) ? Discarded::OutcomeUnknown : Discarded::Refused;
    }
    return Discarded::Done;
}

} // namespace qav::masterdata
