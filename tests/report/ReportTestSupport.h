#pragma once
// Shared by the report and statement tests: the texts a control left on a page (and,
// through the window test helpers, the application object).
#include <string>
#include <vector>

#include "report/Page.h"
#include "tests/ui/UiTestSupport.h"

namespace qav::test {

inline std::vector<std::string> textsOf(const report::Page& page, const std::string& control)
{
    std::vector<std::string> out;
    for (auto* item : page.findAll(control))
        out.push_back(item->text);
    return out;
}

} // namespace qav::test
