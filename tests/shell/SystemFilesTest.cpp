// SystemFilesTest.cpp -- the installed desktop entry and MIME type agree with what the per-user
// association writes, and pass the desktop's own validators.
#include "KdeServiceMenu.h"
#include "TempHome.h"
#include "app/shell/DesktopAssociation.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

using testing_support::ReadFile;

namespace {

const std::string DataDir = std::string(LARKOT_SOURCE_DIR) + "/app/data/";

// The text without its comment lines (the per-user file names the menu command that wrote it).
std::string WithoutComments(const std::string& text)
{
    return std::regex_replace(text, std::regex("(^|\n)(<!--[^\n]*-->|#[^\n]*)\n"), "$1");
}

TEST(SystemFiles, MimeTypeIsTheOneTheMenuCommandWrites)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const shell_test::TTempHome home;
    // Installed, the program's icon and the type's stand in the data folder beside its bin folder.
    const std::filesystem::path icons =
        std::filesystem::path(home.Program).parent_path().parent_path() / "share/icons/hicolor/scalable";
    for (const char* icon : {"apps/no.zerva.Larkot.svg", "mimetypes/application-x-zervalarkot.svg"}) {
        std::filesystem::create_directories((icons / icon).parent_path());
        std::filesystem::copy_file(std::string(LARKOT_SOURCE_DIR) + "/app/icons/no.zerva.Larkot.svg", icons / icon);
    }
    shell::WriteAssociation(home.Paths(), home.Program);
    const shell::TAssociationFiles files(home.Paths());
    EXPECT_EQ(ReadFile(DataDir + "no.zerva.Larkot.xml"), WithoutComments(ReadFile(files.MimePackage)));
}

TEST(SystemFiles, DesktopEntryOpensTheSameTypeAsTheHandler)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const shell_test::TTempHome home;
    shell::WriteAssociation(home.Paths(), home.Program);
    const shell::TAssociationFiles files(home.Paths());
    const std::string mimeLine = std::string("\nMimeType=") + shell::PackageMimeType + ";\n";
    const std::string entry = ReadFile(DataDir + std::string(shell::AppId) + ".desktop");
    EXPECT_NE(ReadFile(files.HandlerEntry).find(mimeLine), std::string::npos);
    EXPECT_NE(entry.find(mimeLine), std::string::npos);
    EXPECT_NE(entry.find("\nExec=larkot %f\n"), std::string::npos);
    EXPECT_NE(entry.find(std::string("\nIcon=") + shell::AppId + "\n"), std::string::npos);
    // The handler keeps its own ID, so that the system entry and a user's handler never hide each other.
    EXPECT_NE(std::string(shell::HandlerDesktopId), std::string(shell::AppId) + ".desktop");
}

