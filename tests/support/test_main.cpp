#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {
std::string configFolder;
void removeConfigFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(configFolder, ec);
}
} // namespace

int main(int argc, char** argv)
{
    // A Qt GUI binary without a display aborts; tests always run offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The user's configuration folder (where the key of the tenant passwords lives) is a
    // throw-away folder of this run, never the real one of whoever runs the tests; it goes
    // also when a test ends the program with exit().
    configFolder = (std::filesystem::temp_directory_path() / "qav-config-XXXXXX").string();
    if (mkdtemp(configFolder.data())) {
        setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
        std::atexit(removeConfigFolder);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
