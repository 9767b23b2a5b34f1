#pragma once
// The process locale of a test program: the program's own, as it sets it right after its
// QApplication (shell/Startup.cpp): every category from the environment, the users'
// desktop as scripts/test.sh runs the suite (LANG=de_DE.UTF-8), then LC_NUMERIC back to
// "C". Called at the start of every test program and again after a test's QApplication,
// which takes every category from the environment once more.
#include <clocale>

#include "runtime/NumberText.h"

namespace qav::test {

inline void takeTheProgramsLocale()
{
    std::setlocale(LC_ALL, "");
    keepCNumericLocale();
}

} // namespace qav::test
