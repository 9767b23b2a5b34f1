#pragma once
// Qt's own dialogs (file dialogs, printer and page set-up, the buttons of standard
// dialogs) speak German like the rest of the program: the German translations Qt ships
// (Debian package qt6-translations-l10n) are installed in the application.

namespace qav::ui {

// Installs the translations once per application (later calls do nothing); false when
// Qt's German translation file is not there, and Qt's dialogs then stay English.
bool installQtGermanTexts();

} // namespace qav::ui
