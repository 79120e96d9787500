// TempHome.cpp -- a throw-away HOME with its XDG folders and a stand-in for the program.
#include "shell/TempHome.h"

#include "platform/Files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace shell_test {

namespace {

// Builds a home, system folders and a small MIME database under one temporary root, with a shell
// script standing in for the program. Run starts tools with Env, which points them at these
// folders; when a tool launches the script, it records its arguments in a log that TakeLaunch
// reads and removes and WaitForLaunch polls for. The constructor also changes XDG_DATA_DIRS of the
// test process and the destructor puts it back, so objects that overlap must be destroyed in
// reverse order.
std::string ShQuote(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        // Nothing is special to the shell inside single quotes but the quote itself, so that one
        // closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

} // namespace

TTempHome::TTempHome(const std::string& homeName, const std::string& programFolder)
{
    Home = FRoot.Mkdir(homeName);
    DataHome = Home + "/.local/share";
    ConfigHome = Home + "/.config";
    SystemConfig = FRoot.Mkdir("etc-xdg");
    SystemData = FRoot.Mkdir("usr-share");
    // The system MIME database of this home: the types the checks meet besides the package's own
    // (Qt and File::MimeInfo give no type at all without application/octet-stream).
    FRoot.Write("usr-share/mime/packages/freedesktop.org.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                "  <mime-type type=\"application/octet-stream\"><comment>unknown</comment></mime-type>\n"
                "  <mime-type type=\"text/plain\"><comment>plain text document</comment>"
                "<glob pattern=\"*.txt\"/></mime-type>\n"
                "  <mime-type type=\"inode/directory\"><comment>folder</comment></mime-type>\n"
                "</mime-info>\n");
    // Builds the database from the packages folder, so the XML above must already be written.
    testing_support::Run({"update-mime-database", SystemData + "/mime"});
    // Copied before setenv, which may invalidate the pointer; left empty when the variable was
    // unset, so that the destructor can tell unset from an empty value.
    if (const char* outer = std::getenv("XDG_DATA_DIRS")) {
        FOuterDataDirs = outer;
    }
    setenv("XDG_DATA_DIRS", SystemData.c_str(), 1);
    // The log stands beside the home, so a launch does not show up in Snapshot.
    FLog = FRoot / "launch.log";
    // NUL-separated, written in one rename, so a reader never sees half a record.
    Program = FRoot.Write(programFolder + "/larkot", "#!/bin/sh\n"
                                                     "{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } > " +
                                                         ShQuote(FLog + ".tmp") + " && mv " + ShQuote(FLog + ".tmp") +
                                                         " " + ShQuote(FLog) + "\n");
    // The script can be launched by path only with its execute bit set.
    fs::permissions(Program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

TTempHome::~TTempHome()
{
    if (FOuterDataDirs) {
        setenv("XDG_DATA_DIRS", FOuterDataDirs->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_DIRS");
    }
}

shell::TAssociationPaths TTempHome::Paths() const
{
    shell::TAssociationPaths paths;
    paths.Home = Home;
    paths.DataHome = DataHome;
    paths.ConfigHome = ConfigHome;
    // DataDirs is not filled in here; a check that plays an installed program sets it on the
    // returned copy.
    paths.ConfigDirs = {SystemConfig};
    // The tools come from the machine's own PATH, only their folders are replaced.
    const char* path = std::getenv("PATH");
    paths.ToolSearchPath = path ? path : "/usr/bin:/bin";
    return paths;
}

std::vector<std::string> TTempHome::Env(const std::vector<std::string>& extra) const
{
    // An entry with "=" sets a variable; a bare name stands for one to be unset.
    std::vector<std::string> env = {
        "HOME=" + Home,
        "XDG_DATA_HOME=" + DataHome,
        "XDG_CONFIG_HOME=" + ConfigHome,
        // The tools' caches and state go beside the home, not in it: the checks compare the home
        // before and after, and only what the association writes belongs there.
        "XDG_CACHE_HOME=" + Root() + "/cache",
        "XDG_STATE_HOME=" + Root() + "/state",
        "XDG_CURRENT_DESKTOP=X-Generic",
        // The system folders of this home, never the machine's.
        "XDG_DATA_DIRS=" + SystemData,
        "XDG_CONFIG_DIRS=" + SystemConfig,
        // Without these unset a tool may take its answers from the machine's real session.
        "XDG_SESSION_DESKTOP",
        "DESKTOP_SESSION",
        "KDE_FULL_SESSION",
        "KDE_SESSION_VERSION",
        "GNOME_DESKTOP_SESSION_ID",
        "MATE_DESKTOP_SESSION_ID",
        "DISPLAY",
        "WAYLAND_DISPLAY",
        "DBUS_SESSION_BUS_ADDRESS",
        "GIO_USE_VFS=local",
    };
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

testing_support::TCommandResult TTempHome::Run(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& extra) const
{
    return testing_support::Run(argv, "", Env(extra));
}

std::string TTempHome::MakePackage(const std::string& relative) const
{
    // The path is relative to the temporary root, not to Home, so a package inside the home needs
    // the home's name in front.
    return FRoot.Write(relative, testing_support::RandomBytes(4096, relative.size()));
}

// Reading uses the record up: nullopt means no launch since the last call, an empty list a launch
// without arguments. Each launch replaces the log, so of two launches between calls only the later
// is seen.
std::optional<std::vector<std::string>> TTempHome::TakeLaunch() const
{
    if (!platform::FileExists(FLog)) {
        return std::nullopt;
    }
    const std::string record = testing_support::ReadFile(FLog);
    fs::remove(FLog);
    std::vector<std::string> fields;
    size_t start = 0;
    // Each field ends with a NUL, so empty arguments survive: "2", "a" and "" come from 2\0a\0\0.
    // Anything after the last NUL is dropped.
    for (size_t end = record.find('\0'); end != std::string::npos; end = record.find('\0', start)) {
        fields.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    // A log without a single NUL gives a marker text, so it cannot pass for a launch without
    // arguments.
    if (fields.empty()) {
        return std::vector<std::string>{"(unreadable record)"};
    }
    const size_t argc = std::stoul(fields[0]);
    fields.erase(fields.begin());
    // With no arguments the script's second printf still prints its format once, giving "0" and
    // one empty field; cutting to the recorded count removes that field.
    fields.resize(argc);
    return fields;
}

std::optional<std::vector<std::string>> TTempHome::WaitForLaunch() const
{
    // The launchers start the program in the background and may return first.
    for (int i = 0; i < 500; ++i) {
        if (auto launch = TakeLaunch()) {
            return launch;
        }
        // 500 rounds of 20 ms give a launch about 10 seconds to appear before nullopt is returned.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::string TTempHome::QtMimeType(const std::string& file) const
{
    const std::string out = FRoot / "qt-mime-type";
    // Starts this same test binary again with only the probe selected; the probe is a disabled
    // test, so it needs the extra flag to run.
    const testing_support::TCommandResult probe =
        Run({platform::ExecutablePath(), "--gtest_also_run_disabled_tests", "--gtest_filter=QtMimeProbe.*"},
            {"LARKOT_QT_MIME_PROBE_FILE=" + file, "LARKOT_QT_MIME_PROBE_OUT=" + out});
    // The exit code alone is not enough: GoogleTest also returns 0 when the filter matches no
    // test, and then no answer is written. The returned text carries the child's output into the
    // caller's failed comparison.
    if (probe.ExitCode != 0 || !platform::FileExists(out)) {
        return "(probe failed: " + probe.Output + probe.Error + ")";
    }
    const std::string type = testing_support::ReadFile(out);
    // Removed so that a later probe that writes nothing cannot return this answer.
    fs::remove(out);
    return type;
}

std::map<std::string, std::string> TTempHome::Snapshot() const
{
    std::map<std::string, std::string> tree;
    // The iterator does not follow links to folders by default, so a link is recorded but its
    // target is not walked.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Home)) {
        const std::string relative = fs::relative(entry.path(), Home).string();
        struct stat st;
        lstat(entry.path().c_str(), &st);
        // The mode is written in decimal, so 0644 appears as "420" and 0755 as "493".
        const std::string mode = std::to_string(st.st_mode & 07777);
        // Links are tested first because is_directory follows them and would record a linked
        // folder as a real one.
        if (entry.is_symlink()) {
            tree[relative] = "link " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[relative] = "folder " + mode;
        } else {
            tree[relative] = "file " + mode + " " + testing_support::ReadFile(entry.path());
        }
    }
    return tree;
}

} // namespace shell_test