TEST(SystemFiles, ValidatorsAcceptTheInstalledFiles)
{
    if (testing_support::HaveProgram("desktop-file-validate")) {
        const auto r = testing_support::Run({"desktop-file-validate", DataDir + "no.zerva.Larkot.desktop"});
        EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Error;
        EXPECT_EQ(r.Output + r.Error, "");
    }
    if (testing_support::HaveProgram("appstreamcli")) {
        const std::string metainfo = testing_support::BinaryDir() + "/app/no.zerva.Larkot.metainfo.xml";
        const auto r = testing_support::Run({"appstreamcli", "validate", "--no-net", metainfo});
        EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Error;
    }
    if (testing_support::HaveProgram("man")) {
        for (const char* page : {"larkot.1", "larkot-cli.1"}) {
            const auto r =
                testing_support::Run({"man", "--warnings", "-l", testing_support::BinaryDir() + "/app/man/" + page}, "",
                                     {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
            EXPECT_EQ(r.ExitCode, 0) << page << r.Error;
            EXPECT_EQ(r.Error, "") << page;
            EXPECT_NE(r.Output.find("SYNOPSIS"), std::string::npos) << page;
        }
    }
    if (testing_support::HaveProgram("desktop-file-validate")) {
        const auto r = testing_support::Run(
            {"desktop-file-validate", testing_support::BinaryDir() + "/app/no.zerva.Larkot.Assosier.desktop"});
        EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Error;
        EXPECT_EQ(r.Output + r.Error, "");
    }
    if (testing_support::HaveProgram("xmllint")) {
        const auto r = testing_support::Run({"xmllint", "--noout", DataDir + "no.zerva.Larkot.xml"});
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
    }
}

} // namespace

namespace {

// Installed, the program's Dolphin and Nemo actions come from the system's data folder: the
// per-user association writes no copies of its own, which would show the action twice; a copy
// elsewhere (a build tree) still gets them. The system's Dolphin action is not offered on packages.
TEST(SystemFiles, InstalledProgramTakesDolphinAndNemoActionsFromTheSystem)
{
    SKIP_WITHOUT_PRIVATE_FOLDER();
    const shell_test::TTempHome home;
    const std::filesystem::path share = std::filesystem::path(home.Program).parent_path().parent_path() / "share";
    for (const char* relative :
         {"kio/servicemenus/no.zerva.Larkot.Krypter.desktop", "nemo/actions/no.zerva.Larkot.Krypter.nemo_action"}) {
        std::filesystem::create_directories((share / relative).parent_path());
        std::filesystem::copy_file(DataDir + std::filesystem::path(relative).filename().string(), share / relative);
    }
    const std::string dolphin = ReadFile(DataDir + "no.zerva.Larkot.Krypter.desktop");
    // Read as KDE reads it (a comma list): packages are left out.
    EXPECT_FALSE(kde_test::OffersOn(dolphin, shell::PackageMimeType, false));
    EXPECT_TRUE(kde_test::OffersOn(dolphin, "text/plain", false));
    EXPECT_NE(dolphin.find("\nExec=larkot %f\n"), std::string::npos);
    EXPECT_NE(ReadFile(DataDir + "no.zerva.Larkot.Krypter.nemo_action").find("\nExec=larkot %F\n"), std::string::npos);

    shell::TAssociationPaths paths = home.Paths();
    paths.DataDirs = {share.string()};
    const shell::TAssociationFiles files(paths);
    EXPECT_TRUE(shell::WriteAssociation(paths, home.Program).Done);
    EXPECT_FALSE(std::filesystem::exists(files.ServiceMenu));
    EXPECT_FALSE(std::filesystem::exists(files.NemoAction));
    EXPECT_TRUE(std::filesystem::exists(files.NautilusScript)); // Nautilus has no system folder

    // Another copy of the program is not the installed one.
    const std::string other = home.Root() + "/annen/larkot";
    std::filesystem::create_directories(home.Root() + "/annen");
    std::filesystem::copy_file(home.Program, other);
    EXPECT_TRUE(shell::WriteAssociation(paths, other).Done);
    EXPECT_TRUE(std::filesystem::exists(files.ServiceMenu));
    EXPECT_TRUE(std::filesystem::exists(files.NemoAction));
}

} // namespace

namespace {

// The login's association: the first login of each user runs "larkot --associate" and notes it;
// later logins, also after the user removed the association, run nothing. A failed association is
// tried again at the next login; without the program nothing runs.
TEST(SystemFiles, AutostartAssociatesOncePerUser)
{
    testing_support::TTempDir root;
    const std::string log = root / "runs.log";
    const std::string program =
        root.Write("bin/larkot", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\nexit \"${STUB_EXIT:-0}\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string script =
        root.Write("associate-once",
                   std::regex_replace(ReadFile(DataDir + "associate-once"), std::regex("@LARKOT_PROGRAM@"), program));
    const std::string home = root.Mkdir("home");
    const std::string marker = home + "/.config/zervalarkot/associated";
    const auto login = [&](const std::string& exitCode) {
        return testing_support::Run({"sh", script}, "", {"HOME=" + home, "XDG_CONFIG_HOME", "STUB_EXIT=" + exitCode})
            .ExitCode;
    };
    const auto runs = [&] { return std::filesystem::exists(log) ? ReadFile(log) : std::string(); };

    EXPECT_EQ(login("1"), 1) << "the association failed";
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(login("0"), 0);
    EXPECT_EQ(runs(), "--associate\n--associate\n");
    ASSERT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(std::filesystem::status(marker).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(home + "/.config/zervalarkot").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << "the settings folder stays the user's own";
    EXPECT_EQ(login("0"), 0);
    EXPECT_EQ(runs(), "--associate\n--associate\n") << "once per user";

    // XDG_CONFIG_HOME holds the note where it is set; the program gone, nothing runs.
    const std::string config = root.Mkdir("config");
    std::filesystem::remove(program);
    EXPECT_EQ(testing_support::Run({"sh", script}, "", {"HOME=" + home, "XDG_CONFIG_HOME=" + config}).ExitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(config + "/zervalarkot/associated"));
    EXPECT_EQ(runs(), "--associate\n--associate\n");

    // The session checks the same note before it starts the script.
    const std::string entry = ReadFile(DataDir + "no.zerva.Larkot.Assosier.desktop");
    EXPECT_NE(entry.find("\nAutostartCondition=unless-exists zervalarkot/associated\n"), std::string::npos);
    EXPECT_NE(entry.find("\nOnlyShowIn=GNOME;MATE;\n"), std::string::npos);
}

} // namespace

namespace {

// GTK's own lookup, as GNOME Files, Nemo, Caja and Thunar make it: the icon the desktop's theme
// (Adwaita) and hicolor give the package type at 48 pixels.
constexpr const char* GtkLookup = R"py(
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk
theme = Gtk.IconTheme.new()
theme.set_custom_theme("Adwaita")
icon = theme.lookup_by_gicon(Gio.content_type_get_icon("application/x-zervalarkot"), 48, 0)
print(icon.get_filename() if icon else "")
)py";

// The installed type, and the type a user's association writes for the installed program, show
// the program's own picture in GTK file managers, not the theme's generic archive icon.
TEST(SystemFiles, GtkShowsThePackagesOwnIcon)
{
    const bool haveGtk = testing_support::Run({"/usr/bin/python3", "-c",
                                               "import gi; gi.require_version('Gtk', '3.0'); "
                                               "from gi.repository import Gtk"})
                             .ExitCode == 0;
    if (!haveGtk || !std::filesystem::exists("/usr/share/icons/Adwaita/index.theme") ||
        !testing_support::HaveProgram("update-mime-database")) {
        GTEST_SKIP() << "GTK 3's introspection, the Adwaita theme or shared-mime-info is missing";
    }
    const shell_test::TTempHome home;
    // The package's files in the data folder beside the program's bin folder.
    const std::filesystem::path share = std::filesystem::path(home.Program).parent_path().parent_path() / "share";
    const std::filesystem::path svg = std::string(LARKOT_SOURCE_DIR) + "/app/icons/no.zerva.Larkot.svg";
    for (const char* icon : {"apps/no.zerva.Larkot.svg", "mimetypes/application-x-zervalarkot.svg"}) {
        std::filesystem::create_directories((share / "icons/hicolor/scalable" / icon).parent_path());
        std::filesystem::copy_file(svg, share / "icons/hicolor/scalable" / icon);
    }
    std::filesystem::copy_file("/usr/share/icons/hicolor/index.theme", share / "icons/hicolor/index.theme");
    std::filesystem::create_directories(share / "mime/packages");
    std::filesystem::copy_file(DataDir + "no.zerva.Larkot.xml", share / "mime/packages/no.zerva.Larkot.xml");
    ASSERT_EQ(testing_support::Run({"update-mime-database", (share / "mime").string()}).ExitCode, 0);

    const std::string dataDirs = "XDG_DATA_DIRS=" + share.string() + ":/usr/share";
    const auto lookup = [&](const std::string& dataHome) {
        const auto r = testing_support::Run({"/usr/bin/python3", "-c", GtkLookup}, "",
                                            {dataDirs, "XDG_DATA_HOME=" + dataHome, "HOME=" + home.Home,
                                             "XDG_CACHE_HOME=" + home.Home + "/.cache", "DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
        // The picture's name without its folder and kind (an installed package adds its PNGs).
        return std::filesystem::path(r.Output.substr(0, r.Output.find('\n'))).stem().string();
    };
    const auto own = [](const std::string& file) {
        return file == "no.zerva.Larkot" || file == "application-x-zervalarkot";
    };
    const std::string installed = lookup(home.Root() + "/no-data-home");
    EXPECT_TRUE(own(installed)) << "the installed type gets " << installed;

    shell::TAssociationPaths paths = home.Paths();
    paths.DataDirs = {share.string()};
    ASSERT_TRUE(shell::WriteAssociation(paths, home.Program).Done);
    const std::string associated = lookup(home.DataHome);
    EXPECT_TRUE(own(associated)) << "with the user's association the type gets " << associated;
}

} // namespace
