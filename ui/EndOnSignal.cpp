#include "ui/EndOnSignal.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/FileUtil.h"
#include "runtime/MessageService.h"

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
    // A file being written beside the one it replaces (a print into a PDF file) goes; the
    // old file stays as it was.
    removeAsideFilesNow();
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

// How long an orderly end may take before the program ends at once.
constexpr unsigned kOrderlyEndSeconds = 4;

// The orderly end has taken too long: the program ends as the first signal would have.
void onAlarm(int) { endNow(firstSignal.load()); }

// Only what is safe in a signal handler: one write to the pipe, or the end itself.
void onSignal(int number)
{
    const int saved = errno;
    int none = 0;
    const bool first = firstSignal.compare_exchange_strong(none, number);
    // A second signal ends the program at once: while it starts, the first one has not been
    // served (the GUI thread is busy); once it runs, the orderly end is not coming along.
    if (!first)
        endNow(number);
    // Every write is a transaction: ended at once, the database keeps its last state.
    ::alarm(kOrderlyEndSeconds);
    const char byte = char(number);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Every event loop ends, nested ones included (a message box, a dialog, a wait for work),
// and any loop begun before the program's own one has returned ends at once: the GUI thread
// unwinds to the program's loop, whose caller closes the windows in order. (Closing the
// windows here, inside a nested loop, would wait for work that itself waits on a message
// box below.) The modal window on top is closed as with its close box, so that it is gone
// from the screen and a program whose window is itself modal (the viewer) ends through it.
void endLoopsAndModalWindow()
{
    QCoreApplication::exit(0);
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
        struct sigaction alarmAction {};
        alarmAction.sa_handler = onAlarm;
        sigemptyset(&alarmAction.sa_mask);
        ::sigaction(SIGALRM, &alarmAction, nullptr);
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
        // A signal is not a user's close: no question is asked, a message a worker waits
        // on is answered as declined, so that the work ends, and no new work starts.
        declineAllMessages();
        endLoopsAndModalWindow();
        again->start();
    });
}

void endInOrderOnSignals() { inOrder.store(true); }

int endSignal() { return firstSignal.load(); }

void endAsTheSignalAsked()
{
    const int number = firstSignal.load();
    if (number == 0)
        return;
    std::fflush(nullptr);
    endNow(number);
}

} // namespace qav::ui
