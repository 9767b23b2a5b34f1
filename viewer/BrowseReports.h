#pragma once
// The archive window: the archive titles and, below, the archived runs of the highlighted
// title, with the deletion of a title (with its runs) or of a run and the preview of a
// run through the archive library.
#include <functional>

#include "ui/BrowseList.h"
#include "ui/Window.h"

class QLabel;
class QPushButton;
class QToolBar;

namespace qav::viewer {

class ArchiveData;

// Shows a run's archived pages; the default is the archive library's ARCHIVEPREVIEWER.
using RunPreviewer = std::function<void(uint32_t sysId)>;

class BrowseReportsWindow : public ui::Window {
    Q_OBJECT
public:
    explicit BrowseReportsWindow(ArchiveData& data, QWidget* parent = nullptr);

    ui::BrowseList& titles() { return *titles_; }
    ui::BrowseList& runs() { return *runs_; }
    QPushButton* deleteTitleButton() const { return deleteTitle_; }
    QPushButton* deleteRunButton() const { return deleteRun_; }
    QPushButton* queryButton() const { return query_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* viewButton() const { return view_; }
    QPushButton* closeButton() const { return close_; }

    void setPreviewer(RunPreviewer previewer) { previewer_ = std::move(previewer); }
    // "&View": the highlighted run in the preview, then both lists read anew.
    void viewRun();

protected:
    bool init() override;
    void kill() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeControls();
    void followTitle();
    void clearBufferWhenEmpty(ui::BrowseList& list);
    bool typedInTitles(const QString& text);
    bool typedInRuns(const QString& text);

    ArchiveData& data_;
    QToolBar* toolbar_;
    QLabel* caption_;
    ui::BrowseList* titles_;
    ui::BrowseList* runs_;
    QPushButton* deleteTitle_;
    QPushButton* query_;
    QPushButton* reset_;
    QPushButton* deleteRun_;
    QPushButton* view_;
    QPushButton* close_;
    RunPreviewer previewer_;
    int64_t runsTitleId_ = -1; // the title the runs list was last read for
    bool titlesInUse_ = false, runsInUse_ = false;
};

// Runs the archive window until it is closed.
void BROWSEREPORTS(ArchiveData& data);

} // namespace qav::viewer
