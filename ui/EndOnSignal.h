#pragma once
// SIGTERM (what a logout or a shutdown sends), SIGHUP and SIGINT (Ctrl+C in a terminal) end
// the program.
//
// Before the program's own window runs (a start-up message, "Actions performed", the
// tenant list), nothing is open that an orderly end would have to close, and a modal
// window there would wait for an answer no one gives: the signal ends the program at once,
// at the GUI thread's next event (never in the middle of its work).
//
// Once the program's window runs (endInOrderOnSignals), the end is orderly instead: the
// signal is handed to the GUI thread through a pipe, and there a signal is not taken for a
// user's close: every message from then on, on every thread, is answered as declined
// without being shown (a question in a form's close is not asked, a message a worker waits
// on lets it go on to its end), and no new work starts (programEnding: a message that
// offers only OK is answered OK, but no window, job, run, print or program starts after
// it); every running event loop, nested ones included, ends and
// the modal window on top is closed as with its close box, again every few milliseconds for
// a loop or window opened meanwhile. The code after the program's own loop then closes the
// windows as after "Beenden": an unsaved form drops its changes, work beside the GUI thread
// stops, windows and their page and work files go, the INI is written.
//
// Whatever waits, the program ends at once when a second signal comes or when it has not
// ended a few seconds after the first (every write is a transaction, so the database
// keeps its last state).
//
// However it ends, a program asked to end by a signal ends as that signal's own action
// does (a shell sees 128 + its number, a service manager the signal): at once, through the
// fallback, and after the orderly end (endAsTheSignalAsked).
namespace qav::ui {

// Call on the GUI thread once the application object exists.
void endEventLoopsOnSignals();

// From now on a signal ends the program in order: call it just before the program's own
// window runs.
void endInOrderOnSignals();

// The signal that asked the program to end; 0 while none has.
int endSignal();

// Call last, once the program has ended in order: when a signal asked it to end, the
// process ends here as that signal's own action does; otherwise it returns.
void endAsTheSignalAsked();

} // namespace qav::ui
