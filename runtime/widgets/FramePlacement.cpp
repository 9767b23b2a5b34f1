#include "runtime/widgets/FramePlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace qav {

namespace {
constexpr int kLookEveryMs = 20;
constexpr int kLooks = 250; // five seconds: a window manager busy starting may take that long

bool normalState(const QWidget* window)
{
    return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}
} // namespace

QMargins frameMarginsOf(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->windowHandle())
        return {};
    return window->windowHandle()->frameMargins();
}

FramePlacement::FramePlacement(QWidget* window, Rule rule)
    : QObject(window), window_(window), rule_(std::move(rule)), watch_(new QTimer(this))
{
    watch_->setInterval(kLookEveryMs);
    connect(watch_, &QTimer::timeout, this, &FramePlacement::look);
    window_->installEventFilter(this);
    if (window_->isVisible())
        watch_->start();
    else
        looks_ = -1; // waits for the first showing
}

QMargins FramePlacement::margins() const
{
    // A frame known before the window was ever shown (a platform that draws its own) counts
    // too; once the window is hidden, what is left of its frame does not, nor does the frame
    // of a maximised window (the window manager takes its borders away): the normal place
    // was set by the frame known then.
    const QMargins now = frameMarginsOf(window_);
    if (!now.isNull() && normalState(window_) && (window_->isVisible() || seen_.isNull()))
        seen_ = now;
    return seen_;
}

void FramePlacement::place()
{
    if (!rule_ || !normalState(window_))
        return;
    window_->winId(); // the native window, whose frame is asked for
    const ScreenAreas areas = screenAreas();
    if (areas.empty())
        return;
    const QMargins frame = margins();
    const QRect place = rule_(areas, frame);
    window_->setGeometry(place.marginsRemoved(frame));
}

ScreenAreas FramePlacement::screenAreas() const
{
    QScreen* own = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!own)
        return {};
    ScreenAreas areas{own->availableGeometry()};
    for (QScreen* screen : own->virtualSiblings())
        if (screen != own)
            areas.push_back(screen->availableGeometry());
    return areas;
}

QPoint FramePlacement::framePosition() const
{
    const QMargins frame = margins();
    return window_->normalGeometry().topLeft() - QPoint(frame.left(), frame.top());
}

bool FramePlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        if (event->type() == QEvent::Show && looks_ < 0) {
            looks_ = 0;
            watch_->start();
        } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            margins(); // keeps the frame seen up to date while the window is dragged about
        } else if (event->type() == QEvent::WindowStateChange && looks_ >= 0 && normalState(window_)
                   && seen_.isNull() && !watch_->isActive()) {
            // Restored from maximised before its normal place was ever framed: that place was
            // set with no frame known, so it is placed again once the frame comes.
            looks_ = 0;
            watch_->start();
        }
    }
    return QObject::eventFilter(watched, event);
}

void FramePlacement::look()
{
    ++looks_;
    const bool exposed = window_->windowHandle() && window_->windowHandle()->isExposed();
    if (exposed && !frameMarginsOf(window_).isNull()) {
        watch_->stop();
        place();
        return;
    }
    // No frame comes: no window manager, or one that draws none; the place stands.
    if (looks_ >= kLooks)
        watch_->stop();
}

} // namespace qav
