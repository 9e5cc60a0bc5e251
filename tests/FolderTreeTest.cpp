/*
 * Calls CreateFolderTree on a table of paths inside one temp folder and checks which folders exist
 * afterwards. The cases run in order and share the folder, so "existing" relies on "nested" having
 * already made a/b.
 */
#include "FolderTree.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testaudio::TempDir;

TEST(CreateFolderTree, CreatesEveryMissingFolderSplittingOnSlashOnly)
{
    struct Case {
        const char* What;
        std::string Path;   // below the test's folder
        bool Created;
        std::string Folder; // a folder that exists afterwards, below the test's folder
        std::string Absent; // a path that must not exist afterwards; empty: none
    };
    const Case cases[] = {
        {"nested, all missing", "a/b/c", true, "a/b/c", ""},
        {"existing", "a/b", true, "a/b", ""},
        {"trailing slash", "t/u/", true, "t/u", ""},
        {"doubled slashes", "d//e", true, "d/e", ""},
        {"backslashes are part of the name", "bs\\a\\b", true, "bs\\a\\b", "bs"},
        {"a backslash folder inside new parents", "n/x\\y/z", true, "n/x\\y/z", "n/x"},
        {"a file in the way", "blocker/sub", false, "", "blocker/sub"},
        {"the path is a file", "blocker", false, "", ""},
    };
    TempDir dir;
    testaudio::WriteBytes(dir / "blocker", "a file, not a folder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CreateFolderTree(dir / c.Path), c.Created);
        if (!c.Folder.empty()) {
            EXPECT_TRUE(fs::is_directory(dir / c.Folder));
        }
        if (!c.Absent.empty()) {
            EXPECT_FALSE(fs::exists(dir / c.Absent));
        }
    }
    // The root already exists and counts as created, while an empty path fails.
    EXPECT_TRUE(CreateFolderTree("/"));
    EXPECT_FALSE(CreateFolderTree(""));
}

} // namespace
