// TextTest.cpp -- code pages, UTF-8 repair and the ASCII case rule.
#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace platform;

// Checks conversion between UTF-8 and the two single-byte pages, repair and counting of UTF-8, and
// the comparison that folds ASCII only. Expected bytes are written as hex escapes, so the results
// do not depend on the encoding of the source.
TEST(CodePage, NorwegianLettersRoundTripInBothPages)
{
    const std::string text = "\xC3\xA6\xC3\xB8\xC3\xA5\xC3\x86\xC3\x98\xC3\x85"; // æøåÆØÅ
    std::string ansi;
    ASSERT_TRUE(Utf8ToCodePage(text, TCodePage::Ansi, ansi));
    EXPECT_EQ(ansi, "\xE6\xF8\xE5\xC6\xD8\xC5");
    std::string oem;
    ASSERT_TRUE(Utf8ToCodePage(text, TCodePage::Oem, oem));
    EXPECT_EQ(oem, "\x91\x9B\x86\x92\x9D\x8F");
    EXPECT_EQ(CodePageToUtf8(ansi, TCodePage::Ansi), text);
    EXPECT_EQ(CodePageToUtf8(oem, TCodePage::Oem), text);
}

TEST(CodePage, MissingCodePointIsReportedAndBecomesQuestionMark)
{
    std::string out;
    // The result is false, yet the output is still filled in, with one question mark for the whole
    // three-byte character.
    EXPECT_FALSE(Utf8ToCodePage("a\xE2\x82\xACz", TCodePage::Oem, out)); // the euro sign is not in CP850
    EXPECT_EQ(out, "a?z");
    EXPECT_TRUE(Utf8ToCodePage("a\xE2\x82\xACz", TCodePage::Ansi, out));
    EXPECT_EQ(out, "a\x80z");
    EXPECT_EQ(ToWindows1252Lossy("\xD0\x96x"), "?x"); // Cyrillic Zhe
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach)
{
    EXPECT_EQ(SanitizeUtf8("a\xFF"
                           "b\xC3"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(SanitizeUtf8("ok \xE2\x82\xAC"), "ok \xE2\x82\xAC");
    EXPECT_EQ(CodePointCount("\xC3\xA6x"), 2u);
    // Counts characters, not bytes: the last two are b and the two-byte æ.
    EXPECT_EQ(LastChars("ab\xC3\xA6", 2), "b\xC3\xA6");
}

TEST(CaseRule, OnlyAsciiLettersFold)
{
    EXPECT_TRUE(SameTextAscii("Rapport.DOCX", "rapport.docx"));
    EXPECT_FALSE(SameTextAscii("\xC3\x86", "\xC3\xA6")); // Æ and æ differ
    // Shows that letters fold to upper case: B (0x42) sorts before the underscore (0x5F), while b
    // (0x62) would sort after it.
    EXPECT_LT(CompareTextAscii("ab", "a_b"), 0);
    EXPECT_EQ(CompareTextAscii("ABC", "abc"), 0);
    EXPECT_EQ(LocaleLower("\xC3\x86X"), "\xC3\xA6x");
}
