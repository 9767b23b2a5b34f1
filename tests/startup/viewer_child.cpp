// A small program for the start-up tests: the archive viewer on the tenant its command tail
// names, which opens the preview of the first run once its window is open and then waits
// for the user, or for a signal, to end it. Its modal windows are noted (ModalWindowsNoted.h).
#include <cstdlib>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "tests/startup/ModalWindowsNoted.h"
#include "viewer/BrowseReports.h"
#include "viewer/ViewerMain.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qav::test::noteModalWindows();
    auto* view = new QTimer(&app);
    QObject::connect(view, &QTimer::timeout, view, [view] {
        auto* window = qobject_cast<qav::viewer::BrowseReportsWindow*>(QApplication::activeModalWidget());
        if (window && window->runs().model().rowCount() > 0 && window->viewButton()->isEnabled()) {
            view->stop();
            window->viewButton()->click();
        }
    });
    view->start(20);
    return qav::viewer::runViewerProgram(argc, argv);
}
