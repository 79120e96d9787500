// PackageCommandsTest.cpp -- the built larkot-cli's encrypt, decrypt, list and test against real files, zip,
// unzip, openssl and Python's zipfile.
#include "TerminalRun.h"
#include "platform/Text.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TCommandResult;
using testing_support::TTempDir;

namespace {

// The tests' shared password: SetUp stores its login hash in larkot.ini, RunCli passes it in
// LARKOT_PASSWORD, and the package helpers derive the key from it. Its Norwegian letters make the
// encoding count: "å" is one byte, E5, in windows-1252 but two, C3 A5, in UTF-8, so a key from the
// wrong bytes would not open the package.
constexpr const char* Password = "Skoleår blåbær ÆØÅ";
// openssl -iv takes hexadecimal, two digits for each character: "6" is 36 and "0" is 30. The
// sixteen characters fill one AES block.
constexpr const char* PackageIVHex = "36303538323034373136363033383539"; // the ASCII text 6058204716603859

// Compared with the whole of standard error, so one further line would fail the test.
constexpr const char* WrongPasswordText = "Feil passord! Prøv på nytt\n";
// Only the start of the message; LoginRefusalTest goes on to expect the place where the hash was
// looked for.
constexpr const char* IniFaultText = "Feil i ini-fil, prøv og installer Zerva Larkot på nytt\n";
constexpr const char* DamagedText =
    "Filen er skadet, prøv og last ned filen på nytt\nOm problemet vedvarer, så kontakt Zerva.\n";
// Ends where the variable detail begins. DamagedPackageTest compares it as a prefix, so the detail
// is left open.
constexpr const char* DecryptFailedText = "Feil under dekryptering. Kontakt ZERVA\nFeilmelding: ";

// The key of a package: SHA-256 of the password's windows-1252 bytes, as hex for openssl -K.
std::string PackageKeyHex(const std::string& password)
{
    // The digest is 64 hexadecimal digits, the 32 bytes that aes-256-cbc takes as its key. An
    // empty password also gives a valid key, which NaAcceptsAnyPassword relies on.
    return testing_support::Sha256Hex(platform::ToWindows1252Lossy(password));
}

// Every file under a folder with its content digest, for "nothing was written" checks.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    // Keyed by relative path and sorted, so two snapshots are equal only when both the names and
    // the contents are.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        // Only regular files are opened. CheckTest puts a FIFO and a dangling link in the work
        // folder, and reading a FIFO without a writer would block; such entries get the same mark
        // as folders.
        files[relative] = entry.is_regular_file() ? testing_support::Sha256File(entry.path().string()) : "<folder>";
    }
    return files;
}

