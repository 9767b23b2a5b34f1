// Text typed into a window stops at the size of the field that stores it: a key beyond
// that beeps and types nothing, so what is stored is what the window showed, never a
// longer text cut unseen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/Globals.h"
#include "import/Wizard.h"
#include "import/ui/ImportWindows.h"
#include "runtime/FixedText.h"
#include "runtime/MessageService.h"
#include <QPlainTextEdit>
#include "shell/EditMandant.h"
#include "shell/ListMandant.h"
#include "shell/RestartProgram.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::shell {
namespace {

// Types ten characters more than a field holds into a box of two different windows, saves, and
// compares what the box showed with what is read back, counting the beeps on the way. The fixture
// gives the test its own tenant, INI file and data context, and puts the globals back at the end.
// A table of cases hides how each window is reached, and one loop does the common checks. The
// windows block while they are open, so each case queues its typing with test::later before the
// call that opens the window.
class BoxCapacityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        // A hook that does nothing holds for the length of the test; TearDown replaces it with an
        // empty one, so that it does not stay set for later tests.
        setRestartHook([] {});
    }
    void TearDown() override
    {
        setRestartHook({});
        GLO() = saved;
    }

    ScopedMessageRecorder messages;
    // Members are built in this order, so the copy is taken before the tenant, the INI file and
    // the context exist; whatever their set-up changes in the globals is undone by TearDown too.
    Globals saved = GLO();
    test::TestTenant tenant{std::vector<std::string>{"QAVArtikelAusschluss"}};
    test::ScopedIni ini{tenant.dir().file("QAVAddOn.INI")};
    data::DataContext ctx;
};

// What a case's window showed after the typing, and what it stored.
struct Outcome {
    std::string shown;
    // Stays empty when nothing could be read back. The expected text is never empty, so such a
    // case fails instead of passing unseen.
    std::string stored;
};

TEST_F(BoxCapacityTest, TypingStopsAtTheFieldsSizeAndWhatIsShownIsStored)
{
    struct Case {
        const char* window;
        int capacity;
        // Types `typed` into the window's box, saves, and tells what was shown and stored.
        std::function<Outcome(const QString& typed)> run;
    };
    const Case cases[] = {
        {"tenant form: the driver typed into its box", 60,
         [this](const QString& typed) {
             Outcome out;
             ListMandantWindow list(ctx);
             // Two blocking calls are nested here: the outer step runs inside list.run(), the
             // inner one inside the click that opens the form. Each step must be queued before its
             // call, or nothing would type into the window or close it.
             test::later([&] {
                 test::later([&] {
                     auto* form = qobject_cast<EditMandant*>(test::activeModal());
                     ASSERT_NE(form, nullptr);
                     QLineEdit* entry = form->driverCombo()->lineEdit();
                     // The typed text has to replace the old one: characters left in the box would
                     // use up part of the 60 and raise the number of beeps.
                     entry->selectAll();
                     test::typeText(entry, typed);
                     out.shown = form->driverCombo()->currentText().toStdString();
                     form->save();
                 });
                 list.bearbeitenButton()->click();
                 list.finish(ui::Response::Completed);
             });
             list.run();
             // The record is fetched again by its key after the window has closed, so the
             // comparison is with the stored text and not with what the form left in the buffer.
             ctx.MAN.access().open();
             ctx.MAN.ID = 1;
             EXPECT_EQ(ctx.MAN.access().fetch(ctx.MAN.KeyID), data::LevelBenign);
             ctx.MAN.access().close();
             out.stored = clip(ctx.MAN.Driver.str());
             return out;
         }},
        {"saved import layout: the description", 1000,
         [this](const QString& typed) {
             Outcome out;
             import::WizardSession session(ctx, import::WizardKind::ArticleExclusion);
             EXPECT_TRUE(session.begin(false));
             const std::string csv = tenant.dir().file("layout.csv");
             FILE* f = std::fopen(csv.c_str(), "wb");
             std::fputs("A\r\n", f);
             std::fclose(f);
             session.options().fileName = csv;
             EXPECT_TRUE(session.readFirst());
             session.link(1, 2);
             // The layout must be stored before the dialog opens, because the dialog's first row
             // is what gets edited.
             EXPECT_TRUE(session.saveLayout("Liste"));
             test::later([&] {
                 auto* list = qobject_cast<import::ui::LayoutListDialog*>(test::activeModal());
                 ASSERT_NE(list, nullptr);
                 list->list()->setCurrentItem(list->list()->topLevelItem(0));
                 test::later([&] {
                     QWidget* form = test::activeModal();
                     ASSERT_NE(form, nullptr);
                     ASSERT_EQ(form->objectName(), QStringLiteral("UpdImpLayt"));
                     auto* box = form->findChild<QPlainTextEdit*>();
                     ASSERT_NE(box, nullptr);
                     box->selectAll();
                     test::typeText(box, typed);
                     out.shown = box->toPlainText().toStdString();
                     form->findChild<QPushButton*>(QStringLiteral("&OK"))->click();
                 });
                 list->edit();
                 list->close();
             });
             import::ui::GetImpLayt(session, nullptr);
             const auto layouts = session.layouts();
             if (!layouts.empty())
                 out.stored = layouts.front().description;
             return out;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        messages.recorder.clear();
        // For the driver 70 characters are typed: 60 fit and 10 beep. For the description it is
        // 1010 against 1000.
        const Outcome out = c.run(QString(c.capacity + 10, QLatin1Char('x')));
        EXPECT_EQ(out.shown, std::string(size_t(c.capacity), 'x')) << "the box stops at the field's size";
        EXPECT_EQ(out.stored, out.shown) << "what is stored is what was shown";
        EXPECT_EQ(messages.recorder.beeps(), 10) << "each key beyond the size beeps";
    }
}

} // namespace
} // namespace qav::shell
