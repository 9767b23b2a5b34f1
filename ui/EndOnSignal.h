#pragma once
// SIGTERM (what a logout or a shutdown sends), SIGHUP and SIGINT (Ctrl+C in a terminal) end
// the program.
//
// Before the program's own window runs (a start-up message, "Actions performed", the
// tenant list), nothing is open that an orderly end would have to close, and a modal
// window there would wait for an answer no one gives: the signal ends the program at once,
// at the GUI thread's next event (never in the middle of its work); a second signal ends it
// even while the GUI thread is busy.
//
// Once the program's window runs (endInOrderOnSignals), the end is orderly instead: the
// signal is handed to the GUI thread through a pipe, and there every running event loop,
// nested ones included, is asked to end and the modal window on top is closed as with its
// close box, again every few milliseconds for a loop or window opened meanwhile (a message
// shown on the way out returns at once). The code after the loops then runs as after
// "Beenden": work beside the GUI thread stops, windows and their page and work files go,
// the INI is written.
namespace qav::ui {

// Call on the GUI thread once the application object exists.
void endEventLoopsOnSignals();

// From now on a signal ends the program in order: call it just before the program's own
// window runs.
void endInOrderOnSignals();

// The signal that asked the program to end; 0 while none has.
int endSignal();

} // namespace qav::ui
