#pragma once
// SIGTERM (what a logout or a shutdown sends) and SIGHUP end the program in an orderly way
// instead of killing it where it stands: the signal is handed to the GUI thread through a
// pipe, and there every running event loop, nested ones included, is asked to end, and
// again every few milliseconds for a loop started meanwhile (a message shown on the way
// out returns at once). The code after the loops then runs as after "Beenden": work beside
// the GUI thread stops, windows and their page files go, the INI is written.
namespace qav::ui {

// Call on the GUI thread once the application object exists.
void endEventLoopsOnSignals();

} // namespace qav::ui
