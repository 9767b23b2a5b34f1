#pragma once
// Return and Enter on a button that has the focus press that button, in every window and
// dialog of the program, as on Windows: "Abbrechen" with the focus cancels, "..." with the
// focus opens its picker. Where no button has the focus, Return still presses the
// window's default button (OK), as Qt's dialogs do.

namespace qav::ui {

// Installs the rule once for the whole application (later calls do nothing). The window
// base calls it as its first window is made; the programs call it as they start, so that
// a dialog shown before any window keeps the rule too.
void pressFocusedButtonOnReturn();

} // namespace qav::ui
