// The report archive viewer: started with a tenant number as its command tail.
#include <QApplication>

#include "viewer/ViewerMain.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return qav::viewer::runViewerProgram(argc, argv);
}
