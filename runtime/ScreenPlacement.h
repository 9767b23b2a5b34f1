#pragma once
// Where a top-level window stands on the screen. A window manager puts a frame (title bar
// and borders) around a top-level window; the window's position is its frame's (what
// QWidget::move() sets and pos() gives), its geometry the inside. The whole frame belongs
// inside the screen's available area: above its top edge the title bar, with the buttons
// that move and close the window, could not be reached.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace qav {

// The frame's rectangle in `available` for a window whose inside wants to be `inside`
// large, with `margins` of frame around it: at `framePos` when a place was kept, in the
// middle of the area otherwise. The inside gives up what the frame needs where the area is
// too small, and a frame reaching past an edge is moved back inside. The window's inside
// is the result less the margins.
QRect placeFrame(const QRect& available, const QMargins& margins, QSize inside, std::optional<QPoint> framePos);

} // namespace qav
