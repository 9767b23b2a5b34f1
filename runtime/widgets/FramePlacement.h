#pragma once
// A top-level window placed by its frame. A window manager puts a frame (title bar and
// borders) around a top-level window once the window is shown, and may tell nothing of it
// but a property (no move, no resize): the window is placed at once with the frame known
// then (none before it has been framed), and once more as soon as the frame is there,
// looked for after the first showing until it comes or a few seconds have passed. The
// window's inside is set, never its frame's position: window managers treat a requested
// frame position differently, the inside's place on the screen they keep. The rule sees
// the available areas of every screen (monitor) of the window's desktop, so that a window
// left on a second monitor comes back there.
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>

#include "runtime/ScreenPlacement.h"

class QTimer;
class QWidget;

namespace qav {

// The frame the window manager has put around a top-level window now; none before it has
// framed the window, and none for a window inside another.
QMargins frameMarginsOf(const QWidget* window);

class FramePlacement : public QObject {
public:
    // The frame's rectangle for the screens' available areas (the first that of the screen
    // the window is on now) and the frame's margins.
    using Rule = std::function<QRect(const ScreenAreas& areas, const QMargins& margins)>;

    // Follows `window` (and is deleted with it); `rule` may change later.
    FramePlacement(QWidget* window, Rule rule);

    void setRule(Rule rule) { rule_ = std::move(rule); }
    // Places the window now, by the frame known now (the last one seen when the window
    // manager has taken it away); a maximised or minimised window is left alone.
    void place();
    // The frame's position of the window's normal place, by the frame last seen while the
    // window was shown in its normal state (what is stored as the window's position; a
    // window maximised before it was ever framed keeps the place it was given).
    QPoint framePosition() const;
    // The available areas of the screens of the window's desktop, the window's own first.
    ScreenAreas screenAreas() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void look();
    QMargins margins() const;

    QWidget* window_;
    Rule rule_;
    QTimer* watch_;
    int looks_ = 0; // times the frame was looked for; -1 before the first showing
    mutable QMargins seen_; // the frame last seen around the window in its normal state
};

} // namespace qav
