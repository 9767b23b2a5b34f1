// The bonus process windows and the menu's bonus item, offscreen.
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <deque>
#include <gmock/gmock.h>

#include "calc/ui/BonusWindows.h"
#include "data/DataContext.h"
#include "data/Globals.h"
#include "tests/calc/WindowGlobals.h"
#include "tests/calc/bonus_fixture.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::calc::test {
namespace {

using ui::BonusWindow;

// Acts on the bonus windows as they open modally, one action per window in turn.
class WindowDriver : public QObject {
public:
    using Action = std::function<void(BonusWindow&)>;
    // Create the driver before the window's run() and keep it alive until that returns: its timer
    // ticks are delivered by the event loop that run() keeps going. The clock starts here too, so
    // the time limit covers all windows of one driver together, not each one.
    explicit WindowDriver(std::deque<Action> actions) : actions_(std::move(actions))
    {
        startTimer(10);
        clock_.start();
    }
    // Kinds in the order the windows were noticed, also those for which no action was left. A
    // window that opens and closes between two ticks is missing here.
    std::vector<BonusWindow::Kind> seen;

protected:
    void timerEvent(QTimerEvent*) override
    {
        // With no modal window, or one of another class, the cast gives null and the tick does
        // nothing.
        auto* window = qobject_cast<BonusWindow*>(QApplication::activeModalWidget());
        // Ticks go on while a window stays open; comparing with current_ lets each window take
        // just one action.
        if (window && window != current_) {
            current_ = window;
            seen.push_back(window->kind());
            if (!actions_.empty()) {
                // The action is taken off the queue, and current_ set, before the call. An action
                // may click a button that runs events of its own, and a tick arriving then must
                // not start the same action again.
                Action action = std::move(actions_.front());
                actions_.pop_front();
                action(*window);
            }
        }
        // A test that went wrong must not hang: close whatever is left open.
        if (window && clock_.elapsed() > 15000)
            window->cancelButton()->click();
    }

private:
    std::deque<Action> actions_;
    // A QPointer turns null when its window is destroyed, so a later window at the same address
    // still counts as a new one.
    QPointer<BonusWindow> current_;
    QElapsedTimer clock_;
};

// Fixture for tests that drive the real windows. These take period, basis and bonus type from the
// process-wide globals, not from a settings object, so SetUp() puts the globals into a known state
// and tests change them under the same mutex.
class BonusWindowTest : public WithWindowGlobals<BonusFixture> {
protected:
    void SetUp() override
    {
        WithWindowGlobals::SetUp(); // ProvArt1, ProvNetto
        std::lock_guard lock(globalsMutex());
        GLO().BonusArt = "Rechnung";
        GLO().PROTOKOLL = false;
        // The globals outlive a test, and a cancelled agent bonus leaves 1 here.
        GLO().BonusAbbruch = 0;
    }
    // Gives 1 after the agent bonus was cancelled and 0 after it ran through.
    int bonusAbbruch()
    {
        std::lock_guard lock(globalsMutex());
        return GLO().BonusAbbruch;
    }
    // An agent and a team leader who both reach their scale in January.
    void bothEarnABonus()
    {
        // Both have 2000 as gross, net and margin, so whatever the basis they pass the threshold
        // of 1000: the agent earns 50, the team leader 80.
        agent(1, "BE1", 10);
        teamLeader(1, "TL1");
        scale("BR", 1000, 50);
        scale("TL", 1000, 80);
        agentRow(1, "202601", 2000, 2000, 2000);
        teamLeaderRow(1, "202601", 2000, 2000, 2000);
        // The windows work on the database through a DataContext of their own, so the seeded rows
        // have to be written before one opens.
        writePending();
    }
    // The same button starts, pauses and restarts, so what a press does depends on the state the
    // window is in.
    static void pressStart(BonusWindow& w) { w.startButton()->click(); }
    static void pressCancel(BonusWindow& w) { w.cancelButton()->click(); }
};

TEST_F(BonusWindowTest, AgentBonusWindowOpensPausedAndRunsOnStart)
{
    bothEarnABonus();
    data::DataContext ctx;
    BonusWindow w(BonusWindow::Kind::AgentsOnInvoices, qav::ui::ContextRef(ctx));
    // As laid out; the texts it shows while open follow.
    EXPECT_EQ(w.windowTitle(), "Bonus auf Umsatz berechnen");
    EXPECT_EQ(w.startButton()->text(), "Weiter");
    // The expectations in the action run only if the driver meets the window. This flag makes the
    // test fail if it never did.
    bool checkedPaused = false;
    WindowDriver driver({[&](BonusWindow& win) {
        EXPECT_EQ(win.windowTitle(), "Processing Records");
        EXPECT_EQ(win.startButton()->text(), "Start");
        EXPECT_EQ(win.countLabel()->text(), "1"); // commission rows of agents in the period
        EXPECT_EQ(win.fromDateLabel()->text(), "01.01.2026");
        EXPECT_EQ(win.toDateLabel()->text(), "31.01.2026");
        EXPECT_EQ(win.percentLabel()->text(), "0% Completed");
        EXPECT_EQ(win.userTextLabel()->text(), "Umsatzbonus ermitteln");
        EXPECT_TRUE(agentBonusRows().empty()); // nothing before "Start"
        checkedPaused = true;
        // Saves a picture of the window only when the environment names a directory for it.
        if (const char* dir = std::getenv("QAV_SCREENSHOT_DIR"))
            win.grab().save(QDir(dir).filePath("bonus_agent_window.png"));
        pressStart(win);
    }});
    // run() blocks until the window closes, so the action above has been carried out by the time
    // it returns.
    EXPECT_EQ(w.run(), qav::ui::Response::Completed);
    EXPECT_TRUE(checkedPaused);
    EXPECT_EQ(w.result().outcome, RunOutcome::Completed);
    EXPECT_EQ(agentBonusRows().size(), 1u);
    EXPECT_EQ(bonusAbbruch(), 0);
}

TEST_F(BonusWindowTest, PauseHoldsTheRunUntilRestart)
{
    bothEarnABonus();
    data::DataContext ctx;
    BonusWindow w(BonusWindow::Kind::AgentsOnInvoices, qav::ui::ContextRef(ctx));
    WindowDriver driver({[&](BonusWindow& win) {
        pressStart(win);
        // Both presses happen within one timer event: the first turns "Start" into "Pause", the
        // second takes that pause and leaves "Restart".
        pressStart(win); // pause at once
        EXPECT_EQ(win.startButton()->text(), "Restart");
        // Looks again 200 ms later. A run that ignored the pause would have had that time to
        // finish its single agent, and the window would no longer be busy. The captured window
        // stays valid because the test holds it until run() returns.
        qav::test::later([&win] {
            EXPECT_TRUE(win.busy());
            pressStart(win);
            EXPECT_EQ(win.startButton()->text(), "Pause");
        }, 200);
    }});
    EXPECT_EQ(w.run(), qav::ui::Response::Completed);
    EXPECT_EQ(agentBonusRows().size(), 1u);
}

// The team-leader window starts at once and may close before the driver sees it: what it
// ran shows in its rows.
TEST_F(BonusWindowTest, BonusItemRunsTheAgentBonusByBonusArtThenTheTeamLeaderBonus)
{
    bothEarnABonus();
    data::DataContext ctx;
    struct Case {
        const char* bonusArt;
        std::vector<BonusWindow::Kind> agentWindow;
    } cases[] = {
        {"Rechnung", {BonusWindow::Kind::AgentsOnInvoices}},
        {"Auftrag", {BonusWindow::Kind::AgentsOnOrders}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bonusArt);
        // The bonus rows of the case before must go, or the row counts at the end of the loop
        // would say nothing about this case.
        exec("DELETE FROM QAVVertreterUmsatz WHERE DSTyp = 'B'");
        exec("DELETE FROM QAVTeamleiterUmsatz WHERE DSTyp = 'B'");
        writePending();
        setGlobal([&](Globals& g) { g.BonusArt = c.bonusArt; });
        // There is one action only, and it goes to the first window noticed. With an empty
        // BonusArt that is the team leaders' window, so the action has to cope with every kind.
        WindowDriver driver({[](BonusWindow& w) {
            if (w.kind() == BonusWindow::Kind::AgentsOnOrders) {
                EXPECT_EQ(w.windowTitle(), "Alle Aufträge im selektierten Zeitraum");
                EXPECT_EQ(w.countLabel()->text(), "1"); // agents
            }
            if (w.kind() == BonusWindow::Kind::TeamLeaders) {
                EXPECT_EQ(w.windowTitle(), "Processing Records");
                EXPECT_EQ(w.userTextLabel()->text(), "Umsatzbonus ermitteln");
            }
            // Pressed only where the window has such a button; the team leaders' window starts by
            // itself.
            if (w.startButton())
                pressStart(w);
        }});
        ui::Bonusberechnung(qav::ui::ContextRef(ctx));
        if (c.agentWindow.empty()) {
            // Each also accepts an empty list, which is what remains when the team leaders' window
            // closes between two ticks.
            EXPECT_THAT(driver.seen, ::testing::Each(BonusWindow::Kind::TeamLeaders));
        } else {
            ASSERT_FALSE(driver.seen.empty());
            // Only the first entry is compared, because the team leaders' window after it may or
            // may not have been noticed.
            EXPECT_EQ(driver.seen.front(), c.agentWindow[0]);
        }
        // On orders the agent has no turnover (there are no orders): no agent bonus.
        EXPECT_EQ(agentBonusRows().size(), std::string(c.bonusArt) == "Rechnung" ? 1u : 0u);
        // The team leaders' bonus follows in all three cases, also when no agent bonus was asked
        // for.
        EXPECT_EQ(teamLeaderBonusRows().size(), 1u);
    }
}

TEST_F(BonusWindowTest, CancellingTheAgentBonusSkipsTheTeamLeaderBonus)
{
    bothEarnABonus();
    data::DataContext ctx;
    // One action for one window: a second window would find the queue empty and run on
    // undisturbed.
    WindowDriver driver({pressCancel});
    ui::Bonusberechnung(qav::ui::ContextRef(ctx));
    EXPECT_THAT(driver.seen, ::testing::ElementsAre(BonusWindow::Kind::AgentsOnInvoices));
    EXPECT_EQ(bonusAbbruch(), 1);
    EXPECT_TRUE(agentBonusRows().empty());
    // The list of windows seen cannot rule out one that closed quickly, but its bonus row would be
    // here.
    EXPECT_TRUE(teamLeaderBonusRows().empty());
}

// "Zeitraum" takes the new period; the order-turnover agent bonus then counts the orders
// of the period.
TEST_F(BonusWindowTest, PeriodButtonTakesTheNewPeriodAndCountsAgain)
{
    organisation();
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    order(2, "AU2", "2026-02-07 10:00:00", 1);
    // An order in the last minute of the period's last day still counts.
    order(3, "AU3", "2026-02-28 23:59:00", 1);
    writePending();
    // Stands in for the period dialog: it writes February into the globals, where the window reads
    // its period, and returns true as an accepted dialog does.
    ui::setBonusPeriodDialog([this](qav::ui::Window&) {
        setGlobal([](Globals& g) {
            g.AbDatum__Date = makeDate(2026, 2, 1);
            g.BisDatum__Date = makeDate(2026, 2, 28);
        });
        return true;
    });
    data::DataContext ctx;
    BonusWindow w(BonusWindow::Kind::AgentsOnOrders, qav::ui::ContextRef(ctx));
    WindowDriver driver({[](BonusWindow& win) {
        EXPECT_EQ(win.countLabel()->text(), "1"); // agents
        win.periodButton()->click();
        // The click returns after the dialog function has run and the labels are refreshed, so
        // they can be checked at once.
        EXPECT_EQ(win.fromDateLabel()->text(), "01.02.2026");
        EXPECT_EQ(win.toDateLabel()->text(), "28.02.2026");
        EXPECT_EQ(win.countLabel()->text(), "2"); // orders of February
        if (const char* dir = std::getenv("QAV_SCREENSHOT_DIR"))
            win.grab().save(QDir(dir).filePath("bonus_orders_window.png"));
        pressCancel(win);
    }});
    w.run();
    // The replacement captures this test object and is kept outside it, so it must be removed
    // before the test ends.
    ui::setBonusPeriodDialog({});
    EXPECT_EQ(bonusAbbruch(), 1);
}

// A period without a start or an end, or one that ends before it begins, is no period to
// run: every bonus run says so at its start and writes nothing. The agent bonus stays open
// for another period; the runs that start at once end as cancelled.
TEST_F(BonusWindowTest, StartRefusesAPeriodWithoutStartOrEndOrEndingBeforeItBegins)
{
    // The data would give every kind of run something to write: a bonus for agent and team leader
    // and a turnover row for the order. Empty tables at the end therefore mean that the run was
    // refused, not that there was nothing to do.
    organisation();
    scale("BR", 1000, 50);
    scale("TL", 1000, 80);
    agentRow(1, "202601", 2000, 2000, 2000);
    teamLeaderRow(1, "202601", 2000, 2000, 2000);
    article("A1", 30);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 1, 119, 100);
    writePending();
    // Hides calc's own Period inside this test and holds just the two dates as the globals store
    // them; 0 means that no date is set.
    struct Period {
        const char* name;
        int32_t from, to;
    } const periods[] = {
        {"no start", 0, makeDate(2026, 1, 31)},
        {"no end", makeDate(2026, 1, 1), 0},
        {"start after the end", makeDate(9999, 12, 31), makeDate(2026, 1, 31)},
        {"start a day after the end", makeDate(2026, 2, 1), makeDate(2026, 1, 31)},
    };
    using Kind = BonusWindow::Kind;
    for (const Kind kind : {Kind::AgentsOnInvoices, Kind::AgentsOnOrders, Kind::TeamLeaders, Kind::OrderTurnover}) {
        for (const Period& p : periods) {
            SCOPED_TRACE(std::string(p.name) + ", kind " + std::to_string(int(kind)));
            setGlobal([&](Globals& g) {
                g.AbDatum__Date = p.from;
                g.BisDatum__Date = p.to;
            });
            // Emptied for each window, so that ElementsAre below can ask for exactly one message
            // per refused start.
            messages.recorder.clear();
            data::DataContext ctx;
            BonusWindow w(kind, qav::ui::ContextRef(ctx));
            bool stayedOpen = false;
            // The kinds that start at once may be closed again before the driver's first tick.
            // That is why stayedOpen is checked only for the two agent kinds.
            WindowDriver driver({[&](BonusWindow& win) {
                pressStart(win);
                // Still visible and still labelled "Start" means that the press was refused and
                // the run did not begin.
                stayedOpen = win.isVisible() && win.startButton()->text() == "Start";
                // Closes the window that stayed open; otherwise run() would not return until the
                // driver's time limit.
                pressCancel(win);
            }});
            EXPECT_EQ(w.run(), qav::ui::Response::Cancelled);
            if (kind == Kind::AgentsOnInvoices || kind == Kind::AgentsOnOrders) {
                EXPECT_TRUE(stayedOpen) << "the agent bonus stays open for another period";
                EXPECT_EQ(bonusAbbruch(), 1) << "the team-leader bonus does not follow";
            }
            EXPECT_THAT(messages.recorder.texts(), ::testing::ElementsAre(::testing::HasSubstr("Auswerte-Zeitraum")));
            EXPECT_TRUE(agentBonusRows().empty());
            EXPECT_TRUE(teamLeaderBonusRows().empty());
            // The agent bonus on orders rebuilds this table before it computes anything, so the
            // period has to be refused ahead of the rebuild.
            EXPECT_TRUE(turnoverRows().empty());
        }
    }
}