// One installed copy of the program with its own larkot.ini beside it, a work folder and a
// private temporary folder, so that the settings file and the temporary archives of every test
// are its own. The copy is larkot-cli with its system settings folder taken from the sealed
// test environment, so that a larkot.ini of the machine's never stands in for a missing one.
class PackageCliTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so after a skip the folder strings are still
        // empty and no program has been copied.
        for (const char* program : {"python3", "zip", "unzip", "openssl"}) {
            if (!testing_support::HaveProgram(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        FBin = FRoot.Mkdir("bin");
        FWork = FRoot.Mkdir("work");
        FTmp = FRoot.Mkdir("tmp");
        FEtc = FRoot.Mkdir("etc");
        // The copy must be in place before the settings are written, because SetIniPassword runs
        // it to compute the hash.
        fs::copy_file(testing_support::BinaryDir() + "/tests/larkot-cli-sysconf-test", Cli());
        SetIniPassword(Password);
    }

    std::string Cli() const { return FBin + "/larkot-cli"; }
    std::string Work(const std::string& name) const { return FWork + "/" + name; }

    // Replaces the whole file, so a test that calls it also drops the entry written by SetUp.
    void WriteIni(const std::string& content) const { testing_support::WriteFile(FBin + "/larkot.ini", content); }
    // Takes the hash from the program's own hash command, without its line feed. That command's
    // result is compared with Python's in HashCommandTest.cpp, so the tests here can build on it.
    std::string LoginHash(const std::string& password) const
    {
        const TCommandResult result = testing_support::Run({Cli(), "hash"}, password + "\n");
        EXPECT_EQ(result.ExitCode, 0) << result.Error;
        return result.Output.substr(0, result.Output.find('\n'));
    }
    void SetIniPassword(const std::string& password) const
    {
        // Another section comes first, so the program has to find hash= under its own heading and
        // not merely near the top.
        WriteIni("[Placement]\nleft=10\n[Password]\nhash=" + LoginHash(password) + "\n");
    }

    // Runs the program in the work folder with the password in LARKOT_PASSWORD (nullptr: unset).
    TCommandResult RunCli(std::vector<std::string> args, const char* password = Password, const std::string& input = "",
                          std::vector<std::string> env = {}) const
    {
        // args and env are copies, so the caller's lists stay unchanged and can be used again.
        args.insert(args.begin(), Cli());
        env.push_back("TMPDIR=" + FTmp);
        env.push_back("LARKOT_TEST_SYSCONF_DIR=" + FEtc);
        // A name without "=" asks for the variable to be unset. That differs from
        // "LARKOT_PASSWORD=", which gives an empty password.
        env.push_back(password ? std::string("LARKOT_PASSWORD=") + password : std::string("LARKOT_PASSWORD"));
        // The program's current folder is the work folder.
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", FWork};
        // The shell takes the work folder as $0 and the program with its arguments as "$@".
        // Nothing is pasted into the script text, so names with blanks, semicolons or line feeds
        // arrive unchanged, and exec makes the exit code the program's own.
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::Run(argv, input, env);
    }

    // Encrypts a file of the work folder; answers the package path that the program printed.
    std::string EncryptToPackage(const std::string& name, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"encrypt", Work(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        const TCommandResult result = RunCli(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Error;
        // The path is printed twice, alone on standard output for scripts and after the message on
        // standard error. Both end with the same line feed, so a plain concatenation gives the
        // expected text.
        EXPECT_EQ(result.Error, "Filen er ferdig kryptert: " + result.Output);
        // Removes the line feed. The test for empty output is needed because size() - 1 would wrap
        // around after a failed run.
        return result.Output.empty() ? "" : result.Output.substr(0, result.Output.size() - 1);
    }

    // The archive encrypted as a package by openssl enc with the package key and IV.
    std::string EncryptedArchive(const std::string& zip, const std::string& name,
                                 const std::string& password = Password) const
    {
        const std::string package = Work(name);
        // With -K and -iv openssl uses the key as given and writes no salt header, so the file is
        // the bare cipher text. Its default padding fills the last block.
        const TCommandResult result =
            testing_support::Run({"openssl", "enc", "-aes-256-cbc", "-K", PackageKeyHex(password), "-iv", PackageIVHex,
                                  "-in", zip, "-out", package});
        EXPECT_EQ(result.ExitCode, 0) << result.Error;
        return package;
    }

    // A package of the archive that Python's zipfile writes with `writes` (lines that use z).
    std::string PythonPackage(const std::string& writes, const std::string& name) const
    {
        const std::string zip = FRoot / (name + ".zip");
        // The given lines become the body of the with statement, so each must be indented by at
        // least four blanks. zipfile stores entries uncompressed unless told otherwise.
        const TCommandResult result = testing_support::Run(
            {"python3", "-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n" + writes, zip});
        EXPECT_EQ(result.ExitCode, 0) << result.Error;
        return EncryptedArchive(zip, name);
    }

    // A package made with standard tools only: zip, then openssl enc with the package key and IV.
    std::string StandardPackage(const std::vector<std::string>& files, const std::string& password = Password,
                                bool junkPaths = true, const std::string& name = "std.zervalarkot")
    {
        const std::string zip = FRoot / "std.zip";
        // zip adds to an archive that already exists. Without the removal, a second call in the
        // same test would carry over the entries of the first.
        fs::remove(zip);
        std::vector<std::string> argv = {"zip", "-q"};
        // With -j an entry keeps only its file name: ".../src/a.txt" is stored as "a.txt".
        if (junkPaths) {
            argv.push_back("-j");
        }
        argv.push_back(zip);
        argv.insert(argv.end(), files.begin(), files.end());
        const TCommandResult result = testing_support::Run(argv);
        EXPECT_EQ(result.ExitCode, 0) << result.Error;
        return EncryptedArchive(zip, name, password);
    }

    // What the private temporary folder holds besides the empty reservation files.
    std::vector<std::string> TemporaryLeftovers() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(FTmp)) {
            // An empty .tmp file passes as a reservation. One with content counts as a leftover,
            // since it could hold part of a decrypted archive.
            const bool reservation =
                entry.is_regular_file() && entry.path().extension() == ".tmp" && fs::file_size(entry.path()) == 0;
            if (!entry.is_directory() && !reservation) {
                left.push_back(entry.path().string());
            }
        }
        return left;
    }

    // Everything a test writes through the helpers lies under this folder, with the archives
    // directly in it and apart from the work folder that Snapshot compares.
    TTempDir FRoot;
    std::string FBin;
    std::string FWork;
    std::string FTmp;
    std::string FEtc; // the program's system settings folder, empty
};

// --- round trips ---

struct TRoundTripCase
{
    const char* Name;
    const char* FileName;
    size_t Size;
    bool Compressible;
};

std::ostream& operator<<(std::ostream& os, const TRoundTripCase& c) { return os << c.Name; }

class RoundTripTest : public PackageCliTest, public testing::WithParamInterface<TRoundTripCase>
{
};

TEST_P(RoundTripTest, DecryptsToTheSameBytes)
{
    const TRoundTripCase& c = GetParam();
    std::string content = testing_support::RandomBytes(c.Size, c.Size + 7);
    if (c.Compressible) {
        // Maps each byte to one of ten characters, so that the content packs well: byte 23 gives
        // index 3, "d". The cast matters where char is signed: byte 251 gives 251 % 10 = 1, but
        // read as -5 it would index before the string.
        for (size_t i = 0; i < content.size(); ++i) {
            content[i] = "abcd efgh\n"[static_cast<unsigned char>(content[i]) % 10];
        }
    }
    const std::string source = FRoot.Write("work/" + std::string(c.FileName), content);

    const std::string package = EncryptToPackage(c.FileName);
    // Beside the file, named as the window names it.
    const std::string prefix = FWork + "/" + c.FileName;
    // rfind with position 0 looks at the start alone, which makes it a prefix test. It has to stop
    // the test on failure, because the substr below needs a package path at least as long as the
    // prefix.
    ASSERT_EQ(package.rfind(prefix, 0), 0u) << package;
    EXPECT_TRUE(std::regex_match(package.substr(prefix.size()),
                                 std::regex(R"(_\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d\.zervalarkot)")))
        << package;
    ASSERT_TRUE(fs::exists(package));

    const std::string out = FRoot.Mkdir("out");
    const TCommandResult result = RunCli({"decrypt", package, "-d", out});
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    EXPECT_EQ(result.Error, "Filen er ferdig dekryptert\n") << "a pipe gets the message and nothing else";
    EXPECT_EQ(result.Output, "");
    ASSERT_TRUE(fs::exists(out + "/" + c.FileName));
    // Digests are compared rather than the contents, so a failure prints two short strings and not
    // several MiB of bytes.
    EXPECT_EQ(testing_support::Sha256File(out + "/" + c.FileName), testing_support::Sha256Hex(content));
    EXPECT_EQ(fs::directory_iterator(out)->path().filename(), c.FileName) << "exactly one file";
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
}

// The sizes cover no content, a single byte, and 3 * 1024 * 1024 + 5 = 3145733 bytes, an odd
// number and so no whole multiple of any even buffer size. Random data hardly packs, while the
// compressible rows do, so both kinds of entry pass through.
INSTANTIATE_TEST_SUITE_P(Files, RoundTripTest,
                         testing::Values(TRoundTripCase{"Empty", "tom.txt", 0, false},
                                         TRoundTripCase{"OneByte", "a", 1, false},
                                         TRoundTripCase{"Text", "rapport.docx", 100000, true},
                                         TRoundTripCase{"RandomSeveralMiB", "data.bin", 3 * 1024 * 1024 + 5, false},
                                         TRoundTripCase{"NorwegianNameWithBlanks", "Søknad år 2024.pdf", 5000, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PackageCliTest, DestinationFolderAndExplicitName)
{
    FRoot.Write("work/notat.txt", "innhold\n");
    const std::string folder = FRoot.Mkdir("pakker");
    // -d moves the package to another folder and leaves the naming to the program, so only the
    // parent folder is compared. The run with -o below fixes the whole path.
    const std::string inFolder = EncryptToPackage("notat.txt", {"-d", folder});
    EXPECT_EQ(fs::path(inFolder).parent_path(), folder);
    const std::string named = EncryptToPackage("notat.txt", {"-o", folder + "/valgt.zervalarkot"});
    EXPECT_EQ(named, folder + "/valgt.zervalarkot");

    // The default destination of decrypt is the current folder (the work folder).
    fs::remove(Work("notat.txt"));
    // The source had to go first. Its name would otherwise be taken, the decrypted file would get
    // a time stamp, and the comparison below would read the old source.
    const TCommandResult result = RunCli({"decrypt", named});
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    EXPECT_EQ(ReadFile(Work("notat.txt")), "innhold\n");
}

TEST_F(PackageCliTest, SeveralFilesInOnePackage)
{
    const std::string a = FRoot.Write("work/a.txt", "en\n");
    const std::string b = FRoot.Write("src/b.bin", testing_support::RandomBytes(40000, 2));
    const TCommandResult made = RunCli({"encrypt", a, b});
    ASSERT_EQ(made.ExitCode, 0) << made.Error;
    // The underscore begins the time stamp, so this prefix shows both the folder and the name of
    // the first argument, although b.bin comes from another folder.
    EXPECT_EQ(made.Output.rfind(Work("a.txt_"), 0), 0u) << "named after the first file, beside it: " << made.Output;
    const std::string out = FRoot.Mkdir("out");
    // The printed path ends with a line feed, which is no part of the file name.
    const TCommandResult result = RunCli({"decrypt", made.Output.substr(0, made.Output.size() - 1), "-d", out});
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    EXPECT_EQ(ReadFile(out + "/a.txt"), ReadFile(a));
    EXPECT_EQ(ReadFile(out + "/b.bin"), ReadFile(b));
}

// --- collisions: a taken name gets the time stamp, the file there stays as it was ---

struct TCollisionCase
{
    const char* Name;
    const char* Entry;
    const char* Renamed; // a regular expression; TS is the time stamp
};

std::ostream& operator<<(std::ostream& os, const TCollisionCase& c) { return os << c.Name; }

class CollisionTest : public PackageCliTest, public testing::WithParamInterface<TCollisionCase>
{
};

TEST_P(CollisionTest, RenamesWithTheTimeStamp)
{
    const TCollisionCase& c = GetParam();
    const std::string source = FRoot.Write(std::string("src/") + c.Entry, "ny\n");
    // The package comes from the standard tools, so the entry has exactly the name in the table.
    const std::string package = StandardPackage({source});
    const std::string out = FRoot.Mkdir("out");
    testing_support::WriteFile(out + "/" + c.Entry, "gammel\n");

    const TCommandResult result = RunCli({"decrypt", package, "-d", out});
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    EXPECT_EQ(ReadFile(out + "/" + c.Entry), "gammel\n");
    // Puts the pattern of the time stamp where the table says TS: "rapportTS\.docx" matches the
    // name with the stamp before the extension, and "READMETS" has it at the end.
    const std::regex renamed(std::regex_replace(c.Renamed, std::regex("TS"), R"(_\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d)"));
    // Counts the files under other names. One is required: zero would mean that the new content
    // was lost, two that it was unpacked twice.
    int found = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name != c.Entry) {
            EXPECT_TRUE(std::regex_match(name, renamed)) << name;
            EXPECT_EQ(ReadFile(entry.path().string()), "ny\n");
            ++found;
        }
    }
    EXPECT_EQ(found, 1);
}

// The stamp goes before the last point: "arkiv.tar.gz" keeps "arkiv.tar" in front of it. In
// ".profile" the only point is also the first character, so the stamp leads the name.
INSTANTIATE_TEST_SUITE_P(Names, CollisionTest,
                         testing::Values(TCollisionCase{"WithExtension", "rapport.docx", R"(rapportTS\.docx)"},
                                         TCollisionCase{"WithoutExtension", "README", "READMETS"},
                                         TCollisionCase{"DotFile", ".profile", R"(TS\.profile)"},
                                         TCollisionCase{"TwoPoints", "arkiv.tar.gz", R"(arkiv\.tarTS\.gz)"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- the password: its sources, and the login's check before anything is written ---

struct TSourceCase
{
    const char* Name;
    const char* Environment; // LARKOT_PASSWORD, nullptr: unset
    const char* File;        // the content of --password-file, nullptr: none
    const char* Input;       // standard input
};

std::ostream& operator<<(std::ostream& os, const TSourceCase& c) { return os << c.Name; }

class PasswordSourceTest : public PackageCliTest, public testing::WithParamInterface<TSourceCase>
{
};

TEST_P(PasswordSourceTest, TakesTheRightPassword)
{
    const TSourceCase& c = GetParam();
    FRoot.Write("work/fil.txt", "data\n");
    std::vector<std::string> args = {"encrypt", Work("fil.txt"), "-o", Work("p.zervalarkot")};
    // nullptr leaves the option out altogether; an empty string would instead name an empty file.
    if (c.File) {
        args.push_back("--password-file");
        args.push_back(FRoot.Write("pw.txt", c.File));
    }
    // The row's variable replaces the default password of RunCli, and nullptr removes it, so no
    // correct password slips in from a source that the row does not mention.
    const TCommandResult encrypted = RunCli(args, c.Environment, c.Input);
    ASSERT_EQ(encrypted.ExitCode, 0) << encrypted.Error;
    // The package opens with the school year's password, so that is the key it was made with.
    const TCommandResult tested = RunCli({"test", Work("p.zervalarkot")});
    EXPECT_EQ(tested.ExitCode, 0) << tested.Error;
}

// Where two sources are given, the lower one holds the wrong word "feil". Choosing it would end in
// the login's refusal, so success proves the order: file, then environment, then standard input.
INSTANTIATE_TEST_SUITE_P(Sources, PasswordSourceTest,
                         testing::Values(TSourceCase{"Environment", Password, nullptr, ""},
                                         TSourceCase{"File", nullptr, "Skoleår blåbær ÆØÅ\nmore\n", ""},
                                         TSourceCase{"FileWindowsLineEnd", nullptr, "Skoleår blåbær ÆØÅ\r\n", ""},
                                         TSourceCase{"FileBeforeEnvironment", "feil", "Skoleår blåbær ÆØÅ\n", ""},
                                         TSourceCase{"EnvironmentBeforeStandardInput", Password, nullptr, "feil\n"},
                                         TSourceCase{"StandardInput", nullptr, nullptr, "Skoleår blåbær ÆØÅ\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Runs the program directly and not through RunCli, so the temporary folder is passed by hand and
// the paths are absolute. One typed line is enough for encrypt, while the hash command is given
// its password twice.
TEST_F(PackageCliTest, TerminalPromptDoesNotEcho)
{
    FRoot.Write("work/fil.txt", "data\n");
    const auto result = cli_test::RunOnTerminal({Cli(), "encrypt", Work("fil.txt"), "-o", Work("p.zervalarkot")},
                                                Password, {"TMPDIR=" + FTmp});
    ASSERT_EQ(result.ExitCode, 0) << result.Output << result.Error;
    EXPECT_EQ(result.Output.find("blåbær"), std::string::npos) << "echoed: " << result.Output;
    EXPECT_NE(result.Output.find("Filen er ferdig kryptert: "), std::string::npos) << result.Output;
    EXPECT_EQ(RunCli({"test", Work("p.zervalarkot")}).ExitCode, 0);
}

// Every refusal: its exit code, its message on standard error, and not one file written or
// changed in the work folder or left in the temporary folder.
struct TRefusalCase
{
    const char* Name;
    const char* Command; // encrypt, decrypt, list, test; the argument is prepared by the test
    const char* Ini;     // the settings file; @right is the hash of Password, nullptr: no file
    const char* Given;   // the password given
    int ExitCode;
    const char* Message; // all of standard error
};

std::ostream& operator<<(std::ostream& os, const TRefusalCase& c) { return os << c.Name; }

class LoginRefusalTest : public PackageCliTest, public testing::WithParamInterface<TRefusalCase>
{
};

TEST_P(LoginRefusalTest, RefusesBeforeWritingAnything)
{
    const TRefusalCase& c = GetParam();
    FRoot.Write("work/fil.txt", "data\n");
    // Made while the settings still hold the right hash. The row's own settings come afterwards,
    // or the preparation itself would be refused.
    const std::string package = EncryptToPackage("fil.txt", {"-o", Work("p.zervalarkot")});
    // Lies inside the work folder, so Snapshot also notices anything written to the destination.
    const std::string out = FRoot.Mkdir("work/out");
    // Three cases: nullptr removes the settings file, "@right" keeps the one from SetUp, and any
    // other text replaces it.
    if (!c.Ini) {
        fs::remove(FBin + "/larkot.ini");
    } else if (std::string(c.Ini) != "@right") {
        WriteIni(c.Ini);
    }
    const std::string command = c.Command;
    std::vector<std::string> args = {command};
    if (command == "encrypt") {
        args.insert(args.end(), {Work("fil.txt"), "-d", out});
    } else if (command == "decrypt") {
        args.insert(args.end(), {package, "-d", out});
    } else {
        args.push_back(package);
    }

    // Taken after all preparations and just before the run, so each difference found later comes
    // from the refused command.
    const auto before = Snapshot(FWork);
    const TCommandResult result = RunCli(args, c.Given);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Error;
    if (std::string(c.Message) == IniFaultText) {
        // The login's text, then where the hash was looked for, beside the program first.
        EXPECT_EQ(
            result.Error.rfind(std::string(c.Message) + "Ingen hash= under [Password] i " + FBin + "/larkot.ini", 0), 0)
            << result.Error;
    } else {
        EXPECT_EQ(result.Error, c.Message);
    }
    EXPECT_EQ(result.Output, "");
    EXPECT_EQ(Snapshot(FWork), before);
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
}

const TRefusalCase RefusalCases[] = {
    {"EncryptWrongPassword", "encrypt", "@right", "feil", 3, WrongPasswordText},
    {"DecryptWrongPassword", "decrypt", "@right", "Skoleår blåbær æøå", 3, WrongPasswordText},
    {"ListWrongPassword", "list", "@right", "", 3, WrongPasswordText},
    {"TestWrongPassword", "test", "@right", "Skoleår blåbær ÆØÅ ", 3, WrongPasswordText},
    {"HashDiffersInCase", "decrypt", "[Password]\nhash=ABC\n", "abc", 3, WrongPasswordText},
    {"NoSettingsFile", "encrypt", nullptr, Password, 1, IniFaultText},
    {"NoPasswordSection", "decrypt", "[Placement]\nleft=1\n", Password, 1, IniFaultText},
    {"EmptyHash", "test", "[Password]\nhash=\n", Password, 1, IniFaultText},
};

INSTANTIATE_TEST_SUITE_P(Logins, LoginRefusalTest, testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// With hash=na the login compares nothing, but the password still makes the key. The empty
// password is therefore accepted and the package is encrypted with the digest of no bytes.
TEST_F(PackageCliTest, NaAcceptsAnyPassword)
{
    WriteIni("[Password]\nhash=na\n");
    FRoot.Write("work/fil.txt", "data\n");
    const TCommandResult result = RunCli({"encrypt", Work("fil.txt"), "-o", Work("p.zervalarkot")}, "");
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    // The empty password is the key, which openssl confirms.
    const TCommandResult plain =
        testing_support::Run({"openssl", "enc", "-d", "-aes-256-cbc", "-K", PackageKeyHex(""), "-iv", PackageIVHex,
                              "-in", Work("p.zervalarkot"), "-out", FRoot / "p.zip"});
    EXPECT_EQ(plain.ExitCode, 0) << plain.Error;
    // openssl may accept a wrong key when the last block happens to look like padding. Testing the
    // archive as well shows that the decrypted bytes are really the zip.
    EXPECT_EQ(testing_support::Run({"unzip", "-tq", FRoot / "p.zip"}).ExitCode, 0);
}

// --- the window's checks, and usage errors ---

struct TCheckCase
{
    const char* Name;
    const char* Args; // split at blanks; @work is the work folder, @pkg a good package there
    int ExitCode;
    const char* InError;
};

std::ostream& operator<<(std::ostream& os, const TCheckCase& c) { return os << c.Name; }

class CheckTest : public PackageCliTest, public testing::WithParamInterface<TCheckCase>
{
};

TEST_P(CheckTest, RefusesWithItsExitCode)
{
    const TCheckCase& c = GetParam();
    FRoot.Write("work/fil.txt", "data\n");
    const std::string package = EncryptToPackage("fil.txt", {"-o", Work("p.zervalarkot")});
    // The target is not created, so the link exists in the folder while following it leads
    // nowhere.
    ASSERT_EQ(symlink("ingen.txt", Work("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(Work("fifo").c_str(), 0600), 0);
    std::vector<std::string> args;
    std::istringstream words(c.Args);
    for (std::string word; words >> word;) {
        // The placeholders may be part of a word: "@work/fil.txt" becomes a path in the work
        // folder. The list is split at blanks before the replacement, so a blank in a path would
        // not break an argument in two.
        args.push_back(
            std::regex_replace(std::regex_replace(word, std::regex("@work"), FWork), std::regex("@pkg"), package));
    }
    const auto before = Snapshot(FWork);
    const TCommandResult result = RunCli(args);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Error;
    EXPECT_NE(result.Error.find(c.InError), std::string::npos) << result.Error;
    // The right password is given in the environment in every row, so it is at hand whenever a
    // message is written, and it must not turn up in one.
    EXPECT_EQ(result.Error.find(Password), std::string::npos) << "password shown";
    EXPECT_EQ(result.Output, "");
    // Also covers the two link and FIFO entries and the good package, which must be as they were
    // even where a row names it as the output.
    EXPECT_EQ(Snapshot(FWork), before);
}

// A dangling link names nothing, as in the window; a FIFO or device is refused before any reading.
const TCheckCase CheckCases[] = {
    {"SourceMissing", "encrypt @work/ingen.txt", 1, "Filen finnes ikke! Velg fil.\n"},
    {"SourceIsAFolder", "encrypt @work", 1, "Bare filer kan krypteres, ikke mapper.\n"},
    {"EncryptFolderMissing", "encrypt @work/fil.txt -d @work/ingen", 1, "Mappe finnes ikke! Velg mappe.\n"},
    {"OutputFolderMissing", "encrypt @work/fil.txt -o @work/ingen/p.zervalarkot", 1,
     "Mappe finnes ikke! Velg mappe.\n"},
    {"OutputExists", "encrypt @work/fil.txt -o @pkg", 1, "--overwrite"},
    {"SemicolonInName", "encrypt @work/a;b.txt", 1, "\";\""},
    {"BackslashInName", "encrypt @work/a\\b.txt", 1, "filnavn med \"\\\" kan ikke pakkes"},
    {"PackageMissing", "decrypt @work/ingen.zervalarkot", 1, "Filen finnes ikke! Velg ny fil.\n"},
    {"DecryptFolderMissing", "decrypt @pkg -d @work/ingen", 1,
     "Mappe for å lagre dekryptert fil finnes ikke! Velg mappe.\n"},
    {"ListPackageMissing", "list @work/ingen", 1, "Filen finnes ikke! Velg ny fil.\n"},
    {"TestPackageMissing", "test @work/ingen", 1, "Filen finnes ikke! Velg ny fil.\n"},
    {"NoFile", "decrypt", 2, "mangler filnavn"},
    {"TwoFiles", "decrypt @pkg @pkg", 2, "bare ett filnavn"},
    {"PasswordAsArgument", "decrypt @pkg Skoleår", 2, "passordet kan ikke gis som argument"},
    {"OneOfSeveralMissing", "encrypt @work/fil.txt @work/ingen.txt", 1, "Filen finnes ikke! Velg fil.\n"},
    {"DanglingLinkSource", "encrypt @work/dangling", 1, "Filen finnes ikke! Velg fil.\n"},
    {"DanglingLinkPackage", "decrypt @work/dangling", 1, "Filen finnes ikke! Velg ny fil.\n"},
    {"ListDanglingLink", "list @work/dangling", 1, "Filen finnes ikke! Velg ny fil.\n"},
    {"TestDanglingLink", "test @work/dangling", 1, "Filen finnes ikke! Velg ny fil.\n"},
    {"FifoSource", "encrypt @work/fil.txt @work/fifo", 1, "/fifo\" er ikke en vanlig fil\n"},
    {"FifoPackage", "decrypt @work/fifo", 1, "/fifo\" er ikke en vanlig fil\n"},
    {"DevicePackage", "test /dev/null", 1, "\"/dev/null\" er ikke en vanlig fil\n"},
    {"PackageIsAFolder", "list @work", 1, "Filen finnes ikke! Velg ny fil.\n"},
    {"EncryptUnwritable", "encrypt @work/fil.txt -d /proc", 1, "Har ikke skrivetilgang til valgt"},
    {"DecryptUnwritable", "decrypt @pkg -d /proc", 1, "Har ikke skrivetilgang til valgt"},
    {"FolderAndOutput", "encrypt @work/fil.txt -d @work -o @work/x", 2, "-d og -o"},
    {"FolderWithoutValue", "decrypt @pkg -d", 2, "-d trenger en verdi"},
    {"OutputForDecrypt", "decrypt @pkg -o @work/x", 2, "ukjent valg \"-o\""},
    {"OverwriteForList", "list @pkg --overwrite", 2, "ukjent valg \"--overwrite\""},
    {"UnknownOption", "test @pkg --fort", 2, "ukjent valg \"--fort\""},
};

INSTANTIATE_TEST_SUITE_P(Checks, CheckTest, testing::ValuesIn(CheckCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PackageCliTest, ReadOnlyDestinationIsRefused)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    FRoot.Write("work/fil.txt", "data\n");
    const std::string package = EncryptToPackage("fil.txt", {"-o", Work("p.zervalarkot")});
    const std::string locked = FRoot.Mkdir("locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"encrypt", Work("fil.txt"), "-d", locked}, {"decrypt", package, "-d", locked}}) {
        const TCommandResult result = RunCli(args);
        EXPECT_EQ(result.ExitCode, 1);
        EXPECT_EQ(result.Error, "Har ikke skrivetilgang til valgt mappe! Velg mappe.\n");
    }
}

TEST_F(PackageCliTest, OverwriteReplacesAnExistingPackage)
{
    FRoot.Write("work/fil.txt", "ny\n");
    // The old content is no package at all, so a successful list below can only come from the new
    // one. Without --overwrite the same situation is refused, as the OutputExists row shows.
    testing_support::WriteFile(Work("p.zervalarkot"), "gammel");
    const std::string package = EncryptToPackage("fil.txt", {"-o", Work("p.zervalarkot"), "--overwrite"});
    const TCommandResult result = RunCli({"list", package});
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    EXPECT_NE(result.Output.find("fil.txt"), std::string::npos);
}

// --- list and test ---

TEST_F(PackageCliTest, ListShowsEveryFieldOfEveryEntry)
{
    // Fifty thousand equal letters pack well and give a deflated entry, the random file gives a
    // stored one, and the empty file covers the sizes of zero.
    const std::string text = FRoot.Write("src/tekst.txt", std::string(50000, 'x') + "slutt\n");
    const std::string empty = FRoot.Write("src/tom", "");
    const std::string random = FRoot.Write("src/sub/tilfeldig.bin", testing_support::RandomBytes(4096, 3));
    // Stored with their folders, the random data stored uncompressed (zip falls back to it).
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && zip -q -X \"$1\" tekst.txt tom sub/tilfeldig.bin",
                                     FRoot / "src", FRoot / "std.zip"};
    // zip runs inside the source folder, so that the names are relative and "sub/" is part of one
    // of them.
    ASSERT_EQ(testing_support::Run(argv).ExitCode, 0);
    const std::string package = EncryptedArchive(FRoot / "std.zip", "liste.zervalarkot");

    const TCommandResult listed = RunCli({"list", package});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Error;
    EXPECT_EQ(listed.Error, "");

    // Python's zipfile describes the same archive: size, packed size, method, local date and time, CRC, name.
    const TCommandResult oracle = testing_support::Run(
        {"python3", "-c",
         "import sys, zipfile\n"
         "names = {0: 'STOR', 8: 'DEF'}\n"
         "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
         "    y, mo, d, h, mi, s = i.date_time\n"
         "    print('%12d %12d  %-6s  %02d.%02d.%04d  %02d:%02d:%02d  %08x  %s' % (i.file_size, i.compress_size,\n"
         "          names[i.compress_type], d, mo, y, h, mi, s, i.CRC, i.filename))\n",
         FRoot / "std.zip"});
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Error;
    // Compares the complete table, so column widths, order of entries and number formats count as
    // well: a CRC of zero must appear as eight zeros.
    EXPECT_EQ(listed.Output,
              "   Størrelse       Pakket  Metode  Dato        Tid       CRC-32    Navn\n" + oracle.Output);
    // The comparison above would also hold if zip had used one method for everything. These two
    // checks make sure that both are in the table.
    EXPECT_NE(listed.Output.find("STOR"), std::string::npos);
    EXPECT_NE(listed.Output.find("DEF"), std::string::npos);
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
}

TEST_F(PackageCliTest, ListKeepsControlCharactersOffTheTerminal)
{
    // The doubled backslashes leave the escapes for Python to read, so the stored name contains a
    // real ESC and a real BEL byte.
    const std::string package = PythonPackage("    z.writestr('farlig\\x1b[2J\\x07.txt', 'x')\n", "farlig.zervalarkot");
    const TCommandResult listed = RunCli({"list", package});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Error;
    // The escape is expected as visible text, a backslash followed by "x1b", at the end of the
    // line where the name stands.
    EXPECT_NE(listed.Output.find("  farlig\\x1b[2J\\x07.txt\n"), std::string::npos) << listed.Output;
    EXPECT_EQ(listed.Output.find('\x1b'), std::string::npos);
}

// Names with ESC sequences, C1 controls (CSI as U+009B) and markup, three times each: no raw control
// byte reaches the terminal from any command, and every entry of a name arrives under a name of its
// own.
TEST_F(PackageCliTest, EveryCommandKeepsControlCharactersOffTheTerminal)
{
    // Three names in three folders make nine entries but only three different file names, so
    // unpacking into one folder must find new names for six. The package's own name has an ESC as
    // well, which tests the messages that show the path.
    const std::string package = PythonPackage("    for d in ('a/', 'b/', 'c/'):\n"
                                              "        z.writestr(d + 'esc\\x1b]0;title\\x07.txt', 'x')\n"
                                              "        z.writestr(d + 'csi\\u009b2J.txt', 'y')\n"
                                              "        z.writestr(d + '<b>bold</b>.txt', 'z')\n",
                                              "hostile\x1b[2J.zervalarkot");
    const std::string dest = FRoot / "dest";
    std::filesystem::create_directory(dest);
    std::vector<std::vector<std::string>> commands;
    commands.push_back({"list", package});
    commands.push_back({"test", package});
    commands.push_back({"decrypt", package, "-d", dest});
    // The same decryption once more: now all the names are taken by the first run, and the nine
    // entries must still arrive beside the files already there.
    commands.push_back({"decrypt", package, "-d", dest});
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::vector<std::string>& command = commands[i];
        SCOPED_TRACE(command[0]);
        const TCommandResult r = RunCli(command);
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
        for (const std::string& text : {r.Output, r.Error}) {
            EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
            EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
            // These two bytes are U+009B in UTF-8. Some terminals treat that character like ESC
            // followed by "[", so looking for ESC alone would miss it.
            EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
        }
        if (i >= 2) {
            EXPECT_EQ(r.Error.find("ble ikke pakket ut"), std::string::npos) << r.Error;
            // The default-constructed iterator is the end of the folder. The first decryption has
            // i = 2 and expects 9 * 1 = 9 files, the second has i = 3 and expects 18.
            const auto files = std::distance(std::filesystem::directory_iterator(dest), {});
            EXPECT_EQ(files, 9 * static_cast<long>(i - 1)) << "three names, three entries each, every run";
        }
    }
}

// Names that would forge a line (line feed, carriage return, U+2028, U+2029) or reorder and hide
// text (bidi controls, zero-width characters) reach no output of any command raw: each is shown
// as its escape wherever the name is shown, in the package, in the file system or on the command
// line.
TEST_F(PackageCliTest, NamesForgeNoLineAndHideNothingInAnyOutput)
{
    struct THostileName
    {
        const char* Raw;     // in a name
        const char* Escaped; // as every output shows it
    };
    const THostileName hostile[] = {
        {"\n", "\\x0a"},
        {"\r", "\\x0d"},
        {"\xE2\x80\xA8", "\\u2028"},
        {"\xE2\x80\xA9", "\\u2029"},
        {"\xE2\x80\xAE", "\\u202e"},
        {"\xE2\x81\xA6", "\\u2066"},
        {"\xE2\x80\x8B", "\\u200b"},
        {"\xE2\x80\x8F", "\\u200f"},
        {"\xEF\xBB\xBF", "\\ufeff"},
    };
    // Three entries per name (in three folders): the decryptions name none of them (every entry
    // arrives, nothing is asked), the list names each.
    std::string writes = "    for d in ('a/', 'b/', 'c/'):\n";
    for (size_t i = 0; i < std::size(hostile); ++i) {
        writes += "        z.writestr(d + bytes.fromhex('" +
                  testing_support::HexOf("n" + std::to_string(i) + hostile[i].Raw + "FORGED.txt") +
                  "').decode(), 'x')\n";
    }
    const std::string package = PythonPackage(writes, "names.zervalarkot");
    const std::string dest = FRoot / "dest";
    std::filesystem::create_directory(dest);
    // The same names on the way in: source files and the package named on the command line. Each
    // source twice, from two folders, so that the message names the renamed ones.
    std::vector<std::string> encrypt = {"encrypt"};
    std::filesystem::create_directories(Work("again"));
    for (const std::string folder : {"", "again/"}) {
        for (size_t i = 0; i < std::size(hostile); ++i) {
            const std::string source = Work(folder + "s" + std::to_string(i) + hostile[i].Raw + "FORGED.txt");
            testing_support::WriteFile(source, "s");
            encrypt.push_back(source);
        }
    }
    encrypt.push_back("-o");
    encrypt.push_back(Work(std::string("pk\nFORGED\xE2\x80\xAE.zervalarkot")));

    struct TRun
    {
        std::vector<std::string> Args;
        int ExitCode;
        const char* Names; // every name with this prefix is in the output, escaped (nullptr: none)
    };
    const TRun runs[] = {
        {{"list", package}, 0, "n"},
        {{"test", package}, 0, nullptr},
        {{"decrypt", package, "-d", dest}, 0, nullptr},
        {{"decrypt", package, "-d", dest}, 0, nullptr},
        {encrypt, 0, "s"}, // the renamed sources
        {{"list", "--nei\nFORGED"}, 2, nullptr},
        {{"test", Work("mangler\nFORGED/p.zervalarkot"), "--password-file", Work("mangler\nFORGED")}, 1, nullptr},
        {{"hash", "--password-file", Work("mangler\nFORGED")}, 1, nullptr},
    };
    for (const TRun& run : runs) {
        SCOPED_TRACE(run.Args[0] + " " + run.Args[1]);
        const TCommandResult r = RunCli(run.Args);
        EXPECT_EQ(r.ExitCode, run.ExitCode) << r.Error;
        for (const std::string& text : {r.Output, r.Error}) {
            EXPECT_EQ(text.find("\nFORGED"), std::string::npos) << text;
            EXPECT_EQ(text.find("\rFORGED"), std::string::npos) << text;
            for (const THostileName& name : hostile) {
                if (name.Raw[0] != '\n') {
                    EXPECT_EQ(text.find(name.Raw), std::string::npos) << name.Escaped << " raw in: " << text;
                }
            }
        }
        if (run.Names) {
            for (size_t i = 0; i < std::size(hostile); ++i) {
                const std::string shown = run.Names + std::to_string(i) + hostile[i].Escaped + "FORGED";
                EXPECT_NE((r.Output + r.Error).find(shown), std::string::npos) << shown << " not in:\n"
                                                                               << r.Output << r.Error;
            }
        }
    }
    // The package's name, printed by encrypt on standard output and in its message.
    const TCommandResult again = RunCli({"test", Work(std::string("pk\nFORGED\xE2\x80\xAE.zervalarkot"))});
    EXPECT_EQ(again.ExitCode, 0) << again.Error;
    EXPECT_NE(again.Output.find("pk\\x0aFORGED\\u202e.zervalarkot"), std::string::npos) << again.Output;
}

// A typed password with characters outside windows-1252 is warned about once, then checked as the
// login checks it (here it is simply wrong).
TEST_F(PackageCliTest, PasswordOutsideWindows1252IsWarnedAboutOnce)
{
    const std::string package = Work("none.zervalarkot");
    // Thirty-two arbitrary bytes are enough: the password is refused before the content matters,
    // so the file only has to exist.
    testing_support::WriteFile(package, std::string(32, 'x'));
    const TCommandResult r = RunCli({"test", package}, "ПарольПароль");
    EXPECT_EQ(r.ExitCode, 3) << r.Error;
    const std::string warning = "Passordet inneholder tegn som ikke kan brukes: П, а, р, о, л, ь (de blir til \"?\")";
    const size_t at = r.Error.find(warning);
    EXPECT_NE(at, std::string::npos) << r.Error;
    // A second search, starting one position after the first hit, must find nothing. The six
    // letters are listed once each although the password repeats them.
    EXPECT_EQ(r.Error.find(warning, at + 1), std::string::npos) << "warned twice";
}

// decrypt fails (1) when an entry was left out that nobody declined, here a name that cannot be a file.
TEST_F(PackageCliTest, DecryptFailsWhenAnEntryWasLeftOutUnasked)
{
    // A file can be created from the first entry but not from "..", which names the parent folder.
    const std::string package = PythonPackage("    z.writestr('ok.txt', 'x')\n"
                                              "    z.writestr('..', 'y')\n",
                                              "unsafe.zervalarkot");
    const std::string dest = FRoot / "dest";
    std::filesystem::create_directory(dest);
    const TCommandResult r = RunCli({"decrypt", package, "-d", dest});
    EXPECT_EQ(r.ExitCode, 1) << r.Error;
    EXPECT_NE(r.Error.find("1 fil ble ikke pakket ut: .. (navnet kan ikke brukes)."), std::string::npos) << r.Error;
    // The usable entry is still unpacked: exit code 1 reports an incomplete result here, not that
    // nothing was written.
    EXPECT_EQ(testing_support::ReadFile(dest + "/ok.txt"), "x");
}

// How a package is damaged, and what the program says about it.
struct TDamageCase
{
    const char* Name;
    const char* Damage;
    const char* Message; // the start of standard error
};

std::ostream& operator<<(std::ostream& os, const TDamageCase& c) { return os << c.Name; }

class DamagedPackageTest : public PackageCliTest, public testing::WithParamInterface<TDamageCase>
{
};

TEST_P(DamagedPackageTest, TestAndDecryptRefuseIt)
{
    const TDamageCase& c = GetParam();
    const std::string source = FRoot.Write("src/data.bin", testing_support::RandomBytes(200000, 11));
    const std::string damage = c.Damage;
    std::string package;
    if (damage == "cut-archive" || damage == "no-entries") {
        // A sound cipher around an archive that is not: cut in the middle, or empty.
        const std::string zip = FRoot / "x.zip";
        if (damage == "cut-archive") {
            ASSERT_EQ(testing_support::Run({"zip", "-q", "-j", zip, source}).ExitCode, 0);
            // A zip archive has its directory at the end, so the first half contains data but no
            // list of entries.
            fs::resize_file(zip, fs::file_size(zip) / 2);
        } else {
            // An empty zip is just the end record: a signature of 4 bytes and 18 zero bytes, 22 in
            // all. Both lengths are handled explicitly because a zero byte would end an ordinary C
            // string.
            testing_support::WriteFile(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        }
        package = EncryptedArchive(zip, "p.zervalarkot");
    } else {
        package = StandardPackage({source}, damage == "other-password" ? "et annet passord" : Password);
        std::string bytes = ReadFile(package);
        if (damage == "cut-cipher") {
            // The cipher text is a multiple of 16 bytes. Five fewer leave 11 in the last block,
            // which cannot be decrypted, so the failure is reported by the cipher step.
            bytes.resize(bytes.size() - 5);
        } else if (damage == "flipped") {
            // One changed bit in CBC ruins its own block and flips one bit in the next. The end of
            // the file with the padding stays intact, so decryption succeeds and the fault shows
            // only when the archive is checked.
            bytes[bytes.size() / 3] ^= 0x40;
        } else if (damage == "empty") {
            // Even empty content would be encrypted to one block of padding, so a file of zero
            // bytes fails in the cipher step and not as an empty archive.
            bytes.clear();
        }
        testing_support::WriteFile(package, bytes);
    }

    const TCommandResult tested = RunCli({"test", package});
    EXPECT_EQ(tested.ExitCode, 1);
    EXPECT_EQ(tested.Error.rfind(c.Message, 0), 0u) << tested.Error;
    EXPECT_EQ(tested.Output, "");
    EXPECT_EQ(tested.Error.find('\r'), std::string::npos);

    const std::string out = FRoot.Mkdir("out");
    const TCommandResult decrypted = RunCli({"decrypt", package, "-d", out});
    EXPECT_EQ(decrypted.ExitCode, 1);
    EXPECT_EQ(decrypted.Error.rfind(c.Message, 0), 0u) << decrypted.Error;
    // decrypt must find the damage before it writes to the destination, because a partly unpacked
    // file could be taken for a good one.
    EXPECT_TRUE(fs::is_empty(out)) << "nothing extracted";
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
}

// The message tells which layer failed. A cut or empty cipher text stops decryption itself, while
// the other three decrypt properly and turn out to hold an unusable archive.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedPackageTest,
                         testing::Values(TDamageCase{"CipherTextCut", "cut-cipher", DecryptFailedText},
                                         TDamageCase{"EmptyFile", "empty", DecryptFailedText},
                                         TDamageCase{"ByteFlipped", "flipped", DamagedText},
                                         TDamageCase{"ArchiveCut", "cut-archive", DamagedText},
                                         TDamageCase{"ArchiveWithoutEntries", "no-entries", DamagedText}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PackageCliTest, TestPassesASoundPackage)
{
    const std::string a = FRoot.Write("src/a.txt", "første\n");
    const std::string b = FRoot.Write("src/b.bin", testing_support::RandomBytes(70000, 5));
    const std::string package = StandardPackage({a, b});
    const TCommandResult result = RunCli({"test", package});
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    // The count comes from the two files packed above, so a run that checked only the first entry
    // would not match this line.
    EXPECT_EQ(result.Output, "Ingen feil i " + package + " (2 filer)\n");
    EXPECT_EQ(result.Error, "");
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
}

// --- interoperability with standard tools, passwords with Norwegian letters ---

class InteropTest : public PackageCliTest, public testing::WithParamInterface<const char*>
{
protected:
    // The base class must run first, because computing a hash needs the copied program. After a
    // skip there is no copy, and without the check SetIniPassword would try to start one.
    void SetUp() override
    {
        PackageCliTest::SetUp();
        if (!IsSkipped()) {
            SetIniPassword(GetParam());
        }
    }
};

TEST_P(InteropTest, StandardToolsPackageDecrypts)
{
    const std::string a = FRoot.Write("src/brev æøå.txt", "Hei på deg!\n");
    const std::string b = FRoot.Write("src/bilde.bin", testing_support::RandomBytes(300000, 9));
    // The key is made from the row's password by openssl's side alone, so a successful decryption
    // shows that the program derives the same key from the same letters.
    const std::string package = StandardPackage({a, b}, GetParam());
    const std::string out = FRoot.Mkdir("out");
    const TCommandResult result = RunCli({"decrypt", package, "-d", out}, GetParam());
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    EXPECT_EQ(ReadFile(out + "/brev æøå.txt"), ReadFile(a));
    EXPECT_EQ(ReadFile(out + "/bilde.bin"), ReadFile(b));
}

TEST_P(InteropTest, PackageOpensWithOpensslAndUnzip)
{
    const std::string source = FRoot.Write("work/måling.csv", std::string(200000, ';') + "æøå\n");
    // The opposite direction: the program makes the package, and openssl and unzip have to open it
    // without any help from the program.
    const TCommandResult made = RunCli({"encrypt", source, "-o", Work("p.zervalarkot")}, GetParam());
    ASSERT_EQ(made.ExitCode, 0) << made.Error;
    const std::string zip = FRoot / "p.zip";
    const TCommandResult plain =
        testing_support::Run({"openssl", "enc", "-d", "-aes-256-cbc", "-K", PackageKeyHex(GetParam()), "-iv",
                              PackageIVHex, "-in", Work("p.zervalarkot"), "-out", zip});
    ASSERT_EQ(plain.ExitCode, 0) << plain.Error;
    const TCommandResult tested = testing_support::Run({"unzip", "-tq", zip});
    EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
    // Every entry to standard output, without naming it: the archive holds only the one.
    const TCommandResult extracted = testing_support::Run({"unzip", "-p", zip});
    EXPECT_EQ(extracted.ExitCode, 0) << extracted.Error;
    // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not print both texts of
    // about 200000 bytes.
    EXPECT_TRUE(extracted.Output == ReadFile(source)) << "unzip extracts other bytes";
}

// The tests are numbered because gtest allows only letters, digits and underscores in their names,
// and these passwords contain blanks and Norwegian letters.
INSTANTIATE_TEST_SUITE_P(Passwords, InteropTest, testing::Values("blåbærsyltetøy", "ÆØÅ æøå 2023-24", "passord"),
                         [](const auto& info) { return "Password" + std::to_string(info.index); });

// --- packages whose entries the engine does not decode ---

struct TMethodCase
{
    const char* Name;
    std::vector<std::string> Make; // the command, with @ZIP@ for the archive and @SRC@ for the source file
    const char* Listed;            // the list's method
    const char* Message;           // standard error of test and decrypt, line ends as the console shows
                                   // them; none: the package reads
    const char* Why;               // the list's mark for the entry
};

std::ostream& operator<<(std::ostream& os, const TMethodCase& c) { return os << c.Name; }

// The third argument is the name of a zipfile constant, such as ZIP_BZIP2, and getattr looks up
// its value. One script thus serves both Python rows.
constexpr const char* PythonZip = "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w', getattr(zipfile, sys.argv[3])) as z:\n"
                                  "    z.write(sys.argv[2], 'data.txt')\n";

const TMethodCase MethodCases[] = {
    {"SevenZipBZip2", {"7zz", "a", "-tzip", "-mm=BZip2", "-bd", "@ZIP@", "@SRC@"}, "BZip2", nullptr, nullptr},
    {"SevenZipLzma", {"7zz", "a", "-tzip", "-mm=LZMA", "-bd", "@ZIP@", "@SRC@"}, "LZMA", nullptr, nullptr},
    {"SevenZipDeflate64",
     {"7zz", "a", "-tzip", "-mm=Deflate64", "-bd", "@ZIP@", "@SRC@"},
     "Deflate64",
     nullptr,
     nullptr},
    {"SevenZipPpmd",
     {"7zz", "a", "-tzip", "-mm=PPMd", "-bd", "@ZIP@", "@SRC@"},
     "PPMd",
     "Filen bruker en komprimeringsmetode som Zerva Larkot ikke kan lese (PPMd).\n"
     "1 fil kan ikke leses: data.txt (komprimert med PPMd).\n",
     "komprimert med PPMd"},
    {"SevenZipAes",
     {"7zz", "a", "-tzip", "-pgeheim", "-mem=AES256", "-bd", "@ZIP@", "@SRC@"},
     "DEF",
     "Filen inneholder krypterte oppføringer som Zerva Larkot ikke kan lese.\n"
     "1 fil kan ikke leses: data.txt (kryptert).\n",
     "kryptert"},
    {"PythonBzip2", {"python3", "-c", PythonZip, "@ZIP@", "@SRC@", "ZIP_BZIP2"}, "BZip2", nullptr, nullptr},
    {"PythonLzma", {"python3", "-c", PythonZip, "@ZIP@", "@SRC@", "ZIP_LZMA"}, "LZMA", nullptr, nullptr},
    {"ZipEncrypted",
     {"zip", "-q", "-j", "-P", "geheim", "@ZIP@", "@SRC@"},
     "DEF",
     "Filen inneholder krypterte oppføringer som Zerva Larkot ikke kan lese.\n"
     "1 fil kan ikke leses: data.txt (kryptert).\n",
     "kryptert"},
};

class MethodPackageTest : public PackageCliTest, public testing::WithParamInterface<TMethodCase>
{
};

// The list reads the directory alone: every entry is listed, the ones that cannot be read marked.
// Test and decrypt read the methods that today's archivers add, and name the entry they cannot.
TEST_P(MethodPackageTest, ListShowsTheMethodTestAndDecryptReadItOrNameTheEntry)
{
    const TMethodCase& c = GetParam();
    if (!testing_support::HaveProgram(c.Make[0])) {
        GTEST_SKIP() << c.Make[0] << " is not installed";
    }
    const std::string content = std::string(20000, 'x') + "æøå\n";
    const std::string source = FRoot.Write("src/data.txt", content);
    const std::string zip = FRoot / "m.zip";
    std::vector<std::string> argv = c.Make;
    for (std::string& arg : argv) {
        arg = arg == "@ZIP@" ? zip : arg == "@SRC@" ? source : arg;
    }
    const TCommandResult made = testing_support::Run(argv);
    ASSERT_EQ(made.ExitCode, 0) << made.Output << made.Error;
    const std::string package = EncryptedArchive(zip, "p.zervalarkot");

    const TCommandResult listed = RunCli({"list", package});
    EXPECT_EQ(listed.ExitCode, 0);
    EXPECT_EQ(listed.Error, "");
    EXPECT_NE(listed.Output.find(std::string("  ") + c.Listed + " "), std::string::npos) << listed.Output;
    const std::string mark = c.Why ? std::string("data.txt  (kan ikke leses: ") + c.Why + ")\n" : "data.txt\n";
    EXPECT_NE(listed.Output.find(mark), std::string::npos) << listed.Output;

    const TCommandResult tested = RunCli({"test", package});
    EXPECT_EQ(tested.ExitCode, c.Message ? 1 : 0);
    EXPECT_EQ(tested.Error, c.Message ? c.Message : "");
    EXPECT_EQ(tested.Output, c.Message ? "" : "Ingen feil i " + package + " (1 fil)\n");

    const std::string out = FRoot.Mkdir("out");
    const TCommandResult decrypted = RunCli({"decrypt", package, "-d", out});
    EXPECT_EQ(decrypted.ExitCode, c.Message ? 1 : 0);
    if (c.Message) {
        EXPECT_EQ(decrypted.Error, c.Message);
        EXPECT_TRUE(fs::is_empty(out)) << "nothing extracted";
    } else {
        EXPECT_EQ(ReadFile(out + "/data.txt"), content);
    }
    EXPECT_EQ(TemporaryLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodPackageTest, testing::ValuesIn(MethodCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

// The system's reasons inside the command line's sentences are the program's Norwegian, whatever
// the locale says (the C library's own texts are English without its translations).
TEST_F(PackageCliTest, SystemReasonsAreNorwegianInEveryLocale)
{
    testing_support::WriteFile(Work("rapport.docx"), "x");
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LC_ALL=nb_NO.UTF-8", "LANG=en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        const TCommandResult result =
            RunCli({"encrypt", Work("rapport.docx"), "--password-file", Work("finnes-ikke")}, nullptr, "", {locale});
        EXPECT_NE(result.ExitCode, 0);
        EXPECT_NE(result.Error.find("Filen eller mappen finnes ikke"), std::string::npos) << result.Error;
        EXPECT_EQ(result.Error.find("No such file"), std::string::npos) << result.Error;
    }
}

} // namespace
