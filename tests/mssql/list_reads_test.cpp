// Every read of a list's rows on an MS-SQL tenant runs on the list's worker: after a save in
// the list's form, a delete, a refresh, a change of the list's tab (its sort order), a
// filter, a locator and a search, and the highlighted record read anew before its form opens
// or it is marked. While the server holds the list's reads back, the GUI thread takes input
// (a menu opens at once, outside any wait of the GUI thread), and a close of the window
// given meanwhile is carried out, not dropped; a form still waiting for its record then
// does not open. A list's look-ups for its rows (the customers shown on the agent's customer
// tab) and the value read as a row is marked are read on the worker too: while the server
// holds those reads back the GUI thread takes input, and the rows show what was read once it
// has come.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTimer>

#include "data/DataContext.h"
#include "data/SharedServices.h"
#include "data/FileManager.h"
#include "data/odbc/Odbc.h"
#include "masterdata/ui/CommissionRowForms.h"
#include "masterdata/ui/EditBerater.h"
#include "masterdata/ui/ListBerater.h"
#include "masterdata/ui/PersonForm.h"
#include "runtime/BesideGuiThread.h"
#include "runtime/IniFile.h"
#include "ui/BrowseList.h"
#include "ui/BrowseModel.h"
#include "tests/mssql/TdsTenantFixture.h"
#include "tests/support/TdsTestServer.h"
#include "tests/ui/UiTestSupport.h"

namespace qav {
namespace {

using masterdata::ui::EditBeraterWindow;
using masterdata::ui::ListBeraterWindow;

// The agents' list (a window of its own), and the commission tab and the customer tab of the
// agent's form.
enum class Where { AgentsList, TurnoverTab, CustomersTab };
// Open: the change's form asked for, its record read anew first; Mark: "Tag/Untag", which
// reads the record anew and then the list.
enum class Act { Save, Delete, Open, Mark, Refresh, TabChange, Filter, Locator, Search };

struct ListRead {
    const char* name;
    Where where;
    Act act;
    // Set: the read the server holds back is not one of the list's rows but one the rows
    // show (a look-up, the value a mark takes); the close then waits for the rows to show it.
    const char* stalled = nullptr;
};
// Printed by its name: gtest would print its bytes, padding included.
void PrintTo(const ListRead& c, std::ostream* os) { *os << c.name; }

constexpr int kStallSeconds = 4;

// Every read of the list's table the list makes (its count, pages, a row's place, a search),
// not the reads of its neighbours' tables.
std::string stalledReads(const ListRead& c)
{
    if (c.stalled)
        return c.stalled;
    return c.where == Where::AgentsList ? R"(^\s*SELECT .*FROM dbo\.QAVVertreter(\s|$))"
                                        : R"(^\s*SELECT .*FROM dbo\.QAVVertreterUmsatz(\s|$))";
}

class ListReadWhileTheServerStalls : public test::TdsTenantFixture, public ::testing::WithParamInterface<ListRead> {
protected:
    // An agent without rows of its own (one that may be deleted) and five commission rows of
    // the first agent.
    void addRows(const std::string& agent)
    {
        odbc::Connection c;
        odbc::Error e;
        ASSERT_TRUE(c.connect(server->connectString(), e)) << e.message();
        odbc::Statement st(c);
        ASSERT_TRUE(st.execDirect("INSERT INTO dbo.QAVVertreter (ID, cVertreterNr, cName) VALUES (9000, 'BE9000', "
                                  "'Zumloeschen')",
                                  {}, e))
            << e.message();
        std::string sql = "INSERT INTO dbo.QAVVertreterUmsatz (ID, ID_REL, CZeitraum, fBrutto, fNetto, fProvision, "
                          "cAnmerkung, dErstellt) VALUES ";
        for (int i = 1; i <= 5; ++i)
            sql += (i > 1 ? ", (" : "(") + std::to_string(8000 + i) + ", " + agent + ", '202603', 11.9, 10, 1.5, 'Zeile "
                   + std::to_string(i) + "', '2026-03-02 10:30:00')";
        ASSERT_TRUE(st.execDirect(sql, {}, e)) << e.message();
        // The agent's one customer, the first of the ERP's.
        ASSERT_TRUE(st.execDirect("DELETE FROM dbo.QAVVertreterKunde WHERE ID_REL = " + agent, {}, e)) << e.message();
        customer = scalar("SELECT MIN(cKundenNr) FROM Kunde.lvKunde");
        customerName = scalar("SELECT cName FROM Kunde.lvKunde WHERE cKundenNr = '" + customer + "'");
        ASSERT_FALSE(customerName.empty());
        ASSERT_TRUE(st.execDirect("INSERT INTO dbo.QAVVertreterKunde (ID, ID_REL, cKundenNr) VALUES (9100, " + agent
                                      + ", '" + customer + "')",
                                  {}, e))
            << e.message();
    }
    std::string customer, customerName;
};

TEST_P(ListReadWhileTheServerStalls, LeavesTheGuiThreadTakingInputAndCarriesOutAClose)
{
    const ListRead& c = GetParam();
    serveDemoTenant();
    if (IsSkipped())
        return;
    test::app();
    test::ScopedIni ini(dir.file("QAVAddOn.INI"));
    const std::string agent = scalar("SELECT MIN(ID) FROM dbo.QAVVertreter");
    addRows(agent);
    if (HasFatalFailure())
        return;
    odbc::setStatementTimeouts(10, 30);
    ui::setSearchDialog([&c](const std::string&, std::string&, std::string&, int& findNext) {
        findNext = 0;
        return std::string(c.where == Where::AgentsList ? "VER:cVertreterNr = 'BE9000'" : "VERUM:cAnmerkung = 'Zeile 3'");
    });

    QElapsedTimer sinceStall;
    qint64 actionReturned = -1, menuShown = -1, closeAsked = -1, closed = -1;
    bool menuInsideAWait = false, closeDropped = false, listReadLater = false;
    size_t statementsBefore = 0;
    std::string actedId; // the ID of the row acted on
    QMenu menu;
    menu.addAction(QStringLiteral("Beenden"));
    ui::Window* window = nullptr;
    // What the rows show once the held-back read has come (cases with `stalled`).
    std::function<bool()> shown;
    qint64 shownAt = -1;
    // The window's close follows the menu, as a user's would; not closed at all, the test
    // ends the window itself.
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        menuShown = sinceStall.elapsed();
        menuInsideAWait = guiThreadWaits();
        QTimer::singleShot(100, window, [&] {
            menu.close();
            if (!shown) {
                closeAsked = sinceStall.elapsed();
                window->close();
                return;
            }
            auto* poll = new QTimer(window);
            QObject::connect(poll, &QTimer::timeout, window, [&, poll] {
                const bool now = shown();
                // A look-up may be two held-back reads: its columns' probe, then the row.
                if (!now && sinceStall.elapsed() < (2 * kStallSeconds + 2) * 1000)
                    return;
                poll->stop();
                if (now)
                    shownAt = sinceStall.elapsed();
                closeAsked = sinceStall.elapsed();
                window->close();
            });
            poll->start(20);
        });
    });

