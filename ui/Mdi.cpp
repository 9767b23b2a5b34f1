#include "ui/Mdi.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "ui/Window.h"

namespace qav::ui {

namespace {
MdiHost* defaultHost = nullptr;

QSize decoration(const QMdiSubWindow* sub)
{
    const QMargins m = sub->contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

// The newest child that is shown and not minimised, other than `except`.
QMdiSubWindow* newestChild(QMdiArea* area, const QMdiSubWindow* except)
{
    const QList<QMdiSubWindow*> subs = area->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if (*it != except && (*it)->isVisible() && !(*it)->isMinimized())
            return *it;
    return nullptr;
}
// Keeps a child's frame at the window's minimum when the window's content changes after
// it opened (pages filled in, texts translated).
class MinimumFollower : public QObject {
public:
    MinimumFollower(QMdiSubWindow* sub, QWidget* window) : QObject(sub), sub_(sub)
    {
        window->installEventFilter(this);
        // The frame's children go after it says it is destroyed; a window among them may
        // still serve events while it waits for its work (ProcessWindow): from then on the
        // frame is left alone.
        connect(sub, &QObject::destroyed, this, [this] { sub_ = nullptr; });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && !pending_ && sub_) {
            // After the layout has taken the request and knows its new minimum.
            pending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    pending_ = false;
                    // A minimised or maximised frame has the size its state gives it.
                    if (!sub_ || sub_->isMaximized() || sub_->isMinimized())
                        return;
                    const QSize minimum = minimumFrameSize(sub_);
                    sub_->setMinimumSize(minimum);
                    sub_->resize(sub_->size().expandedTo(minimum));
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QMdiSubWindow* sub_;
    bool pending_ = false;
};
} // namespace

void setDefaultMdiHost(MdiHost* host) { defaultHost = host; }
MdiHost* defaultMdiHost() { return defaultHost; }

bool MdiHost::toolbarAction(ToolbarButton button) const
{
    Window* w = activeChild();
    return w && w->toolbarAction(button);
}

QSize minimumFrameSize(const QMdiSubWindow* sub)
{
    QSize inner(0, 0);
    if (const QWidget* w = sub->widget())
        inner = inner.expandedTo(w->minimumSize()).expandedTo(w->minimumSizeHint());
    return (inner + decoration(sub)).expandedTo(sub->minimumSizeHint());
}

void keepInsideArea(QMdiSubWindow* sub)
{
    QMdiArea* area = sub->mdiArea();
    if (!area || sub->isMaximized() || sub->isMinimized())
        return;
    const QSize minimum = minimumFrameSize(sub);
    sub->setMinimumSize(minimum);
    QSize size = sub->size();
    const QSize room = area->viewport()->size();
    // Before the frame shows, its area has no size worth fitting into.
    if (area->isVisible())
        size = size.boundedTo(room);
    size = size.expandedTo(minimum);
    QPoint pos = sub->pos();
    pos.setX(std::max(0, std::min(pos.x(), room.width() - size.width())));
    pos.setY(std::max(0, std::min(pos.y(), room.height() - size.height())));
    sub->setGeometry(QRect(pos, size));
}

void tileInside(QMdiArea* area)
{
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder))
        if (sub->isVisible() && !sub->isMinimized())
            subs << sub;
    if (subs.isEmpty())
        return;
    for (QMdiSubWindow* sub : subs)
        if (sub->isMaximized())
            sub->showNormal();
    const int n = int(subs.size());
    const int columns = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + columns - 1) / columns;
    const QSize room = area->viewport()->size();
    for (int i = 0; i < n; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // The last row's windows share its whole width.
        const int inRow = row == rows - 1 ? n - row * columns : columns;
        const QPoint topLeft(column * room.width() / inRow, row * room.height() / rows);
        const QPoint end((column + 1) * room.width() / inRow, (row + 1) * room.height() / rows);
        subs[i]->setGeometry(QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())));
        keepInsideArea(subs[i]);
    }
}

