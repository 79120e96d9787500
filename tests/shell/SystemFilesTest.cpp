// SystemFilesTest.cpp -- the installed desktop entry and MIME type agree with what the per-user
// association writes, and pass the desktop's own validators.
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
    // Installed, the program's icon stands in the data folder beside its bin folder.
    const std::filesystem::path icons =
        std::filesystem::path(home.Program).parent_path().parent_path() / "share/icons/hicolor/scalable/apps";
    std::filesystem::create_directories(icons);
    std::filesystem::copy_file(std::string(LARKOT_SOURCE_DIR) + "/app/icons/no.zerva.Larkot.svg",
                               icons / "no.zerva.Larkot.svg");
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
    EXPECT_NE(dolphin.find("\nExcludeServiceTypes=application/x-zervalarkot;\n"), std::string::npos);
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
