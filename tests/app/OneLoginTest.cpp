// OneLoginTest.cpp -- three packages opened at once on Xvfb with a session bus: the real larkot,
// one typed login, every package decrypted.
//
// A few seconds; it needs Xvfb, xdotool, dbus-run-session and the desktop tools, and skips without them.
#include "PackageFixture.h"

#include "platform/Files.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::HaveProgram;
using testing_support::ReadFile;

// Run under dbus-run-session: starts Xvfb on a free display, starts the program once for each
// package at the same moment, as a file manager does for a selection, and plays the user: the
// edition notice (when due, at the login and at the first launch) is answered No, the password
// is typed once, and each package's box is confirmed. Exits 0 when every program ended with 0.
// $1 the test's root folder, $2 the program, $3 the password, $4 1 when the notice is due,
// then the packages.
constexpr const char* Desktop = R"sh(
set -u
root=$1 program=$2 password=$3 notice=$4
shift 4
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$root/display" 2>"$root/xvfb.log" &
xvfb=$!
pids=""
trap 'kill $xvfb $pids 2>/dev/null' EXIT
# A loaded machine (the suite runs side by side) may take a while to start the server.
for i in $(seq 600); do [ -s "$root/display" ] && break; sleep 0.1; done
[ -s "$root/display" ] || { echo "Xvfb did not start"; cat "$root/xvfb.log"; exit 2; }
export DISPLAY=:$(cat "$root/display")

last=""
next_window() {
    for i in $(seq 600); do
        for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
            if [ "$w" != "$last" ]; then last=$w window=$w; xdotool windowfocus --sync $w; return 0; fi
        done
        sleep 0.1
    done
    echo "no window $1"; exit 2
}
box='^Zerva krypterings klient$'

for package in "$@"; do
    "$program" "$package" >>"$root/larkot.log" 2>&1 &
    pids="$pids $!"
done
if [ "$notice" = 1 ]; then next_window "$box"; xdotool key Escape; fi
next_window '^Zerva Larkot '
xdotool type --delay 30 "$password" && xdotool key Return
if [ "$notice" = 1 ]; then next_window "$box"; xdotool key Escape; fi
for package in "$@"; do
    next_window "$box"
    xdotool getwindowname "$window" >/dev/null
    xdotool key Return
done
status=0
for pid in $pids; do
    for i in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    wait $pid || { echo "a launch ended with $?"; status=1; }
done
pids=""
exit $status
)sh";

constexpr const char* Password = "Skoleaar-2024";

class OneLogin : public TPackageFixture
{
};

TEST_F(OneLogin, ThreePackagesOpenedAtOnceAskThePasswordOnceAndAreAllDecrypted)
{
    for (const char* tool : {"Xvfb", "xdotool", "dbus-run-session", "xdg-open", "openssl"}) {
        if (!HaveProgram(tool)) {
            GTEST_SKIP() << tool << " is missing";
        }
    }
    const std::string built = testing_support::BinaryDir() + "/app/larkot";
    ASSERT_TRUE(platform::FileExists(built)) << built;

    // A HOME of the test's own, the program copied in with its settings file beside it.
    testing_support::TTempDir root;
    const std::string home = root.Mkdir("home");
    const std::string config = root.Mkdir("home/.config");
    const std::string program = root.Mkdir("bin") + "/larkot";
    fs::copy_file(built, program);
    fs::permissions(program, fs::perms::owner_all);
    const auto hash =
        testing_support::Run({"sh", "-c", "printf %s \"$0\" | openssl dgst -md5 -binary | base64", Password});
    ASSERT_EQ(hash.ExitCode, 0);
    const std::string dest = root.Mkdir("Dekryptert her");
    const std::string settings = "[Password]\nhash=" + hash.Output + "[LastUsedPaths]\nDecryptToFolder=" + dest + "\n";
    testing_support::WriteFile(program + ".ini", settings);

    // Folders open in a stand-in that notes each one it was given.
    const std::string opened = root / "opened.log";
    const std::string opener =
        root.Write("bin/folder-opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    root.Write("home/.local/share/applications/test-folder-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Mapper\nExec=" + opener + " %f\nMimeType=inode/directory;\n");
    root.Write("home/.config/mimeapps.list", "[Default Applications]\ninode/directory=test-folder-opener.desktop\n");

    const std::string packages = FOut.Mkdir("Mine filer");
    std::vector<std::string> args = {"dbus-run-session", "--",        "sh",    "-c",    Desktop,
                                     "desktop",          root.Path(), program, Password};
    const bool noticeDue = std::chrono::system_clock::now() > platform::LocalTime(EditionEndYear(), 8, 1);
    args.push_back(noticeDue ? "1" : "0");
    const std::vector<std::string> names = {"norsk", "matte", "engelsk"};
    {
        platform::TRecordingUserInterface quiet;
        platform::TScopedUserInterface use(quiet);
        for (const std::string& name : names) {
            const std::string package = packages + "/" + name + ".zervalarkot";
            ASSERT_EQ(THoved::Encrypt(Password, FSource.Write(name + ".txt", "prøven i " + name), package),
                      TPackageResult::Done);
            args.push_back(package);
        }
    }
    const std::vector<std::string> env = {
        "HOME=" + home,
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_CONFIG_HOME=" + config,
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_CURRENT_DESKTOP=X-Generic",
        "TMPDIR=" + FTmp.Path(),
        "QT_QPA_PLATFORM=xcb",
        // The system's MIME database tells xdg-open that the folder is a folder.
        "XDG_DATA_DIRS=" + root.Mkdir("usr-share") + ":/usr/share",
        "XDG_SESSION_DESKTOP",
        "DESKTOP_SESSION",
        "WAYLAND_DISPLAY",
        "DBUS_SESSION_BUS_ADDRESS",
        "DISPLAY",
    };
    const auto run = testing_support::Run(args, "", env);
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Error << ReadFile(root / "larkot.log");

    for (const std::string& name : names) {
        EXPECT_EQ(ReadFile(dest + "/" + name + ".txt"), "prøven i " + name);
    }
    // The folder opens through a detached xdg-open, which may still be on its way; once, for
    // the three packages that went into it.
    for (int i = 0; i < 100 && !platform::FileExists(opened); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(platform::FileExists(opened)) << run.Output << ReadFile(root / "larkot.log");
    EXPECT_EQ(ReadFile(opened), dest + "\n");
    EXPECT_EQ(ReadFile(program + ".ini"), settings) << "a one-file run saves nothing";
    EXPECT_TRUE(Leftovers().empty());
}

} // namespace
