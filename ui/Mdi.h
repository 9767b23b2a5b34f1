#pragma once
// Where windows "started on a new thread" open: the main frame implements MdiHost (it
// owns the QMdiArea); MdiAreaHost serves a plain QMdiArea (tests, simple frames).
// Without a host such windows open as top-level windows.
//
// Placement of a child: at the size it asked for (resize() before it opens, else its size
// hint), never below its minimum size, cascaded from the newest child and inside the
// area's visible part. A child whose position and size are kept in the INI comes back
// there, held inside the area and at least at its minimum size. The area scrolls rather
// than growing the frame when a child is larger than it.
#include <QMdiArea>
#include <QPointer>

class QMdiSubWindow;

namespace qav::ui {

class Window;
enum class ToolbarButton;

class MdiHost {
public:
    virtual ~MdiHost() = default;
    // Shows the window as a child of the frame; the frame deletes it when it closes.
    virtual void addChild(Window* window) = 0;
    // The child window that is active, or nullptr.
    virtual Window* activeChild() const = 0;
    // Hands a toolbar button to the active child; false when none took it.
    bool toolbarAction(ToolbarButton button) const;
};

class MdiAreaHost : public MdiHost {
public:
    explicit MdiAreaHost(QMdiArea* area);
    void addChild(Window* window) override;
    Window* activeChild() const override;
    QMdiArea* area() const { return area_; }

private:
    QPointer<QMdiArea> area_;
};

// The smallest size of a child's frame: its window's minimum size with the frame's
// title bar and borders.
QSize minimumFrameSize(const QMdiSubWindow* sub);
// Moves and sizes a child so that it is at least at its minimum size and lies inside the
// area's visible part (at its top left when it is larger than that).
void keepInsideArea(QMdiSubWindow* sub);
// "Tile": the children that are not minimised side by side in a grid that fills the
// area's visible part; a child whose minimum is larger than its cell keeps its minimum
// and is moved back inside the area.
void tileInside(QMdiArea* area);

// The host Window::start() uses when none is given (set by the main frame).
void setDefaultMdiHost(MdiHost* host);
MdiHost* defaultMdiHost();

} // namespace qav::ui
