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
    // at that window and closes it.
    void visit(const std::function<void()>& open, const std::string& where, bool withForms)
    {
        std::set<QWidget*> before;
        for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
            before.insert(sub->widget());
        QWidget* modalBefore = test::activeModal();
        bool seen = false;
        auto look = [&, modalBefore] {
            ui::Window* opened = nullptr;
            test::waitFor(
                [&] {
                    if (auto* m = qobject_cast<ui::Window*>(test::activeModal()); m && m != modalBefore)
                        opened = m;
                    for (QMdiSubWindow* sub : frame->mdiArea()->subWindowList())
                        if (auto* w = qobject_cast<ui::Window*>(sub->widget()); w && !before.count(w))
                            opened = w;
                    return opened != nullptr;
                },
                3000);
            seen = true;
            if (!opened)
                return;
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
        test::later(look);
        open();
        test::waitFor([&] { return seen; }, 6000);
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
