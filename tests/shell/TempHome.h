// TempHome.h -- a throw-away HOME with its XDG folders and a stand-in for the program.
#pragma once

#include "app/shell/DesktopAssociation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Every test that makes a TTempHome begins with this: without a folder where the association
// accepts a program (testing_support::PrivateTempBase) it is skipped, saying why.
#define SKIP_WITHOUT_PRIVATE_FOLDER()                                                                                  \
    do {                                                                                                               \
        if (testing_support::PrivateTempBase().empty()) {                                                              \
            GTEST_SKIP() << testing_support::NoPrivateTempBase();                                                      \
        }                                                                                                              \
    } while (false)

namespace shell_test {

// Everything lives under one temporary folder: the HOME (with a name of the case's choosing, so
// that reserved characters reach the written paths), the stand-in program that records its
// arguments, a system configuration folder for Thunar's default actions and a system data folder.
// For its life the process's XDG_DATA_DIRS names that data folder, so that neither the association
// written in this process nor the tools run for the checks see the machine's /usr/share (where
// an installed package has its icon and MIME type). It lives in a folder that no other user can
// write, as the association asks of the program's path.
class TTempHome
{
public:
    explicit TTempHome(const std::string& homeName = "home", const std::string& programFolder = "bin");
    ~TTempHome();
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    const std::string& Root() const { return FRoot.Path(); }
    std::string Home;
    std::string DataHome;
    std::string ConfigHome;
    std::string SystemConfig; // stands in for /etc/xdg
    std::string SystemData;   // stands in for /usr/local/share and /usr/share (XDG_DATA_DIRS)
    std::string Program;      // the stand-in: records its arguments, then exits

    // The paths the association command is given.
    shell::TAssociationPaths Paths() const;
    // The environment of the desktop tools run for the checks: this HOME, its XDG variables,
    // a desktop no tool knows, and nothing inherited from a real session.
    std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const;
    testing_support::TCommandResult Run(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& extra = {}) const;

    // A file of random bytes (a package is ciphertext), its folders created.
    std::string MakePackage(const std::string& relative) const;

    // The arguments of the stand-in's last start, if it started; WaitForLaunch waits a while for
    // launchers that return before the program has run. Both forget the start they report.
    std::optional<std::vector<std::string>> TakeLaunch() const;
    std::optional<std::vector<std::string>> WaitForLaunch() const;

    // The type QMimeDatabase gives the file in a fresh process that sees only this HOME.
    std::string QtMimeType(const std::string& file) const;

    // Every file, folder and link under HOME: relative path -> kind, mode and content.
    std::map<std::string, std::string> Snapshot() const;

private:
    testing_support::TTempDir FRoot{testing_support::PrivateTempBase()}; // the program's folder must be safe
    std::string FLog;
    std::optional<std::string> FOuterDataDirs; // the process's XDG_DATA_DIRS before this home
};

} // namespace shell_test
