#include "ui/QtMessageService.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qav::ui {

QtMessageService::QtMessageService() = default;

unsigned QtMessageService::show(const MessageRequest& request)
{
    if (QThread::currentThread() == thread())
        return showHere(request);
    // A worker thread waits until the GUI thread has shown the box and it is answered, or
    // until all messages are declined: the program is ending, and the GUI thread may itself
    // be waiting for this worker (a close waits for the work to end) under the box.
    struct Answer {
        std::mutex mutex;
        std::condition_variable given;
        bool ready = false;
        unsigned button = BtnOk;
    };
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        this,
        [this, request, answer] {
            const unsigned button = showHere(request);
            std::lock_guard lock(answer->mutex);
            answer->button = button;
            answer->ready = true;
            answer->given.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(answer->mutex);
    while (!answer->ready) {
        if (programEnding())
            return decliningAnswer(request.buttons, request.defaultButton);
        // Declining is a flag, not a notification: asked again every few milliseconds.
        answer->given.wait_for(lock, std::chrono::milliseconds(20));
    }
    return answer->button;
}

unsigned QtMessageService::showHere(const MessageRequest& request)
{
    if (programEnding())
        return decliningAnswer(request.buttons, request.defaultButton);
    const unsigned button = showMessageBox(request, boxHook_);
    // A box closed because the program ends answers as declined, whatever button its close
    // stood for.
    return programEnding() ? decliningAnswer(request.buttons, request.defaultButton) : button;
}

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
