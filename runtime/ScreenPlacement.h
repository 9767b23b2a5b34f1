#pragma once
// Where a top-level window stands on the screen. A window manager puts a frame (title bar
// and borders) around a top-level window; the window's position is its frame's (what
// QWidget::move() sets and pos() gives), its geometry the inside. The whole frame belongs
// inside the available area of one screen (monitor): above its top edge the title bar,
// with the buttons that move and close the window, could not be reached.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace qav {

// The frame's rectangle in `available` for a window whose inside wants to be `inside`
// large, with `margins` of frame around it: at `framePos` when a place was kept, in the
// middle of the area otherwise. The inside gives up what the frame needs where the area is
// too small, and a frame reaching past an edge is moved back inside. The window's inside
// is the result less the margins.
QRect placeFrame(const QRect& available, const QMargins& margins, QSize inside, std::optional<QPoint> framePos);

// The available areas of the screens of one desktop, the first that of the screen a window
// opens on when it has no place of its own (never empty for placeFrame).
using ScreenAreas = std::vector<QRect>;

// Which of `areas` holds `frame`: the one that holds the largest part of it (the first of
// equal parts); for a frame on none of them, the nearest one. -1 when there are no areas.
int areaHolding(const ScreenAreas& areas, const QRect& frame);

// placeFrame on several screens: a kept place stays on the screen that holds it (moved
// inside that screen's area where it reaches past its edges); only a place on no screen is
// brought onto the nearest. With no place kept, the middle of the first area.
QRect placeFrame(const ScreenAreas& areas, const QMargins& margins, QSize inside, std::optional<QPoint> framePos);

} // namespace qav