    // A form that opens once the close was asked for opened over a list that should be gone.
    bool formAfterClose = false;
    QTimer formWatch;
    QObject::connect(&formWatch, &QTimer::timeout, [&] {
        auto* form = qobject_cast<ui::UpdateForm*>(test::activeModal());
        if (form && form != window && closeAsked >= 0) {
            formAfterClose = true;
            form->cancel();
        }
    });
    formWatch.start(20);

    // From the call on, the server answers every read of the list's table late; a menu is
    // asked for through the event loop as a click would be, and then the window's close.
    auto stall = [&](ui::Window& w) {
        messages.recorder.clear(); // the form's question before
        statementsBefore = server->statements().size();
        const QJsonObject rule{{"match", QString::fromStdString(stalledReads(c))}, {"delay", kStallSeconds}};
        server->setRules(test::tdsRules({QJsonDocument(rule).toJson(QJsonDocument::Compact).toStdString()}));
        sinceStall.start();
        window = &w;
        test::later([&] { menu.popup(QPoint(10, 10)); });
        QTimer::singleShot((kStallSeconds + 8) * 1000, &w, [&, w = &w] {
            if (w->isRunning()) {
                closeDropped = true;
                w->finish(ui::Response::Cancelled);
            }
        });
    };
    // The action; a form it opens does its part (`inForm`) and the stall starts as it closes.
    auto act = [&](ui::Window& window, ui::BrowseList& list, int row, const std::function<void(ui::UpdateForm&)>& inForm) {
        list.selectRow(row);
        ASSERT_EQ(list.currentRow(), row);
        const ui::TableQuery::Row* r = list.model().cachedRow(row);
        ASSERT_NE(r, nullptr);
        actedId = r->record[size_t(list.table().field("ID")->index())].toText();
        switch (c.act) {
        case Act::Save:
        case Act::Delete: {
            test::WhenModalOpen form([&](QWidget* w) { return qobject_cast<ui::UpdateForm*>(w) && w != &window; },
                                     [&](QWidget* w) {
                                         auto& f = *qobject_cast<ui::UpdateForm*>(w);
                                         QObject::connect(&f, &QDialog::finished, &window, [&] { stall(window); });
                                         if (inForm)
                                             inForm(f);
                                         if (c.act == Act::Delete)
                                             messages.recorder.answerNext(BtnYes); // "delete it?"
                                         if (!f.save()) {
                                             ADD_FAILURE() << "the form did not store its record";
                                             f.cancel();
                                         }
                                     });
            EXPECT_EQ(test::performed(list, c.act == Act::Save ? ui::BrowseAction::Change : ui::BrowseAction::Delete),
                      ui::Response::Completed);
            EXPECT_TRUE(form.acted());
            break;
        }
        case Act::Open:
            stall(window);
            list.perform(ui::BrowseAction::Change);
            break;
        case Act::Mark:
            stall(window);
            qobject_cast<masterdata::ui::ChildListTab*>(list.parentWidget())->toggleMark();
            break;
        case Act::Refresh:
            stall(window);
            list.reset();
            break;
        case Act::TabChange: {
            auto* tabs = list.findChild<QTabBar*>();
            ASSERT_NE(tabs, nullptr);
            stall(window);
            tabs->setCurrentIndex(2); // "Name"
            break;
        }
        case Act::Filter:
            stall(window);
            qobject_cast<masterdata::ui::ChildListTab*>(list.parentWidget())->periodFilter()->setChecked(true);
            break;
        case Act::Locator:
            stall(window);
            test::typeText(list.locatorEntry(), QStringLiteral("5"));
            break;
        case Act::Search:
            stall(window);
            list.searchWithDialog();
            break;
        }
        actionReturned = sinceStall.elapsed();
    };

