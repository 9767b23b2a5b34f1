#include "ui/QtMessageService.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QThread>

namespace qav::ui {

QtMessageService::QtMessageService() = default;

unsigned QtMessageService::show(const MessageRequest& request)
{
    if (QThread::currentThread() == thread())
        return showHere(request);
    // A worker thread waits until the GUI thread has shown the box and it is answered.
    unsigned answer = BtnOk;
    QMetaObject::invokeMethod(
        this, [&] { answer = showHere(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

unsigned QtMessageService::showHere(const MessageRequest& request) { return showMessageBox(request, boxHook_); }

void QtMessageService::beep() { QApplication::beep(); }

QtMessageService& installQtMessageService()
{
    static QtMessageService* service = nullptr;
    if (!service) {
        service = new QtMessageService; // lives as long as the program
        service->moveToThread(QCoreApplication::instance()->thread());
    }
    setMessageService(service);
    return *service;
}

} // namespace qav::ui
