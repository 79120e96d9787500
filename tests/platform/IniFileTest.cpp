// IniFileTest.cpp -- the settings file keeps its lines and reads values as Windows does.
#include "platform/IniFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;
using testing_support::ReadFile;
using testing_support::TTempDir;

TEST(IniFile, WriteChangesOneLineAndKeepsTheRest)
{
    TTempDir dir;
    const std::string path =
        dir.Write("larkot.ini", "; made by IT\r\n[Password]\r\nhash=abc==\r\n\r\n[Other]\r\nx=1\r\n");
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteString("password", "HASH", "a=b\\c/d+e=="));
    ASSERT_TRUE(ini.WriteInteger("Placement", "Left", -5000));
    EXPECT_EQ(ReadFile(path), "; made by IT\r\n[Password]\r\nHASH=a=b\\c/d+e==\r\n\r\n[Other]\r\nx=1\r\n"
                              "[Placement]\r\nLeft=-5000\r\n");
    EXPECT_EQ(ini.ReadString("PASSWORD", "hash", ""), "a=b\\c/d+e==");
    EXPECT_EQ(ini.ReadInteger("placement", "left", 0), -5000);
}

TEST(IniFile, IntegersParseLikeWindows)
{
    TTempDir dir;
    const std::string path = dir.Write("a.ini", "\xEF\xBB\xBF[S]\nhex=0x1F\ndollar=$10\nbad=12a\nneg=-7\nempty=\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("S", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("S", "dollar", 0), 16);
    EXPECT_EQ(ini.ReadInteger("S", "bad", 99), 99);
    EXPECT_EQ(ini.ReadInteger("S", "neg", 0), -7);
    EXPECT_EQ(ini.ReadInteger("S", "empty", 5), 5);
    EXPECT_EQ(ini.ReadString("S", "missing", "def"), "def");
    EXPECT_EQ(TIniFile(dir / "none.ini").ReadString("S", "hex", "d"), "d");
}

TEST(IniFile, MissingFileIsCreated)
{
    TTempDir dir;
    TIniFile ini(dir / "new.ini");
    ASSERT_TRUE(ini.WriteString("LastUsedPaths", "Src", ""));
    EXPECT_EQ(ReadFile(dir / "new.ini"), "[LastUsedPaths]\nSrc=\n");
    EXPECT_TRUE(ini.ValueExists("LastUsedPaths", "Src"));
}
