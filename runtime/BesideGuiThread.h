#pragma once
// Work that may wait (on another program's lock, a large row, a slow file) kept off the GUI
// thread: the work runs on a worker thread while the GUI thread goes on serving its events
// (painting, timers, messages the work shows; input waits until the work has ended), so the
// program keeps answering and one wait costs one time-out.
#include <chrono>
#include <functional>

namespace qav {

// Work done within `quietWait` is waited for without an event loop of its own: events queued
// meanwhile are served in their order afterwards, not inside the caller (a window being
// opened). Longer work is waited for while the GUI thread serves its events. Called on any
// other thread than the GUI thread (or without an application), the work runs directly.
void waitOffGuiThread(const std::function<void()>& work,
                      std::chrono::milliseconds quietWait = std::chrono::milliseconds(500));

// One call that waits on a server (a driver call): on the GUI thread it is made on a helper
// thread kept for such calls, and past a short quiet wait the GUI thread serves its events,
// input held back, until it has returned; a call made meanwhile by an event served waits for
// it on the same helper. On any other thread it is made directly.
void besideGuiThread(const std::function<void()>& call);

// Serves the GUI thread's events, input held back, in an event loop of its own while `going`
// answers true (asked every 20 ms). False when the application's end stopped the loop first:
// once the application quits, every event loop ends at once.
bool serveEventsWhile(const std::function<bool()>& going);

// Serves the GUI thread's events, input held back, every few milliseconds while `going`
// answers true, also while the application ends (a close or the program's end waiting for
// work beside the GUI thread to stop).
void keepServingEventsWhile(const std::function<bool()>& going);

// Whether the GUI thread is inside one of these waits now (serving its events, input held
// back): a window's close asked for meanwhile is carried out when the wait has ended.
bool guiThreadWaits();

// A stretch in which the calling thread waits on the database: a driver call, the quiet wait
// of waitOffGuiThread. On the GUI thread the longest such stretch is kept, so that a test can
// tell a GUI thread that waits for another program's lock itself from one that is merely
// slow. Stretches inside one another count once, as the outer one.
class DatabaseWait {
public:
    DatabaseWait();
    ~DatabaseWait();
    DatabaseWait(const DatabaseWait&) = delete;
    DatabaseWait& operator=(const DatabaseWait&) = delete;

private:
    bool measured_ = false;
    std::chrono::steady_clock::time_point start_;
};

// The longest stretch the GUI thread has waited on the database since the last reset.
std::chrono::milliseconds longestGuiDatabaseWait();
void resetLongestGuiDatabaseWait();

} // namespace qav
