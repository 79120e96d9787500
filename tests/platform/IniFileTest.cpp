// IniFileTest.cpp -- the settings file keeps its lines and reads values as Windows does.
#include "platform/IniFile.h"

#include "platform/Files.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::TTempDir;

// Drives TIniFile on real files and compares the raw bytes afterwards, since reading back through
// the class alone would not show lost comments or changed line ends. The first tests cover lookup,
// number parsing and creation. The later ones cover refused writes, replacement through a link,
// file modes, and paths that are no ordinary settings file. Several compare inode numbers, which
// tell a file left alone from one replaced by a new file.
TEST(IniFile, WriteChangesOneLineAndKeepsTheRest)
{
    TTempDir dir;
    const std::string path =
        dir.Write("larkot.ini", "; made by IT\r\n[Password]\r\nhash=abc==\r\n\r\n[Other]\r\nx=1\r\n");
    TIniFile ini(path);
    // Section and key match without regard to case. The changed line takes the caller's spelling,
    // HASH, while the header [Password] stays as it was.
    ASSERT_TRUE(ini.WriteString("password", "HASH", "a=b\\c/d+e=="));
    // The section does not exist yet, so it is added at the end, with the CRLF line ends that the
    // file already uses.
    ASSERT_TRUE(ini.WriteInteger("Placement", "Left", -5000));
    EXPECT_EQ(ReadFile(path), "; made by IT\r\n[Password]\r\nHASH=a=b\\c/d+e==\r\n\r\n[Other]\r\nx=1\r\n"
                              "[Placement]\r\nLeft=-5000\r\n");
    // Only the first '=' parts key from value, so the ones inside and at the end of the value
    // survive.
    EXPECT_EQ(ini.ReadString("PASSWORD", "hash", ""), "a=b\\c/d+e==");
    EXPECT_EQ(ini.ReadInteger("placement", "left", 0), -5000);
}

TEST(IniFile, IntegersParseLikeWindows)
{
    TTempDir dir;
    // The file starts with a UTF-8 byte order mark, which must be skipped or the header [S] would
    // not be recognised.
    const std::string path = dir.Write("a.ini", "\xEF\xBB\xBF[S]\nhex=0x1F\ndollar=$10\nbad=12a\nneg=-7\nempty=\n");
    TIniFile ini(path);
    // Both 0x and $ mark hexadecimal: 0x1F is 31 and $10 is 16.
    EXPECT_EQ(ini.ReadInteger("S", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("S", "dollar", 0), 16);
    // The whole value must be a number: 12a gives the default 99 and not 12.
    EXPECT_EQ(ini.ReadInteger("S", "bad", 99), 99);
    EXPECT_EQ(ini.ReadInteger("S", "neg", 0), -7);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 5), 5);
    EXPECT_EQ(ini.ReadString("S", "missing", "def"), "def");
    // A file that does not exist reads as an empty one, so the default comes back.
    EXPECT_EQ(TIniFile(dir / "none.ini").ReadString("S", "hex", "d"), "d");
}

TEST(IniFile, MissingFileIsCreated)
{
    TTempDir dir;
    TIniFile ini(dir / "new.ini");
    ASSERT_TRUE(ini.WriteString("LastUsedPaths", "Src", ""));
    // With no earlier lines to follow, a new file gets plain LF line ends.
    EXPECT_EQ(ReadFile(dir / "new.ini"), "[LastUsedPaths]\nSrc=\n");
    // A key with an empty value still exists.
    EXPECT_TRUE(ini.ValueExists("LastUsedPaths", "Src"));
}

// A write never loses the file: what stands there and cannot be read, or cannot be replaced,
// stays byte for byte, and the caller hears of it. Run as an ordinary user, since root reads and
// writes through permission bits.
struct TRefusedWrite
{
    const char* Name;
    // Permission bits of the settings file, which the test gives to the ordinary user, so the
    // owner digit decides.
    unsigned FileMode;
    // Permission bits of the folder around it; without the write bit no file can be made or
    // renamed there.
    unsigned FolderMode;
};

void PrintTo(const TRefusedWrite& c, std::ostream* os) { *os << c.Name; }

const TRefusedWrite RefusedWrites[] = {
    {"UnreadableFile", 0200, 0777}, // writable but not readable: a rewrite would drop its lines
    {"UnreadableOnlyToUser", 0000, 0777},
    {"UnwritableFolder", 0666, 0555}, // no temporary file beside it, so no replacement
};

class IniFileRefusal : public testing::TestWithParam<TRefusedWrite>
{
};

