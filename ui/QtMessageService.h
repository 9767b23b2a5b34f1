#pragma once
// The message service of the GUI program: qav::Message() shows a QMessageBox.
// Calls from worker threads are handed to the GUI thread and wait for the answer there,
// so a run on a worker thread can ask the user like any window.
#include <QObject>
#include <QString>
#include <functional>

#include "runtime/MessageService.h"
#include "ui/MessageBox.h" // messageText

class QMessageBox;

namespace qav::ui {

class QtMessageService : public QObject, public MessageService {
    Q_OBJECT
public:
    // Create on the GUI thread (the thread of QApplication).
    QtMessageService();

    unsigned show(const MessageRequest& request) override;
    void beep() override;

    // For tests: called with each box just before it runs, on the GUI thread, so a test
    // can answer it (e.g. by clicking a button from a single-shot timer).
    void setBoxHook(std::function<void(QMessageBox&)> hook) { boxHook_ = std::move(hook); }

private:
    unsigned showHere(const MessageRequest& request);
    std::function<void(QMessageBox&)> boxHook_;
};

// Creates the program's Qt message service (once) and installs it as qav::messageService().
// Call on the GUI thread after QApplication exists.
QtMessageService& installQtMessageService();


} // namespace qav::ui
