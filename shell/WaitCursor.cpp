/*
 * Shows the arrow while the user must answer, using Qt's stack of override cursors: the guard
 * pushes an arrow only over another shape and pops only what it pushed.
 */
#include "shell/WaitCursor.h"

#include <QApplication>

namespace qav::shell {

NormalCursorWhileAsking::NormalCursorWhileAsking()
{
    if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() != Qt::ArrowCursor) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        pushed_ = true;
    }
}

NormalCursorWhileAsking::~NormalCursorWhileAsking()
{
    if (pushed_)
        QApplication::restoreOverrideCursor();
}

NormalCursorMessages::NormalCursorMessages() : previous_(&messageService()) { setMessageService(this); }

NormalCursorMessages::~NormalCursorMessages()
{
    // A service installed later stays in place.
    if (&messageService() == this)
        setMessageService(previous_);
}

unsigned NormalCursorMessages::show(const MessageRequest& request)
{
    NormalCursorWhileAsking normal;
    return previous_->show(request);
}

} // namespace qav::shell
