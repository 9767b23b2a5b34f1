#pragma once
// The programs' windows need a graphical desktop. Without one Qt ends the process with its
// own English advice to reinstall; the programs say in German what is missing instead.
namespace qav::ui {

// The message of a start without a graphical desktop.
extern const char* const NoDesktopText;

// Called before the QApplication is made: without a platform given (QT_QPA_PLATFORM) and
// without DISPLAY and WAYLAND_DISPLAY it writes NoDesktopText to the error output and ends
// the process with code 1; and so it does when the platform named cannot be reached after
// all (a DISPLAY without an X server).
void requireGraphicalDesktop();

} // namespace qav::ui
