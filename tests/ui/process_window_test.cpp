// The process window: work on a worker thread with its own data context and a snapshot
// of the process-wide values, results and progress through queued signals, cancelling;
// work in batches on the GUI thread.
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include "data/DataContext.h"
#include "data/FileManager.h"
#include "data/RelationManager.h"
#include "runtime/ErrorManager.h"
#include "runtime/MessageService.h"
#include "ui/Mdi.h"
#include "ui/ProcessWindow.h"
#include "ui/QtMessageService.h"
#include "tests/support/TestTenant.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::ui {
namespace {

class ProcessWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::app();
        ASSERT_TRUE(tenant.exec("INSERT INTO QAVVertreterHersteller (ID, ID_REL, CHersteller) VALUES "
                                "(1, 1, 'A'), (2, 1, 'B'), (3, 2, 'C')"));
    }
    test::TestTenant tenant;
};

TEST_F(ProcessWindowTest, WorkerReadsThroughItsOwnContextAndReportsBack)
{
    {
        std::lock_guard lock(globalsMutex());
        GLO().ProvArt = "ProvArt2";
    }
    ProcessWindow w("src_TestLauf", data::threadContext());
    data::DataContext* windowCtx = &w.ctx();
    std::atomic<data::DataContext*> workerCtx{nullptr};
    std::string procedureOnWorker, provArtSeen;
    QThread* workerThread = nullptr;
    int rows = 0;
    test::later([&] {
        w.runOnWorker([&](Job& job) {
            workerCtx = &job.ctx();
            workerThread = QThread::currentThread();
            procedureOnWorker = AppErrors().procedureName();
            provArtSeen = job.globals().ProvArt;
            auto& t = job.ctx().VERHERST;
            if (t.access().open() != data::LevelBenign)
                return false;
            t.setFirst(*t.key(0));
            while (t.access().next() == data::LevelBenign) {
                ++rows;
                job.progress(rows, 3);
            }
            t.access().close();
            job.status(QStringLiteral("%1 Sätze").arg(rows));
            job.result(rows);
            return true;
        });
        // Changed while the run works: the run keeps its snapshot.
        std::lock_guard lock(globalsMutex());
        GLO().ProvArt = "ProvArt3";
    });
    EXPECT_EQ(w.run(), Response::Completed);
    EXPECT_EQ(rows, 3);
    EXPECT_NE(workerCtx.load(), windowCtx);
    EXPECT_NE(workerThread, qApp->thread());
    EXPECT_EQ(procedureOnWorker, "src_TestLauf");
    EXPECT_EQ(provArtSeen, "ProvArt2");
    EXPECT_EQ(w.lastResult().toInt(), 3);
    EXPECT_EQ(w.statusLabel()->text(), QStringLiteral("3 Sätze"));
    EXPECT_EQ(w.progressBar()->value(), w.progressBar()->maximum());
}

TEST_F(ProcessWindowTest, CancelStopsTheWorkerAndAnswersCancelled)
{
    ProcessWindow w("src_TestLauf", data::threadContext());
    std::atomic<int> rounds{0};
    // Cancel once the worker is under way, however slowly a loaded machine starts it. It
    // lives as long as the test: each retry refers to it after the starting call returned.
    std::function<void()> cancelWhenRunning = [&] {
        if (rounds.load() > 0)
            w.cancelButton()->click();
        else
            test::later(cancelWhenRunning, 10);
    };
    test::later([&] {
        w.runOnWorker([&](Job& job) {
            while (!job.cancelRequested()) {
                ++rounds;
                QThread::msleep(2);
            }
            return true;
        });
        test::later(cancelWhenRunning, 10);
    });
    EXPECT_EQ(w.run(), Response::Cancelled);
    EXPECT_GT(rounds.load(), 0);
}

