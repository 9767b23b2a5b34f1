// The fixed CSV imports' run: start question, file dialog, progress window.
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "import/ui/ImportWindows.h"
#include "runtime/ErrorManager.h"
#include "runtime/MessageService.h"

namespace qav::import::ui {

FixedProgressWindow::FixedProgressWindow(FixedImport& run, QWidget* parent) : QDialog(parent), run_(run)
{
    setWindowTitle(QString::fromStdString(run.member().progressTitle));
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    auto* caption = new QLabel(QString::fromStdString(run.member().caption), this);
    caption->setObjectName("?Progress:UserString");
    pct_ = new QLabel(QStringLiteral("0% completed"), this);
    pct_->setObjectName("?Progress:PctText");
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(bar_);
    layout->addWidget(caption);
    layout->addWidget(pct_);
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    resize(360, 140);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        run_.cancel();
        reject();
    });
    auto* timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, &FixedProgressWindow::tick);
    QTimer::singleShot(0, this, [this, timer] {
        setWindowTitle(QStringLiteral("Processing records"));
        timer->start();
    });
}

void FixedProgressWindow::tick()
{
    auto state = run_.step(kLinesPerTick);
    if (run_.percent() != bar_->value()) {
        bar_->setValue(run_.percent());
        pct_->setText(QString::asprintf("%3d%% completed", run_.percent()));
    }
    if (state == FixedImport::State::Finished) {
        pct_->setText(QStringLiteral("Daten eingelesen"));
        accept();
    } else if (state != FixedImport::State::Running) {
        reject();
    }
}

void runFixedImport(data::DataContext& ctx, FixedKind kind, QWidget* parent, FileChooser chooseFile)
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
        return;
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
        return;
    }
    if (!run.start(path, answer == BtnYes))
        return;
    FixedProgressWindow progress(run, parent);
    progress.exec();
}

} // namespace qav::import::ui
