// The agents' list and the agent form on an MS-SQL tenant through FreeTDS: the list shows
// every agent, and a change made in the form is stored on the server; the list reads its
// rows again beside the GUI thread after the save, which takes input while the server
// holds the page back.
#include <gtest/gtest.h>

#include <ostream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>

#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/ListBerater.h"
#include "data/odbc/Odbc.h"
#include "runtime/IniFile.h"
#include "runtime/BesideGuiThread.h"
#include "ui/BrowseModel.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/ui/UiTestSupport.h"

namespace qav {
namespace {

using Fixture = test::TdsTenantFixture;
using masterdata::ui::EditBeraterWindow;
using masterdata::ui::ListBeraterWindow;

TEST_F(Fixture, TheAgentsListShowsEveryAgentAndItsFormStoresAChange)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    needApplication();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    const std::string agents = scalar("SELECT COUNT(*) FROM dbo.QAVVertreter");
    bool formOpened = false;
    {
        ListBeraterWindow w(ui::ContextRef::fresh());
        w.resize(1280, 800);
        test::later([&] {
            auto& list = w.list();
            EXPECT_EQ(std::to_string(list.rowCount()), agents);
            list.selectRow(1);
            test::later([&] {
                auto* form = qobject_cast<EditBeraterWindow*>(test::activeModal());
                ASSERT_NE(form, nullptr);
                formOpened = true;
                auto* name = qobject_cast<QLineEdit*>(form->control("VER:cName"));
                ASSERT_NE(name, nullptr);
                name->setFocus();
                name->selectAll();
                test::typeText(name, QStringLiteral("Neumann"));
                emit name->editingFinished();
                QCoreApplication::processEvents();
                EXPECT_TRUE(form->save());
            });
            EXPECT_EQ(list.perform(ui::BrowseAction::Change), ui::Response::Completed);
            w.finish(ui::Response::Completed);
        });
        w.run();
    }
    EXPECT_TRUE(formOpened);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVVertreter WHERE cName = 'Neumann'"), "1");
    EXPECT_TRUE(server->received("UPDATE dbo.QAVVertreter SET"));
    EXPECT_TRUE(messages.recorder.texts().empty());
}

TEST_F(Fixture, ASaveInTheAgentsFormWhileTheListsPageStallsLeavesTheGuiThreadTakingInput)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    needApplication();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    odbc::setStatementTimeouts(10, 30);
    QElapsedTimer sinceSave;
    qint64 performReturned = -1, menuShown = -1;
    bool menuInsideAWait = false;
    bool savedRowHighlighted = false;
    {
        ListBeraterWindow w(ui::ContextRef::fresh());
        w.resize(1280, 800);
        QMenu menu;
        menu.addAction(QStringLiteral("Beenden"));
        QObject::connect(&menu, &QMenu::aboutToShow, [&] {
            menuShown = sinceSave.elapsed();
            menuInsideAWait = guiThreadWaits();
        });
        test::later([&] {
            auto& list = w.list();
            ASSERT_GT(list.rowCount(), 1);
            list.selectRow(1);
            test::later([&] {
                auto* form = qobject_cast<EditBeraterWindow*>(test::activeModal());
                ASSERT_NE(form, nullptr);
                auto* name = qobject_cast<QLineEdit*>(form->control("VER:cName"));
                ASSERT_NE(name, nullptr);
                name->setFocus();
                name->selectAll();
                test::typeText(name, QStringLiteral("Neumann"));
                emit name->editingFinished();
                QCoreApplication::processEvents();
                // From now on the server answers the list's page reads 4 s late.
                server->setRules(R"({"rules": [{"match": "FROM dbo\\.QAVVertreter ORDER BY", "delay": 4}]})");
                // A menu asked for as the form closes after its save, through the event loop as
                // a click would be.
                QObject::connect(form, &QDialog::finished, &menu, [&] {
                    sinceSave.start();
                    test::later([&] { menu.popup(QPoint(10, 10)); });
                });
                EXPECT_TRUE(form->save());
            });
            EXPECT_EQ(list.perform(ui::BrowseAction::Change), ui::Response::Completed);
            performReturned = sinceSave.elapsed();
            // The saved agent is highlighted once its page has come.
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 15000 && !savedRowHighlighted) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (const ui::TableQuery::Row* r = list.model().cachedRow(list.currentRow()))
                    savedRowHighlighted = std::any_of(r->record.begin(), r->record.end(),
                                                      [](const Value& v) { return v.toText() == "Neumann"; });
            }
            menu.close();
            w.finish(ui::Response::Completed);
        });
        w.run();
    }
    odbc::setStatementTimeouts(0, 0);
    EXPECT_GE(performReturned, 0);
    EXPECT_LT(performReturned, 1000) << "the list read its rows again on the GUI thread after the save";
    ASSERT_GE(menuShown, 0) << "the menu never opened";
    EXPECT_LT(menuShown, 1000) << "the menu opened only after the list's read";
    EXPECT_FALSE(menuInsideAWait) << "the menu opened inside a wait of the GUI thread, input held back";
    EXPECT_TRUE(savedRowHighlighted) << "the saved agent was not highlighted once its page came";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVVertreter WHERE cName = 'Neumann'"), "1");
    EXPECT_TRUE(messages.recorder.texts().empty()) << messages.recorder.texts().front();
}

// A save the server refuses (a name the column's code page cannot hold) leaves the record as
// it was read: the next save of the form finds it and stores it, without a word of another
// station.
struct Refusal {
    const char* name;
    const char* statement; // the statement the server refuses once
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusedSave : public Fixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedSave, LeavesTheRecordAsReadForTheNextSave)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    needApplication();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    bool refused = false, savedAfter = false;
    std::vector<std::string> afterRefusal;
    {
        ListBeraterWindow w(ui::ContextRef::fresh());
        w.resize(1280, 800);
        test::later([&] {
            auto& list = w.list();
            list.selectRow(1);
            test::later([&] {
                auto* form = qobject_cast<EditBeraterWindow*>(test::activeModal());
                ASSERT_NE(form, nullptr);
                auto* name = qobject_cast<QLineEdit*>(form->control("VER:cName"));
                ASSERT_NE(name, nullptr);
                name->setFocus();
                name->selectAll();
                test::typeText(name, QStringLiteral("Neumann"));
                emit name->editingFinished();
                QCoreApplication::processEvents();
                server->setRules(test::tdsRules({test::tdsErrorRule(
                    GetParam().statement, 8152, "String or binary data would be truncated.",
                    "\"once\": true")}));
                refused = !form->save();
                messages.recorder.clear();
                savedAfter = form->save();
                afterRefusal = messages.recorder.texts();
            });
            EXPECT_EQ(list.perform(ui::BrowseAction::Change), ui::Response::Completed);
            w.finish(ui::Response::Completed);
        });
        w.run();
    }
    EXPECT_TRUE(refused) << "the server's refusal was not seen";
    EXPECT_TRUE(savedAfter);
    EXPECT_TRUE(afterRefusal.empty()) << afterRefusal.front();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVVertreter WHERE cName = 'Neumann'"), "1");
}

INSTANTIATE_TEST_SUITE_P(Points, RefusedSave,
                         ::testing::Values(Refusal{"TheAgentsUpdate", "UPDATE dbo\\.QAVVertreter SET"},
                                           Refusal{"TheChangeLogsInsert", "INSERT INTO dbo\\.QAVActLog"},
                                           Refusal{"TheHoldOfTheRow", "UPDATE dbo\\.QAVVertreter SET ID"}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qav
