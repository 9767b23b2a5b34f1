#pragma once
// For the programs that tests run as child processes: each modal window that comes to the
// top is noted as a line "<class>|<title>" in "modal.txt" of the working folder, so that a
// test outside the process sees where the program waits.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <fstream>

namespace qav::test {

// Call once the application object exists.
inline void noteModalWindows()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        static QPointer<QWidget> last;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last)
            return;
        last = modal;
        std::ofstream("modal.txt", std::ios::app)
            << modal->metaObject()->className() << '|' << modal->windowTitle().toStdString() << std::endl;
    });
    timer->start(10);
}

} // namespace qav::test
