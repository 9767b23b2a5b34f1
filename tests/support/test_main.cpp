#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // A Qt GUI binary without a display aborts; tests always run offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The user's configuration folder (where the key of the tenant passwords lives) is a
    // throw-away folder of this run, never the real one of whoever runs the tests.
    std::string config = (std::filesystem::temp_directory_path() / "qav-config-XXXXXX").string();
    const bool ownConfig = mkdtemp(config.data()) != nullptr;
    if (ownConfig)
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (ownConfig) {
        std::error_code ec;
        std::filesystem::remove_all(config, ec);
    }
    return rc;
}
