#pragma once
// The worker of one SQL window: runs the window's statements and exports one at a time on
// a thread of their own, with record buffers and a connection of that thread, so that a
// long query leaves every other window usable. While a job runs the window shows the busy
// cursor and its buttons are disabled; it still redraws.
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QThread;
class QWidget;

namespace qav::data {
class DataContext;
}

namespace qav::sqltools::ui {

class WindowWorker : public QObject {
    Q_OBJECT
public:
    explicit WindowWorker(QWidget* window);
    // Waits for a running job (see finish).
    ~WindowWorker() override;

    bool busy() const { return thread_ != nullptr; }
    // Runs the job on the worker; `done` follows on the window's thread. False, with
    // nothing started, while a job runs.
    bool run(std::function<void(data::DataContext&)> job, std::function<void()> done = {});
    // Waits for a running job, still serving the messages it shows; `done` is dropped.
    // The window calls it before its members go.
    void finish();

signals:
    void busyChanged(bool busy);

private:
    void ended(const std::function<void()>& done);

    QWidget* window_;
    QThread* thread_ = nullptr;
    bool finishing_ = false;
    std::vector<QPointer<QWidget>> disabled_;
};

// Runs f on the GUI thread and waits for it (directly when called there): the dialogs a
// job needs on its way.
void onGuiThread(const std::function<void()>& f);

} // namespace qav::sqltools::ui
