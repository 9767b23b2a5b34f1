#include "shell/RestartProgram.h"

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
} // namespace

void setRestartHook(RestartHook h) { hook() = std::move(h); }

void restartProgram()
{
    if (hook()) {
        hook()();
        return;
    }
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    QProcess::startDetached(QCoreApplication::applicationFilePath(), args, QDir::currentPath());
    QCoreApplication::quit();
}

} // namespace qav::shell
