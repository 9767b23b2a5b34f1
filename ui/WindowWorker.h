#pragma once
// The worker of one window: runs the window's statements and exports one at a time on a
// thread of their own, with record buffers and a connection of that thread, so that a
// long query leaves every other window usable. While a job runs the window shows the busy
// cursor and its buttons are disabled; it still redraws.
//
// A window that closes while its job runs does not wait for it: abandon() cancels the
// job's statement (SQLCancel on the statement running) and lets the job end on its own
// thread. An abandoned job keeps what it uses (it holds its own copies and shared state,
// never the window), reports to no one and shows no message about its failure; the program
// waits for it at its end (endAllWork).
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QThread;
class QWidget;

namespace qav::data {
class DataContext;
}

namespace qav::ui {

class WindowWorker : public QObject {
    Q_OBJECT
public:
    // Without a window (nullptr) nothing shows the job: its owner shows its own state.
    explicit WindowWorker(QWidget* window);
    // Abandons a running job (see abandon).
    ~WindowWorker() override;

    bool busy() const { return thread_ != nullptr; }
    // Runs the job on the worker; `done` follows on the window's thread. False, with
    // nothing started, while a job runs or once the program is ending (programEnding).
    bool run(std::function<void(data::DataContext&)> job, std::function<void()> done = {});
    // Cancels a running job and lets it end on its own; `done` is dropped. Returns at once.
    void abandon();
    // Waits for a running job, still serving the messages it shows; `done` is dropped.
    void finish();

signals:
    void busyChanged(bool busy);

private:
    struct Link;
    void ended(const std::function<void()>& done);

    QWidget* window_;
    QThread* thread_ = nullptr;
    std::shared_ptr<Link> link_;
    bool finishing_ = false;
    std::vector<QPointer<QWidget>> disabled_;
};

// Jobs abandoned by their windows that have not ended yet.
int abandonedJobsRunning();

// Runs f on the GUI thread and waits for it (directly when called there): the dialogs a
// job needs on its way.
void onGuiThread(const std::function<void()>& f);

} // namespace qav::ui
