/*
 * Works out window frame positions with plain rectangle arithmetic, keeping nothing between calls.
 * Given several areas, a kept position first picks one through areaHolding, and the single-area
 * placeFrame then sizes and moves the frame within that area alone.
 */
#include "runtime/ScreenPlacement.h"

#include <algorithm>
#include <cstdint>

namespace qav {

QRect placeFrame(const QRect& available, const QMargins& margins, QSize inside, std::optional<QPoint> framePos)
{
    const QSize frameOnly(margins.left() + margins.right(), margins.top() + margins.bottom());
    // The last step wins: the frame's own margins stay even in an area smaller than they are, so
    // the inside never becomes negative. With an 800x600 area and margins of 4 left, right and
    // below and 30 above, an inside of 1000x700 gives a frame of 800x600, inside 792x566.
    const QSize size = inside.expandedTo(QSize(1, 1)).grownBy(margins).boundedTo(available.size()).expandedTo(frameOnly);
    QRect frame(QPoint(0, 0), size);
    if (framePos)
        frame.moveTopLeft(*framePos);
    else
        frame.moveCenter(available.center());
    // QRect's right() is left + width - 1, hence the + 1: in an area from 0 to 799, a frame 300
    // wide may start at 500 at most. The max keeps clamp's upper bound from falling below its
    // lower one, which would be undefined.
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    return frame;
}

namespace {
// How far apart two rectangles lie (0 when they touch or overlap), squared.
int64_t gapSquared(const QRect& a, const QRect& b)
{
    const int64_t dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const int64_t dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}
} // namespace

int areaHolding(const ScreenAreas& areas, const QRect& frame)
{
    int best = -1;
    int64_t bestShare = 0;
    for (size_t i = 0; i < areas.size(); ++i) {
        const QRect common = areas[i].intersected(frame);
        const int64_t share = common.isEmpty() ? 0 : int64_t(common.width()) * common.height();
        if (share > bestShare) {
            best = int(i);
            bestShare = share;
        }
    }
    if (best >= 0)
        return best;
    int64_t bestGap = INT64_MAX;
    for (size_t i = 0; i < areas.size(); ++i)
        if (const int64_t gap = gapSquared(areas[i], frame); gap < bestGap) {
            best = int(i);
            bestGap = gap;
        }
    return best;
}

QRect placeFrame(const ScreenAreas& areas, const QMargins& margins, QSize inside, std::optional<QPoint> framePos)
{
    if (areas.empty())
        return QRect(framePos.value_or(QPoint(0, 0)), inside.expandedTo(QSize(1, 1)).grownBy(margins));
    size_t home = 0;
    if (framePos) {
        // The place as it was left, at full size, decides the screen.
        const QRect wanted(*framePos, inside.expandedTo(QSize(1, 1)).grownBy(margins));
        // areaHolding gives -1 only for an empty list, which has returned above, so the cast
        // cannot produce a huge index.
        home = size_t(areaHolding(areas, wanted));
    }
    return placeFrame(areas[home], margins, inside, framePos);
}

} // namespace qav
