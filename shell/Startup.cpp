#include "shell/Startup.h"

#include <QApplication>
#include <QMainWindow>

#include "data/DataContext.h"

namespace qav::shell {

int runProgram(int argc, char** argv)
{
    QApplication app(argc, argv);
    data::threadContext();
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Provisionsabrechnung"));
    frame.resize(1024, 700);
    frame.show();
    int rc = app.exec();
    data::killThreadContext();
    return rc;
}

} // namespace qav::shell
