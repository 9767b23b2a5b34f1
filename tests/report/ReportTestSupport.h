#pragma once
// Shared by the report and statement tests: the application object and the texts a
// control left on a page.
#include <QApplication>
#include <string>
#include <vector>

#include "report/Page.h"

namespace qav::test {

inline QApplication& reportApp()
{
    static int argc = 1;
    static char name[] = "report_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

inline std::vector<std::string> textsOf(const report::Page& page, const std::string& control)
{
    std::vector<std::string> out;
    for (auto* item : page.findAll(control))
        out.push_back(item->text);
    return out;
}

} // namespace qav::test
