// AssociationNeighbourTest.cpp -- another local user against the desktop association: whatever
// the victim's home and program folder look like, no file the association writes names a path
// that the attacker can write, or create in a folder he can write; where no such path exists the
// association is not made and the command says why. The victim (nobody) runs the built program's
// --associate, the attacker is a second unprivileged user.
#include "support/TestSupport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr unsigned Victim = 65534;   // nobody
constexpr unsigned Attacker = 65533; // a second user, no account needed for setpriv

std::vector<std::string> As(unsigned uid, std::vector<std::string> argv)
{
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups"});
    return argv;
}

struct TNeighbourCase
{
    const char* Label;
    const char* HomeName;
    const char* ProgramFolder; // nullptr: root's copy of the built program in a folder of root's, as installed
    unsigned ProgramFolderMode;
    bool Made;
    const char* Named; // what the files start: "program", "link", or nothing when not made
};

void PrintTo(const TNeighbourCase& c, std::ostream* os) { *os << c.Label; }

const TNeighbourCase Cases[] = {
    {"odd home, program of root's", "100%hjem\x01", nullptr, 0755, true, "program"},
    {"plain home, program in an odd folder", "hjem", "100%sikker", 0755, true, "link"},
    {"odd home, program in an odd folder", "a=b%hjem", "100%sikker", 0755, false, nullptr},
    {"program in a sticky open folder", "hjem", "delt", 01777, false, nullptr},
    {"program in a group-writable folder", "hjem", "gruppe", 0775, false, nullptr},
};

class AssociationNeighbour : public testing::TestWithParam<TNeighbourCase>
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0 || !HaveProgram("setpriv")) {
            GTEST_SKIP() << "needs root and setpriv to run as two unprivileged users";
        }
    }
};

// Every path from the root down to `path`: the folders a name could be made in, and the file.
std::vector<std::string> Chain(const std::string& path)
{
    std::vector<std::string> chain;
    for (fs::path at = path; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        chain.push_back(at.string());
    }
    chain.push_back("/");
    return chain;
}

TEST_P(AssociationNeighbour, NoFileNamesAPathTheAttackerCanWriteOrCreate)
{
    const TNeighbourCase& c = GetParam();
    // Everything lies where the victim can reach it and only he or root can change it, wherever
    // the build folder is.
    const std::string base = PrivateTempBaseFor(Victim);
    if (base.empty()) {
        GTEST_SKIP() << "no folder the victim can reach that only he or root can change";
    }
    TTempDir root(base);
    chmod(root.Path().c_str(), 0755);
    const std::string home = root.Mkdir(c.HomeName);
    const std::string sys = root.Mkdir("system"); // stands in for /etc/xdg and /usr/share
    const std::string built = BinaryDir() + "/app/larkot";
    ASSERT_TRUE(fs::exists(built));
    // Root's program, as installed, unless the case puts the victim's own copy in a folder of its own.
    const std::string folder = root.Mkdir(c.ProgramFolder ? c.ProgramFolder : "bin");
    const std::string program = folder + "/larkot";
    fs::copy_file(built, program);
    chmod(program.c_str(), 0755);
    if (c.ProgramFolder) {
        chown(folder.c_str(), Victim, Victim);
        chown(program.c_str(), Victim, Victim);
        chmod(folder.c_str(), c.ProgramFolderMode);
    }
    chown(home.c_str(), Victim, Victim);
    chmod(home.c_str(), 0700);

    const TCommandResult r =
        testing_support::Run(As(Victim, {"env", "-i", "HOME=" + home, "PATH=/usr/bin:/bin", "XDG_CONFIG_DIRS=" + sys,
                                         "XDG_DATA_DIRS=" + sys, program, "--associate"}));
    const TCommandResult found =
        testing_support::Run({"find", home, "-mindepth", "1", "(", "-type", "f", "-o", "-type", "l", ")"});
    std::vector<std::string> files;
    for (size_t start = 0, end; (end = found.Output.find('\n', start)) != std::string::npos; start = end + 1) {
        files.push_back(found.Output.substr(start, end - start));
    }
    if (!c.Made) {
        EXPECT_EQ(r.ExitCode, 1) << r.Output << r.Error;
        EXPECT_EQ(r.Error.rfind("Assosiasjonen ble ikke laget fordi ", 0), 0) << r.Error;
        EXPECT_EQ(std::count(r.Error.begin(), r.Error.end(), '\n'), 1) << r.Error;
        EXPECT_TRUE(files.empty()) << found.Output;
        return;
    }
    ASSERT_EQ(r.ExitCode, 0) << r.Output << r.Error;
    EXPECT_EQ(r.Output.rfind("Filer av typen .zervalarkot \xC3\xA5pnes n\xC3\xA5 med Zerva Larkot.", 0), 0) << r.Output;
    const std::string named = std::string(c.Named) == "link" ? home + "/.local/share/no.zerva.Larkot/larkot" : program;

    // Every program any file names is the expected one; no file speaks of a temporary folder.
    const std::regex programPath(R"(/[^\s'"<>]*/larkot(?![\w.-]))");
    int naming = 0;
    for (const std::string& file : files) {
        const std::string text = fs::is_symlink(file) ? fs::read_symlink(file).string() : ReadFile(file);
        EXPECT_EQ(text.find("/var/tmp"), std::string::npos) << file;
        EXPECT_EQ(text.find("/tmp/"), std::string::npos) << file;
        bool names = false;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), programPath); it != std::sregex_iterator();
             ++it) {
            const std::string match = it->str();
            EXPECT_TRUE(match == named || match == program) << file << " names " << match;
            names = true;
        }
        naming += names;
        // Nor can the attacker change the file itself, or make a name in its folder.
        for (const std::string& part : Chain(file)) {
            EXPECT_NE(testing_support::Run(As(Attacker, {"test", "-w", part})).ExitCode, 0)
                << part << " (from " << file << ")";
        }
    }
    EXPECT_GE(naming, 6) << found.Output; // the handler and the file managers' actions
    for (const std::string& part : Chain(named)) {
        EXPECT_NE(testing_support::Run(As(Attacker, {"test", "-w", part})).ExitCode, 0) << part;
    }
    // The attack of old: the victim's name under /var/tmp, made first by the attacker, is never used.
    for (const std::string& file : files) {
        EXPECT_EQ(ReadFile(file).find("no.zerva.Larkot-"), std::string::npos) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Homes, AssociationNeighbour, testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.Label;
    for (char& ch : name) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

} // namespace
