// The focus highlight: colour, box and indicator on the focused control, restored when
// the focus moves on; buttons, read-only and hidden controls are left alone.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/FocusHighlightClass.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::ui {
namespace {

// Puts three line edits, a check box and a button into one shown window, attaches a single
// highlight to it and lets each test move the focus and read back what changed. The tests go
// through focus(), then compare the control the highlight reports, the palettes, and the place and
// visibility of the box and indicator widgets. SetUp marks the required entry and shows the window
// before the highlight is initialised. The raw control pointers belong to the window, which
// deletes its children.
class FocusHighlightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        window.resize(300, 200);
        auto* layout = new QVBoxLayout(&window);
        // Leaves room inside the window for the box, 2 pixels outside the entry, and for the
        // indicator, which starts 8 pixels to its left.
        layout->setContentsMargins(20, 20, 20, 20);
        entry = new QLineEdit(&window);
        required = new QLineEdit(&window);
        readOnly = new QLineEdit(&window);
        readOnly->setReadOnly(true);
        box = new QCheckBox(QStringLiteral("Aktiv"), &window);
        button = new QPushButton(QStringLiteral("OK"), &window);
        for (QWidget* w : {static_cast<QWidget*>(entry), static_cast<QWidget*>(required),
                           static_cast<QWidget*>(readOnly), static_cast<QWidget*>(box), static_cast<QWidget*>(button)})
            layout->addWidget(w);
        FocusHighlightClass::setRequired(required);
        window.show();
        window.activateWindow();
        QCoreApplication::processEvents();
        highlight = new FocusHighlightClass(&window);
        FocusHighlightClass::Options o = FocusHighlightClass::standard();
        o.backgroundColorRequired = QColor(255, 200, 200); // told apart from the normal colour
        o.boxFillColorRequired = QColor(255, 0, 0);
        highlight->init(o);
        highlight->setEnableOSK(0);
    }

    // Runs the event loop once after the change, so that anything queued by it is done before the
    // caller checks.
    void focus(QWidget* w)
    {
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    // Members are initialised in the order they are declared, and a QWidget can't be constructed
    // without a QApplication; SetUp would come too late.
    QApplication& app = test::app(); // before the window below
    QWidget window;
    QLineEdit* entry;
    QLineEdit* required;
    QLineEdit* readOnly;
    QCheckBox* box;
    QPushButton* button;
    FocusHighlightClass* highlight;
};

TEST_F(FocusHighlightTest, TheFocusedEntryIsMarkedWithColourBoxAndIndicator)
{
    // Taken from the application's palette, not the entry's own, so the highlight can't have
    // coloured the value compared later.
    QColor normal = QApplication::palette(entry).color(QPalette::Base);
    focus(entry);
    ASSERT_EQ(highlight->control(), entry);
    EXPECT_EQ(entry->palette().color(QPalette::Base), QColor(255, 255, 128));
    ASSERT_NE(highlight->boxWidget(), nullptr);
    EXPECT_TRUE(highlight->boxWidget()->isVisible());
    // An entry at 20,20 and 260 wide gets a box at 18,18 and 264 wide.
    EXPECT_EQ(highlight->boxWidget()->geometry(), entry->geometry().adjusted(-2, -2, 2, 2));
    ASSERT_NE(highlight->indicatorWidget(), nullptr);
    EXPECT_TRUE(highlight->indicatorWidget()->isVisible());
    EXPECT_EQ(highlight->indicatorWidget()->x(), entry->x() - 8);
    EXPECT_EQ(highlight->indicatorWidget()->property("text").toString(), QStringLiteral("»"));
    EXPECT_FALSE(highlight->enableOSK()) << "no touch keyboard here";

    // On to a button: nothing is highlighted and the entry has its colour back.
    focus(button);
    EXPECT_EQ(highlight->control(), nullptr);
    EXPECT_EQ(entry->palette().color(QPalette::Base), normal);
    // Both widgets must outlive the highlight they showed: they are hidden, not gone, when nothing
    // is marked.
    EXPECT_FALSE(highlight->boxWidget()->isVisible());
    EXPECT_FALSE(highlight->indicatorWidget()->isVisible()) << "the wider indicator area is blanked too";
}

TEST_F(FocusHighlightTest, RequiredControlsGetTheRequiredColoursReadOnlyOnesNone)
{
    focus(required);
    EXPECT_EQ(required->palette().color(QPalette::Base), QColor(255, 200, 200));
    focus(readOnly);
    EXPECT_EQ(highlight->control(), nullptr);
    EXPECT_NE(readOnly->palette().color(QPalette::Base), QColor(255, 255, 128));
    // The focus now sits on a control that gets no highlight, and the one left must be restored
    // all the same.
    EXPECT_NE(required->palette().color(QPalette::Base), QColor(255, 200, 200)) << "restored on leaving";
}

TEST_F(FocusHighlightTest, CheckBoxesTakeInputAndAreHighlighted)
{
    focus(box);
    EXPECT_EQ(highlight->control(), box);
    // A check box is coloured through the Window role, where the line edits use Base.
    EXPECT_EQ(box->palette().color(QPalette::Window), QColor(255, 255, 128));
}

TEST_F(FocusHighlightTest, TheBoxFollowsTheControlWhenTheWindowIsResized)
{
    focus(entry);
    // The layout widens the entry from 260 to 460 while its left edge stays at the margin, so a
    // box left at its old size fails on the width.
    window.resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(highlight->boxWidget()->geometry(), entry->geometry().adjusted(-2, -2, 2, 2));
    EXPECT_EQ(highlight->indicatorWidget()->x(), entry->x() - 8);
}

TEST_F(FocusHighlightTest, FocusInAnotherWindowLeavesThisOneAlone)
{
    focus(entry);
    QWidget other;
    auto* otherEntry = new QLineEdit(&other);
    other.show();
    other.activateWindow();
    otherEntry->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(highlight->control(), entry);
    EXPECT_EQ(otherEntry->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

} // namespace
} // namespace qav::ui
