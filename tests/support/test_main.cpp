#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // A Qt GUI binary without a display aborts; tests always run offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
