#pragma once
// A process window: a progress bar, a status text and a cancel button over a piece of
// work that runs either
// - on a worker thread (runOnWorker): the work gets a data context of its own, created
//   and destroyed on that thread, and a snapshot of the process-wide values taken when
//   it starts; it reports progress and results through a Job, whose signals reach the
//   window queued on the GUI thread; or
// - in batches on the GUI thread (runInBatches): each call does a little and returns
//   whether there is more, so the window stays responsive without a thread.
// Cancel asks the work to stop (and, for work that only reads, cancels the statement it
// waits for: cancelStatementsOnCancel); the window closes when the work has ended (Completed
// when it finished, Cancelled when it was cancelled or failed). Once the program is ending
// on a signal (programEnding) no work starts: the window ends as cancelled.
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

#include "data/Globals.h"
#include "ui/Window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace qav::odbc {
class CancelToken;
}

namespace qav::ui {

// What the work sees of its window. Safe to use from the worker thread.
class Job : public QObject {
    Q_OBJECT
public:
    Job(data::DataContext& context, Globals globals, std::shared_ptr<std::atomic<bool>> cancel)
        : context_(context), globals_(std::move(globals)), cancel_(std::move(cancel))
    {
    }

    data::DataContext& ctx() const { return context_; }
    // The process-wide values as they were when the work started.
    const Globals& globals() const { return globals_; }
    bool cancelRequested() const { return cancel_->load(); }

    void progress(qint64 done, qint64 total) { emit progressed(done, total); }
    void status(const QString& text) { emit statusChanged(text); }
    // Any result the window's owner wants (a count, a file name ...).
    void result(const QVariant& value) { emit resultReady(value); }

signals:
    void progressed(qint64 done, qint64 total);
    void statusChanged(const QString& text);
    void resultReady(const QVariant& value);

private:
    data::DataContext& context_;
    Globals globals_;
    std::shared_ptr<std::atomic<bool>> cancel_;
};

class ProcessWindow : public Window {
    Q_OBJECT
public:
    ProcessWindow(std::string procedureName, ContextRef context, QWidget* parent = nullptr);
    ~ProcessWindow() override;

    // The work on a worker thread; returns true when it completed (not cancelled).
    using WorkerJob = std::function<bool(Job&)>;
    void runOnWorker(WorkerJob work);
    // One batch at a time on the GUI thread; return false when nothing is left.
    using Batch = std::function<bool(Job&)>;
    void runInBatches(Batch batch);

    bool busy() const { return busy_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The most recent result the work reported.
    QVariant lastResult() const { return result_; }
    // Close the window by itself when the work has ended (on by default).
    void setCloseWhenDone(bool on) { closeWhenDone_ = on; }

    void requestCancel();
    // Work that only reads (a report): a cancel also cancels the statement the worker waits
    // for, which then fails at once, as every later one of the work does. Work that writes
    // keeps its statements, so that it ends its own way.
    void cancelStatementsOnCancel() { cancelsStatements_ = true; }

    bool workRunning() const override;
    void stopWork() override;

signals:
    void workFinished(bool completed);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectJob(Job& job);
    void startWork();
    void ended(bool completed);
    // Once the program is ending on a signal no work starts: the window ends as cancelled.
    bool refusedAsTheProgramEnds();

    QProgressBar* progress_;
    QLabel* status_;
    QPushButton* cancel_;
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancelFlag_;
    std::shared_ptr<odbc::CancelToken> cancelToken_; // the worker's statements answer to it
    std::unique_ptr<Job> batchJob_;
    QVariant result_;
    bool busy_ = false;
    bool closeWhenDone_ = true;
    bool cancelled_ = false;
    bool destroying_ = false;
    bool cancelsStatements_ = false;
};

} // namespace qav::ui
