// CliOptionsTest.cpp -- the one option parser of larkot-cli's commands: values, flags, words and
// the usage errors, with what they show.
#include "app/cli/CliOptions.h"
#include "app/cli/Cli.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Feeds a table of argument lists to ParseOptions and checks the exit code, the variables it fills
// and the start of what it prints on standard error. Parsed and Refused build the rows,
// OptionCases collects them, and the suite makes one test of each row, named by its Name. Every
// row is read with the same three options: two that store a value and one flag. A row with ExitOk
// is compared in all its results, a refused row only in its exit code and error text.
struct TOptionCase
{
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    const char* Error; // the usage error's first line, or "" when none
    std::string Folder;
    std::string PasswordFile;
    bool Overwrite;
    std::vector<std::string> Words;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TOptionCase; otherwise a failing row is printed as raw bytes.
void PrintTo(const TOptionCase& c, std::ostream* os) { *os << c.Name; }

TOptionCase Parsed(const char* name, std::vector<std::string> args, std::string folder, std::string passwordFile,
                   bool overwrite, std::vector<std::string> words)
{
    // The values follow the field order of TOptionCase. Folder and PasswordFile have the same
    // type, so swapping them there would still compile and mix up the rows.
    return {name, std::move(args), ExitOk, "", std::move(folder), std::move(passwordFile), overwrite, std::move(words)};
}

TOptionCase Refused(const char* name, std::vector<std::string> args, const char* error)
{
    // The empty strings and false are fillers: the test does not compare them for a refused row.
    return {name, std::move(args), ExitUsage, error, "", "", false, {}};
}

std::vector<TOptionCase> OptionCases()
{
    std::vector<TOptionCase> cases;
    cases.push_back(Parsed("ShortWithValue", {"-d", "ut", "pakke"}, "ut", "", false, {"pakke"}));
    cases.push_back(Parsed("LongWithValue", {"--password-file", "pw"}, "", "pw", false, {}));
    // The first "=" ends the name, so the rest, "a=b", is the value with its own "=" kept.
    cases.push_back(Parsed("LongWithEquals", {"--password-file=a=b"}, "", "a=b", false, {}));
    // The word after -d is its value whatever it looks like, so "-x" is not reported as unknown.
    cases.push_back(Parsed("ValueMayStartWithADash", {"-d", "-x"}, "-x", "", false, {}));
    cases.push_back(Parsed("LastValueWins", {"-d", "a", "-d", "b"}, "b", "", false, {}));
    cases.push_back(Parsed("Flag", {"a", "--overwrite", "b"}, "", "", true, {"a", "b"}));
    // The "--" itself is dropped, and overwrite stays false because the flag after it is a plain
    // word.
    cases.push_back(Parsed("DoubleDashEndsOptions", {"--", "-d", "--overwrite"}, "", "", false, {"-d", "--overwrite"}));
    cases.push_back(Parsed("DashAndEmptyAreWords", {"-", ""}, "", "", false, {"-", ""}));
    cases.push_back(Refused("ValueMissingAtTheEnd", {"-d"}, "larkot-cli test: -d trenger en verdi\n"));
    cases.push_back(Refused("EmptyValue", {"-d", ""}, "larkot-cli test: -d trenger en verdi\n"));
    cases.push_back(
        Refused("EmptyValueAfterEquals", {"--password-file="}, "larkot-cli test: --password-file trenger en verdi\n"));
    cases.push_back(Refused("Unknown", {"--fort"}, "larkot-cli test: ukjent valg \"--fort\"\n"));
    // The value of an unknown option may be the password: only the name is shown.
    cases.push_back(
        Refused("UnknownWithValue", {"--passord=Hemmelig"}, "larkot-cli test: ukjent valg \"--passord\"\n"));
    cases.push_back(Refused("FlagWithValue", {"--overwrite=ja"}, "larkot-cli test: ukjent valg \"--overwrite\"\n"));
    // Only long options take "=": a short one is one word.
    cases.push_back(Refused("ShortWithEquals", {"-d=ut"}, "larkot-cli test: ukjent valg \"-d=ut\"\n"));
    return cases;
}

class OptionsTest : public testing::TestWithParam<TOptionCase>
{
};

TEST_P(OptionsTest, ReadsTheCommandLine)
{
    const TOptionCase& c = GetParam();
    std::string folder;
    std::string passwordFile;
    bool overwrite = false;
    std::vector<std::string> words;
    // A row has either a string to store the value in or a bool to set; the null pointer tells the
    // two kinds apart.
    const std::vector<TCliOption> options = {
        {"-d", &folder, nullptr},
        {"--password-file", &passwordFile, nullptr},
        {"--overwrite", nullptr, &overwrite},
    };
    // The capture has to start before the call and be collected before the expectations.
    testing::internal::CaptureStderr();
    const int code = ParseOptions("test", c.Args, options, " trenger en verdi", words);
    const std::string error = testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, c.ExitCode);
    if (c.ExitCode == ExitOk) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(folder, c.Folder);
        EXPECT_EQ(passwordFile, c.PasswordFile);
        EXPECT_EQ(overwrite, c.Overwrite);
        EXPECT_EQ(words, c.Words);
    } else {
        // Keeps the first line with its line feed. Without one, npos + 1 wraps to 0 and the text
        // compared is empty, which fails.
        EXPECT_EQ(error.substr(0, error.find('\n') + 1), c.Error);
        // Searches all of the error output, including the lines the comparison above leaves out.
        EXPECT_EQ(error.find("Hemmelig"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsTest, testing::ValuesIn(OptionCases()),
                         [](const testing::TestParamInfo<TOptionCase>& info) { return info.param.Name; });

} // namespace
