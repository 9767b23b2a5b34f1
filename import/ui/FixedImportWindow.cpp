// The fixed CSV imports' run: start question, file dialog, progress window.
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "import/ui/ImportWindows.h"
#include "runtime/ErrorManager.h"
#include "runtime/MessageService.h"

namespace qav::import::ui {

FixedProgressWindow::FixedProgressWindow(FixedKind kind, std::string path, bool emptyFirst, QWidget* parent)
    : qav::ui::ProcessWindow(fixedMember(kind).procedure, qav::ui::ContextRef::fresh(), parent), kind_(kind),
      path_(std::move(path)), emptyFirst_(emptyFirst)
{
    const FixedMember& m = fixedMember(kind);
    setKeepsGeometry(false);
    setWindowTitle(QString::fromStdString(m.progressTitle));
    // Bar, caption, percentage, "Cancel".
    auto* caption = new QLabel(QString::fromStdString(m.caption), this);
    caption->setObjectName("?Progress:UserString");
    statusLabel()->setObjectName("?Progress:PctText");
    statusLabel()->setText(QStringLiteral("0% completed"));
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->removeWidget(statusLabel());
    box->insertWidget(1, caption);
    box->insertWidget(2, statusLabel());
    progressBar()->setRange(0, 100);
    cancelButton()->setText(QStringLiteral("Cancel"));
    resize(360, 140);
}

void FixedProgressWindow::opened()
{
    setWindowTitle(QStringLiteral("Processing records"));
    // The file is opened, checked and imported on the worker, with a data context of its
    // own; "Cancel" (also Escape and the close box) ends it, keeping the rows written.
    runOnWorker([kind = kind_, path = path_, emptyFirst = emptyFirst_](qav::ui::Job& job) {
        FixedImport run(job.ctx(), kind);
        // The window shows the whole file read, or where a cancel stopped it, while the
        // message waits.
        run.setBeforeEndMessage([&job, &run] {
            job.progress(run.percent(), 100);
            job.status(run.state() == FixedImport::State::Cancelled
                           ? QString::asprintf("%3d%% completed", run.percent())
                           : QStringLiteral("Daten eingelesen"));
        });
        if (!run.start(path, emptyFirst))
            return false;
        int shown = -1;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (job.cancelRequested()) {
                run.cancel();
                return false;
            }
            FixedImport::State state = run.step(kLinesPerTick);
            // The window hears of the progress a few times a second, not at every step:
            // signals queued faster than it paints would hold up the GUI thread.
            if (run.percent() != shown && (state != FixedImport::State::Running || clock.elapsed() >= 100)) {
                clock.restart();
                shown = run.percent();
                job.progress(shown, 100);
                job.status(QString::asprintf("%3d%% completed", shown));
            }
            if (state == FixedImport::State::Finished) {
                job.status(QStringLiteral("Daten eingelesen"));
                return true;
            }
            if (state != FixedImport::State::Running)
                return false;
        }
    });
}

QPointer<FixedProgressWindow> runFixedImport(data::DataContext& ctx, FixedKind kind, QWidget* parent,
                                             FileChooser chooseFile)
{
    // Messages name this procedure while it runs.
    struct ProcedureName {
        std::string previous = AppErrors().procedureName();
        explicit ProcedureName(const char* name) { AppErrors().setProcedureName(name); }
        ~ProcedureName() { AppErrors().setProcedureName(previous); }
    } procedure(fixedMember(kind).procedure);
    FixedImport run(ctx, kind);
    const FixedMember& m = run.member();
    run.deleteLog();
    unsigned answer = Message(m.questionText, m.questionTitle, Icon::Question, BtnYes | BtnOk | BtnCancel, BtnOk);
    if (answer != BtnYes && answer != BtnOk)
        return nullptr;
    run.writeStartLines();
    // The file dialog may change the working folder; it is set back afterwards.
    const QString folder = QDir::currentPath();
    std::string path;
    if (chooseFile) {
        path = chooseFile(m.dialogTitle, m.dialogFilter);
    } else {
        path = QFileDialog::getOpenFileName(parent, QString::fromUtf8(m.dialogTitle), folder,
                                            QString::fromUtf8(m.dialogFilter))
                   .toStdString();
    }
    QDir::setCurrent(folder);
    if (path.empty()) {
        Message(kNoFileText, m.noFileTitle, Icon::Hand);
        return nullptr;
    }
    QPointer<FixedProgressWindow> progress = new FixedProgressWindow(kind, path, answer == BtnYes);
    if (!progress->start())
        return nullptr;
    return progress;
}

} // namespace qav::import::ui
