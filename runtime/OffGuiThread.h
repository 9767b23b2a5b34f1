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
                      std::chrono::milliseconds quietWait = std::chrono::milliseconds(1000));

} // namespace qav
