#pragma once
// Installs what the window framework takes from the shell: the Qt message service and
// vsFind as the search dialog of every browse list (Ctrl+F). The program calls it once
// after QApplication exists.
namespace qav::shell {

void installShellDialogs();

} // namespace qav::shell