TEST_F(ProcessWindowTest, AWindowDestroyedAsItsWorkEndsWaitsForItWithoutReportingToItself)
{
    int finished = 0;
    std::atomic<bool> workReturned{false};
    auto w = std::make_unique<ProcessWindow>("src_TestLauf", data::threadContext());
    QObject scope; // ends with the test, before what the lambda refers to
    QObject::connect(w.get(), &ProcessWindow::workFinished, &scope, [&finished] { ++finished; });
    // What the work holds is let go slowly after the work returned: the work's end is
    // already queued while the window is destroyed and waits for the thread.
    auto slowToLetGo = std::shared_ptr<int>(new int(0), [](int* p) {
        QThread::msleep(200);
        delete p;
    });
    w->runOnWorker([slowToLetGo, &workReturned](Job&) {
        workReturned = true;
        return true;
    });
    slowToLetGo.reset();
    while (!workReturned.load())
        QThread::msleep(1);
    QThread::msleep(50);
    w.reset();
    EXPECT_EQ(finished, 0) << "the end of the work reached a window being destroyed";
}

// A child of the frame closed with its frame while its work still runs (the frame goes
// first, its window waits for the work among the frame's children): nothing the window
// still hears in that wait may act on the frame being destroyed.
TEST_F(ProcessWindowTest, AFrameDestroyedWhileItsWindowsWorkRunsIsNotTouchedInTheWait)
{
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    MdiAreaHost host(&area);
    auto* w = new ProcessWindow("src_TestLauf", data::threadContext());
    host.addChild(w);
    QApplication::processEvents();
    ASSERT_EQ(area.subWindowList().size(), 1);
    QPointer<QMdiSubWindow> sub = area.subWindowList().front();
    w->runOnWorker([](Job& job) {
        while (!job.cancelRequested())
            QThread::msleep(1);
        QThread::msleep(100); // the window serves its events meanwhile
        return false;
    });
    // The frame's size as it is when its destruction ends (Qt's last event to it).
    struct AtTheEnd : QObject {
        QSize minimum{-1, -1}, size{-1, -1};
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Destroy) {
                minimum = static_cast<QWidget*>(o)->minimumSize();
                size = static_cast<QWidget*>(o)->size();
            }
            return false;
        }
    } atTheEnd;
    sub->installEventFilter(&atTheEnd);
    sub->setMinimumSize(1, 1);
    sub->resize(2, 2);
    // The window's content changes just before its frame goes.
    QCoreApplication::postEvent(w, new QEvent(QEvent::LayoutRequest));
    delete sub.data();
    EXPECT_TRUE(area.subWindowList().isEmpty());
    EXPECT_EQ(atTheEnd.minimum, QSize(1, 1)) << "the frame was resized while it was destroyed";
    EXPECT_EQ(atTheEnd.size, QSize(2, 2));
}

TEST_F(ProcessWindowTest, AWorkersMessageIsAnsweredOnTheGuiThread)
{
    ScopedMessageRecorder messages;
    messages.recorder.answerNext(BtnYes);
    ProcessWindow w("src_TestLauf", data::threadContext());
    unsigned answer = 0;
    test::later([&] {
        w.runOnWorker([&](Job&) {
            answer = Message("Weiter?", "Lauf", Icon::Question, BtnYes | BtnNo);
            return true;
        });
    });
    w.run();
    EXPECT_EQ(answer, unsigned(BtnYes));
    EXPECT_EQ(messages.recorder.texts(), std::vector<std::string>{"Weiter?"});
}

TEST_F(ProcessWindowTest, BatchesRunOnTheGuiThreadUntilNothingIsLeft)
{
    ProcessWindow w("src_TestBatch", data::threadContext());
    int batches = 0;
    bool onGuiThread = true;
    test::later([&] {
        w.runInBatches([&](Job& job) {
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
            ++batches;
            job.progress(batches, 5);
            return batches < 5;
        });
    });
    EXPECT_EQ(w.run(), Response::Completed);
    EXPECT_EQ(batches, 5);
    EXPECT_TRUE(onGuiThread);
}

} // namespace
} // namespace qav::ui
