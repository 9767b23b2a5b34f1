#pragma once
// Where windows "started on a new thread" open: the main frame implements MdiHost (it
// owns the QMdiArea); MdiAreaHost serves a plain QMdiArea (tests, simple frames).
// Without a host such windows open as top-level windows.
#include <QMdiArea>
#include <QPointer>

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
    explicit MdiAreaHost(QMdiArea* area) : area_(area) {}
    void addChild(Window* window) override;
    Window* activeChild() const override;
    QMdiArea* area() const { return area_; }

private:
    QPointer<QMdiArea> area_;
};

// The host Window::start() uses when none is given (set by the main frame).
void setDefaultMdiHost(MdiHost* host);
MdiHost* defaultMdiHost();

} // namespace qav::ui
