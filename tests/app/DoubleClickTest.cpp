// DoubleClickTest.cpp -- a package opened from the desktop on Xvfb: xdg-open, the real larkot, a typed login.
//
// About a second and a half; it needs Xvfb, xdotool and the desktop tools, and skips without them.
#include "PackageFixture.h"

#include "app/shell/DesktopAssociation.h"
#include "platform/Files.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::HaveProgram;
using testing_support::ReadFile;

// Starts Xvfb on a free display, plays the user with xdotool and waits for xdg-open to return:
// the edition notice (when due, at the login and again at activation) is answered No, the
// password is typed into the login dialog, and the box that reports the result is confirmed.
// $1 the test's root folder, $2 the package, $3 the password, $4 1 when the notice is due.
constexpr const char* Desktop = R"sh(
set -u
root=$1 package=$2 password=$3 notice=$4
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$root/display" 2>"$root/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
for i in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$root/display")

# Sets $window to a newly shown window whose title matches $1 (not the one handled last).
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

xdg-open "$package" >"$root/xdg-open.log" 2>&1 &
opener=$!
if [ "$notice" = 1 ]; then next_window "$box"; xdotool key Escape; fi
next_window '^Zerva Larkot '
xdotool type --delay 30 "$password" && xdotool key Return
if [ "$notice" = 1 ]; then next_window "$box"; xdotool key Escape; fi
next_window "$box"
xdotool key Return
for i in $(seq 300); do kill -0 $opener 2>/dev/null || break; sleep 0.1; done
wait $opener
)sh";

// Plain ASCII: xdotool types other characters by remapping a key, which a busy X client can
// read with the old mapping. The login's handling of æøå has tests of its own.
constexpr const char* Password = "Skoleaar-2024";

class DoubleClick : public TPackageFixture
{
};

TEST_F(DoubleClick, PackageOpenedFromTheDesktopEndsWithItsFilesInTheLastFolder)
{
    for (const char* tool : {"Xvfb", "xdotool", "xdg-open", "mimetype", "update-mime-database", "openssl"}) {
        if (!HaveProgram(tool)) {
            GTEST_SKIP() << tool << " is missing";
        }
    }
    const std::string built = testing_support::BinaryDir() + "/app/larkot";
    ASSERT_TRUE(platform::FileExists(built)) << built;

    // A HOME of the test's own, the program copied in with its settings file beside it, where the
    // association accepts it.
    if (testing_support::PrivateTempBase().empty()) {
        GTEST_SKIP() << testing_support::NoPrivateTempBase();
    }
    testing_support::TTempDir root(testing_support::PrivateTempBase());
    const std::string home = root.Mkdir("home");
    const std::string data = root.Mkdir("home/.local/share");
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

    // Folders open in a stand-in that notes what it was given.
    const std::string opened = root / "opened.log";
    const std::string opener = root.Write("bin/folder-opener", "#!/bin/sh\nprintf %s \"$1\" > '" + opened + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    root.Write("home/.local/share/applications/test-folder-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Mapper\nExec=" + opener + " %f\nMimeType=inode/directory;\n");
    root.Write("home/.config/mimeapps.list", "[Default Applications]\ninode/directory=test-folder-opener.desktop\n");

    shell::TAssociationPaths paths;
    paths.Home = home;
    paths.DataHome = data;
    paths.ConfigHome = config;
    paths.ConfigDirs = {root.Mkdir("etc-xdg")};
    paths.ToolSearchPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    shell::WriteAssociation(paths, program);

    const std::string package = FOut.Mkdir("Mine filer") + "/rapport.zervalarkot";
    {
        platform::TRecordingUserInterface quiet;
        platform::TScopedUserInterface use(quiet);
        ASSERT_EQ(THoved::Encrypt(Password, FSource.Write("rapport.docx", "fra skrivebordet"), package),
                  TPackageResult::Done);
    }
    const std::vector<std::string> env = {
        "HOME=" + home,
        "XDG_DATA_HOME=" + data,
        "XDG_CONFIG_HOME=" + config,
        "XDG_CONFIG_DIRS=" + paths.ConfigDirs[0],
        "XDG_CACHE_HOME=" + home + "/.cache",
        "XDG_CURRENT_DESKTOP=X-Generic",
        "TMPDIR=" + FTmp.Path(),
        "QT_QPA_PLATFORM=xcb",
        "XDG_DATA_DIRS=" + root.Mkdir("usr-share"),
        "XDG_SESSION_DESKTOP",
        "DESKTOP_SESSION",
        "WAYLAND_DISPLAY",
        "DBUS_SESSION_BUS_ADDRESS",
        "DISPLAY",
    };
    // The program runs on the real clock: the notice comes when this edition's year is over.
    const bool noticeDue = std::chrono::system_clock::now() > platform::LocalTime(EditionEndYear(), 8, 1);
    const auto run = testing_support::Run(
        {"sh", "-c", Desktop, "desktop", root.Path(), package, Password, noticeDue ? "1" : "0"}, "", env);
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Error << ReadFile(root / "xdg-open.log");

    EXPECT_EQ(ReadFile(dest + "/rapport.docx"), "fra skrivebordet");
    // The folder opens through a detached xdg-open, which may still be on its way.
    for (int i = 0; i < 100 && !platform::FileExists(opened); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(platform::FileExists(opened)) << "the destination folder was opened";
    EXPECT_EQ(ReadFile(opened), dest);
    EXPECT_EQ(ReadFile(program + ".ini"), settings) << "a one-file run saves nothing";
    EXPECT_TRUE(Leftovers().empty());
}

} // namespace
