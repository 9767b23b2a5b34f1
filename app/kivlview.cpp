// The report archive viewer: started with a tenant number as its command tail.
#include <QApplication>

#include "ui/DesktopRequired.h"
#include "viewer/ViewerMain.h"

int main(int argc, char** argv)
{
    qav::ui::requireGraphicalDesktop();
    QApplication app(argc, argv);
    return qav::viewer::runViewerProgram(argc, argv);
}
