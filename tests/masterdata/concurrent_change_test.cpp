// Two workstations (two data contexts) change the same record through the same form:
// the later save is refused, the earlier change stays stored, the refused form shows the
// stored values, and a further OK there writes its change on top of them. For every
// form of the sales organisation that changes a record.
#include <QLineEdit>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/ui/AssignmentForms.h"
#include "masterdata/ui/CommissionRowForms.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/LeaderForms.h"
#include "masterdata/ui/RuleWindows.h"
#include "runtime/FixedText.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;
using qav::ui::UpdateForm;
using ::testing::HasSubstr;

using MakeForm = std::function<std::unique_ptr<UpdateForm>(data::DataContext&)>;

// Describes one form for the shared loop: where its record lies, how to create it and which field
// each station alters. The first and second field may be the same one, in which case the later
// value finally replaces the earlier one.
struct FormKind {
    const char* name;
    // Used to find the table in a data context, whereas sqlTable goes into the SELECT that reads
    // the stored value directly.
    const char* table;  // declared label of the form's table
    const char* sqlTable;
    // A "%A" in the statement is replaced by the first agent's ID. The two leader forms leave this
    // empty as well, because the test inserts their rows 9901 before the loop.
    const char* arrange; // SQL putting row 9901 in place ("" for a row of the demo)
    const char* first;   // field the first station changes
    Value firstValue;
    const char* second; // field the later station changes
    Value secondValue;
    MakeForm make;
};

class ConcurrentChangeTest : public DemoTenantTest {
protected:
    // Brings the record up in the context's buffer as a list does before it opens the form.
    void load(data::DataContext& ctx, const FormKind& kind, int64_t id)
    {
        // Expects an existing row: the ID is put into the buffer, then the fetch by primary key
        // fills in the rest. The asserts leave only this helper when they fail, not the test that
        // called it.
        data::Table& t = *ctx.table(kind.table);
        ASSERT_EQ(t.access().open(), data::LevelBenign);
        t.field("ID")->set(Value(id));
        ASSERT_EQ(t.access().fetch(*t.key(t.decl().primaryKey())), data::LevelBenign) << kind.name;
    }
    // Sets a field as the user would through its control.
    static void enter(UpdateForm& form, const char* field, const Value& value)
    {
        // The value goes into the buffer of the form's table, and displayAll then brings the
        // controls into line with it. Writing the field alone would leave the old text on the
        // screen.
        form.primary().field(field)->set(value);
        form.bindings().displayAll();
    }
    // Reads past both data contexts straight from the database, so it shows what was really
    // written. The result goes through clip, as does the expected value in the loop, so the two
    // compare in the same shape.
    std::string stored(const FormKind& kind, const char* field, int64_t id)
    {
        return clip(text(std::string("SELECT ") + field + " FROM " + kind.sqlTable + " WHERE ID = " + std::to_string(id)));
    }
};

// Builds a factory for a form whose constructor takes args first, then the context and the call.
// The arguments are taken and captured by value, so a level must be wrapped in std::cref to reach
// the form as the original object and not as a copy. The request is fixed to Change.
template <class Form, class... Args>
MakeForm formOf(Args... args)
{
    return [=](data::DataContext& ctx) -> std::unique_ptr<UpdateForm> {
        return std::make_unique<Form>(args..., ctx, UpdateCall(Request::Change));
    };
}

