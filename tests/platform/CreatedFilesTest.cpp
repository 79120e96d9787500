// CreatedFilesTest.cpp -- taking a run back removes exactly the files it made, in the folder it opened; the
// folder handle answers through its descriptor.
#include "platform/CreatedFiles.h"

#include "platform/DirectoryHandle.h"
#include "platform/FileStatus.h"
#include "platform/Stream.h"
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

namespace {

// The folder's own status and its parent's come through the descriptor: a folder renamed into
// another parent answers for the new one, and the folder below a handle is opened without
// following a link at its name.
TEST(DirectoryHandle, AnswersThroughItsDescriptorWhereverItsPathLeads)
{
    TTempDir root;
    root.Mkdir("a");
    root.Mkdir("b");
    chmod((root / "b").c_str(), 01777);
    const platform::TDirectoryHandle a(root / "a");
    ASSERT_TRUE(a.MakeFolder("made"));
    EXPECT_FALSE(a.MakeFolder("made"));
    EXPECT_EQ(errno, EEXIST);
    const platform::TDirectoryHandle made(a, "made");
    const std::optional<platform::TFileStatus> own = made.OwnStatus();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Kind, platform::TFileKind::Directory);
    EXPECT_EQ(own->Owner, platform::EffectiveUser());

    ASSERT_EQ(rename((root / "a/made").c_str(), (root / "b/moved").c_str()), 0);
    const std::optional<platform::TFileStatus> parent = made.ParentStatus();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->Permissions, 01777u) << "the folder it is in now";
    EXPECT_FALSE(a.RemoveFolder("made"));
    const platform::TDirectoryHandle b(root / "b");
    EXPECT_TRUE(b.RemoveFolder("moved"));

    ASSERT_EQ(symlink((root / "b").c_str(), (root / "a/link").c_str()), 0);
    EXPECT_THROW(platform::TDirectoryHandle(a, "link"), platform::EFOpenError) << "a link at the name";
    EXPECT_GE(a.FreeBytes(), 0);
    EXPECT_GT(a.NameMax(), 0u);
}

} // namespace
