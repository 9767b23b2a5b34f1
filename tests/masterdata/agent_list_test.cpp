// The agent list on a demo tenant: orders, columns, buttons, the agent form behind it,
// the picker mode and the tab kept in the INI.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <gmock/gmock.h>
#include <ostream>

#include "data/DataContext.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/ListBerater.h"
#include "runtime/IniFile.h"
#include "tests/masterdata/MasterdataFixture.h"
#include "tests/support/HeldLock.h"
#include "ui/FixedColours.h"

namespace qav::masterdata::test {
namespace {

using qav::ui::Request;
using qav::ui::Response;
using ::testing::HasSubstr;

class AgentListTest : public DemoTenantTest {};

TEST_F(AgentListTest, ListsTheAgentsInSevenOrdersAndOpensTheAgentForm)
{
    const int64_t agents = integer("SELECT COUNT(*) FROM QAVVertreter");
    {
        ui::ListBeraterWindow w(qav::ui::ContextRef::fresh());
        w.resize(1280, 800);
        qav::test::later([&] {
            auto& list = w.list();
            EXPECT_EQ(list.rowCount(), agents);
            EXPECT_EQ(w.windowTitle(), QStringLiteral("Berater"));
            EXPECT_EQ(list.currentOrder(), 0) << "no INI entry: the first tab";
            // No query yet: "&Reset" waits for one.
            EXPECT_TRUE(w.button(QStringLiteral("&Query"))->isEnabled());
            EXPECT_FALSE(w.button(QStringLiteral("&Reset"))->isEnabled());
            // An inactive agent shows the unchecked icon in its first column.
            list.setCurrentOrder(1);
            EXPECT_TRUE(list.locate(QStringLiteral("BE1001")));
            ASSERT_TRUE(list.loadSelected());
            EXPECT_EQ(w.ctx().VER.cVertreterNr.clip(), "BE1001");
            // "&Neu" goes to the agent form.
            qav::test::later([&] {
                auto* form = qobject_cast<ui::EditBeraterWindow*>(qav::test::activeModal());
                ASSERT_NE(form, nullptr);
                EXPECT_EQ(form->request(), Request::Insert);
                form->cancel();
            });
            EXPECT_EQ(list.perform(qav::ui::BrowseAction::Insert), Response::Cancelled);
            // "Button1" shows the ID of the highlighted agent's number.
            messages.recorder.clear();
            w.button(QStringLiteral("Button1"))->click();
            ASSERT_EQ(messages.recorder.shown().size(), 1u);
            EXPECT_EQ(messages.recorder.shown()[0].text, std::to_string(w.ctx().VER.ID));
            const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
            qav::test::grabToPng(&w, keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(dir.path()),
                                 QStringLiteral("ListBerater"));
            EXPECT_TRUE(qav::test::clippedTexts(&w).isEmpty()) << qav::test::clippedTexts(&w).join("; ").toStdString();
            w.finish(Response::Completed);
        });
        w.run();
    }
    EXPECT_EQ(AppIni().fetch("ListBerater", "Tab:?CurrentTab"), "2");
    {
        // The tab used last comes back.
        ui::ListBeraterWindow w(qav::ui::ContextRef::fresh(), Request::Select);
        qav::test::later([&] {
            EXPECT_EQ(w.list().currentOrder(), 1);
            EXPECT_TRUE(w.button(QStringLiteral("&Auswahl"))->isVisible());
            w.list().selectRow(2);
            w.list().perform(qav::ui::BrowseAction::Select);
        });
        EXPECT_EQ(w.run(), Response::Completed);
        EXPECT_FALSE(w.ctx().VER.cVertreterNr.clip().empty());
    }
}

TEST_F(AgentListTest, UnderADarkPaletteEveryRowKeepsItsTextLegible)
{
    // The shaded rows and the rows between carry the list's dark text on a light ground of
    // their own, not on the palette's dark one.
    qav::test::ScopedDarkPalette dark;
    ui::ListBeraterWindow w(qav::ui::ContextRef::fresh());
    w.resize(1280, 800);
    qav::test::later([&] {
        auto& m = w.list().model();
        ASSERT_GE(m.rowCount(), 6);
        for (int r = 0; r < 6; ++r) {
            const QColor text = m.data(m.index(r, 1), Qt::ForegroundRole).value<QColor>();
            const QColor ground = m.data(m.index(r, 1), Qt::BackgroundRole).value<QColor>();
            EXPECT_GE(qav::ui::contrastRatio(text, ground), 4.5) << "row " << r << " "
                                                                  << m.data(m.index(r, 1), Qt::DisplayRole).toString().toStdString();
        }
        const char* keep = std::getenv("QAV_SCREENSHOT_DIR");
        qav::test::grabToPng(&w, keep ? QString::fromLocal8Bit(keep) : QString::fromStdString(dir.path()),
                             QStringLiteral("ListBerater-dark"));
        w.finish(Response::Completed);
    });
    w.run();
}

TEST_F(AgentListTest, AnotherProgramsLockCostsOneWaitOffTheGuiThreadAndOneMessageAndTheRowsStay)
{
    // "Ändern" and a change of tab while another program holds the tenant's database
    // locked: the GUI thread goes on serving its events (a timer keeps ticking), one
    // message names the lock after one busy time-out (5 s, not one for every statement),
    // and the list keeps the rows it shows.
    struct Case {
        const char* name;
        std::function<void(ui::ListBeraterWindow&)> act;
    } cases[] = {
        {"Ändern", [](ui::ListBeraterWindow& w) { w.button(QStringLiteral("&Ändern"))->click(); }},
        {"another tab", [](ui::ListBeraterWindow& w) { w.list().setCurrentOrder(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ListBeraterWindow w(qav::ui::ContextRef::fresh());
        qav::test::later([&] {
            auto& list = w.list();
            list.selectRow(2);
            // The rows as the user sees them: painted, so their page is read.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            const int64_t rows = list.rowCount();
            ASSERT_GT(rows, 2);
            messages.recorder.clear();
            int ticks = 0;
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
            ticker.start(50);
            QElapsedTimer waited;
            {
                qav::test::HeldLock lock(tenant.databasePath);
                ASSERT_TRUE(lock.held());
                waited.start();
                c.act(w);
            }
            EXPECT_LT(waited.elapsed(), 9000) << "one time-out, not one per statement";
            EXPECT_GE(ticks, 20) << "the GUI thread served its timer while it waited";
            ASSERT_EQ(messages.recorder.texts().size(), 1u);
            EXPECT_THAT(messages.recorder.texts()[0], HasSubstr("database is locked"));
            EXPECT_EQ(list.rowCount(), rows);
            EXPECT_EQ(list.currentRow(), 2);
            EXPECT_EQ(qav::test::activeModal(), &w) << "no agent form";
            w.finish(Response::Completed);
        });
        w.run();
    }
}

// The agent list closed while its agent form is open, however it is closed: the form closes
// first, the list after it, once the form's event loop has returned (closed under it, the
// list freed the form it still ran).
struct CloseWay {
    const char* name;
    std::function<void(ui::ListBeraterWindow&)> close;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const CloseWay& c, std::ostream* os) { *os << c.name; }

class ListClosedUnderItsForm : public AgentListTest, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(ListClosedUnderItsForm, ClosesTheFormFirstAndThenItself)
{
    QPointer<ui::ListBeraterWindow> w = new ui::ListBeraterWindow(qav::ui::ContextRef::fresh());
    w->resize(1280, 800);
    ASSERT_TRUE(w->start(nullptr)) << "the list did not open";
    QPointer<ui::EditBeraterWindow> form;
    Response answer = Response::Completed;
    bool performed = false;
    qav::test::later([&] {
        ASSERT_TRUE(w);
        w->list().selectRow(0);
        qav::test::later([&] {
            form = qobject_cast<ui::EditBeraterWindow*>(qav::test::activeModal());
            ASSERT_TRUE(form);
            GetParam().close(*w);
        });
        answer = w->list().perform(qav::ui::BrowseAction::Change);
        performed = true;
        EXPECT_TRUE(w) << "the list went while its form still ran";
    });
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(performed);
    EXPECT_EQ(answer, Response::Cancelled);
    EXPECT_FALSE(form) << "the form is still open";
    EXPECT_FALSE(w) << "the list's close was dropped";
    delete w.data();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ListClosedUnderItsForm,
    ::testing::Values(CloseWay{"ItsOwnClose", [](ui::ListBeraterWindow& w) { w.finish(Response::Completed); }},
                      CloseWay{"TheWindowManagersClose", [](ui::ListBeraterWindow& w) { w.close(); }},
                      CloseWay{"TheProgramsEnd", [](ui::ListBeraterWindow&) { QApplication::closeAllWindows(); }}),
    [](const ::testing::TestParamInfo<CloseWay>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qav::masterdata::test