TEST_F(ConcurrentChangeTest, TheLaterSaveOfAChangedRecordIsRefusedAndTheEarlierChangeSurvives)
{
    const std::string agent = std::to_string(integer("SELECT MIN(ID) FROM QAVVertreter"));
    // These two rows serve twice: as the records of the leader forms, and as the ID_REL parent
    // 9901 of the assignments and manual rows below.
    exec("INSERT INTO QAVTeamleiter (ID, cTeamleiterNr, cName, cAktiv) VALUES (9901, 'TL9901', 'Lenz', '1')");
    exec("INSERT INTO QAVVerkaufsleiter (ID, cVerkaufsleiterNr, cName, cAktiv) VALUES (9901, 'VL9901', 'Vogt', '1')");
    // The factories hold references to both levels through std::cref, so tl and vl must stay alive
    // as long as the table of kinds.
    const auto& tl = teamLeaderLevel();
    const auto& vl = salesManagerLevel();
    // Where both stations alter the same field, as with cKundenNr, the values K-FIRST and K-LATER
    // differ, so it stays visible whose save went through. Where the fields differ, as with cOrt
    // and cTel, both changes must be in the row at the end.
    const FormKind kinds[] = {
        {"agent", "QAVVertreter", "QAVVertreter", "", "cOrt", Value("Ulm"), "cTel", Value("0731 1"),
         formOf<ui::EditBeraterWindow>()},
        {"team leader", "QAVTeamleiter", "QAVTeamleiter", "", "cOrt", Value("Ulm"), "cTel", Value("0731 1"),
         formOf<ui::LeaderForm>(std::cref(tl))},
        {"sales manager", "QAVVerkaufsleiter", "QAVVerkaufsleiter", "", "cOrt", Value("Ulm"), "cTel",
         Value("0731 1"), formOf<ui::LeaderForm>(std::cref(vl))},
        {"customer assignment", "QAVVertreterKunde", "QAVVertreterKunde",
         "INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9901, %A, 'K-9901')", "cKundenNr",
         Value("K-FIRST"), "cKundenNr", Value("K-LATER"), formOf<ui::EditKunde2BeraterWindow>()},
        {"manufacturer assignment", "QAVVertreterHersteller", "QAVVertreterHersteller",
         "INSERT INTO QAVVertreterHersteller (ID, ID_REL, CHersteller) VALUES (9901, %A, 'Alt')", "CHersteller",
         Value("Erster"), "CHersteller", Value("Zweiter"), formOf<ui::EditHerstellerWindow>()},
        {"team-leader assignment", "QAVTeamleiterBerater", "QAVTeamleiterBerater",
         "INSERT INTO QAVTeamleiterBerater (ID, ID_REL, cBeraterNr) VALUES (9901, 9901, 'FREI-1')", "cBeraterNr",
         Value("FREI-2"), "cBeraterNr", Value("FREI-3"), formOf<ui::LeaderAssignmentForm>(std::cref(tl))},
        {"sales-manager assignment", "QAVVKLTeamleiter", "QAVVKLTeamleiter",
         "INSERT INTO QAVVKLTeamleiter (ID, ID_REL, cTeamleiterNr) VALUES (9901, 9901, 'FREI-1')", "cTeamleiterNr",
         Value("FREI-2"), "cTeamleiterNr", Value("FREI-3"), formOf<ui::LeaderAssignmentForm>(std::cref(vl))},
        {"agent's manual row", "QAVVertreterUmsatz", "QAVVertreterUmsatz", "", "cKunde", Value("Erster Kunde"),
         "cAuftragsNr", Value("A-2"), formOf<ui::CommissionRowForm>(true)},
        {"team leader's manual row", "QAVTeamleiterUmsatz", "QAVTeamleiterUmsatz",
         "INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, DSTyp, cBeraterNr, fNetto) "
         "VALUES (9901, 9901, '202603', 'M', 'B1', 10)",
         "cBeraterNr", Value("B2"), "fNetto", Value(20.5), formOf<ui::LeaderCommissionRowForm>(std::cref(tl))},
        {"sales manager's manual row", "QAVVerkaufsleiterUmsatz", "QAVVerkaufsleiterUmsatz",
         "INSERT INTO QAVVerkaufsleiterUmsatz (ID, ID_REL, CZeitraum, DSTyp, cTeamleiterNr, fNetto) "
         "VALUES (9901, 9901, '202603', 'M', 'T1', 10)",
         "cTeamleiterNr", Value("T2"), "fNetto", Value(20.5), formOf<ui::LeaderCommissionRowForm>(std::cref(vl))},
        {"article rate", "QAVArtikelProvision", "QAVArtikelProvision",
         "INSERT INTO QAVArtikelProvision (ID, cArtikelNr, ProvSatz, ProvSatzO, ProvSatzFest) "
         "VALUES (9901, 'ART-9901', 1, 2, 0)",
         "cBemerkung", Value("erste"), "ProvSatz", Value(7.5), formOf<ui::ArticleRuleForm>(true)},
        {"article exclusion", "QAVArtikelAusschluss", "QAVArtikelAusschluss",
         "INSERT INTO QAVArtikelAusschluss (ID, cArtikelNr, cBemerkung) VALUES (9901, 'ART-9901', 'alt')",
         "cBemerkung", Value("erste"), "cArtikelNr", Value("ART-9902"), formOf<ui::ArticleRuleForm>(false)},
        {"limit discount", "QAVHerstRabSatz", "QAVHerstRabSatz",
         "INSERT INTO QAVHerstRabSatz (ID, CHersteller, Grenzrabattsatz) VALUES (9901, '', 5)", "Grenzrabattsatz",
         Value(10.0), "Grenzrabattsatz", Value(20.0), formOf<ui::Frm_QAVHerstRabSatzWindow>()},
        {"bonus step", "QAVBonus", "QAVBonus",
         "INSERT INTO QAVBonus (ID, Bezeichnung, Umsatz, Bonus, Bonustyp) VALUES (9901, 'Stufe', 990000, 990000, 'TL')",
         "cBemerkung", Value("erste"), "Bezeichnung", Value("Spitze"), formOf<ui::EditBonusWindow>()},
    };
    for (const FormKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::string arrange = kind.arrange;
        // Replaces the first "%A" only, which is enough because no statement in the table holds
        // more than one.
        if (size_t at = arrange.find("%A"); at != std::string::npos)
            arrange.replace(at, 2, agent);
        if (!arrange.empty())
            exec(arrange);
        // Three sources for the ID: the agent form works on the first agent, the agent's manual
        // row is created here by commissionRow, and the remaining kinds use 9901. A new kind with
        // another ID needs its own branch.
        const int64_t id = std::string(kind.table) == "QAVVertreter" ? std::stoll(agent)
                           : std::string(kind.table) == "QAVVertreterUmsatz"
                               ? commissionRow(std::stoll(agent), "202603", "A-1", 100, 5)
                               : 9901;
        // Both starting values are read before either station loads the record, so the checks at
        // the end have something to differ from.
        const std::string firstBefore = stored(kind, kind.first, id);
        const std::string secondBefore = stored(kind, kind.second, id);
        // Two contexts give the stations separate record buffers. With a shared one the later form
        // would see the earlier change at once and nothing would collide.
        data::DataContext here, there;
        // Both stations load before either saves, so each starts from the same stored values.
        // Loading the second one after the first save would leave no conflict to refuse.
        load(here, kind, id);
        load(there, kind, id);
        // "Later" refers to the order of saving: this form is opened first, but saves second.
        std::unique_ptr<UpdateForm> later = kind.make(here);
        // The flags start out false although true is expected of all three, so the test fails if
        // the steps below are never reached.
        bool refused = false, shownStored = false, savedAfter = false;
        std::vector<std::string> shown;
        runWhileOpen<UpdateForm>(
            *later,
            [&](UpdateForm& form) {
                // Meanwhile the other station changes the record and saves it.
                std::unique_ptr<UpdateForm> earlier = kind.make(there);
                // Runs inside the steps of the first form, which stays open with its old values
                // while the other station changes, saves and closes.
                runWhileOpen<UpdateForm>(
                    *earlier,
                    [&](UpdateForm& other) {
                        enter(other, kind.first, kind.firstValue);
                        EXPECT_TRUE(other.save()) << "the first save";
                    },
                    [](UpdateForm& other) { other.cancel(); });
                // Drops whatever the other station's form reported, so that the list read below
                // holds just the messages of the refused save.
                messages.recorder.clear();
                enter(form, kind.second, kind.secondValue);
                refused = !form.save();
                // Taken before the second attempt, so that messages of that save cannot mix with
                // those of the refusal.
                shown = messages.recorder.texts();
                // The field belongs to the other station's change. In the agent form cOrt must now
                // read "Ulm" although nobody entered it here, which shows that the refusal
                // reloaded the record.
                shownStored = form.isRunning()
                              && form.primary().field(kind.first)->get().toText() == kind.firstValue.toText();
                // A further OK writes the change on top of what is stored now.
                enter(form, kind.second, kind.secondValue);
                // The value was entered again just before, because the reload had replaced it: for
                // a customer assignment the buffer held K-FIRST at that point. A save without it
                // would have nothing of this station to write.
                savedAfter = form.save();
            },
            [](UpdateForm& form) { form.cancel(); });
        EXPECT_TRUE(refused) << "the later save is refused";
        // ElementsAre with a single matcher also demands that exactly one message appeared.
        EXPECT_THAT(shown, ::testing::ElementsAre(HasSubstr("an einem anderen Arbeitsplatz geändert")));
        EXPECT_TRUE(shownStored) << "the form shows the stored values";
        EXPECT_TRUE(savedAfter) << "a further OK saves";
        // One side is made a std::string so that the texts are compared and not the pointers. If
        // both stations altered the same field, the first value is rightly gone by now and is not
        // looked for.
        if (std::string(kind.first) != kind.second) {
            EXPECT_EQ(stored(kind, kind.first, id), clip(kind.firstValue.toText())) << "the first change survives";
            // Guards the check above: if the row had held the first value from the start, finding
            // it there would prove nothing.
            EXPECT_NE(stored(kind, kind.first, id), firstBefore);
        }
        // Checks for a difference from the starting value, not for the exact text: fNetto has to
        // move away from 10, for instance, after 20.5 was entered.
        EXPECT_NE(stored(kind, kind.second, id), secondBefore);
    }
}

} // namespace
} // namespace qav::masterdata::test
