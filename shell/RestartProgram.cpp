/*
 * Keeps the restart request in an atomic flag, set before the hook or the default restart runs, so
 * that either one already finds it true.
 */
#include "shell/RestartProgram.h"

#include <atomic>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace qav::shell {

namespace {
RestartHook& hook()
{
    static RestartHook h;
    return h;
}
std::atomic<bool> requested{false};
} // namespace

void setRestartHook(RestartHook h)
{
    hook() = std::move(h);
    requested = false;
}

bool restartRequested() { return requested; }

void restartProgram()
{
    requested = true;
    if (hook()) {
        hook()();
        return;
    }
    QStringList args = QCoreApplication::arguments();
    // The first argument is the program itself, which startDetached receives separately.
    if (!args.isEmpty())
        args.removeFirst();
    QProcess::startDetached(QCoreApplication::applicationFilePath(), args, QDir::currentPath());
    QCoreApplication::quit();
}

} // namespace qav::shell
