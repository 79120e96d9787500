// LoginTest.cpp -- the login's hash and its check against a real settings file.
#include "package/Login.h"

#include "support/SettingsPlaces.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testing_support::PlacesHash;
using testing_support::PlacesPassword;

// Pins the hash to a known value, so a change in how Hash works shows up here before stored
// passwords stop matching.
TEST(LoginHash, IsTheHashTheSettingsFilesHold)
{
    const auto login = TLogin::Create();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->Hash(PlacesPassword), PlacesHash);
}

TEST(LoginHash, CharactersOutsideWindows1252AllHashAsQuestionMarks)
{
    // One "?" stands for a whole character, not for each of its UTF-8 bytes: the snowman's three
    // bytes become a single "?". Two different passwords can therefore share a hash.
    const auto login = TLogin::Create();
    ASSERT_TRUE(login);
    // "ø" and "€" have bytes of their own; the snowman and the Greek letter have none.
    EXPECT_EQ(login->Hash("sn\xC3\xB8\xE2\x98\x83"), login->Hash("sn\xC3\xB8?"));
    EXPECT_EQ(login->Hash("\xCE\xB1\xE2\x82\xAC"), login->Hash("?\xE2\x82\xAC"));
    // A character that Windows-1252 does have must not be folded to a plain letter.
    EXPECT_NE(login->Hash("sn\xC3\xB8"), login->Hash("sno"));
}

// Every hash the login makes is of the form LoginHashCanMatch accepts; nothing else is.
TEST(LoginHash, OnlyWhatHashWritesOrNaCanMatch)
{
    const auto login = TLogin::Create();
    ASSERT_TRUE(login);
    for (int i = 0; i < 2000; ++i) {
        const std::string hash = login->Hash("passord " + std::to_string(i));
        ASSERT_TRUE(LoginHashCanMatch(hash)) << hash;
    }
    EXPECT_TRUE(LoginHashCanMatch("na"));
    // Mostly near misses of one real hash: a pad sign too few or too many, "-" from the URL
    // alphabet, "=" inside the text. The one ending in "R==" has the right length and alphabet,
    // but sets bits that base64 padding leaves unused, so no encoder writes it.
    for (const char* never : {"", "NA", " na", "garbage", "fb1d58de99be0ab633626f4e68f7129d",
                              "+x1Y3pm+CrYzYm9OaPcSnQ=", "+x1Y3pm+CrYzYm9OaPcSnQ", "+x1Y3pm+CrYzYm9OaPcSnR==",
                              "+x1Y3pm+CrYzYm9OaPcSnQ===", "+x1Y3pm-CrYzYm9OaPcSnQ==", "+x1Y3pm+CrYzYm9OaPcS=Q=="}) {
        EXPECT_FALSE(LoginHashCanMatch(never)) << never;
    }
}

struct TCheckCase
{
    const char* Name;
    const char* Settings; // the settings file's text; nullptr: no file
    const char* Password;
    TLoginOutcome Outcome;
    const char* Stored; // what Check reports as the hash in the file
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const TCheckCase& c) { return os << c.Name; }

// Must stay above CheckCases, which keeps pointers into this string's buffer.
const std::string RightHash = std::string("[Password]\nhash=") + PlacesHash + "\n";

// An absent or empty hash is a SettingsFault, while a hash that merely differs, even only in
// letter case, is a WrongPassword. The value "na" accepts whatever is typed, even nothing.
const TCheckCase CheckCases[] = {
    {"Right", RightHash.c_str(), "hemmelig", TLoginOutcome::Accepted, PlacesHash},
    {"Wrong", RightHash.c_str(), "Hemmelig", TLoginOutcome::WrongPassword, PlacesHash},
    {"Trailing", RightHash.c_str(), "hemmelig ", TLoginOutcome::WrongPassword, PlacesHash},
    {"OtherCase", "[Password]\nhash=+X1Y3PM+CRYZYM9OAPCSNQ==\n", "hemmelig", TLoginOutcome::WrongPassword,
     "+X1Y3PM+CRYZYM9OAPCSNQ=="},
    {"NaAcceptsAny", "[Password]\nhash=na\n", "hva som helst", TLoginOutcome::Accepted, "na"},
    {"NaAcceptsEmpty", "[Password]\nhash=na\n", "", TLoginOutcome::Accepted, "na"},
    {"EmptyHash", "[Password]\nhash=\n", "hemmelig", TLoginOutcome::SettingsFault, ""},
    {"OtherSection", "[Other]\nhash=na\n", "hemmelig", TLoginOutcome::SettingsFault, ""},
    {"NoFile", nullptr, "hemmelig", TLoginOutcome::SettingsFault, ""},
};

class LoginCheckTest : public testing::TestWithParam<TCheckCase>
{
};

TEST_P(LoginCheckTest, GivesTheOutcomeAndTheStoredHash)
{
    testing_support::TTempDir dir;
    // With nullptr the path is only named, so Check meets a missing file.
    const std::string file = GetParam().Settings ? dir.Write("larkot.ini", GetParam().Settings) : dir / "larkot.ini";
    const auto login = TLogin::Create();
    ASSERT_TRUE(login);
    // Starts as text no case expects, so the rows with an empty Stored show that Check overwrites
    // it even on a SettingsFault.
    std::string stored = "unchanged";
    EXPECT_EQ(login->Check(GetParam().Password, file, &stored), GetParam().Outcome);
    EXPECT_EQ(stored, GetParam().Stored);
    EXPECT_EQ(StoredLoginHash(file), GetParam().Stored);
}

// The names become part of the test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Settings, LoginCheckTest, testing::ValuesIn(CheckCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LoginCheck, ReadsTheFileAfreshEachTime)
{
    testing_support::TTempDir dir;
    const std::string file = dir.Write("larkot.ini", RightHash);
    const auto login = TLogin::Create();
    ASSERT_TRUE(login);
    // The same login object serves all three checks; a hash kept from this one would wrongly
    // accept the old password after the rewrite.
    EXPECT_EQ(login->Check(PlacesPassword, file), TLoginOutcome::Accepted);
    testing_support::WriteFile(file, "[Password]\nhash=1B2M2Y8AsgTpgAmY7PhCfg==\n"); // the empty password's
    EXPECT_EQ(login->Check(PlacesPassword, file), TLoginOutcome::WrongPassword);
    // Accepted because the hash matches, not through "na".
    EXPECT_EQ(login->Check("", file), TLoginOutcome::Accepted);
}

TEST(LoginTexts, OutsideWindows1252WarningNamesTheCharacters)
{
    EXPECT_EQ(OutsideWindows1252Warning("\xE2\x98\x83"),
              "Passordet inneholder tegn som ikke kan brukes: \xE2\x98\x83 (de blir til \"?\")");
}

} // namespace