    if (c.where == Where::AgentsList) {
        ListBeraterWindow w(ui::ContextRef::fresh());
        w.resize(1280, 800);
        test::later([&] {
            auto& list = w.list();
            ASSERT_TRUE(test::waitFor([&] { return list.rowCount() > 2 && list.model().cachedRow(0); }, 15000));
            // The agent without rows of its own stands last in the order by ID.
            const int row = c.act == Act::Delete ? int(list.rowCount() - 1) : 1;
            act(w, list, row, [](ui::UpdateForm& f) {
                if (auto* form = qobject_cast<EditBeraterWindow*>(&f); form && form->request() == ui::Request::Change) {
                    auto* entry = qobject_cast<QLineEdit*>(form->control("VER:cName"));
                    ASSERT_NE(entry, nullptr);
                    entry->setFocus();
                    entry->selectAll();
                    test::typeText(entry, QStringLiteral("Neumann"));
                    emit entry->editingFinished();
                    QCoreApplication::processEvents();
                }
            });
        });
        w.run();
        closed = sinceStall.elapsed();
    } else if (c.where == Where::CustomersTab) {
        data::DataContext ctx;
        test::loadById(ctx, "QAVVertreter", std::stoll(agent));
        if (::testing::Test::HasFatalFailure())
            return;
        EditBeraterWindow form(ctx, ui::UpdateCall(ui::Request::Change));
        form.resize(1280, 800);
        test::later([&] {
            form.tabs()->setCurrentIndex(form.tabIndex(QStringLiteral("Kunden")));
            auto& list = form.customerTab()->list();
            ASSERT_TRUE(test::waitFor([&] { return list.rowCount() == 1 && list.model().cachedRow(0); }, 15000));
            // The customer's name, looked up by number.
            auto nameShown = [&list] { return list.model().data(list.model().index(0, 3), Qt::DisplayRole).toString(); };
            if (nameShown().toStdString() != customerName) {
                ADD_FAILURE() << "the customer was not looked up at all: " << nameShown().toStdString();
                form.finish(ui::Response::Cancelled);
                return;
            }
            // Shown anew: from a page read after the action, not the cells from before.
            shown = [&, nameShown, before = list.model().pagesRead()] {
                return list.model().pagesRead() > before && nameShown().toStdString() == customerName;
            };
            act(form, list, 0, {});
        });
        form.run();
        closed = sinceStall.elapsed();
    } else {
        data::DataContext ctx;
        test::loadById(ctx, "QAVVertreter", std::stoll(agent));
        if (::testing::Test::HasFatalFailure())
            return;
        EditBeraterWindow form(ctx, ui::UpdateCall(ui::Request::Change));
        form.resize(1280, 800);
        test::later([&] {
            auto& list = form.turnoverTab()->list();
            ASSERT_TRUE(test::waitFor([&] { return list.rowCount() >= 5 && list.model().cachedRow(0); }, 15000));
            if (c.stalled && c.act == Act::Mark)
                shown = [&] {
                    return !actedId.empty() && form.turnoverTab()->marks()->ids().count(std::stoi(actedId)) == 1;
                };
            act(form, list, 0, [](ui::UpdateForm& f) {
                auto* row = qobject_cast<masterdata::ui::CommissionRowForm*>(&f);
                ASSERT_NE(row, nullptr);
                if (row->request() != ui::Request::Change)
                    return;
                auto* note = row->control("VERUM:cAnmerkung");
                ASSERT_NE(note, nullptr);
                note->setFocus();
                test::typeText(note, QStringLiteral(" geändert"));
                QCoreApplication::processEvents();
            });
        });
        form.run();
        closed = sinceStall.elapsed();
    }
    ui::setSearchDialog({});
    odbc::setStatementTimeouts(0, 0);
    const std::vector<std::string> statements = server->statements();
    const std::regex read(stalledReads(c), std::regex::icase);
    for (size_t i = statementsBefore; i < statements.size() && !listReadLater; ++i)
        listReadLater = std::regex_search(statements[i], read);
    EXPECT_TRUE(listReadLater) << "the action read no rows of the list: the case tests nothing";
    EXPECT_GE(actionReturned, 0);
    EXPECT_LT(actionReturned, 1000) << "the action waited for the list's rows on the GUI thread";
    ASSERT_GE(menuShown, 0) << "the menu never opened";
    EXPECT_LT(menuShown, 1000) << "the menu opened only after the list's read";
    EXPECT_FALSE(menuInsideAWait) << "the menu opened inside a wait of the GUI thread, input held back";
    EXPECT_GE(closeAsked, 0);
    EXPECT_FALSE(closeDropped) << "the close given during the wait was dropped";
    EXPECT_LT(closed, c.stalled ? closeAsked + 3000 : (kStallSeconds + 3) * 1000)
        << "the close was not carried out when the wait ended";
    EXPECT_FALSE(formAfterClose) << "the form opened after its list was closed";
    if (c.stalled)
        EXPECT_GE(shownAt, 0) << "the rows never showed what the held-back read gave";
    // The form wrote the row it was opened for (its record read on the worker).
    const std::string table = c.where == Where::AgentsList ? "dbo.QAVVertreter" : "dbo.QAVVertreterUmsatz";
    if (c.act == Act::Delete)
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table + " WHERE ID = " + actedId), "0");
    if (c.act == Act::Save && c.where == Where::AgentsList)
        EXPECT_EQ(scalar("SELECT cName FROM dbo.QAVVertreter WHERE ID = " + actedId), "Neumann");
    if (c.act == Act::Save && c.where == Where::TurnoverTab)
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM dbo.QAVVertreterUmsatz WHERE cAnmerkung LIKE '%ndert%' AND ID = "
                         + actedId),
                  "1");
    EXPECT_TRUE(messages.recorder.texts().empty()) << messages.recorder.texts().front();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListReadWhileTheServerStalls,
    ::testing::Values(ListRead{"AgentsSave", Where::AgentsList, Act::Save},
                      ListRead{"AgentsDelete", Where::AgentsList, Act::Delete},
                      ListRead{"AgentsOpenAForm", Where::AgentsList, Act::Open},
                      ListRead{"AgentsRefresh", Where::AgentsList, Act::Refresh},
                      ListRead{"AgentsTabChange", Where::AgentsList, Act::TabChange},
                      ListRead{"AgentsLocator", Where::AgentsList, Act::Locator},
                      ListRead{"AgentsSearch", Where::AgentsList, Act::Search},
                      ListRead{"TurnoverSave", Where::TurnoverTab, Act::Save},
                      ListRead{"TurnoverDelete", Where::TurnoverTab, Act::Delete},
                      ListRead{"TurnoverOpenAForm", Where::TurnoverTab, Act::Open},
                      ListRead{"TurnoverMark", Where::TurnoverTab, Act::Mark},
                      ListRead{"TurnoverRefresh", Where::TurnoverTab, Act::Refresh},
                      ListRead{"TurnoverFilter", Where::TurnoverTab, Act::Filter},
                      ListRead{"TurnoverSearch", Where::TurnoverTab, Act::Search},
                      ListRead{"TurnoverMarkItsNewestRow", Where::TurnoverTab, Act::Mark,
                               R"(^\s*SELECT MAX\(ID\) FROM dbo\.QAVVertreterUmsatz)"},
                      ListRead{"CustomersLookUp", Where::CustomersTab, Act::Refresh, R"(FROM Kunde\.lvKunde)"}),
    [](const ::testing::TestParamInfo<ListRead>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qav
