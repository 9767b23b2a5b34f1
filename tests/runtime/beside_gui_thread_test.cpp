// The GUI thread's calls to a server are made beside it only while its application lives: a
// thread whose application has gone is an ordinary thread again, whose calls are made
// directly (an event loop without an application would wait for ever).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "runtime/BesideGuiThread.h"

namespace qav {
namespace {

std::thread::id threadOfCall()
{
    std::thread::id id;
    besideGuiThread([&] { id = std::this_thread::get_id(); });
    return id;
}

TEST(BesideGuiThread, AThreadIsTheGuiThreadOnlyWhileItsApplicationLives)
{
    const std::thread::id here = std::this_thread::get_id();
    EXPECT_EQ(threadOfCall(), here) << "without an application the call is made directly";
    {
        int argc = 1;
        char name[] = "runtime_tests";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        EXPECT_NE(threadOfCall(), here) << "the GUI thread's call is made beside it";
    }
    EXPECT_EQ(threadOfCall(), here) << "the application is gone: the call is made directly";
    // A wait that serves events, asked for without an application, ends when its work has.
    int asked = 0;
    EXPECT_TRUE(serveEventsWhile([&] { return ++asked < 3; }));
}

} // namespace
} // namespace qav
