#include "report/ui/ReportRun.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "data/Globals.h"
#include "report/ui/ReportPreview.h"
#include "runtime/MessageService.h"
#include "ui/DatabaseReadiness.h"

namespace qav::report {

ReportProgressWindow::ReportProgressWindow(ReportRun run, ui::ContextRef context, QWidget* parent)
    : ui::ProcessWindow(run.procedureName, context, parent), run_(std::move(run)),
      pages_(std::make_shared<PageFiles>())
{
    setWindowTitle(QStringLiteral("Progress..."));
    cancelButton()->setText(QStringLiteral("Cancel"));
    // A report only reads: its Cancel, close box and Exit end the statement it waits for.
    cancelStatementsOnCancel();
    statusLabel()->setText(QString());
    progressBar()->setTextVisible(true);
    progressBar()->setFormat(QStringLiteral("%p%"));
    connect(this, &ui::ProcessWindow::workFinished, this, &ReportProgressWindow::done);
}

ReportProgressWindow::~ReportProgressWindow() = default;

bool ReportProgressWindow::init()
{
    std::string connectString;
    {
        std::lock_guard lock(globalsMutex());
        connectString = GLO().ConnectString;
    }
    // Inside the opening's gate, which says it once the opening has ended.
    const bool gated = odbc::reachGateInstalled();
    odbc::Error cause;
    if (!ui::databaseReadableNow(connectString, cause)) {
        if (!gated)
            Message(ui::openingRefusedText(cause), "Bericht", Icon::Exclamation);
        return false;
    }
    // A write lock lets the run read: its hand-over would wait for the lock after the whole
    // run and fail there. The gate passed the reading, so the refusal is said here.
    if (run_.writesTenant && run_.writesTenant() && !ui::databaseWritableNow(connectString, cause)) {
        Message(ui::openingRefusedText(cause), "Bericht", Icon::Exclamation);
        return false;
    }
    return true;
}

void ReportProgressWindow::opened() { startRun(); }

void ReportProgressWindow::startRun()
{
    if (started_)
        return;
    started_ = true;
    auto pages = pages_;
    auto produce = run_.produce;
    runOnWorker([pages, produce](ui::Job& job) { return pages->ok() && produce && produce(job, *pages); });
}

void ReportProgressWindow::done(bool completed)
{
    if (!completed) {
        // A cancelled run is neither handed over nor shown; its pages go (beside the windows).
        pages_->clearBeside();
        return;
    }
    if (pages_->files().empty() && !run_.previewWhenEmpty) {
        // Nothing was printed: there is nothing to hand over or to show.
        Message("Keine Datensätze gefunden.", "Bericht", Icon::Information);
        pages_->clear();
        return;
    }
    if (run_.beforePreview && !pages_->files().empty())
        run_.beforePreview(*pages_);
    emit previewReady(pages_->files());
    if (!showsPreview_)
        return;
    auto* preview = new ReportPreview(pages_->files(), run_.jobName);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // The page files live as long as the preview shows them; they go beside the GUI thread,
    // so that closing the preview of a year's statements does not stop the windows.
    auto keep = pages_;
    connect(preview, &QObject::destroyed, [keep] { keep->clearBeside(); });
    preview->show();
}

bool startReport(ReportRun run, ui::MdiHost* host)
{
    auto* window = new ReportProgressWindow(std::move(run), ui::ContextRef::fresh());
    return window->start(host);
}

} // namespace qav::report
