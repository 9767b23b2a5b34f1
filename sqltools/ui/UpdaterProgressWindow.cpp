/*
 * Drives the updater's steps either inside a progress window or, when opened invisibly, in a plain
 * loop. open comes first because it chooses the mode and builds the window; run then repeats the
 * step until it returns false, and close drops the window.
 */
#include "sqltools/ui/UpdaterProgressWindow.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

#include "data/DataContext.h"
#include "ui/ProcessWindow.h"

namespace qav::sqltools::ui {

namespace {

class UpdaterProgressWindow final : public UpdaterProgress {
public:
    void open(bool visible, const std::string& userText) override
    {
        visible_ = visible;
        if (!visible)
            return;
        window_ = std::make_unique<qav::ui::ProcessWindow>("ScriptUpdaterProgress", data::threadContext());
        window_->setWindowTitle(QStringLiteral("Progress..."));
        window_->setKeepsGeometry(false);
        window_->statusLabel()->setText(QString::fromStdString(userText));
        window_->cancelButton()->setText(QStringLiteral("Cancel"));
        percent_ = new QLabel(window_.get());
        window_->layout()->addWidget(percent_);
    }

    void setPercentText(const std::string& text) override
    {
        if (percent_) {
            percent_->setText(QString::fromStdString(text));
            // repaint draws at once instead of waiting for the event loop, so the text shows even
            // while a step is still busy.
            percent_->repaint();
        }
    }

    void run(const std::function<bool()>& step) override
    {
        if (!visible_ || !window_) {
            while (step()) {
            }
            return;
        }
        auto* w = window_.get();
        // The zero timer holds the batches back until events are processed, which is after the
        // call to w->run() below. With w as its context, the timer lapses if the window goes
        // first.
        QTimer::singleShot(0, w, [w, step] { w->runInBatches([step](qav::ui::Job&) { return step(); }); });
        w->run();
    }

    void close() override
    {
        // The label is a child of the window and is deleted with it; clearing the pointer keeps a
        // later setPercentText from touching it.
        percent_ = nullptr;
        window_.reset();
    }

private:
    bool visible_ = false;
    std::unique_ptr<qav::ui::ProcessWindow> window_;
    QLabel* percent_ = nullptr;
};

} // namespace

std::unique_ptr<UpdaterProgress> makeUpdaterProgressWindow() { return std::make_unique<UpdaterProgressWindow>(); }

} // namespace qav::sqltools::ui