TEST_F(BonusWindowTest, OrderTurnoverWindowStartsAtOnce)
{
    organisation();
    article("A1", 30);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 1, 119, 100);
    writePending();
    data::DataContext ctx;
    BonusWindow w(BonusWindow::Kind::OrderTurnover, qav::ui::ContextRef(ctx));
    // No driver here: run() has to start, finish and return without a press of a button.
    EXPECT_EQ(w.run(), qav::ui::Response::Completed);
    // The window object outlives run(), so its labels still show the final state.
    EXPECT_EQ(w.countLabel()->text(), "1");
    EXPECT_EQ(w.percentLabel()->text(), "100% Completed");
    EXPECT_EQ(turnoverRows().size(), 1u);
}

// An order whose date is no date is left out of the turnover: the window's run says so at
// its end, pointing to the protocol that names it.
TEST_F(BonusWindowTest, OrderTurnoverWindowSaysWhenItLeftAnOrderOut)
{
    organisation();
    article("A1", 30);
    order(1, "AU1", "2026-01-07 10:00:00", 1);
    position(1, 1, "A1", 1, 119, 100);
    // Day, month and year with dots is not one of the stored forms the run reads as a date,
    // although a person can read it.
    order(2, "AU2", "07.01.2026", 1);
    position(2, 2, "A1", 1, 119, 100);
    writePending();
    data::DataContext ctx;
    BonusWindow w(BonusWindow::Kind::OrderTurnover, qav::ui::ContextRef(ctx));
    // An order left out does not make the run fail: it completes, writes the row of AU1 and
    // reports the other one.
    EXPECT_EQ(w.run(), qav::ui::Response::Completed);
    EXPECT_EQ(turnoverRows().size(), 1u);
    EXPECT_THAT(messages.recorder.texts(),
                ::testing::ElementsAre("1 Beleg wurde nicht berechnet, da ein Datum nicht lesbar ist (siehe Protokoll.txt)."));
    // The message gives only the number of orders left out; the protocol names each by order
    // number and key.
    EXPECT_THAT(lines("Protokoll.txt"), ::testing::ElementsAre(::testing::HasSubstr("Auftrag AU2 (Schlüssel 2)")));
}

} // namespace
} // namespace qav::calc::test
