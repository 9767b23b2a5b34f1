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
#include <functional>

#include "masterdata/ui/KundenBeraterDialog.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/ListBerater.h"
#include "masterdata/ui/PersonForm.h"
#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/odbc/Odbc.h"
#include "runtime/IniFile.h"
#include "runtime/BesideGuiThread.h"
#include "ui/BrowseModel.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/support/TdsTestServer.h"
#include "tests/ui/UiTestSupport.h"

namespace qav {
namespace {

using Fixture = test::TdsTenantFixture;
using masterdata::ui::EditBeraterWindow;
using masterdata::ui::ListBeraterWindow;

// The agents' list with its second row changed through the agent form: `edit` acts on the
// form once it is open, which is when the list's worker has read its record anew. `atStart`
// looks at the list first.
void changeSecondAgent(const std::function<void(EditBeraterWindow&)>& edit,
                       const std::function<void(ui::BrowseList&)>& atStart = {})
{
    ListBeraterWindow w(ui::ContextRef::fresh());
    w.resize(1280, 800);
    test::later([&] {
        auto& list = w.list();
        if (atStart)
            atStart(list);
        list.selectRow(1);
        auto whenOpen = test::whenModalOpen<EditBeraterWindow>(edit);
        EXPECT_EQ(test::performed(list, ui::BrowseAction::Change), ui::Response::Completed);
        w.finish(ui::Response::Completed);
    });
    w.run();
}

// Types a new name into the agent form as a user does.
void typeName(EditBeraterWindow& form, const QString& text)
{
    auto* name = qobject_cast<QLineEdit*>(form.control("VER:cName"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->selectAll();
    test::typeText(name, text);
    emit name->editingFinished();
    QCoreApplication::processEvents();
}


TEST_F(Fixture, TheAgentsListShowsEveryAgentAndItsFormStoresAChange)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    test::app();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    const std::string agents = scalar("SELECT COUNT(*) FROM dbo.QAVVertreter");
    bool formOpened = false;
    changeSecondAgent(
        [&](EditBeraterWindow& form) {
            formOpened = true;
            typeName(form, QStringLiteral("Neumann"));
            EXPECT_TRUE(form.save());
        },
        [&](ui::BrowseList& list) { EXPECT_EQ(std::to_string(list.rowCount()), agents); });
    EXPECT_TRUE(formOpened);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVVertreter WHERE cName = 'Neumann'"), "1");
    EXPECT_TRUE(server->received("UPDATE dbo.QAVVertreter SET"));
    EXPECT_TRUE(messages.recorder.texts().empty());
}

// The agents' list as it opens, and under a filter the server cannot take whole (the time
// half of a date-time has no column: every row is tested as it comes).
struct StalledList {
    const char* name;
    const char* filter;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const StalledList& c, std::ostream* os) { *os << c.name; }

class SaveWhileThePageStalls : public Fixture, public ::testing::WithParamInterface<StalledList> {};

TEST_P(SaveWhileThePageStalls, LeavesTheGuiThreadTakingInput)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    test::app();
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
            if (*GetParam().filter) {
                list.setFilter(GetParam().filter);
                list.reset();
                ASSERT_FALSE(list.model().counted());
                ASSERT_TRUE(test::waitFor([&] { return list.rowCount() > 1; }));
            }
            ASSERT_GT(list.rowCount(), 1);
            list.selectRow(1);
            // The form opens once the list's worker has read its record anew.
            auto whenOpen = test::whenModalOpen<EditBeraterWindow>([&](EditBeraterWindow& opened) {
                auto* form = &opened;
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
            EXPECT_EQ(test::performed(list, ui::BrowseAction::Change), ui::Response::Completed);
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

INSTANTIATE_TEST_SUITE_P(Lists, SaveWhileThePageStalls,
                         ::testing::Values(StalledList{"Counted", ""},
                                           StalledList{"TestedRowByRow", "VER:dErstellt_TIME >= 0"}),
                         [](const ::testing::TestParamInfo<StalledList>& info) { return std::string(info.param.name); });

// The customers' assignment window shows its assignment controls for the row as the list has
// read it: a row far down whose page the server stalls gets none until its page comes, and
// the GUI thread does not wait for that page.
TEST_F(Fixture, TheCustomerAssignmentsFollowARowWhosePageStallsWithoutHoldingTheGuiThread)
{
    serveDemoTenant("", 3750); // 150 customers: more than one page
    if (IsSkipped())
        return;
    test::app();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    odbc::setStatementTimeouts(10, 30);
    qint64 selectTook = -1;
    bool pageCame = false;
    {
        masterdata::ui::KundenBeraterDialog w(ui::ContextRef::fresh(), "");
        w.resize(1280, 800);
        test::later([&] {
            auto& list = w.list();
            // A slow machine's first read may come after the list opened.
            if (!test::waitFor([&] { return list.rowCount() > 120; }, 15000)) {
                ADD_FAILURE() << "the list's rows never came";
                w.finish(ui::Response::Completed);
                return;
            }
            // From now on the server answers the list's page reads 4 s late.
            server->setRules(R"({"rules": [{"match": "FROM Kunde\\.lvKunde", "delay": 4}]})");
            QElapsedTimer took;
            took.start();
            list.selectRow(120);
            selectTook = took.elapsed();
            pageCame = test::waitFor([&] { return list.model().cachedRow(120) != nullptr; }, 15000);
            QCoreApplication::processEvents();
            w.finish(ui::Response::Completed);
        });
        w.run();
    }
    odbc::setStatementTimeouts(0, 0);
    EXPECT_GE(selectTook, 0);
    EXPECT_LT(selectTook, 1000) << "the window read the row's page on the GUI thread";
    EXPECT_TRUE(pageCame) << "the row's page never came";
    EXPECT_TRUE(messages.recorder.texts().empty()) << messages.recorder.texts().front();
}

// The totals of an agent's turnover tab on a server: its rows come from the list's worker
// page by page, under a filter the server takes whole (counted) and one it cannot (every row
// tested as it comes); the totals and the count are those of every row, not of the rows
// there when the list was read, and the GUI thread does not wait for the pages meanwhile.
TEST_F(Fixture, TheTurnoverTotalsCountEveryRowWithoutHoldingTheGuiThread)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    test::app();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    const std::string agent = scalar("SELECT MIN(ID) FROM dbo.QAVVertreter");
    const std::string other = scalar("SELECT MAX(ID) FROM dbo.QAVVertreter");
    ASSERT_NE(agent, other);
    {
        // 250 rows of the agent (three pages) and a few of another agent.
        std::string sql = "INSERT INTO dbo.QAVVertreterUmsatz (ID, ID_REL, CZeitraum, fBrutto, fNetto, fProvision, "
                          "dErstellt) VALUES ";
        for (int i = 1; i <= 256; ++i) {
            const std::string owner = i > 250 ? other : agent;
            sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + owner + ", '202603', " + std::to_string(i * 1.19)
                   + ", " + std::to_string(i) + ", " + std::to_string(i % 7) + ".25, '2026-03-02 10:30:00')";
        }
        odbc::Connection c;
        odbc::Error e;
        ASSERT_TRUE(c.connect(server->connectString(), e)) << e.message();
        odbc::Statement st(c);
        ASSERT_TRUE(st.execDirect(sql, {}, e)) << e.message();
    }
    const std::string where = " FROM dbo.QAVVertreterUmsatz WHERE ID_REL = " + agent;
    const double netto = std::stod(scalar("SELECT SUM(fNetto)" + where));
    const double provision = std::stod(scalar("SELECT SUM(fProvision)" + where));
    const int64_t rows = std::stoll(scalar("SELECT COUNT(*)" + where));
    ASSERT_EQ(rows, 250);
    struct Case {
        const char* name;
        const char* filter; // empty: the server takes it whole, the list is counted
    };
    for (const Case& c : {Case{"tested rows", "VERUM:dErstellt_TIME >= 0"}, Case{"counted rows", ""}}) {
        SCOPED_TRACE(c.name);
        server->setRules("");
        odbc::setStatementTimeouts(10, 30);
        qint64 resetTook = -1;
        bool came = false;
        int64_t counted = -1;
        double nettoShown = 0, provisionShown = 0;
        {
            data::DataContext ctx;
            test::loadById(ctx, "QAVVertreter", std::stoll(agent));
            if (HasFatalFailure())
                return;
            EditBeraterWindow form(ctx, ui::UpdateCall(ui::Request::Change));
            form.resize(1280, 800);
            test::later([&] {
                masterdata::ui::ChildListTab* tab = form.turnoverTab();
                ASSERT_NE(tab, nullptr);
                // From now on the server answers each read of the turnover rows 1 s late.
                server->setRules(R"({"rules": [{"match": "FROM dbo\\.QAVVertreterUmsatz", "delay": 1}]})");
                QElapsedTimer took;
                took.start();
                tab->list().setFilter(c.filter);
                tab->list().reset();
                resetTook = took.elapsed();
                EXPECT_EQ(tab->list().model().counted(), !*c.filter);
                came = test::waitFor([&] { return !tab->totalsPending(); }, 30000);
                counted = tab->count();
                nettoShown = tab->total("VERUM:fNetto");
                provisionShown = tab->total("VERUM:fProvision");
                form.cancel();
            });
            form.run();
        }
        odbc::setStatementTimeouts(0, 0);
        EXPECT_GE(resetTook, 0);
        EXPECT_LT(resetTook, 1000) << "the totals were read on the GUI thread";
        EXPECT_TRUE(came) << "the totals never followed the rows to their end";
        EXPECT_EQ(counted, rows);
        EXPECT_NEAR(nettoShown, netto, 1e-6);
        EXPECT_NEAR(provisionShown, provision, 1e-6);
    }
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
    test::app();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    bool refused = false, savedAfter = false;
    std::vector<std::string> afterRefusal;
    changeSecondAgent([&](EditBeraterWindow& form) {
        typeName(form, QStringLiteral("Neumann"));
        server->setRules(test::tdsRules({test::tdsErrorRule(GetParam().statement, 8152,
                                                            "String or binary data would be truncated.",
                                                            "\"once\": true")}));
        refused = !form.save();
        messages.recorder.clear();
        savedAfter = form.save();
        afterRefusal = messages.recorder.texts();
    });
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

// A name with a letter outside the column's code page, through the real driver (which would
// refuse it itself and leave its connection answering "Invalid cursor state" to every later
// call): the save is refused in one message naming the letter, the record stays as it was
// read, and a save of a name the code page holds then stores it without a word of another
// station.
TEST_F(Fixture, ANameOutsideTheCodePageLeavesTheRecordForTheNextSave)
{
    serveDemoTenant();
    if (IsSkipped())
        return;
    test::app();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    std::vector<std::string> firstSaid, afterSaid;
    bool firstSaved = false, savedAfter = false;
    changeSecondAgent([&](EditBeraterWindow& form) {
        typeName(form, QStringLiteral("Łukasiewicz"));
        messages.recorder.clear();
        firstSaved = form.save();
        firstSaid = messages.recorder.texts();
        messages.recorder.clear();
        typeName(form, QStringLiteral("Neumann"));
        savedAfter = form.save();
        afterSaid = messages.recorder.texts();
        if (form.isVisible())
            form.cancel();
    });
    EXPECT_FALSE(firstSaved) << "a name the column cannot hold was stored";
    ASSERT_EQ(firstSaid.size(), 1u) << "not one message for the refused save";
    EXPECT_NE(firstSaid[0].find("\"Ł\""), std::string::npos) << firstSaid[0];
    EXPECT_TRUE(savedAfter);
    EXPECT_TRUE(afterSaid.empty()) << afterSaid.front();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVVertreter WHERE cName = 'Neumann'"), "1");
}

// The same at the connection: a text with a character outside code page 1252 is refused
// before FreeTDS sees it, and the connection goes on answering; every character the code page
// has passes.
TEST(TextOutsideTheCodePage, IsRefusedBeforeTheDriverAndTheConnectionGoesOn)
{
    QAV_NEED_TDS_SERVER();
    test::TempDir dir;
    test::TdsTestServer server(
        dir.path(), {"", test::tdsRules({test::tdsResultRule("AS one", {{"one", "int"}}, QJsonArray{QJsonArray{1}})})});
    ASSERT_TRUE(server.listening());
    odbc::Connection connection;
    odbc::Error error;
    ASSERT_TRUE(connection.connect(server.connectString(), error)) << error.message();
    struct Case {
        const char* text;
        const char* refused; // the character named, nullptr: sent
    };
    const Case cases[] = {
        {"\xC5\x81ukasiewicz", "\xC5\x81"},                       // Ł
        {"Y\xC4\xB1lmaz", "\xC4\xB1"},                             // dotless i
        {"M\xC3\xBCller \xE2\x82\xAC \xE2\x80\x9E\xC5\xA0\xE2\x80\x9C \xC3\xBF", nullptr}, // ü € „Š“ ÿ
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},               // outside the BMP
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        odbc::Statement st(connection);
        error.clear();
        const bool sent = st.execDirect("SELECT ? AS t", {odbc::Param{Value(std::string(c.text))}}, error);
        EXPECT_EQ(sent, c.refused == nullptr) << error.message();
        if (c.refused) {
            EXPECT_EQ(error.state(), "22018");
            EXPECT_NE(error.message().find(std::string("\"") + c.refused + "\""), std::string::npos) << error.message();
        }
        odbc::Statement after(connection);
        odbc::Error later;
        EXPECT_TRUE(after.execDirect("SELECT 1 AS one", {}, later) && after.fetch(later) == 1) << "the connection no longer answers: " << later.message();
    }
}

} // namespace
} // namespace qav
