// SettingsPlacesTest.cpp -- larkot-cli finds the hash where the window does (beside it, else the
// system folder, never the user's file), and "hash --write" sets it in a file keeping its lines.
#include "support/SettingsPlaces.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A copy of the program in bin/, whose system folder is etc/.
class TCliPlaces : public testing::Test
{
protected:
    void SetUp() override
    {
        // copy_file keeps the permission bits, so the copy can be run. It throws if the target
        // exists, which holds here because the places are set up anew for each test.
        fs::copy_file(BinaryDir() + "/tests/larkot-cli-sysconf-test", Cli());
        // Temporary files get a folder of their own under the root, apart from the bin and etc
        // folders whose contents the tests look at.
        FTmp = FPlaces.Root.Mkdir("tmp");
        WriteFile(FPlaces.Root / "brev.txt", "hei\n");
    }
    std::string Cli() const { return FPlaces.Bin + "/larkot-cli"; }

    // The password travels in the environment and input on standard input, so a test can choose
    // which of the two the program gets it from.
    TCommandResult RunCli(const std::vector<std::string>& args, const std::string& password,
                          const std::string& input = "") const
    {
        std::vector<std::string> argv = {Cli()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = FPlaces.Environment();
        // The test build reads this before its main() runs, so it has to be in the environment of
        // the new process.
        env.push_back("LARKOT_TEST_SYSCONF_DIR=" + FPlaces.Etc);
        env.push_back("TMPDIR=" + FTmp);
        // An empty password gives an entry with the bare name and no equals sign, not a variable
        // set to an empty value.
        env.push_back(password.empty() ? "LARKOT_PASSWORD" : "LARKOT_PASSWORD=" + password);
        return testing_support::Run(argv, input, env);
    }

    TSettingsPlaces FPlaces;
    std::string FTmp;
};

class CliSettingsPlacesTest : public TCliPlaces, public testing::WithParamInterface<TSettingsPlaceCase>
{
};

TEST_P(CliSettingsPlacesTest, EncryptChecksTheHashTheLoginWouldRead)
{
    const TSettingsPlaceCase& c = GetParam();
    FPlaces.LayOut(c);
    // Read before the program runs, so that the comparison at the end shows a change made by the
    // run. A case without a user's file compares two empty strings.
    const std::string user = c.User ? ReadFile(FPlaces.User()) : "";

    const TCommandResult result =
        RunCli({"encrypt", FPlaces.Root / "brev.txt", "-o", FPlaces.Root / "brev.zervalarkot"}, c.Attempt);

    if (c.Accepted) {
        EXPECT_EQ(result.ExitCode, 0) << result.Error;
        EXPECT_TRUE(fs::exists(FPlaces.Root / "brev.zervalarkot"));
    } else {
        // Exit code 3 is for a wrong password only; the other refusals, such as a missing hash,
        // give 1.
        EXPECT_EQ(result.ExitCode, std::string(c.Message) == WrongPasswordText ? 3 : 1);
        // The login's text, and where the hash was looked for.
        const std::string places = std::string(c.Message) == IniFaultText
                                       ? "\nIngen hash= under [Password] i " + FPlaces.Beside() +
                                             " (finnes ikke) eller " + FPlaces.System() + " (finnes ikke)."
                                       : "";
        // The whole of standard error is compared, so an extra line fails too. Only the settings
        // fault is followed by the two places; for the other messages that part is empty.
        EXPECT_EQ(result.Error, std::string(c.Message) + places + "\n");
        EXPECT_FALSE(fs::exists(FPlaces.Root / "brev.zervalarkot"));
    }
    // The command line keeps no settings of its own.
    EXPECT_EQ(c.User ? ReadFile(FPlaces.User()) : "", user);
    // The folder must exist exactly when the case laid out a user's file, which catches a run that
    // creates an empty folder as well as one that removes it.
    EXPECT_EQ(fs::exists(FPlaces.UserFolder()), c.User != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Places, CliSettingsPlacesTest, testing::ValuesIn(SettingsPlaceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- hash --write ---

struct THashWriteCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* Name;
    const char* Before; // nullptr: no file (nor its folder)
    const char* After;  // @ stands for the hash
};

// GoogleTest finds this by argument-dependent lookup; without it a case would be printed as the
// raw bytes of its pointers.
void PrintTo(const THashWriteCase& c, std::ostream* os) { *os << c.Name; }

const THashWriteCase HashWriteCases[] = {
    {"NewFile", nullptr, "[Password]\nhash=@\n"},
    {"ReplacesTheOldHashOnly", "; skolens IT\r\n[Password]\r\nhash=na\r\n[Other]\r\nx=1\r\n",
     "; skolens IT\r\n[Password]\r\nhash=@\r\n[Other]\r\nx=1\r\n"},
    {"AddsTheSectionAtTheEnd", "[Placement]\nTop=4\nLeft=5\n", "[Placement]\nTop=4\nLeft=5\n[Password]\nhash=@\n"},
};

class HashWriteTest : public TCliPlaces, public testing::WithParamInterface<THashWriteCase>
{
};

TEST_P(HashWriteTest, SetsThePasswordSectionAndKeepsTheOtherLines)
{
    const THashWriteCase& c = GetParam();
    const std::string ini = FPlaces.Etc + "/sub/larkot.ini";
    // The mode a newly created file must get. An existing file is given 0640 below, a different
    // value, so a rewrite that fell back to the default mode is noticed.
    unsigned mode = 0644;
    fs::create_directories(FPlaces.Etc + "/sub"); // the package ships the folder
    if (c.Before) {
        WriteFile(ini, c.Before);
        mode = 0640;
        ASSERT_EQ(chmod(ini.c_str(), mode), 0);
    }
    // No password is set in the environment here; the hash command reads it as a line from
    // standard input.
    const TCommandResult result = RunCli({"hash", "--write", ini}, "", std::string(PlacesPassword) + "\n");
    ASSERT_EQ(result.ExitCode, 0) << result.Error;
    EXPECT_EQ(result.Output, "Skrev hash= under [Password] i " + ini + "\n");
    std::string expected = c.After;
    // Each After text must hold one @. Without it find gives npos and replace throws
    // std::out_of_range.
    expected.replace(expected.find('@'), 1, PlacesHash);
    EXPECT_EQ(ReadFile(ini), expected);
    struct stat st = {};
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    // Counts the entries of the folder: a temporary file left beside the settings file would make
    // it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(FPlaces.Etc + "/sub"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, HashWriteTest, testing::ValuesIn(HashWriteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An administrator's mistakes: a mistyped folder is not created, a read-only file is not
// rewritten unless --force asks for it; nothing is written on a refusal, and the password is not
// asked for first.
TEST_F(TCliPlaces, HashWriteRefusesAMissingFolderAndAReadOnlyFile)
{
    const std::string typo = FPlaces.Root / "etc/zervalarkt/larkot.ini";
    const TCommandResult missing = RunCli({"hash", "--write", typo}, "", std::string(PlacesPassword) + "\n");
    EXPECT_EQ(missing.ExitCode, 1);
    // The message names the missing folder, not the settings file that was asked for.
    EXPECT_NE(missing.Error.find("mappen " + FPlaces.Root / "etc/zervalarkt finnes ikke"), std::string::npos)
        << missing.Error;
    EXPECT_FALSE(fs::exists(FPlaces.Root / "etc/zervalarkt"));

    const std::string locked = FPlaces.System();
    WriteFile(locked, "[Password]\nhash=na\n");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    const TCommandResult refused = RunCli({"hash", "--write", locked}, "", std::string(PlacesPassword) + "\n");
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Error.find("skrivebeskyttet; bruk --force"), std::string::npos) << refused.Error;
    EXPECT_EQ(ReadFile(locked), "[Password]\nhash=na\n");

    // Works on the same file as the refused run, which must have left hash=na in it for this run
    // to replace.
    const TCommandResult forced =
        RunCli({"hash", "--write", locked, "--force"}, "", std::string(PlacesPassword) + "\n");
    EXPECT_EQ(forced.ExitCode, 0) << forced.Error;
    EXPECT_EQ(forced.Output, "Skrev hash= under [Password] i " + locked + "\n");
    EXPECT_EQ(ReadFile(locked), std::string("[Password]\nhash=") + PlacesHash + "\n");
}

// "larkot-cli settings": each place and its state, which file gives the hash, exit 1 without one.
TEST_F(TCliPlaces, SettingsNamesTheFilesInEffect)
{
    // The three runs build on each other: first no file exists, then the system's, then also the
    // one beside the program.
    const TCommandResult none = RunCli({"settings"}, "");
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_NE(none.Output.find("  ved siden av programmet: " + FPlaces.Beside() + " (finnes ikke)\n"),
              std::string::npos)
        << none.Output;
    EXPECT_NE(none.Output.find("  systemets:               " + FPlaces.System() + " (finnes ikke)\n"),
              std::string::npos)
        << none.Output;
    EXPECT_NE(none.Output.find("Ingen hash= under [Password] i " + FPlaces.Beside() + " (finnes ikke) eller " +
                               FPlaces.System() + " (finnes ikke)."),
              std::string::npos)
        << none.Output;

    WriteFile(FPlaces.System(), std::string("[Password]\nhash=") + PlacesHash + "\n");
    chmod(FPlaces.System().c_str(), 0644);
    const TCommandResult system = RunCli({"settings"}, "");
    EXPECT_EQ(system.ExitCode, 0) << system.Output;
    EXPECT_NE(system.Output.find("Hashen leses fra " + FPlaces.System() + ": satt.\n"), std::string::npos)
        << system.Output;

    // The system's file still holds a real hash, so this shows that the file beside the program
    // wins even when its value is na.
    WriteFile(FPlaces.Beside(), "[Password]\nhash=na\n");
    const TCommandResult beside = RunCli({"settings"}, "");
    EXPECT_EQ(beside.ExitCode, 0);
    EXPECT_NE(beside.Output.find("Hashen leses fra " + FPlaces.Beside() + ": hash=na, alle passord godtas.\n"),
              std::string::npos)
        << beside.Output;
    // A writable file beside the program keeps the user's values too (a portable copy).
    EXPECT_NE(beside.Output.find("lagres i " + FPlaces.Beside() + ".\n"), std::string::npos) << beside.Output;
}

// A hash= that no password can match: the hexadecimal MD5 an administrator makes with md5sum,
// other text, a value cut short, the right value with a character changed in its padding bits,
// "NA". "settings" says so with exit 1 and how to make a right one; the login refuses every
// password there, even the one whose hash it was meant to be.
TEST_F(TCliPlaces, SettingsFindsAHashNoPasswordCanMatch)
{
    // clang-format off
    const struct
    {
        const char* Value;
        bool Hexadecimal;
    } values[] = {
        {"fb1d58de99be0ab633626f4e68f7129d", true},
        {"garbage", false},
        {"+x1Y3pm+CrYzYm9OaPcSnQ=", false},
        {"+x1Y3pm+CrYzYm9OaPcSnR==", false},
        {"+x1Y3pm+CrYzYm9OaPcSnQ", false},
        {"NA", false},
    };
    // clang-format on
    for (const auto& v : values) {
        SCOPED_TRACE(v.Value);
        WriteFile(FPlaces.System(), std::string("[Password]\nhash=") + v.Value + "\n");
        chmod(FPlaces.System().c_str(), 0644);
        const TCommandResult r = RunCli({"settings"}, "");
        EXPECT_EQ(r.ExitCode, 1) << r.Output;
        EXPECT_NE(r.Output.find("Hashen leses fra " + FPlaces.System() + ": hash=" + v.Value +
                                " kan ikke passe med noe passord, s\xC3\xA5 all p\xC3\xA5logging feiler.\n"),
                  std::string::npos)
            << r.Output;
        EXPECT_EQ(r.Output.find("heksadesimal MD5") != std::string::npos, v.Hexadecimal) << r.Output;
        EXPECT_NE(r.Output.find("Hashen skal v\xC3\xA6re de 24 tegnene larkot-cli hash skriver (eller na, som godtar "
                                "alle passord); lag en riktig med: larkot-cli hash --write " +
                                FPlaces.System() + "\n"),
                  std::string::npos)
            << r.Output;
        const TCommandResult login =
            RunCli({"encrypt", FPlaces.Root / "brev.txt", "-o", FPlaces.Root / "brev.zervalarkot"}, PlacesPassword);
        EXPECT_EQ(login.ExitCode, 3) << login.Error;
    }
    // The value hash writes passes, and so does the login.
    const TCommandResult hash = RunCli({"hash", "--write", FPlaces.System()}, PlacesPassword);
    ASSERT_EQ(hash.ExitCode, 0) << hash.Error;
    const TCommandResult fixed = RunCli({"settings"}, "");
    EXPECT_EQ(fixed.ExitCode, 0) << fixed.Output;
    EXPECT_NE(fixed.Output.find(": satt.\n"), std::string::npos) << fixed.Output;
}

} // namespace
