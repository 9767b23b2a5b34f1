#include "ui/EndOnSignal.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qav::ui {

namespace {

int signalPipe[2] = {-1, -1};

// Only what is safe in a signal handler: one write to the pipe.
void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void endEventLoopsOnSignals()
{
    static QPointer<QCoreApplication> servedApp;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || servedApp == app)
        return;
    if (signalPipe[0] < 0) {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            signalPipe[0] = signalPipe[1] = -1;
            return;
        }
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int number : {SIGTERM, SIGHUP})
            ::sigaction(number, &action, nullptr);
    }
    // The pipe and the handlers stay for the process; the notifier belongs to the application.
    servedApp = app;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    auto* again = new QTimer(app);
    again->setInterval(20);
    QObject::connect(again, &QTimer::timeout, app, [] { QCoreApplication::quit(); });
    QObject::connect(notifier, &QSocketNotifier::activated, app, [again] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
        again->start();
    });
}

} // namespace qav::ui