TEST_P(IniFileRefusal, LeavesTheFileAsItWasAndAnswersFalse)
{
    const TRefusedWrite& c = GetParam();
    TTempDir dir;
    // The byte order mark, comment and CRLF line ends would show even a rewrite that kept the
    // values.
    const std::string content = "\xEF\xBB\xBF; IT\r\n[Password]\r\nhash=Zm9vYmFy==\r\n[Placement]\r\nTop=5\r\n";
    const std::string folder = dir.Mkdir("conf");
    const std::string path = dir.Write("conf/larkot.ini", content);
    const unsigned user = testing_support::UnprivilegedUser();
    // Lets the ordinary user reach the folder, so that a refusal comes from the modes under test.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chown(path.c_str(), user, user), 0);
    ASSERT_EQ(chmod(path.c_str(), c.FileMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
    struct stat before = {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    // Gives 1 if either write claims success. The first would change an existing line, and the
    // second, tried only when the first is refused, would add a new one.
    const int written = testing_support::RunAsUser(user, [&path] {
        TIniFile ini(path);
        return ini.WriteInteger("Placement", "Top", 99) || ini.WriteString("Placement", "Left", "1") ? 1 : 0;
    });

    // The modes are opened again before the checks, because the test itself may not be root and
    // has to read the file and list the folder.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ReadFile(path), content);
    struct stat after = {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // The same inode shows that the file was not replaced, not even by an identical copy.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "a temporary file was left";
}

// The Name of each row becomes part of the test name, where GoogleTest takes only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Writes, IniFileRefusal, testing::ValuesIn(RefusedWrites),
                         [](const testing::TestParamInfo<TRefusedWrite>& info) {
                             return std::string(info.param.Name);
                         });

// A link that only the user (or root) can change, on a way only they can change, is followed:
// a linked dotfile stays linked.
TEST(IniFile, WriteReplacesTheFileWholeKeepingItsModeAndLink)
{
    if (testing_support::PrivateTempBase().empty()) {
        GTEST_SKIP() << testing_support::NoPrivateTempBase();
    }
    TTempDir dir(testing_support::PrivateTempBase());
    const std::string real = dir.Write("dotfiles/larkot.ini", "[Placement]\nTop=1\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const std::string link = dir / "larkot.ini";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    struct stat before = {};
    ASSERT_EQ(stat(real.c_str(), &before), 0);

    TIniFile ini(link);
    ASSERT_TRUE(ini.WriteInteger("Placement", "Top", 2));
    EXPECT_EQ(ini.WrittenFile(), real);

    struct stat after = {};
    ASSERT_EQ(stat(real.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place instead of renamed into place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(IsSymlink(link));
    EXPECT_EQ(ReadFile(real), "[Placement]\nTop=2\n");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir / "dotfiles"), std::filesystem::directory_iterator()), 1);
}

TEST(IniFile, NewFileGetsTheModeAsked)
{
    TTempDir dir;
    ASSERT_TRUE(TIniFile(dir / "private.ini", 0600).WriteString("LastUsedPaths", "FileToEncrypt", "/a"));
    struct stat st = {};
    ASSERT_EQ(stat((dir / "private.ini").c_str(), &st), 0);
    // The mask 07777 takes in the set-id and sticky bits, so none of these may be set either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A settings file is read only when it is a regular file of at most SmallFileLimit bytes: a FIFO
// is never waited for, /dev/zero never read on, a huge file never loaded. Reading gives the
// defaults at once, writing fails with the reason in errno and leaves the thing as it was.
TEST(IniFile, OnlyARegularFileOfSaneSizeIsReadOrWritten)
{
    struct TKind
    {
        const char* Label;
        std::string Path;
        int Error;
    };
    // The links are followed only in a folder nobody else can change; elsewhere they are refused
    // before anything is read.
    const bool privateBase = !testing_support::PrivateTempBase().empty();
    std::optional<TTempDir> made;
    if (privateBase) {
        made.emplace(testing_support::PrivateTempBase());
    } else {
        made.emplace();
    }
    const TTempDir& dir = *made;
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.ini");
    std::filesystem::create_symlink(dir / "fifo.ini", dir / "fifo-link.ini");
    testing_support::WriteFile(dir / "huge.ini", "[Password]\nhash=abc\n");
    ASSERT_EQ(truncate((dir / "huge.ini").c_str(), 8LL << 30), 0);
    testing_support::WriteFile(dir / "over.ini", "[Password]\nhash=abc\n" + std::string(SmallFileLimit, ';'));
    std::filesystem::create_directory(dir / "folder.ini");
    const TKind kinds[] = {
        {"FIFO", dir / "fifo.ini", ENotRegularFile},
        {"link to a FIFO", dir / "fifo-link.ini", privateBase ? ENotRegularFile : EPERM},
        {"link to /dev/zero", dir / "zero.ini", EPERM}, // everyone may write /dev/zero: refused
        {"folder", dir / "folder.ini", ENotRegularFile},
        {"8 GiB file", dir / "huge.ini", EFBIG},
        {"1 MiB and more", dir / "over.ini", EFBIG},
    };
    for (const TKind& kind : kinds) {
        SCOPED_TRACE(kind.Label);
        std::string content = "x";
        errno = 0;
        EXPECT_EQ(ReadFileContent(kind.Path, content), TReadResult::Unreadable);
        EXPECT_EQ(errno, kind.Error == EPERM ? ENotRegularFile : kind.Error);
        EXPECT_EQ(content, "");
        TIniFile ini(kind.Path);
        EXPECT_EQ(ini.ReadString("Password", "hash", "none"), "none");
        errno = 0;
        EXPECT_FALSE(ini.WriteString("Password", "hash", "new"));
        EXPECT_EQ(errno, kind.Error);
    }
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "zero.ini"));
    EXPECT_EQ(std::filesystem::file_size(dir / "huge.ini"), 8ull << 30);
    // At the limit, a file is read as usual.
    testing_support::WriteFile(dir / "limit.ini", "[Password]\nhash=abc\n" + std::string(SmallFileLimit - 21, ';'));
    EXPECT_EQ(TIniFile(dir / "limit.ini").ReadString("Password", "hash", "none"), "abc");
}

// Where a settings write through a link goes, with the link and its target in a folder of each
// kind. Only a way nobody but the user or root can change is followed; otherwise nothing is
// written anywhere, and the file the link names keeps its bytes.
namespace {

struct TLinkCase
{
    const char* Name;
    bool LinkFolderOpen;   // the link lies in a folder others may write (1777)
    bool TargetFolderOpen; // the file it names lies in one
    bool Dangling;         // the link names nothing
    bool Followed;         // the write goes to the file the link names
    bool ReplacesLink;     // the write replaces the link itself by the file
};

const TLinkCase LinkCases[] = {
    {"PrivateWay", false, false, false, true, false},
    {"LinkInAnOpenFolder", true, false, false, false, false},
    {"TargetInAnOpenFolder", false, true, false, false, false},
    {"DanglingLink", false, false, true, false, true},
};

void PrintTo(const TLinkCase& c, std::ostream* out) { *out << c.Name; }

class IniFileLink : public testing::TestWithParam<TLinkCase>
{
};

TEST_P(IniFileLink, FollowedOnlyWhereNobodyElseCanSteerIt)
{
    const TLinkCase& c = GetParam();
    if (testing_support::PrivateTempBase().empty()) {
        GTEST_SKIP() << testing_support::NoPrivateTempBase();
    }
    TTempDir dir(testing_support::PrivateTempBase());
    const std::string open = dir.Mkdir("open");
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);
    const std::string closed = dir.Mkdir("closed");
    const std::string target = (c.TargetFolderOpen ? open : closed) + "/document.txt";
    if (!c.Dangling) {
        testing_support::WriteFile(target, "the user's document\n");
    }
    const std::string link = (c.LinkFolderOpen ? open : closed) + "/larkot.ini";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    TIniFile ini(link);
    errno = 0;
    const bool written = ini.WriteString("Password", "hash", "X03MO1qnZdYdgyfeuILPmQ==");
    EXPECT_EQ(written, c.Followed || c.ReplacesLink);
    EXPECT_EQ(ini.LinkRefused(), !written);
    if (!written) {
        EXPECT_EQ(errno, EPERM);
        EXPECT_TRUE(IsSymlink(link));
        EXPECT_EQ(ReadFile(target), "the user's document\n");
        return;
    }
    const std::string expected = "[Password]\nhash=X03MO1qnZdYdgyfeuILPmQ==\n";
    if (c.Followed) {
        EXPECT_EQ(ini.WrittenFile(), target);
        EXPECT_TRUE(IsSymlink(link));
        EXPECT_EQ(ReadFile(target), "the user's document\n" + expected);
    } else {
        EXPECT_EQ(ini.WrittenFile(), link);
        EXPECT_FALSE(IsSymlink(link));
        EXPECT_EQ(ReadFile(link), expected);
        EXPECT_FALSE(PathExists(target));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, IniFileLink, testing::ValuesIn(LinkCases),
                         [](const testing::TestParamInfo<TLinkCase>& info) { return info.param.Name; });

} // namespace
