// Cancelling a form of the sales organisation after a field of a new or changed record
// was altered asks whether to save first: "Nein" closes and leaves the stored rows as they
// were (a change unwritten, a new record not added), "Abbrechen" returns to the form.
#include <QLineEdit>
#include <QPushButton>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/ui/AssignmentForms.h"
#include "masterdata/ui/CommissionRowForms.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/LeaderForms.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;
using qav::ui::UpdateForm;

// One case carries its row, a factory and the control to alter, so a single loop body can put
// differently built forms through the same steps.
struct FormCase {
    const char* name;
    const char* table; // declared label, also the SQL table
    // "%A" in the statement stands for the ID of the first agent and is filled in by the loop. An
    // empty string also decides which ID is used: the agent's own instead of 9901.
    const char* arrange; // SQL putting row 9901 in place ("" for the first agent of the demo)
    std::function<std::unique_ptr<UpdateForm>(data::DataContext&, Request)> make;
    std::function<QWidget*(UpdateForm&)> entry; // the control the user alters
    const char* field;                          // its field
};

// The cast is unchecked, so Form must be the very type that make of the same case builds; a
// mismatch is undefined behaviour, not a failed test.
template <class Form>
Form& as(UpdateForm& f)
{
    return static_cast<Form&>(f);
}

class CancelQuestionTest : public DemoTenantTest {};

