#pragma once
// The two upper levels of the sales organisation, team leaders and sales managers, are
// kept alike: a person table, an assignment table naming the persons of the level below
// by number, and a commission table. One description per level names their tables,
// fields, keys and texts, so the forms, lists and their services exist once for both.
#include <cstdint>
#include <string>
#include <string_view>

namespace qav::data {
class DataContext;
}

namespace qav::masterdata {

struct LeaderLevel {
    // The person.
    const char* table;        // "QAVTeamleiter"
    const char* prefix;       // "TEA"
    const char* numberField;  // "cTeamleiterNr"
    const char* numberKind;   // the range of src_NaechsteNummer ("Teamleiter")
    const char* title;        // window title of form and list ("Teamleiter")
    const char* numberPrompt; // "TeamleiterNr"
    // The persons of the level below, assigned by number.
    const char* assignTable;       // "QAVTeamleiterBerater"
    const char* assignPrefix;      // "TEABER"
    const char* assignNumberField; // "cBeraterNr"
    const char* assignKey;         // key on ID_REL ("QAVRelatTeamleiter")
    const char* memberTable;       // "QAVVertreter"
    const char* memberPrefix;      // "VER"
    const char* memberNumberField; // "cVertreterNr"
    const char* memberKey;         // key on the member's number ("QAVVertreterNr")
    const char* memberTab;         // tab of the assignment list ("Berater")
    const char* memberCaption;     // column caption of the member's number ("BeraterNr")
    const char* duplicateMessage;  // "Berater bereits anderem Teamleiter zugeordnet"
    // The commission rows.
    const char* rowTable;       // "QAVTeamleiterUmsatz"
    const char* rowPrefix;      // "TEAUM"
    const char* rowNumberField; // the member's number in a row ("cBeraterNr")
    const char* rowKey;         // key on ID_REL ("QAVTeamRelation")
    const char* rowTab;         // "TeamleiterUmsatz"
    // Procedures (error manager and INI names).
    const char* formProcedure;       // "EditTeamleiter"
    const char* assignProcedure;     // "EditBerater2Teamleiter"
    const char* assignTitle;         // "Teamleiterzuordnung"
    const char* rowProcedure;        // "EditTeamleiterUmsatz"
    const char* listProcedure;       // "ListTeamleiter"

    // "TEA:cTeamleiterNr" and the like.
    std::string label(const char* pfx, const char* field) const { return std::string(pfx) + ":" + field; }
};

const LeaderLevel& teamLeaderLevel();
const LeaderLevel& salesManagerLevel();

// True when another assignment row of the level than editedRowId holds this number (of
// any person of the level; compared without regard to case).
bool memberAssignedElsewhere(data::DataContext& ctx, const LeaderLevel& level, std::string_view number,
                             int32_t editedRowId);

// Removes a person whose insert was cancelled, together with the assignments and
// commission rows entered for it meanwhile, in one transaction. Refused (nothing removed)
// when the tenant refused; OutcomeUnknown when the server never confirmed the commit (the
// next start tells whether the person is gone). The reason is in `error`.
enum class Discarded { Done, Refused, OutcomeUnknown };
Discarded discardLeader(data::DataContext& ctx, const LeaderLevel& level, int32_t id, std::string& error);

} // namespace qav::masterdata
