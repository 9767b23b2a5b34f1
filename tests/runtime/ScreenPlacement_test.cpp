/*
 * Checks where a window frame is placed on the available monitors and which monitor counts as
 * holding it. Both tests walk a table of cases built from the shared areas, hand a row to
 * placeFrame or areaHolding and compare the result. The areas form an ordered list, and the order
 * matters: it settles ties and supplies the monitor used when no place was kept. Expected
 * rectangles of placeFrame are outer frames, margins included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/ScreenPlacement.h"

using namespace qav;

namespace {

std::string text(const QRect& r)
{
    // Comparing these strings makes a failed row show its numbers, such as 1752,100 808x628.
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
           + std::to_string(r.height());
}

const QMargins kFrame(4, 24, 4, 4);      // a window manager's title bar and borders
const QSize kInside(800, 600);           // so a frame of 808 x 628
const QRect kLeft(0, 0, 1280, 1024);     // two monitors side by side
const QRect kRight(1280, 0, 1280, 1024);
const QRect kWide(0, 0, 2560, 1024);     // one screen as wide as both
const QRect kTall(1280, 0, 1920, 1200);  // a taller monitor right of kLeft
const QRect kAbove(0, -1080, 1920, 1080); // a monitor above kLeft

} // namespace

// A place is kept on the monitor that holds it; the largest share of the frame decides a
// place across two; only a place on none is brought onto the nearest one.
TEST(ScreenPlacementTest, PlaceKeptOnTheMonitorThatHoldsIt)
{
    // Where a frame lies across two monitors, the larger share wins: at x 1000 it has 280 columns
    // on kLeft and 528 on kRight, so it moves to 1280; at x 876 it has 404 on each and the first
    // in the list wins. What sticks out is pushed back inside, giving 1280 - 808 = 472 or 2560 -
    // 808 = 1752.
    const struct {
        const char* name;
        ScreenAreas areas;
        // The outer frame's top-left corner, which may be negative or lie on no monitor.
        std::optional<QPoint> kept;
        // Excludes the margins, so 2000 x 900 asks for a frame of 2008 x 928; its width is cut to
        // the monitor's 1280, its height still fits.
        QSize inside;
        // With nothing kept, QRect::center() works in whole pixels: 1919,511 less 403,313 puts the
        // corner at 1516,198.
        QRect expected;
    } cases[] = {
        {"one wide screen, right half", {kWide}, QPoint(1458, 249), kInside, QRect(1458, 249, 808, 628)},
        {"two monitors, on the second", {kLeft, kRight}, QPoint(1458, 249), kInside, QRect(1458, 249, 808, 628)},
        {"two monitors, on the first", {kLeft, kRight}, QPoint(100, 50), kInside, QRect(100, 50, 808, 628)},
        {"the second monitor's top-left corner", {kLeft, kRight}, QPoint(1280, 0), kInside, QRect(1280, 0, 808, 628)},
        {"past the second monitor's right edge", {kLeft, kRight}, QPoint(2000, 100), kInside, QRect(1752, 100, 808, 628)},
        {"across both, mostly on the second", {kLeft, kRight}, QPoint(1000, 100), kInside, QRect(1280, 100, 808, 628)},
        {"across both, mostly on the first", {kLeft, kRight}, QPoint(700, 100), kInside, QRect(472, 100, 808, 628)},
        {"across both, half on each", {kLeft, kRight}, QPoint(876, 100), kInside, QRect(472, 100, 808, 628)},
        {"on none, right of both", {kLeft, kRight}, QPoint(3000, 200), kInside, QRect(1752, 200, 808, 628)},
        {"on none, above the first", {kLeft, kRight}, QPoint(200, -900), kInside, QRect(200, 0, 808, 628)},
        {"on none, left of both (a monitor gone)", {kLeft, kRight}, QPoint(-1500, 300), kInside, QRect(0, 300, 808, 628)},
        {"on none, below the second", {kLeft, kRight}, QPoint(1500, 1500), kInside, QRect(1500, 396, 808, 628)},
        {"lower part of a taller second monitor", {kLeft, kTall}, QPoint(1500, 900), kInside, QRect(1500, 572, 808, 628)},
        {"below the shorter monitor, touching the taller", {kLeft, kTall}, QPoint(600, 1100), kInside,
         QRect(1280, 572, 808, 628)},
        {"a monitor above the first, at negative places", {kLeft, kAbove}, QPoint(300, -800), kInside,
         QRect(300, -800, 808, 628)},
        {"wider than the monitor that holds it", {kLeft, kRight}, QPoint(1300, 50), QSize(2000, 900),
         QRect(1280, 50, 1280, 928)},
        {"nothing kept: the middle of the first area", {kRight, kLeft}, std::nullopt, kInside,
         QRect(QPoint(0, 0), QSize(808, 628)).translated(kRight.center() - QRect(0, 0, 808, 628).center())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = placeFrame(c.areas, kFrame, c.inside, c.kept);
        EXPECT_EQ(text(frame), text(c.expected));
        // Whatever the case, the whole frame stands on one monitor.
        EXPECT_TRUE(std::any_of(c.areas.begin(), c.areas.end(), [&](const QRect& a) { return a.contains(frame); }));
    }
}

TEST(ScreenPlacementTest, AreaHoldingAFrame)
{
    const ScreenAreas two{kLeft, kRight};
    const struct {
        const char* name;
        ScreenAreas areas;
        QRect frame;
        // An index into areas, or -1 if there are none. The last frame has 50 columns on either
        // side of x 1280 and lies below both areas, so the tie goes to index 0.
        int expected;
    } cases[] = {
        {"no areas", {}, QRect(0, 0, 10, 10), -1},
        {"wholly on the second", two, QRect(1300, 10, 100, 100), 1},
        {"one pixel on the second, the rest on none", two, QRect(2559, 1023, 500, 500), 1},
        {"the nearer by a corner", two, QRect(2600, -300, 100, 100), 1},
        {"equally far from both", two, QRect(1230, 1100, 100, 100), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(areaHolding(c.areas, c.frame), c.expected);
    }
}
