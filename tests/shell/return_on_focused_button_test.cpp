// Return on a button with the focus presses that button, in every window the menu opens and
// in the forms its lists open for an insert and a change; where an entry has the focus,
// Return presses the window's default button. The buttons' own actions are cut off before
// the keys go, so that only which button a key pressed is seen.
#include <gtest/gtest.h>

#include <set>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "data/DataContext.h"
#include "shell/MainFrame.h"
#include "shell/MainMenu.h"
#include "shell/Procedures.h"
#include "shell/services/StartupDatabase.h"
#include "tests/support/DemoTenantFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/BrowseList.h"
#include "ui/Window.h"
#include "ui/WindowWorker.h"

namespace qav::shell {
namespace {

std::vector<std::string> windowEntries()
{
    std::vector<std::string> ids;
    for (const MenuEntry* e : allMenuEntries())
        if ((e->way == StartWay::Start || e->way == StartWay::Direct) && e->procedure != "MySplashLogin")
            ids.push_back(e->id);
    return ids;
}

std::string name(QAbstractButton* b)
{
    std::string text = b->text().toStdString();
    if (text.empty())
        text = b->toolTip().toStdString();
    return "\"" + text + "\"";
}

class ReturnOnFocusedButton : public test::DemoTenantFixture<::testing::TestWithParam<std::string>> {
protected:
    void SetUp() override { enterDemoTenant(20); }

    // Presses Return on every button of the window that takes the focus by Tab, and on an
    // entry when the window has a default button.
    void checkButtons(ui::Window* window, const std::string& where)
    {
        std::vector<QPointer<QAbstractButton>> buttons;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            if ((qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)) && (b->focusPolicy() & Qt::TabFocus))
                buttons.push_back(b);
        std::vector<QAbstractButton*> pressed;
        QPushButton* defaultButton = nullptr;
        for (QAbstractButton* b : buttons) {
            QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
            QObject::disconnect(b, &QAbstractButton::pressed, nullptr, nullptr);
            QObject::disconnect(b, &QAbstractButton::released, nullptr, nullptr);
            QObject::disconnect(b, &QAbstractButton::toggled, nullptr, nullptr);
            QObject::connect(b, &QAbstractButton::clicked, [&pressed, b] { pressed.push_back(b); });
            if (auto* p = qobject_cast<QPushButton*>(b); p && p->isDefault())
                defaultButton = p;
        }
        for (const QPointer<QAbstractButton>& b : buttons) {
            if (!b || b == defaultButton || !b->isEnabled())
                continue;
            ui::showControl(b);
            if (!b->isVisible())
                continue;
            pressed.clear();
            test::sendKey(b, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            if (pressed.size() != 1 || pressed.front() != b)
                faults.push_back(where + ": Return on " + name(b) + " pressed "
                                 + (pressed.empty() ? std::string("nothing") : name(pressed.front())));
        }
        if (!defaultButton)
            return;
        for (QLineEdit* entry : window->findChildren<QLineEdit*>()) {
            // A plain entry: the edit of a combo or spin box is its box's, which takes Return itself.
            if (!entry->isEnabled() || entry->isReadOnly() || !(entry->focusPolicy() & Qt::TabFocus)
                || qobject_cast<QComboBox*>(entry->parentWidget()) || qobject_cast<QAbstractSpinBox*>(entry->parentWidget()))
                continue;
            ui::showControl(entry);
            if (!entry->isVisible())
                continue;
            pressed.clear();
            test::sendKey(entry, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            if (pressed.size() != 1 || pressed.front() != defaultButton)
                faults.push_back(where + ": Return in an entry did not press the default " + name(defaultButton));
            break;
        }
    }

    // Runs `open`, which opens one window (modal, or beside the others in the frame), looks
    // at that window and closes it. The window is watched for without a wait of its own: a
    // window serves events while it is still opening (what it reads outlasts a short quiet
    // wait), and a watch that gave up there would leave it open with nobody to close it.
    void visit(const std::function<void()>& open, const std::string& where, bool withForms)
    {
        std::set<QWidget*> before;
        for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
            before.insert(sub->widget());
        QWidget* modalBefore = test::activeModal();
        auto findOpened = [&]() -> ui::Window* {
            if (auto* m = qobject_cast<ui::Window*>(test::activeModal()); m && m != modalBefore && m->isVisible())
                return m;
            for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
                if (auto* w = qobject_cast<ui::Window*>(sub->widget()); w && !before.count(w))
                    return w;
            return nullptr;
        };
        auto look = [&](ui::Window* opened) {
            QPointer<ui::Window> window(opened);
            if (auto* list = qobject_cast<ui::BrowseWindow*>(opened); list && withForms)
                for (auto [action, text] : {std::pair{ui::BrowseAction::Insert, "Einfügen"},
                                            std::pair{ui::BrowseAction::Change, "Ändern"}})
                    if (list->list().canDo(action))
                        visit([list, action] { list->list().perform(action); }, where + " > " + text, false);
            if (window)
                checkButtons(window, where + " (" + window->windowTitle().toStdString() + ")");
            if (window)
                window->finish(ui::Response::Cancelled);
            test::waitFor([&] { return !window || !window->isVisible(); }, 3000);
        };
        // A window that opens after open() has returned is waited for a while; one that is
        // still opening inside open() as long as it takes, up to a bound far past any opening.
        QElapsedTimer clock;
        clock.start();
        bool returned = false, seen = false;
        qint64 returnedAt = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (ui::Window* opened = findOpened()) {
                watch.stop();
                look(opened);
                seen = true;
            } else if ((returned && clock.elapsed() - returnedAt > 3000) || clock.elapsed() > 120000) {
                watch.stop();
                seen = true;
            }
        });
        watch.start(10);
        open();
        returned = true;
        returnedAt = clock.elapsed();
        test::waitFor([&] { return seen; }, 130000);
    }

    std::vector<std::string> faults;
    MainFrame* frame = nullptr;
};

TEST_P(ReturnOnFocusedButton, PressesThatButtonAndAnEntryPressesTheDefault)
{
    data::DataContext frameContext;
    MainFrame mainFrame(frameContext);
    frame = &mainFrame;
    registerProcedures(mainFrame);
    ASSERT_TRUE(prepareSettingsRecord(frameContext));
    mainFrame.resize(1400, 1000);
    mainFrame.show();
    // A question a window asks of its own as it opens or closes is answered No; a file
    // dialog (an import's source) is cancelled.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        auto* dialog = qobject_cast<QDialog*>(test::activeModal());
        if (dialog && !qobject_cast<ui::Window*>(dialog))
            dialog->reject();
    });
    closer.start(100);
    visit([&] { mainFrame.activate(GetParam()); }, GetParam(), true);
    closer.stop();
    mainFrame.mdiArea()->closeAllSubWindows();
    ui::endAllWork();
    test::waitFor([] { return false; }, 50);
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, ReturnOnFocusedButton, ::testing::ValuesIn(windowEntries()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace qav::shell
