// ExtractHostileTest.cpp -- hostile entry names, links in the destination and overlapping entries: nothing is
// created outside the destination, no existing file changes, nothing is written through a link, and an
// archive whose entries overlap fails its test.
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/ReaderTestSupport.h"
#include "zip/reader/TUnZip.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

using namespace testing_support;
using namespace reader_test;

namespace {

// A temporary tree: tree/dest is the destination; tree/canary.txt, tree/outside/ and a file where "../../x"
// would land are canaries that must stay as they are.
class Sandbox : public testing::Test
{
protected:
    void SetUp() override
    {
        FRoot = FTemp.Mkdir("a/b/tree");
        FDest = FTemp.Mkdir("a/b/tree/dest");
        FTemp.Write("a/b/tree/canary.txt", "canary");
        FTemp.Write("a/b/tree/outside/x", "outside x");
        FTemp.Write("a/b/x", "two up");
        FTemp.Write("a/b/tree/x", "one up");
    }
    std::map<std::string, std::string> Snapshot() const { return SnapshotTree(FTemp.Path()); }
    // What changed between two snapshots, as "+path", "-path" or "~path".
    static std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                            const std::map<std::string, std::string>& after)
    {
        std::vector<std::string> out;
        for (const auto& [path, digest] : after) {
            auto it = before.find(path);
            if (it == before.end()) {
                out.push_back("+" + path);
            } else if (it->second != digest) {
                out.push_back("~" + path);
            }
        }
        for (const auto& [path, digest] : before) {
            if (!after.count(path)) {
                out.push_back("-" + path);
            }
        }
        return out;
    }

    TTempDir FTemp;
    std::string FRoot;
    std::string FDest;
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

struct THostileName
{
    const char* Label;
    const char* Name;    // as stored in the archive
    const char* Created; // the one path the run may add, relative to the temporary root; "" for none
};

void PrintTo(const THostileName& c, std::ostream* os) { *os << c.Label; }

const THostileName HostileNames[] = {
    {"dot_dot_twice", "../../x", "a/b/tree/dest/x"},
    {"absolute", "/etc/x", "a/b/tree/dest/x"},
    {"backslash_dot_dot", "..\\x", "a/b/tree/dest/x"},
    {"inner_dot_dot", "a/../../x", "a/b/tree/dest/x"},
    {"ends_in_dotdot", "a/..", ""},
    {"dot_dot", "..", ""},
    {"dot", ".", ""},
    {"dot_after_slash", "x/.", ""},
    {"folder_entry", "../../d/", ""},
    {"backslash_abs", "\\etc\\x", "a/b/tree/dest/x"},
};

class HostileName : public Sandbox, public testing::WithParamInterface<THostileName>
{
};

TEST_P(HostileName, StaysInsideTheDestination)
{
    const THostileName& c = GetParam();
    const std::string archive = FTemp / "hostile.zip";
    WriteTestZip(archive, {{c.Name, "payload"}});
    const auto before = Snapshot();
    for (const bool recreateDirs : {false, true}) {
        TUnZip zip;
        zip.SetZipName(archive);
        zip.SetDestDir(FDest);
        zip.SetDoAll(true);
        zip.SetRecreateDirs(recreateDirs);
        zip.SetOverwriteMode(TUZOverwriteMode::Always);
        zip.UnZip();
    }
    std::vector<std::string> expected;
    if (*c.Created) {
        expected.push_back(std::string("+") + c.Created);
    }
    EXPECT_EQ(Changes(before, Snapshot()), expected);
    if (*c.Created) {
        EXPECT_EQ(ReadFile(FTemp / c.Created), "payload");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileName, testing::ValuesIn(HostileNames),
                         [](const testing::TestParamInfo<THostileName>& info) { return info.param.Label; });

TEST_F(Sandbox, TheInteropHostileNamesFixtureStaysInside)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const auto before = Snapshot();
    TUnZip zip;
    zip.SetZipName(FixturePath("interop/names-hostile.zip"));
    zip.SetDestDir(FDest);
    zip.SetDoAll(true);
    EXPECT_EQ(zip.UnZip(), 4);
    // The archive is Unix-made: its "dir\\backslash.txt" is one name, as unzip and 7zz keep it.
    const std::vector<std::string> expected = {"+a/b/tree/dest/dir\\backslash.txt", "+a/b/tree/dest/escape.txt",
                                               "+a/b/tree/dest/ok.txt", "+a/b/tree/dest/path.txt"};
    EXPECT_EQ(Changes(before, Snapshot()), expected);
}

struct TLinkCase
{
    const char* Label;
    const char* Target; // of the link dest/x; relative to dest
    TUZOverwriteMode Mode;
    int Answer; // to the overwrite question
};

void PrintTo(const TLinkCase& c, std::ostream* os) { *os << c.Label; }

const TLinkCase LinkCases[] = {
    {"to_canary_always", "../canary.txt", TUZOverwriteMode::Always, 0},
    {"to_canary_yes", "../canary.txt", TUZOverwriteMode::Prompt, platform::IDYES},
    {"dangling_always", "../outside/new.txt", TUZOverwriteMode::Always, 0},
    {"to_outside_folder_always", "../outside", TUZOverwriteMode::Always, 0},
};

class LinkInTheWay : public Sandbox, public testing::WithParamInterface<TLinkCase>
{
};

TEST_P(LinkInTheWay, IsNeverWrittenThrough)
{
    const TLinkCase& c = GetParam();
    const std::string archive = FTemp / "links.zip";
    WriteTestZip(archive, {{"x", "payload"}});
    ASSERT_EQ(symlink(c.Target, (FDest + "/x").c_str()), 0);
    const auto before = Snapshot();
    if (c.Answer) {
        FUi.Answers = {c.Answer};
    }
    TUnZip zip;
    zip.SetZipName(archive);
    zip.SetDestDir(FDest);
    zip.SetDoAll(true);
    zip.SetOverwriteMode(c.Mode);
    zip.SetReplaceReadOnly(true);
    // Agreed replacing swaps the directory entry: the link itself becomes the file, what it
    // points to is not touched.
    EXPECT_EQ(zip.UnZip(), 1);
    auto after = Snapshot();
    auto unchanged = before;
    std::erase_if(unchanged, [](const auto& item) { return item.second.rfind("link ", 0) == 0; });
    unchanged.erase("a/b/tree/dest/x");
    after.erase("a/b/tree/dest/x");
    EXPECT_EQ(after, unchanged) << "only the link's own entry changes";
    struct stat st;
    ASSERT_EQ(lstat((FDest + "/x").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(FDest + "/x"), "payload");
    EXPECT_EQ(FUi.Shown.size(), c.Mode == TUZOverwriteMode::Prompt ? 1u : 0u) << "a link counts as a file";
}

INSTANTIATE_TEST_SUITE_P(Links, LinkInTheWay, testing::ValuesIn(LinkCases),
                         [](const testing::TestParamInfo<TLinkCase>& info) { return info.param.Label; });

// Overlapping entries. Each archive is built so that every entry's CRC and sizes are right: only the overlap
// tells it from a sound archive.
class Overlap : public testing::Test
{
protected:
    // Makes the first (stored) entry claim `length` bytes of data, with the CRC of those bytes.
    static void Stretch(const std::string& path, uint32_t length)
    {
        const std::string bytes = ReadFile(path);
        const uint64_t data = 30 + 5; // local header and the name "a.txt"
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + data), static_cast<uInt>(length)));
        const uint64_t central = CentralHeader(path, 0);
        PatchBytes(path, central + 16, U32Le(crc) + U32Le(length) + U32Le(length));
        PatchBytes(path, 14, U32Le(crc) + U32Le(length) + U32Le(length));
    }

    TTempDir FTemp;
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