// Each form goes through two passes, one on a loaded record and one as an insert. Within a pass
// the same alteration is cancelled twice, first answered with "Abbrechen" and then with "Nein".
TEST_F(CancelQuestionTest, CancellingAlteredFieldsAsksAndNoLeavesTheStoredRowsAsTheyWere)
{
    // Some factories below capture tl by reference, so it has to be declared before the table of
    // cases and outlive it.
    const auto& tl = teamLeaderLevel();
    // Kept as text because it goes into SQL; the loop turns it back into a number where it needs
    // the ID itself.
    const std::string agent = std::to_string(integer("SELECT MIN(ID) FROM QAVVertreter"));
    const FormCase forms[] = {
        {"agent", "QAVVertreter", "",
         [](data::DataContext& c, Request r) { return std::make_unique<ui::EditBeraterWindow>(c, UpdateCall(r)); },
         [](UpdateForm& f) { return as<ui::EditBeraterWindow>(f).control("VER:cOrt"); }, "cOrt"},
        {"customer assignment", "QAVVertreterKunde",
         "INSERT INTO QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9901, %A, 'K-9901')",
         [](data::DataContext& c, Request r) { return std::make_unique<ui::EditKunde2BeraterWindow>(c, UpdateCall(r)); },
         [](UpdateForm& f) { return as<ui::EditKunde2BeraterWindow>(f).customerEntry(); }, "cKundenNr"},
        {"agent's manual row", "QAVVertreterUmsatz",
         "INSERT INTO QAVVertreterUmsatz (ID, ID_REL, CZeitraum, DSTyp, cKunde, fNetto) "
         "VALUES (9901, %A, '202603', 'M', 'Alt', 10)",
         [](data::DataContext& c, Request r) { return std::make_unique<ui::CommissionRowForm>(true, c, UpdateCall(r)); },
         [](UpdateForm& f) { return as<ui::CommissionRowForm>(f).control("VERUM:cKunde"); }, "cKunde"},
        {"team-leader assignment", "QAVTeamleiterBerater",
         "INSERT INTO QAVTeamleiterBerater (ID, ID_REL, cBeraterNr) VALUES (9901, 1, 'FREI-1')",
         [&tl](data::DataContext& c, Request r) { return std::make_unique<ui::LeaderAssignmentForm>(tl, c, UpdateCall(r)); },
         [](UpdateForm& f) { return as<ui::LeaderAssignmentForm>(f).numberEntry(); }, "cBeraterNr"},
        {"team leader's manual row", "QAVTeamleiterUmsatz",
         "INSERT INTO QAVTeamleiterUmsatz (ID, ID_REL, CZeitraum, DSTyp, cBeraterNr, fNetto) "
         "VALUES (9901, 1, '202603', 'M', 'B1', 10)",
         [&tl](data::DataContext& c, Request r) { return std::make_unique<ui::LeaderCommissionRowForm>(tl, c, UpdateCall(r)); },
         [](UpdateForm& f) { return as<ui::LeaderCommissionRowForm>(f).control("TEAUM:cBeraterNr"); }, "cBeraterNr"},
    };
    for (const FormCase& form : forms) {
        std::string arrange = form.arrange;
        // Fills in the first "%A" and no further one. With agent 17 the customer assignment
        // becomes VALUES (9901, 17, 'K-9901').
        if (size_t at = arrange.find("%A"); at != std::string::npos)
            arrange.replace(at, 2, agent);
        // Runs once per form, ahead of both passes. The insert pass can reuse the row because the
        // change pass must have left it as it was.
        if (!arrange.empty())
            exec(arrange);
        const int64_t id = arrange.empty() ? std::stoll(agent) : 9901;
        for (Request request : {Request::Change, Request::Insert}) {
            SCOPED_TRACE(std::string(form.name) + (request == Request::Insert ? " insert" : " change"));
            const std::string rows = "SELECT COUNT(*) FROM " + std::string(form.table);
            // Count and field value are read before the form exists, so the comparisons at the end
            // cover everything the form does from its construction to its closing.
            const int64_t rowsBefore = integer(rows);
            const std::string stored = "SELECT " + std::string(form.field) + " FROM " + form.table + " WHERE ID = " + std::to_string(id);
            const std::string before = text(stored);
            // A new context for each pass keeps the record loaded for the change pass out of the
            // buffer that the insert pass starts with.
            data::DataContext ctx;
            data::Table& t = *ctx.table(form.table);
            ASSERT_EQ(t.access().open(), data::LevelBenign);
            if (request == Request::Change) {
                // The ID goes into the buffer first, because the fetch by primary key looks for
                // the record with that value. An insert skips this and starts without a loaded
                // record.
                t.field("ID")->set(Value(id));
                ASSERT_EQ(t.access().fetch(*t.key(t.decl().primaryKey())), data::LevelBenign);
            }
            std::unique_ptr<UpdateForm> f = form.make(ctx, request);
            // Holds whether the form still runs after each answer, in the order the answers are
            // given.
            std::vector<bool> open;
            messages.recorder.clear();
            const Response r = runWhileOpen<UpdateForm>(
                *f,
                [&](UpdateForm& u) {
                    // Typed once for both answers. The second question therefore also shows that
                    // "Abbrechen" kept the alteration in the form.
                    type(form.entry(u), QStringLiteral("GEAENDERT"));
                    for (unsigned answer : {BtnCancel, BtnNo}) {
                        // The answer has to be waiting before the click, since the click is what
                        // brings up the question.
                        messages.recorder.answerNext(answer);
                        u.cancelButton()->click();
                        open.push_back(u.isRunning());
                    }
                },
                [](UpdateForm& u) { u.cancel(); });
            EXPECT_EQ(open, (std::vector<bool>{true, false})) << "Abbrechen returns to the form, Nein closes it";
            EXPECT_EQ(r, Response::Cancelled);
            // Fatal, because the next lines index into the list. Two messages mean one question
            // for each click on the cancel button.
            ASSERT_EQ(messages.recorder.shown().size(), 2u);
            EXPECT_EQ(messages.recorder.shown()[0].text, "Wollen Sie die Änderungen speichern?");
            EXPECT_EQ(messages.recorder.shown()[0].caption, "Änderung bestätigen");
            EXPECT_EQ(integer(rows), rowsBefore) << "no row added";
            // In the insert pass this row was never loaded into the form; it must still be
            // unchanged, while the row count shows that no new record was added.
            EXPECT_EQ(text(stored), before) << "the change is not written";
            t.access().close();
        }
    }
}

} // namespace
} // namespace qav::masterdata::test