namespace {
// Alt+letter inside a child goes to the child's own control of that letter before the
// frame's menu bar: without this the two are one ambiguous shortcut of the frame, and the
// menu wins ("&Abbrechen" opens "&Auswertungen", "&Sichern" opens "&Setup"). A button is
// pressed, a label's field takes the focus; where several controls share the letter each
// press moves the focus to the next without pressing any, as in a top-level window.
// It watches the whole application, as the key must be taken before the field with the
// focus sees it (a line edit would insert the letter).
class ChildMnemonicsFirst : public QObject {
public:
    static void install()
    {
        static ChildMnemonicsFirst* installed = nullptr;
        if (!installed && qApp) {
            installed = new ChildMnemonicsFirst(qApp);
            qApp->installEventFilter(installed);
        }
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers held =
            key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier);
        if (held != Qt::AltModifier || !receiver->isWidgetType())
            return false;
        QWidget* window = childWindowOf(static_cast<QWidget*>(receiver));
        if (!window)
            return false;
        const std::vector<QWidget*> targets = targetsOf(window, QKeySequence(Qt::ALT | Qt::Key(key->key())));
        if (targets.empty())
            return false;
        // The override keeps the menu bar from taking the key; the press that follows is
        // the one acted on.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            activate(targets);
        return true;
    }

private:
    using QObject::QObject;

    // The window of the MDI child that holds `w`, or null.
    static QWidget* childWindowOf(QWidget* w)
    {
        for (; w && !w->isWindow(); w = w->parentWidget())
            if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
                return qobject_cast<Window*>(sub->widget());
        return nullptr;
    }

    // The window's shown, enabled controls whose mnemonic is `pressed`: buttons, and
    // labels that name a field.
    static std::vector<QWidget*> targetsOf(QWidget* window, const QKeySequence& pressed)
    {
        std::vector<QWidget*> found;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                text = button->text();
            else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
                text = label->text();
            else
                continue;
            if (w->isVisibleTo(window) && w->isEnabled() && QKeySequence::mnemonic(text) == pressed)
                found.push_back(w);
        }
        return found;
    }

    static QWidget* focusTarget(QWidget* control)
    {
        auto* label = qobject_cast<QLabel*>(control);
        return label ? label->buddy() : control;
    }

    static void activate(const std::vector<QWidget*>& targets)
    {
        if (targets.size() == 1) {
            QWidget* target = focusTarget(targets.front());
            auto* button = qobject_cast<QAbstractButton*>(target);
            if (target != targets.front() || !button)
                target->setFocus(Qt::ShortcutFocusReason);
            if (button)
                button->animateClick();
            return;
        }
        size_t next = 0;
        for (size_t i = 0; i < targets.size(); ++i)
            if (focusTarget(targets[i])->hasFocus())
                next = (i + 1) % targets.size();
        focusTarget(targets[next])->setFocus(Qt::ShortcutFocusReason);
    }
};
} // namespace

MdiAreaHost::MdiAreaHost(QMdiArea* area) : area_(area)
{
    // A child larger than the area is scrolled to; the frame keeps its size.
    if (area) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void MdiAreaHost::addChild(Window* window)
{
    if (!area_)
        return;
    // The size the window asked for before it opens, else the size its layout suggests.
    const QSize asked = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    QMdiSubWindow* previous = newestChild(area_, nullptr);
    QMdiSubWindow* sub = area_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    ChildMnemonicsFirst::install();
    sub->setWindowTitle(window->windowTitle());
    // The window ending (OK, Cancel, finish()) closes its frame, which deletes both.
    QObject::connect(window, &QDialog::finished, sub, &QMdiSubWindow::close);
    QObject::connect(window, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
    sub->resize(asked.expandedTo(QSize(0, 0)) + decoration(sub));
    // Cascaded from the newest child by a title bar's height, smaller than asked where
    // the area ends (never below the minimum); back at the top left when even the
    // minimum does not fit there.
    if (previous && area_->isVisible()) {
        const int step = std::max(sub->contentsMargins().top(), 20);
        const QPoint at = previous->pos() + QPoint(step, step);
        const QSize room = area_->viewport()->size() - QSize(at.x(), at.y());
        const QSize minimum = minimumFrameSize(sub);
        if (minimum.width() <= room.width() && minimum.height() <= room.height()) {
            sub->resize(sub->size().boundedTo(room).expandedTo(minimum));
            sub->move(at);
        } else {
            sub->move(0, 0);
        }
    } else {
        sub->move(0, 0);
    }
    keepInsideArea(sub);
    new MinimumFollower(sub, window);
    window->show();
    sub->show(); // a window that keeps its place restores it now (Window::showEvent)
    area_->setActiveSubWindow(sub);
}

Window* MdiAreaHost::activeChild() const
{
    if (!area_ || !area_->activeSubWindow())
        return nullptr;
    return qobject_cast<Window*>(area_->activeSubWindow()->widget());
}

} // namespace qav::ui
