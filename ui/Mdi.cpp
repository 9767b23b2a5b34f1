#include "ui/Mdi.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "ui/Window.h"

namespace qav::ui {

namespace {
MdiHost* defaultHost = nullptr;
}

void setDefaultMdiHost(MdiHost* host) { defaultHost = host; }
MdiHost* defaultMdiHost() { return defaultHost; }

bool MdiHost::toolbarAction(ToolbarButton button) const
{
    Window* w = activeChild();
    return w && w->toolbarAction(button);
}

void MdiAreaHost::addChild(Window* window)
{
    if (!area_)
        return;
    QMdiSubWindow* sub = area_->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(window->windowTitle());
    // The window ending (OK, Cancel, finish()) closes its frame, which deletes both.
    QObject::connect(window, &QDialog::finished, sub, &QMdiSubWindow::close);
    QObject::connect(window, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
    sub->resize(window->sizeHint().expandedTo(window->minimumSizeHint()) + QSize(8, 30));
    window->show();
    sub->show();
    area_->setActiveSubWindow(sub);
}

Window* MdiAreaHost::activeChild() const
{
    if (!area_ || !area_->activeSubWindow())
        return nullptr;
    return qobject_cast<Window*>(area_->activeSubWindow()->widget());
}

} // namespace qav::ui
