// The report archive viewer: started with a tenant number as its command tail.
#include <QApplication>
#include <QIcon>
#include <filesystem>
#include <string>

#include "data/DataContext.h"
#include "runtime/ErrorManager.h"
#include "runtime/IniFile.h"
#include "shell/services/SetQueryWizardTexts.h"
#include "shell/ShellDialogs.h"
#include "viewer/ViewerMain.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Message boxes, the list search (Ctrl+F) and "Actions performed" after the archive
    // library made missing tables: the main program's dialogs.
    qav::shell::installShellDialogs();
    qav::AppErrors().setProcedureName({});
    // The installation's settings (the key the tenant passwords are kept with).
    qav::AppIni().init("QAVAddOn.INI");
    std::error_code ec;
    if (std::filesystem::is_regular_file("QAVProvision.ico", ec))
        QApplication::setWindowIcon(QIcon(QStringLiteral("QAVProvision.ico")));
    qav::shell::SetQueryWizardTexts();
    // The whole command tail is the tenant number.
    std::string tail;
    for (int i = 1; i < argc; ++i)
        tail += (i > 1 ? " " : "") + std::string(argv[i]);
    int rc = qav::viewer::ViewerMain(tail);
    qav::AppIni().kill();
    qav::data::killThreadContext();
    return rc;
}
