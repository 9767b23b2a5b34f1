// The command line's KDNR: the program shows only the customer-agent dialog for that
// customer and ends when the dialog closes.
#include <QPushButton>

#include "data/DataContext.h"
#include "masterdata/ui/KundenBeraterDialog.h"
#include "runtime/FixedText.h"
#include "tests/startup/ProgramOnDemoTenant.h"

namespace qav::shell {
namespace {

TEST_F(ProgramOnDemoTenant, KdnrOpensOneCustomerAndEndsTheProgramWithIt)
{
    makeTenant("1.6");
    bool dialogSeen = false;
    bool frameOpened = false;
    beforeMain = [&] {
        whenModal<masterdata::ui::KundenBeraterDialog>([&](masterdata::ui::KundenBeraterDialog& dialog) {
            dialogSeen = true;
            auto& list = dialog.list();
            EXPECT_EQ(list.rowCount(), 1);
            list.selectRow(0);
            ASSERT_TRUE(list.loadSelected());
            EXPECT_EQ(qav::clip(dialog.ctx().VKUN.cKundenNr.str()), "10004");
            EXPECT_FALSE(dialog.queryButton()->isVisible());
            // Customer 10004 of the demo has no agent: it can be given one here.
            EXPECT_TRUE(dialog.assignButton()->isVisible());
            dialog.finish(ui::Response::Completed);
        });
    };
    EXPECT_EQ(runProgram([&](MainFrame&) { frameOpened = true; }, {"KDNR=10004"}), 0);
    EXPECT_TRUE(dialogSeen);
    EXPECT_FALSE(frameOpened); // the program ended with the dialog
}

} // namespace
} // namespace qav::shell
