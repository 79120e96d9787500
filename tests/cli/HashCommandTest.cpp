// HashCommandTest.cpp -- the built larkot-cli: the hash command against Python's hashlib, and the command line.
#include "TerminalRun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <ostream>
#include <sstream>

using testing_support::TTempDir;

namespace {

// Runs the built program as a child process and checks its exit code, standard output and standard
// error. Hashes are compared with what Python computes from the same password, so the expected
// values do not come from the program itself. The tables cover password sources, usage errors with
// exit code 2 and failures with exit code 1. Their fixtures build on CliTest, which skips without
// python3 and gives each test a temporary folder. SplitArgs turns the argument strings of the
// usage and failure tables into words.
std::string Cli() { return testing_support::BinaryDir() + "/app/larkot-cli"; }

// base64(MD5(windows-1252 bytes)), '?' for what the page lacks, as the login computes it.
std::string PythonLoginHash(const std::string& password)
{
    // The password goes in on standard input and is decoded from bytes, so the locale Python runs
    // in does not matter. The result keeps the line feed from print and can be compared with the
    // program's whole output.
    const auto result = testing_support::Run({"python3", "-c",
                                              "import sys, hashlib, base64\n"
                                              "text = sys.stdin.buffer.read().decode('utf-8')\n"
                                              "digest = hashlib.md5(text.encode('cp1252', 'replace')).digest()\n"
                                              "print(base64.b64encode(digest).decode())\n"},
                                             password);
    // ASSERT_EQ cannot be used here, since it returns without a value.
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    return result.Output;
}

class CliTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!testing_support::HaveProgram("python3")) {
            // A skip in SetUp also keeps the test body from running.
            GTEST_SKIP() << "python3 is not installed";
        }
    }
    // GoogleTest builds a new fixture object for each test, so files written here are not shared
    // between tests.
    TTempDir FDir;
};

} // namespace

// --- where the password comes from ---

struct TInputCase
{
    const char* Name;
    bool FromFile; // --password-file, else standard input (a pipe)
    std::string Input;
    std::string Password; // what must be hashed
};

