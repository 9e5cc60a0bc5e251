#include "TestAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// The profile store's QSettings fixes its folder at its first use in the process, so
// HOME and XDG_CONFIG_HOME point at a private folder before any test runs. Tests of the
// settings store point them at their own folders and restore these afterwards.
int main(int argc, char** argv)
{
    testaudio::TempDir home;
    std::filesystem::create_directory(home.Path() / ".config");
    ::setenv("HOME", home.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.Path() / ".config").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
