#pragma once
// How every report runs: the progress window "Progress..." (thermometer, status text,
// percentage, "Cancel") drives the work on a worker thread with a data context of its
// own; the work lays the pages out into page files. When it completed, the hand-over
// step runs (the archive, for the statements that archive) and the preview "Report
// Preview" opens over the pages; a cancelled or failed run shows no preview, hands
// nothing over and leaves no page file behind, and a run that printed no page says
// "Keine Datensätze gefunden." instead (or opens the empty preview when the run asks so).
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "report/PageFiles.h"
#include "ui/ProcessWindow.h"

namespace qav::report {

struct ReportRun {
    std::string procedureName;
    QString jobName; // the print job's name (the report's title)
    // On the worker thread: writes the pages; false when cancelled or failed (a failure
    // has shown its message).
    std::function<bool(ui::Job&, PageFiles&)> produce;
    // On the window's thread after a completed run, before the preview opens.
    std::function<void(const PageFiles&)> beforePreview;
    // A run that printed no page opens the preview all the same (empty), with no message.
    bool previewWhenEmpty = false;
    // Whether the hand-over writes to the tenant (a statement archived), asked as the
    // window opens: such a run starts only once another program's write lock has come
    // free within a save's wait, so that its store is not refused after the whole run.
    std::function<bool()> writesTenant;
};

// The progress window of a report.
class ReportProgressWindow : public ui::ProcessWindow {
    Q_OBJECT
public:
    ReportProgressWindow(ReportRun run, ui::ContextRef context, QWidget* parent = nullptr);
    ~ReportProgressWindow() override;

    // Starts the work (done by opened(); tests call it themselves).
    void startRun();
    const std::shared_ptr<PageFiles>& pages() const { return pages_; }
    // Set false to end after the hand-over without opening the preview (tests).
    void setShowsPreview(bool on) { showsPreview_ = on; }

signals:
    void previewReady(const std::vector<std::string>& files);

protected:
    // Whether the tenant can be read now (and written, for a run that writes to it), asked
    // once as the window opens: the run reads it beside the GUI thread, where no opening is
    // watched, so another program's lock is said here as every window says it, once, and
    // the run does not start.
    bool init() override;
    void opened() override;

private:
    void done(bool completed);

    ReportRun run_;
    std::shared_ptr<PageFiles> pages_;
    bool showsPreview_ = true;
    bool started_ = false;
};

// Starts the report beside the other windows (its own data context) and returns at once.
bool startReport(ReportRun run, ui::MdiHost* host);

} // namespace qav::report
