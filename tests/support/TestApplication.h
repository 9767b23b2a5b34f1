#pragma once
// The application of a test program. A process has one QApplication at a time: tests of
// windows share the tests' own, which app() makes when none is current (and keeps between
// tests); a program run (shell::runProgram makes and ends an application of its own) first
// ends the tests' one with endTestApplication(), and the next test of windows gets a new one.
// Two applications side by side leave timers and posted events of one served by the other's
// dispatcher after it has gone.
#include <QApplication>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "tests/support/ProgramLocale.h"

namespace qav::test {

namespace detail {
inline QApplication*& testApplication()
{
    static QApplication* instance = nullptr;
    return instance;
}
} // namespace detail

// The current application: a program run's while it runs, else the tests' own (made now when
// none lives, with the program's locale and the Fusion style).
inline QApplication& app()
{
    if (auto* current = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *current;
    static int argc = 1;
    static char name[] = "qav_tests";
    static char* argv[] = {name, nullptr};
    QApplication*& instance = detail::testApplication();
    instance = new QApplication(argc, argv);
    takeTheProgramsLocale(); // as the program does right after its QApplication
    instance->setStyle(QStringLiteral("Fusion"));
    return *instance;
}

// Ends the tests' application before a program run; fails when another application (one a
// test made outside app()) is still current.
inline ::testing::AssertionResult endTestApplication()
{
    QApplication*& instance = detail::testApplication();
    if (instance && QCoreApplication::instance() == instance) {
        delete instance;
        instance = nullptr;
    }
    if (QCoreApplication::instance())
        return ::testing::AssertionFailure() << "an application made outside test::app() lives on";
    return ::testing::AssertionSuccess();
}

} // namespace qav::test