std::ostream& operator<<(std::ostream& os, const TInputCase& c) { return os << c.Name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from CliTest.
class HashInputTest : public CliTest, public testing::WithParamInterface<TInputCase>
{
};

TEST_P(HashInputTest, PrintsTheLoginHashOfTheFirstLine)
{
    const TInputCase& c = GetParam();
    const auto result = c.FromFile
                            ? testing_support::Run({Cli(), "hash", "--password-file", FDir.Write("pw.txt", c.Input)})
                            : testing_support::Run({Cli(), "hash"}, c.Input);
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    // Compares all of the output, so a prompt or an extra line on standard output fails too.
    EXPECT_EQ(result.Output, PythonLoginHash(c.Password));
    // Searching for an empty string succeeds at position 0, so an empty password would look as if
    // it had been shown.
    if (!c.Password.empty()) {
        EXPECT_EQ(result.Error.find(c.Password), std::string::npos) << "password shown";
    }
}

// The byte order mark before "blåbær" is a literal of its own because a hex escape takes every hex
// digit that follows, and "b" is one. "Skoleår" starts with a letter that is not, so it can follow
// directly.
INSTANTIATE_TEST_SUITE_P(
    Sources, HashInputTest,
    testing::Values(TInputCase{"StdinNorwegianLetters", false, "blåbær ÆØÅ\n", "blåbær ÆØÅ"},
                    TInputCase{"StdinOnlyFirstLine", false, "første\nandre\n", "første"},
                    TInputCase{"StdinWithoutNewline", false, "Skoleår", "Skoleår"},
                    TInputCase{"StdinByteOrderMarkDropped", false,
                               "\xEF\xBB\xBF"
                               "blåbær\n",
                               "blåbær"},
                    TInputCase{"FileByteOrderMarkDropped", true, "\xEF\xBB\xBFSkoleår\r\n", "Skoleår"},
                    TInputCase{"StdinBlanksKept", false, "  mellom rom \t\n", "  mellom rom \t"},
                    TInputCase{"FileFirstLine", true, "Skoleår 2023-24\nneste linje\n", "Skoleår 2023-24"},
                    TInputCase{"FileWindowsLineEnd", true, "passord\r\n", "passord"},
                    TInputCase{"FileEuroSignIsInWindows1252", true, "5€ snø\n", "5€ snø"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliTest, TerminalPasswordIsNotEchoed)
{
    // A pseudo-terminal, so that the program sees a terminal on standard input.
    const auto result = cli_test::RunOnTerminal({Cli(), "hash"}, "hemmelig blåbær\nhemmelig blåbær");
    ASSERT_EQ(result.ExitCode, 0) << result.Output << result.Error;
    // The second prompt must appear as well, which is why the input holds the password twice.
    EXPECT_NE(result.Output.find("Gjenta passordet: "), std::string::npos) << result.Output;
    std::string hash = PythonLoginHash("hemmelig blåbær");
    hash.pop_back(); // the terminal shows "\r\n" where the program wrote "\n"
    EXPECT_NE(result.Output.find("Passord: "), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find(hash + "\r\n"), std::string::npos) << result.Output;
    EXPECT_EQ(result.Output.find("hemmelig"), std::string::npos) << "echoed: " << result.Output;
}

// A typing error on the terminal would lock every user out: the two lines must agree.
TEST_F(CliTest, TerminalPasswordsThatDifferWriteNothing)
{
    const std::string ini = FDir.Write("larkot.ini", "[Password]\nhash=na\n");
    const auto result = cli_test::RunOnTerminal({Cli(), "hash", "--write", ini}, "hemmelig\nhemmelik");
    EXPECT_EQ(result.ExitCode, 1) << result.Output;
    EXPECT_NE(result.Output.find("passordene er ikke like"), std::string::npos) << result.Output;
    // Compares the whole file, so a partial or reformatted write is caught as well as a new hash.
    EXPECT_EQ(testing_support::ReadFile(ini), "[Password]\nhash=na\n");
}

// The same sources as every other command: LARKOT_PASSWORD too, after --password-file.
TEST_F(CliTest, PasswordFromTheEnvironmentAndTheFileFirst)
{
    // Standard input is empty here, so the password can only come from the variable.
    const auto fromEnv = testing_support::Run({Cli(), "hash"}, "", {"LARKOT_PASSWORD=Skoleår"});
    EXPECT_EQ(fromEnv.ExitCode, 0) << fromEnv.Error;
    EXPECT_EQ(fromEnv.Output, PythonLoginHash("Skoleår"));
    // Both sources are given with different passwords, and the hash of "fil" shows that the file
    // wins.
    const auto fromFile = testing_support::Run({Cli(), "hash", "--password-file", FDir.Write("pw", "fil\n")}, "",
                                               {"LARKOT_PASSWORD=Skoleår"});
    EXPECT_EQ(fromFile.Output, PythonLoginHash("fil"));
    // A variable that is set but empty counts as a password and is refused as empty. Had the
    // program gone on to the empty standard input, the reason would be "fant ikke noe passord", as
    // in the EmptyStdin row.
    const auto empty = testing_support::Run({Cli(), "hash"}, "", {"LARKOT_PASSWORD="});
    EXPECT_EQ(empty.ExitCode, 1);
    EXPECT_NE(empty.Error.find("passordet er tomt"), std::string::npos) << empty.Error;
}

// --- the command line ---

struct TUsageCase
{
    const char* Name;
    const char* Args; // split at blanks
    int ExitCode;
    const char* InOutput; // expected on standard output
    const char* InError;  // expected on standard error
};

std::ostream& operator<<(std::ostream& os, const TUsageCase& c) { return os << c.Name; }

// The UnknownOptionWithValue row has the line feed right after the closing quote, so it fails if
// "=hemmelig" is shown after the name.
const TUsageCase UsageCases[] = {
    {"NoCommand", "", 2, "", "Bruk: larkot-cli"},
    {"Help", "--help", 0, "hash ", ""},
    {"ShortHelp", "-h", 0, "Kommandoer:", ""},
    {"HashHelp", "hash --help", 0, "--password-file FIL", ""},
    {"UnknownCommand", "krypter", 2, "", "ukjent kommando"},
    {"PasswordAsArgument", "hash hemmelig", 2, "", "som argument"},
    {"PasswordFileWithoutName", "hash --password-file", 2, "", "trenger et filnavn"},
    {"UnknownOption", "hash --echo", 2, "", "ukjent valg \"--echo\""},
    {"UnknownOptionWithValue", "hash --pw=hemmelig", 2, "", "ukjent valg \"--pw\"\n"},
    {"WordAfterDoubleDash", "hash -- hemmelig", 2, "", "som argument"},
    {"WriteWithoutName", "hash --write", 2, "", "trenger et filnavn"},
    {"WriteEmptyName", "hash --write=", 2, "", "trenger et filnavn"},
    {"ForceWithoutWrite", "hash --force", 2, "", "--force gjelder bare med --write"},
    {"SettingsHelp", "settings --help", 0, "larkot-cli settings", ""},
    {"SettingsWithArgument", "settings extra", 2, "", "tar ingen argumenter"},
    {"OverviewNamesSettings", "--help", 0, "settings   viser hvilke", ""},
    {"Version", "--version", 0, "larkot-cli " LARKOT_VERSION "\n", ""},
};

// Splits at runs of blanks. An empty string gives no words, so the NoCommand row starts the
// program without arguments. An argument that is empty or contains a blank cannot be written this
// way.
std::vector<std::string> SplitArgs(const std::string& args)
{
    std::vector<std::string> out;
    std::istringstream in(args);
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

class UsageTest : public CliTest, public testing::WithParamInterface<TUsageCase>
{
};

TEST_P(UsageTest, AnswersWithItsExitCode)
{
    const TUsageCase& c = GetParam();
    std::vector<std::string> argv = {Cli()};
    for (const std::string& arg : SplitArgs(c.Args)) {
        argv.push_back(arg);
    }
    // The input offers a password, so a command line that is accepted by mistake can print a hash,
    // which the check for empty output then catches.
    const auto result = testing_support::Run(argv, "unused\n");
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Error;
    // An empty expected text is found in any output, so "" in a row means that this stream is not
    // checked here.
    EXPECT_NE(result.Output.find(c.InOutput), std::string::npos) << result.Output;
    EXPECT_NE(result.Error.find(c.InError), std::string::npos) << result.Error;
    if (c.ExitCode == 2) {
        EXPECT_EQ(result.Output, "") << "usage errors print nothing a script could take for a hash";
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, UsageTest, testing::ValuesIn(UsageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliTest, PasswordArgumentIsNotRepeated)
{
    const auto result = testing_support::Run({Cli(), "hash", "hemmelig"});
    // The usage table only looks for text that must be present; this looks for text that must not
    // be.
    EXPECT_EQ(result.Error.find("hemmelig"), std::string::npos) << result.Error;
}

// --- failures: exit code 1, a reason on standard error, nothing on standard output ---

struct TFailureCase
{
    const char* Name;
    const char* Args; // after "hash"; @missing is a file that is not there, @dir a folder, @empty an empty line
    const char* Input;
    bool FipsOnly;       // a libcrypto restricted to FIPS algorithms, which have no MD5
    const char* InError; // @missing: that file's path
};

std::ostream& operator<<(std::ostream& os, const TFailureCase& c) { return os << c.Name; }

// In NotUtf8 the byte E5 announces a three-byte UTF-8 sequence, but 62 cannot continue one. That
// "b" is written as an escape so that it does not become part of the one before it. The Cyrillic
// row repeats a six-letter word and expects each letter named once, in order of first appearance.
// In the snowman row "€" and "ø" exist in windows-1252, so only the snowman is named.
const TFailureCase FailureCases[] = {
    {"MissingPasswordFile", "--password-file @missing", "", false, "@missing"},
    {"PasswordFileIsAFolder", "--password-file @dir", "", false, "kan ikke åpne"},
    {"EmptyStdin", "", "", false, "fant ikke noe passord"},
    // What a configuration tool sends when its variable is unset: every user would log in with nothing.
    {"EmptyLine", "", "\n", false, "passordet er tomt"},
    {"EmptyLineInFile", "--password-file @empty", "", false, "passordet er tomt"},
    {"OnlyAByteOrderMark", "", "\xEF\xBB\xBF\n", false, "passordet er tomt"},
    {"NotUtf8", "", "bl\xE5\x62\xE6r\n", false, "ikke gyldig UTF-8"},
    {"NoUsableCrypto", "", "passord\n", true, "krypteringskomponenten"},
    // Every such character becomes "?" before the hashing, so no settings file may get one.
    {"CyrillicOutside1252", "", "ПарольПароль\n", false,
     "Passordet inneholder tegn som ikke kan brukes: П, а, р, о, л, ь\n"},
    {"GreekOutside1252", "", "ΑΒΓΔΕΖΗΘΙΚΛΜ\n", false,
     "Passordet inneholder tegn som ikke kan brukes: Α, Β, Γ, Δ, Ε, Ζ, Η, Θ, Ι, Κ, Λ, Μ\n"},
    {"SnowmanOutside1252", "", "5€ snø☃\n", false, "ikke kan brukes: ☃\n"},
};

class HashFailureTest : public CliTest, public testing::WithParamInterface<TFailureCase>
{
};

TEST_P(HashFailureTest, ExitsWithOneAndAReason)
{
    const TFailureCase& c = GetParam();
    // The file is never created; only its path is used.
    const std::string missing = FDir / "ingen.txt";
    std::vector<std::string> argv = {Cli(), "hash"};
    for (const std::string& arg : SplitArgs(c.Args)) {
        // A placeholder is replaced only when it is the whole word. The conditional evaluates just
        // the branch it takes, so empty.txt is written only for a row with @empty.
        argv.push_back(arg == "@dir"       ? FDir.Path()
                       : arg == "@missing" ? missing
                       : arg == "@empty"   ? FDir.Write("empty.txt", "\n")
                                           : arg);
    }
    std::vector<std::string> env;
    // The configuration makes OpenSSL fetch only algorithms with the property fips=yes, which
    // leaves out MD5. It reaches the child process through its environment, so the test's own
    // process is not affected.
    if (c.FipsOnly) {
        env.push_back("OPENSSL_CONF=" + FDir.Write("fips.cnf", "openssl_conf = openssl_init\n"
                                                               "[openssl_init]\nalg_section = evp_properties\n"
                                                               "[evp_properties]\ndefault_properties = fips=yes\n"));
    }
    const auto result = testing_support::Run(argv, c.Input, env);
    EXPECT_EQ(result.ExitCode, 1) << result.Error;
    EXPECT_EQ(result.Output, "");
    // The std::string makes this a comparison of text, not of pointers. For @missing the message
    // must contain the full path, which is not known before the temporary folder exists.
    const std::string expected = std::string(c.InError) == "@missing" ? missing : c.InError;
    EXPECT_NE(result.Error.find(expected), std::string::npos) << result.Error;
}

INSTANTIATE_TEST_SUITE_P(Failures, HashFailureTest, testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });
