// DesktopAssociationTest.cpp -- the written association as the desktop's own tools see it.
#include "app/shell/DesktopAssociation.h"

#include "platform/Files.h"
#include "platform/PathParts.h"
#include "shell/TempHome.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using shell_test::TTempHome;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// Writes the desktop association into temporary homes and checks the result with the tools a
// desktop uses, such as gio, xdg-mime, Qt and desktop-file-validate. Tests that look at a finished
// association share the home that AssociatedHome sets up for their suite; tests that rewrite or
// remove it build a TTempHome of their own. The usual path is to Put the user's files, call
// WriteAssociation, then query a tool or read back the recorded launch. Removal tests take a
// listing of the home first and compare it after RemoveAssociation, so the user's files must be in
// place before that listing.
constexpr const char* HandlerId = "no.zerva.Larkot.Dekrypter.desktop";
// Blanks, both kinds of quotes and a dollar sign: a step that forgets to quote splits this name
// into several arguments or expands $x.
constexpr const char* NastyName = "Rapport \"Q1\" $x 'a'.zervalarkot";
// A user's own associations, one of them a second handler of our type.
constexpr const char* UserMimeApps = "# my defaults\n"
                                     "[Default Applications]\n"
                                     "text/plain=vim.desktop\n"
                                     "\n"
                                     "[Added Associations]\n"
                                     "application/x-zervalarkot=other.desktop;\n"
                                     "text/plain=vim.desktop;\n";
// The user's own action, which the merge has to keep byte for byte. Its unique id differs from
// ours, so ThunarIds can show both and their order.
constexpr const char* UserThunarActions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<actions>\n"
                                          "<action>\n"
                                          "\t<icon>utilities-terminal</icon>\n"
                                          "\t<name>Open Terminal Here</name>\n"
                                          "\t<unique-id>1700000000000000-1</unique-id>\n"
                                          "\t<command>exo-open --working-directory %f --launch "
                                          "TerminalEmulator</command>\n"
                                          "\t<description>Example for a custom action</description>\n"
                                          "\t<patterns>*</patterns>\n"
                                          "\t<startup-notify/>\n"
                                          "\t<directories/>\n"
                                          "</action>\n"
                                          "</actions>\n";

// Writes a file, making its folders first.
void Put(const std::string& path, const std::string& content)
{
    // Folders that exist already are no error here, so several files can be put in one folder.
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, content);
}

int ModeOf(const std::string& path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file with st_mode 0100755 gives 0755. A failed stat gives -1, which equals no mode.
    // A symlink is followed to its target.
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

std::string Trimmed(std::string text)
{
    // Strips blanks and newlines at the end, down to an empty string if there is nothing else;
    // leading blanks and tabs stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string GioType(const TTempHome& home, const std::string& file)
{
    const std::string out = home.Run({"gio", "info", "-a", "standard::content-type", file}).Output;
    const std::string key = "standard::content-type: ";
    const size_t at = out.find(key);
    // Takes everything after the key, which is the type alone because one attribute was asked for.
    // Without the key the whole output is returned, so that a failed comparison shows what gio
    // said.
    return at == std::string::npos ? "(none in: " + out + ")" : Trimmed(out.substr(at + key.size()));
}

std::string XdgMimeType(const TTempHome& home, const std::string& file)
{
    return Trimmed(home.Run({"xdg-mime", "query", "filetype", file}).Output);
}

// The unique ids of uca.xml's actions in file order, read by Python's XML parser, which also
// proves the file well-formed.
// The system's own interpreter when there is one: version-manager shims take long to start.
std::string Python() { return platform::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// A file that is missing or malformed makes Python fail, and the result is then a marker in
// parentheses that equals no expected list. The check after a removal in ThunarMerge accepts that
// marker too, since a file that held nothing but our action may be gone by then.
std::string ThunarIds(const std::string& ucaXml)
{
    const testing_support::TCommandResult r = testing_support::Run(
        {Python(), "-c",
         "import sys, xml.etree.ElementTree as E\n"
         "print(' '.join(a.findtext('unique-id') for a in E.parse(sys.argv[1]).getroot().findall('action')))",
         ucaXml});
    return r.ExitCode == 0 ? Trimmed(r.Output) : "(not XML: " + r.Error + ")";
}

// One HOME, associated once, shared by the checks that only look.
class AssociatedHome : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (testing_support::PrivateTempBase().empty()) {
            return; // each test skips, saying why
        }
        Home = std::make_unique<TTempHome>();
        Put(Home->ConfigHome + "/mimeapps.list", UserMimeApps);
        Package = Home->MakePackage("home/Dokumenter/rapport.docx_2024.01.03_14.05.09.zervalarkot");
        Capitalised = Home->MakePackage("home/Dokumenter/STOR.ZERVALARKOT");
        Nasty = Home->MakePackage("home/Dokumenter/Mappe med mellomrom/" + std::string(NastyName));
        shell::WriteAssociation(Home->Paths(), Home->Program);
    }
    static void TearDownTestSuite() { Home.reset(); }
    void SetUp() override { SKIP_WITHOUT_PRIVATE_FOLDER(); }

    static std::unique_ptr<TTempHome> Home;
    static std::string Package;
    static std::string Capitalised;
    static std::string Nasty;
};

std::unique_ptr<TTempHome> AssociatedHome::Home;
std::string AssociatedHome::Package;
std::string AssociatedHome::Capitalised;
std::string AssociatedHome::Nasty;

TEST_F(AssociatedHome, UpdateMimeDatabaseBuildsTheType)
{
    const testing_support::TCommandResult r = Home->Run({"update-mime-database", "-V", Home->DataHome + "/mime"});
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    // A globs2 line holds weight, type, pattern and flags. 50 is the weight of a glob that sets
    // none, and cs makes the match case-sensitive, which the capitalised rows of TypeCases depend
    // on.
    EXPECT_NE(ReadFile(Home->DataHome + "/mime/globs2").find("50:application/x-zervalarkot:*.zervalarkot:cs\n"),
              std::string::npos);
    EXPECT_TRUE(platform::FileExists(Home->DataHome + "/mime/application/x-zervalarkot.xml"));
}

// One question to one reader. Capitalised selects which of the two shared packages is asked about,
// and Label appears in the test output through operator<<.
struct TTypeCase
{
    const char* Label;
    const char* Reader; // "gio", "xdg-mime" or "qt"
    bool Capitalised;
    const char* Expected;
};

std::ostream& operator<<(std::ostream& out, const TTypeCase& c) { return out << c.Label; }

// WithParamInterface adds the parameter to a fixture that already is a testing::Test;
// TestWithParam would bring in that base a second time.
class PackageType : public AssociatedHome, public testing::WithParamInterface<TTypeCase>
{
};

// The glob is case-sensitive because the one-argument launch decrypts only a lower-case
// extension: GLib and Qt must not send STOR.ZERVALARKOT to the decrypt handler. (xdg-mime's Perl
// fallback ignores the flag, as documented, so it has no capitalised row.)
constexpr TTypeCase TypeCases[] = {
    {"GLib, package", "gio", false, "application/x-zervalarkot"},
    {"GLib, capitalised suffix", "gio", true, "application/octet-stream"},
    {"xdg-mime, package", "xdg-mime", false, "application/x-zervalarkot"},
    {"Qt, package", "qt", false, "application/x-zervalarkot"},
    {"Qt, capitalised suffix", "qt", true, "application/octet-stream"},
};

TEST_P(PackageType, IsTheOneTheToolsReport)
{
    const std::string file = GetParam().Capitalised ? Capitalised : Package;
    const std::string reader = GetParam().Reader;
    // A reader other than "gio" and "qt" falls through to xdg-mime, so a misspelt name in the
    // table would quietly ask the wrong tool.
    const std::string type = reader == "gio"  ? GioType(*Home, file)
                             : reader == "qt" ? Home->QtMimeType(file)
                                              : XdgMimeType(*Home, file);
    EXPECT_EQ(type, GetParam().Expected);
}

// There is no name generator because the labels contain commas and blanks, which test names cannot
// hold. The tests are numbered instead, and the label is printed as the parameter.
INSTANTIATE_TEST_SUITE_P(Readers, PackageType, testing::ValuesIn(TypeCases));

TEST_F(AssociatedHome, HandlerEntryValidatesAndIsTheDefault)
{
    const std::string entry = Home->DataHome + "/applications/" + HandlerId;
    const testing_support::TCommandResult valid = Home->Run({"desktop-file-validate", entry});
    EXPECT_EQ(valid.ExitCode, 0);
    // The validator can print warnings and hints and still exit with 0, so the output has to be
    // empty too.
    EXPECT_EQ(valid.Output + valid.Error, "");
    const std::string text = ReadFile(entry);
    // The leading newline ties the key to the start of a line; without it "Exec=" would also be
    // found inside "TryExec=". The path stands unquoted because this home's program has no
    // reserved characters.
    EXPECT_NE(text.find("\nExec=" + Home->Program + " %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTryExec=" + Home->Program + "\n"), std::string::npos) << text;
    // Keeps the handler out of the application menus while it stays available for opening files.
    EXPECT_NE(text.find("\nNoDisplay=true\n"), std::string::npos) << text;

    // Asked through two tools because they look up the default with separate code. The user's list
    // still names other.desktop for the type, so being listed is not enough: ours has to be the
    // default.
    EXPECT_EQ(Trimmed(Home->Run({"xdg-mime", "query", "default", "application/x-zervalarkot"}).Output), HandlerId);
    const std::string gio = Home->Run({"gio", "mime", "application/x-zervalarkot"}).Output;
    // Compares with gio's English wording, curly quotes included, so the command has to run in a
    // locale that gives it.
    EXPECT_NE(gio.find("Default application for “application/x-zervalarkot”: " + std::string(HandlerId)),
              std::string::npos)
        << gio;
}

TEST_F(AssociatedHome, OpeningAPackageStartsTheProgramWithItsPathOnly)
{
    const testing_support::TCommandResult r = Home->Run({"gio", "open", Nasty});
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    // gio may return before the started program has recorded its arguments, hence a wait here and
    // not TakeLaunch.
    const auto launch = Home->WaitForLaunch();
    ASSERT_TRUE(launch.has_value());
    // The vector has one element: the path has to arrive whole and with no further argument before
    // or after it.
    EXPECT_EQ(*launch, std::vector<std::string>{Nasty});
}

TEST_F(AssociatedHome, DolphinServiceMenuIsExecutableAndOffersOneFile)
{
    const std::string menu = Home->DataHome + "/kio/servicemenus/no.zerva.Larkot.Krypter.desktop";
    // Dolphin wants the executable bit on a service menu in the user's own folders before it will
    // run its actions.
    EXPECT_EQ(ModeOf(menu), 0755);
    const std::string text = ReadFile(menu);
    // Every entry is matched between two newlines, so the values must be exact. The limit of one
    // URL goes with %f, which stands for a single file.
    for (const std::string& line : std::vector<std::string>{
             "Type=Service", "MimeType=all/allfiles;", "Actions=krypter;", "X-KDE-MaxNumberOfUrls=1",
             "[Desktop Action krypter]", "Name=Krypter med ZERVA Larkot", "Exec=" + Home->Program + " %f"}) {
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
    }
}

// The entries name the program's own icon once it is installed beside the program
// (<prefix>/share/icons/hicolor), and a stock icon before that; the handler's desktop entry of
// a program in its build tree names the icon rendered beside it by its path.
TEST(AssociationIcon, TheProgramsIconOnceInstalledElseAStockOne)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    enum { Bare, BuildTree, Installed };
    for (const int kind : {Bare, BuildTree, Installed}) {
        SCOPED_TRACE(kind);
        TTempHome home;
        const std::string rendered = platform::ExtractFileDir(home.Program) + "/icons/256.png";
        if (kind == Installed) {
            Put(home.Root() + "/share/icons/hicolor/48x48/apps/no.zerva.Larkot.png", "png");
            Put(home.Root() + "/share/icons/hicolor/48x48/mimetypes/application-x-zervalarkot.png", "png");
        } else if (kind == BuildTree) {
            Put(rendered, "png");
        }
        shell::WriteAssociation(home.Paths(), home.Program);
        const bool installed = kind == Installed;
        const std::string icon = installed ? "no.zerva.Larkot" : "package-x-generic";
        const std::string entryIcon = kind == BuildTree ? rendered : icon;
        EXPECT_NE(ReadFile(home.DataHome + "/applications/" + HandlerId).find("\nIcon=" + entryIcon + "\n"),
                  std::string::npos);
        EXPECT_NE(
            ReadFile(home.DataHome + "/kio/servicemenus/no.zerva.Larkot.Krypter.desktop").find("\nIcon=" + icon + "\n"),
            std::string::npos);
        EXPECT_NE(ReadFile(home.DataHome + "/mime/packages/no.zerva.Larkot.xml").find("<icon name=\"" + icon + "\"/>"),
                  std::string::npos);
        // GTK takes a generic icon of its own theme before the program's icon in hicolor: once
        // installed, the type's own icon is its generic one.
        const std::string generic = installed ? "application-x-zervalarkot" : "package-x-generic";
        EXPECT_NE(ReadFile(home.DataHome + "/mime/packages/no.zerva.Larkot.xml")
                      .find("<generic-icon name=\"" + generic + "\"/>"),
                  std::string::npos);
    }
}

TEST_F(AssociatedHome, NemoActionIsForOneFile)
{
    const std::string text = ReadFile(Home->DataHome + "/nemo/actions/no.zerva.Larkot.Krypter.nemo_action");
    // Selection=s offers the action for a single selected item, and nodirs leaves out folders. The
    // program's path is quoted in Exec itself, while Quote=double is what protects the file name
    // put in for %F.
    for (const std::string& line :
         std::vector<std::string>{"[Nemo Action]", "Name=Krypter med ZERVA Larkot", "Exec='" + Home->Program + "' %F",
                                  "Selection=s", "Extensions=nodirs;", "Quote=double"}) {
        // Only the newline at the end is asked for, since the group heading may be the first line
        // of the file.
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
    }
}

// Thunar puts g_shell_quote(path) in place of %f and runs the line with /bin/sh -c.
TEST_F(AssociatedHome, ThunarCommandPassesTheFileAsOneArgument)
{
    // Plays Thunar's part: finds our action by its unique id, quotes the path as a shell would
    // need it and puts it in place of %f. A path a'b becomes 'a'\''b': the quotation is closed, an
    // escaped apostrophe added, and the quotation opened again. The text goes out with write, so
    // no newline is added to the command.
    const testing_support::TCommandResult command =
        testing_support::Run({Python(), "-c",
                              "import sys, xml.etree.ElementTree as E\n"
                              "for a in E.parse(sys.argv[1]).getroot().findall('action'):\n"
                              "    if a.findtext('unique-id') == 'zervalarkot-krypter':\n"
                              "        q = \"'\" + sys.argv[2].replace(\"'\", \"'\\\\''\") + \"'\"\n"
                              "        sys.stdout.write(a.findtext('command').replace('%f', q))\n",
                              Home->ConfigHome + "/Thunar/uca.xml", Nasty});
    ASSERT_EQ(command.ExitCode, 0) << command.Error;
    ASSERT_EQ(Home->Run({"/bin/sh", "-c", command.Output}).ExitCode, 0) << command.Output;
    // The launch is read without waiting, so the command has to have run the program by the time
    // the shell returns.
    EXPECT_EQ(Home->TakeLaunch(), std::vector<std::string>{Nasty});
}

struct TScriptCase
{
    const char* Label;
    const char* Folder; // relative to HOME
};

std::ostream& operator<<(std::ostream& out, const TScriptCase& c) { return out << c.Label; }

// Both rows run against one shared home, so a test has to take up its launches and clear files it
// appends to before the next row runs.
class FileManagerScript : public AssociatedHome, public testing::WithParamInterface<TScriptCase>
{
};

constexpr TScriptCase ScriptCases[] = {
    {"GNOME Files", ".local/share/nautilus/scripts"},
    {"Caja", ".config/caja/scripts"},
};

// The file manager runs a script in the selection's folder with the selected names as arguments.
TEST_P(FileManagerScript, PassesOneSelectedFileAsAnAbsolutePath)
{
    const std::string script = Home->Home + "/" + GetParam().Folder + "/Krypter med ZERVA Larkot";
    // These file managers offer a script in their menu when it is executable.
    EXPECT_EQ(ModeOf(script), 0755);
    // The -n option makes the shell parse the script without running it, which finds syntax errors
    // even in branches that the runs below do not take.
    EXPECT_EQ(Home->Run({"sh", "-n", script}).ExitCode, 0);
    const std::string folder = platform::ExtractFileDir(Nasty);
    const auto runIn = [&](std::vector<std::string> names) {
        // Starts the script with the folder as its working directory without writing the folder's
        // name into shell code. "sh" becomes $0 and folder $1; after cd and shift, "$@" is the
        // script followed by the names. exec replaces the shell, so the exit code is the script's
        // own.
        std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder, script};
        argv.insert(argv.end(), names.begin(), names.end());
        return Home->Run(argv).ExitCode;
    };
    // The encrypt action is for other files than packages: the name as it is, with another extension.
    const std::string nastyFile = std::string(NastyName).substr(0, std::string(NastyName).rfind('.')) + ".docx";
    // This file is made on disk, while -n.txt below is not and is expected to be passed on all the
    // same: the script has to go by the name it is given.
    WriteFile(folder + "/" + nastyFile, "innhold");
    EXPECT_EQ(runIn({nastyFile}), 0);
    EXPECT_EQ(Home->TakeLaunch(), std::vector<std::string>{folder + "/" + nastyFile});
    EXPECT_EQ(runIn({"-n.txt"}), 0); // a name like an option arrives as a path
    EXPECT_EQ(Home->TakeLaunch(), std::vector<std::string>{folder + "/-n.txt"});
    EXPECT_EQ(runIn({NastyName, "other.txt"}), 0); // the program would ignore two arguments
    // An empty result also shows that the launches above were taken up, and that none came from
    // this run.
    EXPECT_FALSE(Home->TakeLaunch().has_value());
    // Several files, or a package, are not passed on: a notification says why.
    const std::string said = Home->Root() + "/notified.txt";
    // The stub below appends, and both rows share this home: without the removal the second row
    // would find the first row's messages as well. Removing a file that is not there is no error.
    fs::remove(said);
    const std::string stubs = Home->Root() + "/stubs";
    ASSERT_TRUE(platform::ForceDirectories(stubs));
    // The stub records its fourth argument alone, so this check depends on the order in which the
    // script passes options and text to notify-send.
    WriteFile(stubs + "/notify-send", "#!/bin/sh\nprintf '%s\\n' \"$4\" >> '" + said + "'\n");
    fs::permissions(stubs + "/notify-send", fs::perms::owner_all);
    const auto notifiedRun = [&](std::vector<std::string> names) {
        std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder, script};
        argv.insert(argv.end(), names.begin(), names.end());
        // The stub folder comes first in PATH, so the stub is found ahead of a real notify-send in
        // the system folders.
        return Home->Run(argv, {"PATH=" + stubs + ":/usr/bin:/bin"}).ExitCode;
    };
    EXPECT_EQ(notifiedRun({NastyName, "other.txt"}), 0);
    EXPECT_EQ(notifiedRun({"brev.zervalarkot"}), 0);
    EXPECT_FALSE(Home->TakeLaunch().has_value());
    // One line per refused run, in the order of the runs: several files first, then the single
    // package.
    EXPECT_EQ(ReadFile(said), "Herfra krypteres én fil om gangen; dra flere filer til vinduet til Zerva Larkot for å "
                              "få dem i én pakke.\n"
                              "Filen er allerede en kryptert pakke; dobbeltklikk på den for å dekryptere den.\n");
    // A folder whose name ends in newlines keeps them.
    const std::string trailing = Home->Home + "/ends in newlines\n\n";
    // Command substitution in the shell drops newlines at the end, so a script that built the path
    // from a plain $(pwd) would lose both of them and name a folder that does not exist.
    ASSERT_TRUE(platform::ForceDirectories(trailing));
    std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", trailing, script, "a.txt"};
    EXPECT_EQ(Home->Run(argv).ExitCode, 0);
    EXPECT_EQ(Home->TakeLaunch(), std::vector<std::string>{trailing + "/a.txt"});
}

// Where no notification service runs (no session bus, or none that answers), the sentence goes to
// the first dialog tool there is; and a script left behind by a removed program says so.
TEST_P(FileManagerScript, ItsSentencesReachTheUserWithoutANotificationService)
{
    const std::string script = Home->Home + "/" + GetParam().Folder + "/Krypter med ZERVA Larkot";
    const std::string stubs = Home->Root() + "/dialog-stubs";
    const std::string said = Home->Root() + "/dialog.txt";
    fs::remove(said);
    ASSERT_TRUE(platform::ForceDirectories(stubs));
    const auto stub = [&](const std::string& name, const std::string& body) {
        WriteFile(stubs + "/" + name, "#!/bin/sh\n" + body);
        fs::permissions(stubs + "/" + name, fs::perms::owner_all);
    };
    // notify-send and gdbus find no service; zenity is the desktop's dialog and notes its text.
    stub("notify-send", "exit 1\n");
    stub("gdbus", "exit 1\n");
    stub("zenity",
         "while [ $# -gt 1 ]; do [ \"$1\" = --text ] && printf '%s\\n' \"$2\" >> '" + said + "'; shift; done\n");
    const auto runWith = [&](std::vector<std::string> names) {
        std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", Home->Home, script};
        argv.insert(argv.end(), names.begin(), names.end());
        return Home->Run(argv, {"PATH=" + stubs + ":/usr/bin:/bin"}).ExitCode;
    };
    EXPECT_EQ(runWith({"a.txt", "b.txt"}), 0);
    EXPECT_FALSE(Home->TakeLaunch().has_value());

    // The program removed: the script says so, whatever was chosen, and starts nothing.
    const std::string away = Home->Program + ".away";
    fs::rename(Home->Program, away);
    EXPECT_EQ(runWith({"a.txt"}), 0);
    EXPECT_EQ(runWith({"a.txt", "b.txt"}), 0);
    fs::rename(away, Home->Program);
    EXPECT_FALSE(Home->TakeLaunch().has_value());
    EXPECT_EQ(
        ReadFile(said),
        "Herfra krypteres én fil om gangen; dra flere filer til vinduet til Zerva Larkot for å få dem i én pakke.\n"
        "Zerva Larkot er ikke lenger installert på denne maskinen, så dette skriptet kan slettes fra skriptmappen.\n"
        "Zerva Larkot er ikke lenger installert på denne maskinen, så dette skriptet kan slettes fra skriptmappen.\n");
    // With the program back, one file goes on to it again.
    EXPECT_EQ(runWith({"a.txt"}), 0);
    EXPECT_EQ(Home->TakeLaunch(), std::vector<std::string>{Home->Home + "/a.txt"});
}

INSTANTIATE_TEST_SUITE_P(Scripts, FileManagerScript, testing::ValuesIn(ScriptCases));

// --- Cases that change the association, each in a HOME of its own.

struct TProgramPathCase
{
    const char* Label;
    const char* HomeName;
    const char* ProgramFolder;
    bool Linked;          // a link without reserved characters stands in for the program
    bool Quoted;          // the Exec line still needs quotes (the link's folder has reserved characters)
    bool Refused = false; // the home cannot hold the link either: no safe path, no association
};

std::ostream& operator<<(std::ostream& out, const TProgramPathCase& c) { return out << c.Label; }

class ProgramPath : public testing::TestWithParam<TProgramPathCase>
{
};

constexpr const char* Rare = "Rare $navn \"x\" back\\slash `t` (a) & b; c 'q'";
constexpr TProgramPathCase ProgramPathCases[] = {
    {"plain path", "home", "bin", false, false},
    {"folder with spaces", "home", "Mine programmer", true, false},
    {"percent sign, which GLib refuses", "home", "100%sikker", true, false},
    {"reserved characters everywhere", Rare, Rare, true, true},
    {"percent sign in the home as well", "100%hjem", "100%sikker", true, false, true},
    {"equal signs in the home and the program's folder", "a=b", "x=y", true, false, true},
    {"percent sign in the home, plain program", "100%hjem", "bin", false, false},
};

TEST_P(ProgramPath, HandlerValidatesAndLaunchesWithOneArgument)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home(GetParam().HomeName, GetParam().ProgramFolder);
    const std::string package = home.MakePackage(std::string(GetParam().HomeName) + "/p.zervalarkot");
    const std::map<std::string, std::string> before = home.Snapshot();
    const shell::TAssociationReport report = shell::WriteAssociation(home.Paths(), home.Program);
    const std::string entry = home.DataHome + "/applications/" + HandlerId;
    const std::string link = home.DataHome + "/no.zerva.Larkot/larkot";
    if (GetParam().Refused) {
        // No path that only the user can change could name the program: nothing is written, and
        // the one sentence says why.
        EXPECT_FALSE(report.Done);
        EXPECT_EQ(report.Message.rfind("Assosiasjonen ble ikke laget fordi ", 0), 0) << report.Message;
        EXPECT_EQ(std::count(report.Message.begin(), report.Message.end(), '.'), 1) << report.Message;
        EXPECT_EQ(home.Snapshot(), before);
        return;
    }
    EXPECT_TRUE(report.Done) << report.Message;

    const testing_support::TCommandResult valid = home.Run({"desktop-file-validate", entry});
    EXPECT_EQ(valid.ExitCode, 0) << valid.Output;
    ASSERT_EQ(platform::IsSymlink(link), GetParam().Linked);
    if (GetParam().Linked) {
        EXPECT_EQ(fs::read_symlink(link).string(), home.Program);
    }
    EXPECT_EQ(ReadFile(entry).find("\nExec=\"") != std::string::npos, GetParam().Quoted) << ReadFile(entry);

    const testing_support::TCommandResult launched = home.Run({"gio", "launch", entry, package});
    EXPECT_EQ(launched.ExitCode, 0) << launched.Error;
    EXPECT_EQ(home.WaitForLaunch(), std::vector<std::string>{package});
    if (!GetParam().Quoted) {
        // xdg-open's generic fallback splits Exec at blanks: it needs the bare program.
        EXPECT_EQ(home.Run({"xdg-open", package}, {"DISPLAY=:0"}).ExitCode, 0);
        EXPECT_EQ(home.WaitForLaunch(), std::vector<std::string>{package});
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramPath, testing::ValuesIn(ProgramPathCases));

// An association of an earlier version that starts the program through a path another user
// could create (a link under /var/tmp) is written anew at the next start, by the safe path, or
// removed where there is none; a sound association is left alone.
TEST(DesktopAssociation, StartRepairsAnAssociationThatNamesAnOpenPath)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    const std::string shared = "/var/tmp/no.zerva.Larkot-" + std::to_string(geteuid()) + "/larkot";
    shell::WriteAssociation(home.Paths(), home.Program);
    const std::string entry = home.DataHome + "/applications/" + HandlerId;
    const std::string sound = ReadFile(entry);
    std::string old = sound;
    for (size_t at; (at = old.find(home.Program)) != std::string::npos;) {
        old.replace(at, home.Program.size(), shared);
    }
    WriteFile(entry, old);
    shell::RepairAssociation(home.Paths(), home.Program);
    EXPECT_EQ(ReadFile(entry), sound);
    const auto stamp = fs::last_write_time(entry);
    shell::RepairAssociation(home.Paths(), home.Program);
    EXPECT_EQ(fs::last_write_time(entry), stamp);

    // Where no safe path exists, the old association goes.
    const TTempHome odd("100%hjem", "100%sikker");
    const std::map<std::string, std::string> before = odd.Snapshot();
    const std::string oddEntry = odd.DataHome + "/applications/" + HandlerId;
    Put(oddEntry, "[Desktop Entry]\nType=Application\nName=x\nExec=" + shared + " %f\nTryExec=" + shared +
                      "\nMimeType=application/x-zervalarkot;\n");
    shell::RepairAssociation(odd.Paths(), odd.Program);
    EXPECT_FALSE(platform::PathExists(oddEntry));
}

// A program in a folder that others may write (a sticky one included) is never named.
TEST(DesktopAssociation, ProgramInAnOpenFolderIsNotAssociated)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    for (const unsigned mode : {01777u, 0777u, 0775u}) {
        const std::string folder = home.Root() + "/open";
        fs::create_directories(folder);
        fs::copy_file(home.Program, folder + "/larkot", fs::copy_options::overwrite_existing);
        chmod(folder.c_str(), mode);
        const std::map<std::string, std::string> before = home.Snapshot();
        const shell::TAssociationReport report = shell::WriteAssociation(home.Paths(), folder + "/larkot");
        EXPECT_FALSE(report.Done) << std::oct << mode;
        EXPECT_NE(report.Message.find("andre brukere kan endre"), std::string::npos) << report.Message;
        EXPECT_EQ(home.Snapshot(), before);
        chmod(folder.c_str(), 0755);
    }
    // The program file itself writable by the group.
    chmod(home.Program.c_str(), 0775);
    EXPECT_FALSE(shell::WriteAssociation(home.Paths(), home.Program).Done);
    chmod(home.Program.c_str(), 0755);
    const shell::TAssociationReport done = shell::WriteAssociation(home.Paths(), home.Program);
    EXPECT_TRUE(done.Done);
    EXPECT_EQ(done.Message, "Filer av typen .zervalarkot \xC3\xA5pnes n\xC3\xA5 med Zerva Larkot.");
}

TEST(DesktopAssociation, RemovalRestoresOctetStreamAndTheUsersFiles)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    const std::string package = home.MakePackage("home/p.zervalarkot");
    Put(home.ConfigHome + "/mimeapps.list", UserMimeApps);
    Put(home.ConfigHome + "/Thunar/uca.xml", UserThunarActions);
    const std::map<std::string, std::string> before = home.Snapshot();

    shell::WriteAssociation(home.Paths(), home.Program);
    ASSERT_EQ(XdgMimeType(home, package), "application/x-zervalarkot");
    shell::RemoveAssociation(home.Paths());

    EXPECT_EQ(XdgMimeType(home, package), "application/octet-stream");
    EXPECT_EQ(GioType(home, package), "application/octet-stream");
    EXPECT_EQ(Trimmed(home.Run({"xdg-mime", "query", "default", "application/x-zervalarkot"}).Output), "");
    EXPECT_NE(home.Run({"gio", "mime", "application/x-zervalarkot"}).Output.find("No default applications"),
              std::string::npos);
    EXPECT_EQ(ReadFile(home.ConfigHome + "/mimeapps.list"), UserMimeApps);
    EXPECT_EQ(ReadFile(home.ConfigHome + "/Thunar/uca.xml"), UserThunarActions);

    // The caches the tools built and the folders the association made go as well.
    EXPECT_EQ(home.Snapshot(), before);
}

// --- removal gives back the HOME as it was, byte for byte ---

// The whole tree as find and sha256sum see it: type, mode, size, path and link target of every
// entry, then the digest of every file.
std::string TreeListing(const TTempHome& home)
{
    // The home is passed as $0, which keeps its name out of the shell code. Sorting in the C
    // locale makes two listings comparable, since find gives no fixed order. Names travel
    // separated by null bytes so that blanks and newlines survive, and -r skips sha256sum when
    // there are no files. Modification times are left out, so a file written back with the same
    // bytes and mode counts as unchanged.
    const testing_support::TCommandResult r =
        testing_support::Run({"sh", "-c",
                              "cd \"$0\" && find . -printf '%y %m %s %p %l\\n' | LC_ALL=C sort && "
                              "find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum",
                              home.Home});
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    return r.Output;
}

struct TRoundTripCase
{
    const char* Label;
    const char* MimeApps; // the user's mimeapps.list, or nullptr
    bool LegacyDefault;   // the earlier default in the data folder's applications/mimeapps.list
    const char* UserUca;  // the user's uca.xml, or nullptr
    bool SystemUca;       // the system's default uca.xml, copied by the association into a new user file
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter.
void PrintTo(const TRoundTripCase& c, std::ostream* os) { *os << c.Label; }

// Already gives our type another default and an added association, so the association has to
// replace a real choice and the removal has to bring it back.
constexpr const char* EarlierDefaultList = "[Default Applications]\n"
                                           "application/x-zervalarkot=other-viewer.desktop\n"
                                           "text/plain=vim.desktop\n"
                                           "\n"
                                           "[Added Associations]\n"
                                           "application/x-zervalarkot=other-viewer.desktop;\n";
// Uses the command true, which does nothing, so starting this handler has no effect.
constexpr const char* EarlierViewer = "[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=Other viewer\n"
                                      "Exec=true %f\n"
                                      "MimeType=application/x-zervalarkot;\n";

const TRoundTripCase RoundTripCases[] = {
    {"user_list_and_user_actions", EarlierDefaultList, false, UserThunarActions, false},
    {"user_list_and_system_actions_only", EarlierDefaultList, false, nullptr, true},
    {"user_list_no_actions", EarlierDefaultList, false, nullptr, false},
    {"no_user_list_legacy_default_user_actions", nullptr, true, UserThunarActions, true},
    {"no_user_list_no_actions", nullptr, true, nullptr, false},
    {"list_without_our_type", UserMimeApps, false, nullptr, false},
};

class AssociationRoundTrip : public testing::TestWithParam<TRoundTripCase>
{
};

TEST_P(AssociationRoundTrip, RemovalGivesTheTreeBack)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TRoundTripCase& c = GetParam();
    const TTempHome home;
    // The earlier handler, installed the way a desktop does it: its entry and the desktop cache.
    Put(home.DataHome + "/applications/other-viewer.desktop", EarlierViewer);
    home.Run({"update-desktop-database", home.DataHome + "/applications"});
    if (c.MimeApps) {
        Put(home.ConfigHome + "/mimeapps.list", c.MimeApps);
    }
    if (c.LegacyDefault) {
        Put(home.DataHome + "/applications/mimeapps.list", EarlierDefaultList);
    }
    if (c.UserUca) {
        Put(home.ConfigHome + "/Thunar/uca.xml", c.UserUca);
    }
    if (c.SystemUca) {
        Put(home.SystemConfig + "/Thunar/uca.xml", UserThunarActions);
    }
    Put(home.Home + "/.profile", "# the user's own\n");
    const std::string before = TreeListing(home);
    const std::string defaultBefore =
        Trimmed(home.Run({"xdg-mime", "query", "default", "application/x-zervalarkot"}).Output);

    shell::WriteAssociation(home.Paths(), home.Program);
    ASSERT_EQ(Trimmed(home.Run({"xdg-mime", "query", "default", "application/x-zervalarkot"}).Output), HandlerId);
    ASSERT_NE(TreeListing(home), before);
    shell::RemoveAssociation(home.Paths());

    EXPECT_EQ(TreeListing(home), before);
    EXPECT_EQ(Trimmed(home.Run({"xdg-mime", "query", "default", "application/x-zervalarkot"}).Output), defaultBefore);
}

INSTANTIATE_TEST_SUITE_P(Homes, AssociationRoundTrip, testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// Changed by others after the association, a shared file keeps their changes: only our lines go,
// the earlier default comes back, and a file the association created loses the groups it left empty.
TEST(DesktopAssociation, RemovalKeepsLaterChangesOfTheSharedFiles)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    Put(home.ConfigHome + "/mimeapps.list", EarlierDefaultList);
    shell::WriteAssociation(home.Paths(), home.Program);
    const std::string list = home.ConfigHome + "/mimeapps.list";
    WriteFile(list, ReadFile(list) + "image/png=viewer.desktop;\n");
    shell::RemoveAssociation(home.Paths());
    EXPECT_EQ(ReadFile(list), "[Default Applications]\n"
                              "text/plain=vim.desktop\n"
                              "application/x-zervalarkot=other-viewer.desktop\n"
                              "\n"
                              "[Added Associations]\n"
                              "application/x-zervalarkot=other-viewer.desktop;\n"
                              "image/png=viewer.desktop;\n");

    const TTempHome fresh;
    shell::WriteAssociation(fresh.Paths(), fresh.Program);
    const std::string created = fresh.ConfigHome + "/mimeapps.list";
    WriteFile(created, ReadFile(created) + "image/png=viewer.desktop;\n");
    shell::RemoveAssociation(fresh.Paths());
    EXPECT_EQ(ReadFile(created), "[Added Associations]\nimage/png=viewer.desktop;\n");
}

TEST(DesktopAssociation, RemovalWithoutAnAssociationChangesNothing)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    Put(home.ConfigHome + "/mimeapps.list", UserMimeApps);
    const std::map<std::string, std::string> before = home.Snapshot();
    shell::RemoveAssociation(home.Paths());
    EXPECT_EQ(home.Snapshot(), before);
}

TEST(DesktopAssociation, WritingTwiceGivesTheSameFiles)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    Put(home.ConfigHome + "/mimeapps.list", UserMimeApps);
    Put(home.ConfigHome + "/Thunar/uca.xml", UserThunarActions);
    shell::WriteAssociation(home.Paths(), home.Program);
    const std::map<std::string, std::string> once = home.Snapshot();
    shell::WriteAssociation(home.Paths(), home.Program);
    EXPECT_EQ(home.Snapshot(), once);
}

TEST(DesktopAssociation, WritingAgainFromElsewhereRecordsTheNewProgram)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home("home", "Gammel mappe");
    shell::WriteAssociation(home.Paths(), home.Program);
    const std::string moved = home.Root() + "/ny/larkot";
    fs::create_directories(home.Root() + "/ny");
    fs::copy_file(home.Program, moved);
    shell::WriteAssociation(home.Paths(), moved);
    // The plain new path replaces the earlier run's link, and the link goes (the folder keeps the
    // association's record).
    EXPECT_FALSE(platform::PathExists(home.DataHome + "/no.zerva.Larkot/larkot"));
    EXPECT_NE(ReadFile(home.DataHome + "/applications/" + HandlerId).find("\nExec=" + moved + " %f\n"),
              std::string::npos);
    EXPECT_EQ(ThunarIds(home.ConfigHome + "/Thunar/uca.xml"), "zervalarkot-krypter");
}

struct TThunarCase
{
    const char* Label;
    const char* User;   // the user's uca.xml, or nullptr when there is none
    const char* System; // the system's default uca.xml, or nullptr
    const char* Ids;    // the actions afterwards
};

std::ostream& operator<<(std::ostream& out, const TThunarCase& c) { return out << c.Label; }

class ThunarMerge : public testing::TestWithParam<TThunarCase>
{
};

// Its id differs from that of the user's action, so the ids in the result tell which file the
// merge started from.
constexpr const char* SystemThunarActions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<actions>\n"
                                            "<action>\n"
                                            "\t<name>Open Terminal Here</name>\n"
                                            "\t<unique-id>1234-system</unique-id>\n"
                                            "\t<command>exo-open %f</command>\n"
                                            "\t<directories/>\n"
                                            "</action>\n"
                                            "</actions>\n";

const TThunarCase ThunarCases[] = {
    {"user file kept, system ignored", UserThunarActions, SystemThunarActions,
     "1700000000000000-1 zervalarkot-krypter"},
    {"system default copied", nullptr, SystemThunarActions, "1234-system zervalarkot-krypter"},
    {"no file yet", nullptr, nullptr, "zervalarkot-krypter"},
    {"empty actions element", "<?xml version=\"1.0\"?>\n<actions/>\n", nullptr, "zervalarkot-krypter"},
};

TEST_P(ThunarMerge, AddsOneActionAndKeepsTheOthers)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    const std::string uca = home.ConfigHome + "/Thunar/uca.xml";
    if (GetParam().User) {
        Put(uca, GetParam().User);
    }
    if (GetParam().System) {
        Put(home.SystemConfig + "/Thunar/uca.xml", GetParam().System);
    }
    shell::WriteAssociation(home.Paths(), home.Program);
    shell::WriteAssociation(home.Paths(), home.Program);
    EXPECT_EQ(ThunarIds(uca), GetParam().Ids);
    if (GetParam().User && std::string(GetParam().User).find("<action>") != std::string::npos) {
        const std::string user = GetParam().User;
        const std::string firstAction =
            user.substr(user.find("<action>"), user.find("</action>") - user.find("<action>"));
        EXPECT_NE(ReadFile(uca).find(firstAction), std::string::npos); // the user's action byte for byte
    }
    shell::RemoveAssociation(home.Paths());
    EXPECT_EQ(ThunarIds(uca).find("zervalarkot-krypter"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, ThunarMerge, testing::ValuesIn(ThunarCases));

// update-mime-database and update-desktop-database are optional; without them Qt still reads
// the MIME package and GLib still honours mimeapps.list.
TEST(DesktopAssociation, WorksWithoutTheUpdateTools)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    const std::string package = home.MakePackage("home/p.zervalarkot");
    shell::TAssociationPaths paths = home.Paths();
    paths.ToolSearchPath = home.Root() + "/no-tools";
    shell::WriteAssociation(paths, home.Program);

    EXPECT_FALSE(platform::FileExists(home.DataHome + "/mime/mime.cache"));
    EXPECT_FALSE(platform::FileExists(home.DataHome + "/applications/mimeinfo.cache"));
    EXPECT_EQ(home.QtMimeType(package), "application/x-zervalarkot");
    const std::string gio = home.Run({"gio", "mime", "application/x-zervalarkot"}).Output;
    EXPECT_NE(gio.find("Default application for “application/x-zervalarkot”: " + std::string(HandlerId)),
              std::string::npos)
        << gio;
}

TEST(DesktopAssociation, AFailedStepKeepsWhatWasWrittenAndStillUpdatesTheCaches)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    Put(home.DataHome + "/applications", "not a folder"); // the handler cannot be written
    const std::string package = home.MakePackage("home/p.zervalarkot");
    shell::WriteAssociation(home.Paths(), home.Program);

    EXPECT_TRUE(platform::FileExists(home.DataHome + "/mime/packages/no.zerva.Larkot.xml"));
    EXPECT_EQ(GioType(home, package), "application/x-zervalarkot"); // the MIME cache was rebuilt
    EXPECT_FALSE(platform::PathExists(home.ConfigHome + "/mimeapps.list"));
    EXPECT_FALSE(platform::PathExists(home.DataHome + "/nautilus"));
}

} // namespace

namespace {

// Sets or unsets variables of this process for one test, then puts them back.
class TScopedEnv
{
public:
    // A null value means that the variable is to be unset. Environment variables belong to the
    // whole process, so an object of this class must not overlap with threads that read them.
    explicit TScopedEnv(const std::vector<std::pair<std::string, const char*>>& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // Copies the old value before setenv or unsetenv can invalidate the pointer. The empty
            // optional stands for a variable that was not set, as opposed to one set to an empty
            // string.
            FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
        }
    }
    ~TScopedEnv()
    {
        // Restores in the order of saving, so a name should appear once in the list; given twice,
        // it would end up with the value from the first change.
        for (const auto& [name, value] : FSaved) {
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    }
    // A copy would put the variables back a second time, possibly after someone else had set them.
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST(AssociationPaths, FollowTheXdgVariablesAndIgnoreRelativeOnes)
{
    {
        const TScopedEnv env({{"HOME", "/h/u"},
                              {"XDG_DATA_HOME", "/d"},
                              {"XDG_CONFIG_HOME", "/c"},
                              {"XDG_CONFIG_DIRS", "/etc/a:rel:/etc/b"}});
        const shell::TAssociationPaths paths = shell::TAssociationPaths::FromEnvironment();
        EXPECT_EQ(paths.Home, "/h/u");
        EXPECT_EQ(paths.DataHome, "/d");
        EXPECT_EQ(paths.ConfigHome, "/c");
        EXPECT_EQ(paths.ConfigDirs, (std::vector<std::string>{"/etc/a", "/etc/b"}));
        // Caja ignores XDG_CONFIG_HOME.
        EXPECT_EQ(shell::TAssociationFiles(paths).CajaScript, "/h/u/.config/caja/scripts/Krypter med ZERVA Larkot");
    }
    const TScopedEnv env(
        {{"HOME", "/h/u"}, {"XDG_DATA_HOME", "relative"}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_CONFIG_DIRS", nullptr}});
    const shell::TAssociationPaths paths = shell::TAssociationPaths::FromEnvironment();
    EXPECT_EQ(paths.DataHome, "/h/u/.local/share");
    EXPECT_EQ(paths.ConfigHome, "/h/u/.config");
    EXPECT_EQ(paths.ConfigDirs, std::vector<std::string>{"/etc/xdg"});
}

} // namespace

namespace {

// A default the desktop keeps in a file of its own (xfce-mimeapps.list) wins over mimeapps.list:
// the command asks the system afterwards and says which program still opens packages.
TEST(DesktopAssociation, ReportNamesADefaultElsewhereThatStillWins)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const TTempHome home;
    const TScopedEnv desktop({{"XDG_CURRENT_DESKTOP", "XFCE"}, {"XDG_DATA_DIRS", home.SystemConfig.c_str()}});
    Put(home.DataHome + "/applications/other-viewer.desktop",
        "[Desktop Entry]\nType=Application\nName=Other viewer\nExec=true %f\nMimeType=application/x-zervalarkot;\n");
    Put(home.ConfigHome + "/xfce-mimeapps.list",
        "[Default Applications]\napplication/x-zervalarkot=other-viewer.desktop\n");
    const shell::TAssociationReport made = shell::WriteAssociation(home.Paths(), home.Program);
    EXPECT_TRUE(made.Done);
    EXPECT_EQ(made.Message, "Filer av typen .zervalarkot \xC3\xA5pnes n\xC3\xA5 med Zerva Larkot. Men systemet "
                            "\xC3\xA5pner dem fortsatt med other-viewer.desktop, som er valgt som standard et annet "
                            "sted (for eksempel i skrivebordets egen mimeapps.list).");
    const shell::TAssociationReport removed = shell::RemoveAssociation(home.Paths());
    EXPECT_TRUE(removed.Done);
    EXPECT_NE(removed.Message.find("other-viewer.desktop"), std::string::npos) << removed.Message;

    // Without it, the plain sentences, and no empty folder of the MIME database is left.
    WriteFile(home.ConfigHome + "/xfce-mimeapps.list", "");
    fs::remove(home.DataHome + "/applications/other-viewer.desktop");
    EXPECT_EQ(shell::WriteAssociation(home.Paths(), home.Program).Message,
              "Filer av typen .zervalarkot \xC3\xA5pnes n\xC3\xA5 med Zerva Larkot.");
    EXPECT_EQ(shell::RemoveAssociation(home.Paths()).Message, "Assosiasjonen med .zervalarkot-filer er fjernet.");
    EXPECT_FALSE(platform::PathExists(home.DataHome + "/mime/application"));
}

} // namespace