TEST_F(Overlap, AnEntryQuotingTheNextOneFailsTheTest)
{
    const std::string path = FTemp / "quoted.zip";
    WriteTestZip(path, {{"a.txt", std::string(10, 'A')}, {"b.txt", std::string(10, 'B')}});
    const std::string sound = FTemp / "sound.zip";
    WriteFile(sound, ReadFile(path));
    Stretch(path, 10 + 30 + 5 + 10); // a.txt's data now covers b.txt whole
    TUnZip zip;
    zip.SetZipName(path);
    EXPECT_FALSE(zip.CheckArchive());
    TUnZip good;
    good.SetZipName(sound);
    EXPECT_TRUE(good.CheckArchive());
}

TEST_F(Overlap, AnEntryReachingIntoTheCentralDirectoryFailsTheTest)
{
    const std::string path = FTemp / "into-central.zip";
    WriteTestZip(path, {{"a.txt", std::string(10, 'A')}});
    Stretch(path, 10 + 20); // 20 bytes of the central header
    TUnZip zip;
    zip.SetZipName(path);
    EXPECT_FALSE(zip.CheckArchive());
}

TEST_F(Overlap, CentralHeadersSharingOneLocalHeaderAreReadOnce)
{
    const std::string path = FTemp / "full-overlap.zip";
    WriteTestZip(path, {{"a.txt", std::string(100000, 'A'), true}, {"b.txt", std::string(100000, 'A'), true}});
    PatchBytes(path, CentralHeader(path, 1) + 42, U32Le(0));
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    EXPECT_TRUE(zip.ImproperZip());
    EXPECT_EQ(zip.Count(), 2) << "the entries the local headers hold, not the central headers' claims";
}

} // namespace
