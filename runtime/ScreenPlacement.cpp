#include "runtime/ScreenPlacement.h"

#include <algorithm>

namespace qav {

QRect placeFrame(const QRect& available, const QMargins& margins, QSize inside, std::optional<QPoint> framePos)
{
    const QSize frameOnly(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize size = inside.expandedTo(QSize(1, 1)).grownBy(margins).boundedTo(available.size()).expandedTo(frameOnly);
    QRect frame(QPoint(0, 0), size);
    if (framePos)
        frame.moveTopLeft(*framePos);
    else
        frame.moveCenter(available.center());
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    return frame;
}

} // namespace qav
