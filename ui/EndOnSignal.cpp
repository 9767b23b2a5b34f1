#include "ui/EndOnSignal.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qav::ui {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<int> firstSignal{0};
std::atomic<bool> inOrder{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read and written in a signal handler");

// Ends the process as the signal's own action does, so that whoever waits for it sees
// which signal ended it. Only calls that are safe in a signal handler.
[[noreturn]] void endNow(int number)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(number, &standard, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, number);
    ::sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
    ::raise(number);
    ::_exit(128 + number);
}

// Only what is safe in a signal handler: one write to the pipe, or the end itself.
void onSignal(int number)
{
    const int saved = errno;
    int none = 0;
    const bool first = firstSignal.compare_exchange_strong(none, number);
    if (!first && !inOrder.load())
        endNow(number); // the first one has not been served: the GUI thread is busy
    const char byte = char(number);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void endLoopsAndModalWindow()
{
    QCoreApplication::quit();
    // quit() reaches only loops inside the application's own one; a program whose window
    // is itself modal (the viewer) ends through its windows, the one on top first.
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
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
        for (int number : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(number, &action, nullptr);
    }
    // The pipe and the handlers stay for the process; the notifier belongs to the application.
    servedApp = app;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    auto* again = new QTimer(app);
    again->setInterval(20);
    QObject::connect(again, &QTimer::timeout, app, [] { endLoopsAndModalWindow(); });
    QObject::connect(notifier, &QSocketNotifier::activated, app, [again] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (!inOrder.load())
            endNow(firstSignal.load());
        endLoopsAndModalWindow();
        again->start();
    });
}

void endInOrderOnSignals() { inOrder.store(true); }

int endSignal() { return firstSignal.load(); }

} // namespace qav::ui
