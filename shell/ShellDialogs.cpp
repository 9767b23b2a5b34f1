#include "shell/ShellDialogs.h"

#include "ui/BrowseList.h"
#include "ui/QtMessageService.h"
#include "shell/vsFind.h"

namespace qav::shell {

void installShellDialogs()
{
    ui::installQtMessageService();
    ui::setSearchDialog([](const std::string& spec, std::string& lastField, std::string& lastValue, int& findNext) {
        return vsFind(spec, lastField, lastValue, findNext);
    });
}

} // namespace qav::shell
