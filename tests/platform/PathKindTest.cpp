// PathKindTest.cpp -- the one answer to what a path names, links followed.
#include "platform/FileStatus.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::PathKind;
using platform::TPathKind;
using testing_support::TTempDir;

// Builds one temporary folder with a file, a folder, a FIFO and four links, then checks PathKind
// against a table of paths. Links are expected to give the kind of their target. Missing also
// covers paths that cannot be resolved, such as a name below a plain file or the empty path.
TEST(PathKind, NamesWhatThePathLeadsTo)
{
    TTempDir root;
    root.Write("file.txt", "x");
    ASSERT_EQ(mkdir((root / "folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    // The link targets are relative, so they resolve from the temporary folder, whatever the
    // working folder is.
    ASSERT_EQ(symlink("file.txt", (root / "to-file").c_str()), 0);
    ASSERT_EQ(symlink("folder", (root / "to-folder").c_str()), 0);
    ASSERT_EQ(symlink("gone", (root / "dangling").c_str()), 0);
    // This link names itself, so following it fails with ELOOP, not ENOENT.
    ASSERT_EQ(symlink("loop", (root / "loop").c_str()), 0);

    const struct
    {
        std::string Path;
        TPathKind Kind;
    } rows[] = {
        {root / "file.txt", TPathKind::Regular},
        {root / "folder", TPathKind::Directory},
        {root / "fifo", TPathKind::Special},
        {"/dev/null", TPathKind::Special},
        {root / "to-file", TPathKind::Regular},
        {root / "to-folder", TPathKind::Directory},
        {root / "dangling", TPathKind::Missing},
        {root / "loop", TPathKind::Missing},
        {root / "nothing", TPathKind::Missing},
        {root / "file.txt/below", TPathKind::Missing},
        {"", TPathKind::Missing},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PathKind(row.Path), row.Kind) << row.Path;
    }
}

} // namespace
