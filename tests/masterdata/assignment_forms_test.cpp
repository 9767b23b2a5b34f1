// The small forms of the agent form's tabs, on their own: manufacturer assignment,
// customer picker hand-over and the discount controls of a commission row.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gmock/gmock.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "masterdata/ui/AssignmentForms.h"
#include "masterdata/ui/CommissionRowForms.h"
#include "tests/masterdata/MasterdataFixture.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::Response;
using qav::ui::UpdateCall;

// The forms of one test work on the single data context held here, so a row fetched through ctx is
// the one a form opened on it sees.
class AssignmentFormsTest : public DemoTenantTest {
protected:
    // Held by pointer so that TearDown() can end it early; as a plain member it would live until
    // the fixture object itself is destroyed, after the base class's TearDown().
    std::unique_ptr<data::DataContext> ctx = std::make_unique<data::DataContext>();
    void TearDown() override
    {
        // The picker is set through a free function and outlives the test body, while its lambda
        // refers to locals of that body; left in place, a later test could call it with dangling
        // references.
        ui::setCustomerPicker({});
        ctx.reset();
        DemoTenantTest::TearDown();
    }
    // Builds the call for a new row that already belongs to an agent: link names the foreign key
    // field, such as "VERHERST:ID_REL", and the agent's ID is its preset value.
    UpdateCall insertFor(int64_t agent, const char* link)
    {
        UpdateCall call(Request::Insert);
        call.primeValues.emplace_back(link, Value(agent));
        return call;
    }
};

TEST_F(AssignmentFormsTest, AManufacturerIsChosenFromTheErpList)
{
    const int64_t agent = integer("SELECT MIN(ID) FROM QAVVertreter");
    const std::string name = text("SELECT cName FROM tHersteller ORDER BY kHersteller DESC LIMIT 1");
    {
        ui::EditHerstellerWindow form(*ctx, insertFor(agent, "VERHERST:ID_REL"));
        // Queued before run(), because the steps have to happen while the form's own loop is
        // running.
        qav::test::later([&] {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Datensatz anlegen"));
            QComboBox* combo = form.manufacturers();
            EXPECT_EQ(combo->count(), integer("SELECT COUNT(*) FROM tHersteller"));
            combo->setCurrentIndex(combo->findText(QString::fromStdString(name)));
            // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the
            // test sends it by hand.
            emit combo->activated(combo->currentIndex());
            EXPECT_TRUE(form.save());
        });
        EXPECT_EQ(form.run(), Response::Completed);
    }
    EXPECT_EQ(integer("SELECT COUNT(*) FROM QAVVertreterHersteller WHERE ID_REL = " + std::to_string(agent)
                      + " AND CHersteller = " + quoted(name)),
              1);
    {
        ui::EditHerstellerWindow form(*ctx, UpdateCall(Request::View));
        qav::test::later([&] {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Datensatz anschauen"));
            EXPECT_FALSE(form.manufacturers()->isEnabled());
            form.cancel();
        });
        form.run();
    }
}

TEST_F(AssignmentFormsTest, ThePickerHandsOverItsCustomerOrLeavesTheNumber)
{
    const int64_t agent = integer("SELECT MAX(ID) FROM QAVVertreter");
    // A customer without any agent, so the assignment is new. NOT IN finds nothing at all if the
    // subquery yields a NULL number.
    const std::string free = text("SELECT cKundenNr FROM Kunde.lvKunde WHERE cKundenNr NOT IN "
                                  "(SELECT cKundenNr FROM QAVVertreterKunde) ORDER BY cKundenNr LIMIT 1");
    // Captured by reference: each pickCustomer() call hands over whatever chosen holds at that
    // moment.
    std::string chosen;
    ui::setCustomerPicker([&](data::DataContext& c, QWidget*) {
        // Written even on Cancelled, so the buffer is then empty and the form must go by the
        // response to keep "4711".
        c.VKUN.cKundenNr = chosen;
        return chosen.empty() ? Response::Cancelled : Response::Completed;
    });
    ui::EditKunde2BeraterWindow form(*ctx, insertFor(agent, "VERKUND:ID_REL"));
    qav::test::later([&] {
        form.customerEntry()->setText(QStringLiteral("4711"));
        chosen.clear(); // closed without choosing: the number stays
        form.pickCustomer();
        EXPECT_EQ(form.customerEntry()->text(), QStringLiteral("4711"));
        EXPECT_TRUE(form.details().join(QString()).isEmpty()) << "a number the ERP does not know";
        chosen = free;
        form.pickCustomer();
        EXPECT_EQ(form.customerEntry()->text().toStdString(), free);
        EXPECT_FALSE(form.details().join(QString()).isEmpty());
        EXPECT_TRUE(form.save());
    });
    EXPECT_EQ(form.run(), Response::Completed);
    // Newest row first, since the agent may already have other customers.
    EXPECT_EQ(text("SELECT cKundenNr FROM QAVVertreterKunde WHERE ID_REL = " + std::to_string(agent) + " ORDER BY ID DESC"),
              free);
}

TEST_F(AssignmentFormsTest, TheDiscountShowsOnlyForALimitDiscountRow)
{
    const int64_t agent = integer("SELECT MIN(ID) FROM QAVVertreter");
    const int64_t row = commissionRow(agent, "202603", "AU1", 100, 10);
    struct Case {
        int limitSwitch;
        double discount;
        bool shown;
    };
    auto& U = ctx->VERUM;
    ASSERT_EQ(U.access().open(), data::LevelBenign);
    // Both conditions are needed: switch 1 with discount 5 shows the controls, while a discount of
    // 0 or a switch of 0 hides them.
    for (const Case& c : {Case{1, 5, true}, Case{1, 0, false}, Case{0, 5, false}}) {
        setGlobal([&](Globals& g) { g.GrenzRabatt = c.limitSwitch; });
        exec("UPDATE QAVVertreterUmsatz SET fRabatt = " + std::to_string(c.discount) + " WHERE ID = " + std::to_string(row));
        // The UPDATE went past the record buffer, so the row is fetched again by its primary key
        // before the form opens on it.
        U.ID = int32_t(row);
        ASSERT_EQ(U.access().fetch(U.QAVVertUms_PK), data::LevelBenign);
        ui::CommissionRowForm form(true, *ctx, UpdateCall(Request::Change));
        qav::test::later([&] {
            // isVisibleTo() asks whether the control would show along with the form, so the answer
            // doesn't hang on the form itself being on screen.
            EXPECT_EQ(form.control("VERUM:fRabatt")->isVisibleTo(&form), c.shown) << c.limitSwitch << " " << c.discount;
            EXPECT_EQ(form.control("VERUM:bGrenzRabatt")->isVisibleTo(&form), c.shown);
            form.cancel();
        });
        form.run();
    }
}

} // namespace
} // namespace qav::masterdata::test
