// CreatedFilesTest.cpp -- taking a run back removes exactly the files it made, in the folder it opened.
#include "platform/CreatedFiles.h"

#include "platform/DirectoryHandle.h"
#include "platform/FileStatus.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::ReadFile;
using testing_support::TTempDir;
using testing_support::WriteFile;

// After the run made "made.txt" in dest, something happens to the name or to the folder's path;
// Discard then either removes the run's file or leaves what is there now.
struct TAfterRow
{
    const char* Label;
    std::function<void(const TTempDir& root)> Then;
    bool Removed;          // Discard removed the run's file
    const char* LeftThere; // what dest/made.txt holds afterwards ("" for nothing)
};

void Nothing(const TTempDir&) {}
void ReplacedByAnotherFile(const TTempDir& root)
{
    WriteFile(root / "other", "someone else's");
    ASSERT_EQ(rename((root / "other").c_str(), (root / "dest/made.txt").c_str()), 0);
}
void ReplacedByALink(const TTempDir& root)
{
    WriteFile(root / "target.txt", "link target");
    ASSERT_EQ(unlink((root / "dest/made.txt").c_str()), 0);
    ASSERT_EQ(symlink((root / "target.txt").c_str(), (root / "dest/made.txt").c_str()), 0);
}
// The destination renamed away and a link to another folder holding a file of the same name put
// at its path: the run's file goes from the folder it was made in, the other folder's stays.
void FolderSwapped(const TTempDir& root)
{
    ASSERT_EQ(rename((root / "dest").c_str(), (root / "old").c_str()), 0);
    root.Write("documents/made.txt", "the user's document");
    ASSERT_EQ(symlink((root / "documents").c_str(), (root / "dest").c_str()), 0);
}

TEST(CreatedFiles, DiscardRemovesOnlyWhatTheRunMade)
{
    const TAfterRow rows[] = {
        {"untouched", Nothing, true, ""},
        {"replaced_by_another_file", ReplacedByAnotherFile, false, "someone else's"},
        {"replaced_by_link", ReplacedByALink, false, "link target"},
        {"folder_swapped", FolderSwapped, true, "the user's document"},
    };
    for (const TAfterRow& row : rows) {
        SCOPED_TRACE(row.Label);
        TTempDir root;
        root.Mkdir("dest");
        auto folder = std::make_shared<platform::TDirectoryHandle>(root / "dest");
        platform::TCreatedFiles created(folder);
        const int fd = folder->CreateExclusive("made.txt", 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "run", 3), 3);
        const std::optional<platform::TFileStatus> made = platform::FileStatus(fd);
        ASSERT_TRUE(made);
        close(fd);
        created.Add("made.txt", *made);
        EXPECT_TRUE(created.Made("made.txt"));
        row.Then(root);
        EXPECT_EQ(created.Discard(), row.Removed ? 1 : 0);
        EXPECT_EQ(created.Count(), 0u);
        const std::string there = root / "dest/made.txt";
        EXPECT_EQ(access(there.c_str(), F_OK) == 0 ? ReadFile(there) : std::string(), row.LeftThere);
    }
}

} // namespace
