#include "ui/DesktopRequired.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace qav::ui {

const char* const NoDesktopText =
    "Das Programm braucht einen grafischen Desktop: Es ist in einer grafischen Sitzung zu starten, "
    "in der die Umgebungsvariable DISPLAY (oder unter Wayland WAYLAND_DISPLAY) den Bildschirm nennt.";

namespace {

[[noreturn]] void sayNoDesktop()
{
    std::fprintf(stderr, "%s\n", NoDesktopText);
    std::fflush(stderr);
    std::_Exit(1);
}

bool isSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

QtMessageHandler previous = nullptr;

// Qt's fatal message when no platform plugin could be made is the one case taken over;
// everything else goes on to the handler before.
void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin")))
        sayNoDesktop();
    if (previous)
        previous(type, context, message);
}

} // namespace

void requireGraphicalDesktop()
{
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        sayNoDesktop();
    // Once per process: a second start in the same process (tests) would chain the handler
    // to itself.
    static const bool installed = [] {
        previous = qInstallMessageHandler(handler);
        return true;
    }();
    (void)installed;
}

} // namespace qav::ui
