// PackageFixture.h -- the main window's package tests: a private temporary folder, peer-made packages, file times.
#pragma once

#include "AppFixture.h"

#include "app/THoved.h"
#include "platform/TempFolder.h"
#include "support/RecordingUserInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// A recorder whose message pump runs a test's action once, when `When` first answers true;
// the action plays the user acting while an operation pumps messages.
class TPumpingUserInterface : public platform::TRecordingUserInterface
{
public:
    std::function<bool()> When = [] { return true; };
    std::function<void()> Action;
    bool Fired = false;

    bool PumpMessages() override
    {
        const bool quit = TRecordingUserInterface::PumpMessages();
        if (!Fired && Action && When()) {
            Fired = true;
            Action();
        }
        return quit;
    }
};

// The password of every package here: æøå included, so the key goes through windows-1252.
inline const std::string PackagePassword = "Sk\xC3\xB8leh\xC3\xA5r-\xC3\xA6";

class TPackageFixture : public TAppFixture
{
protected:
    void SetUp() override
    {
        // A TMPDIR of the test's own, so the temporary archives left behind can be counted.
        const char* old = std::getenv("TMPDIR");
        FOldTmpDir = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", FTmp.Path().c_str(), 1);
        FTempFolder = platform::PrivateTempFolder();
    }
    void TearDown() override
    {
        if (FOldTmpDir) {
            setenv("TMPDIR", FOldTmpDir->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    // Files in the private temporary folder other than the empty reservation files.
    std::vector<std::string> Leftovers() const { return Names(FTempFolder, true); }

    // The names in a folder, sorted; optionally without the ~XXXX.tmp reservation files.
    static std::vector<std::string> Names(const std::string& folder, bool withoutReservations = false)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == ".." || (withoutReservations && name.ends_with(".tmp"))) {
                    continue;
                }
                names.push_back(name);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Encrypts an archive with the openssl command only: the key is the SHA-256 of the
    // windows-1252 password, the IV the ASCII digits of the program.
    static void OpensslEncrypt(const std::string& archive, const std::string& package,
                               const std::string& password = PackagePassword)
    {
        const auto result = testing_support::Run(
            {"sh", "-c",
             "openssl enc -aes-256-cbc -K $(printf %s \"$0\" | iconv -f UTF-8 -t CP1252 | sha256sum | cut -c1-64) "
             "-iv $(printf 6058204716603859 | xxd -p) -in \"$1\" -out \"$2\"",
             password, archive, package});
        ASSERT_EQ(result.ExitCode, 0) << result.Error;
    }

    // A package of standard tools: `zip -j` of the given files (hidden ones included, which
    // Encrypt never packs), then openssl.
    std::string PeerPackage(const std::vector<std::pair<std::string, std::string>>& files, const std::string& name)
    {
        testing_support::TTempDir source;
        std::vector<std::string> argv = {"zip", "-q", "-j", FOut / (name + ".zip")};
        for (const auto& [file, content] : files) {
            argv.push_back(source.Write(file, content));
        }
        const auto zipped = testing_support::Run(argv);
        EXPECT_EQ(zipped.ExitCode, 0) << zipped.Error;
        const std::string package = FOut / (name + ".zervalarkot");
        OpensslEncrypt(FOut / (name + ".zip"), package);
        return package;
    }

    // A package made by the program's own Encrypt (its message goes to a recorder of its own).
    std::string OwnPackage(const std::vector<std::pair<std::string, std::string>>& files, const std::string& name)
    {
        std::string list;
        for (const auto& [file, content] : files) {
            list += (list.empty() ? "" : ";") + FSource.Write(name + "/" + file, content);
        }
        const std::string package = FOut / (name + ".zervalarkot");
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(THoved::Encrypt(PackagePassword, list, package), TPackageResult::Done);
        return package;
    }

    // Sets a file's modification time (links followed).
    static void SetModified(const std::string& path, platform::TClockTime when)
    {
        using namespace std::chrono;
        const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
        const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    platform::TClockTime Now() const { return platform::Now(); }

    testing_support::TTempDir FTmp;
    testing_support::TTempDir FSource;
    testing_support::TTempDir FOut;
    testing_support::TTempDir FDest;
    std::string FTempFolder;
    std::optional<std::string> FOldTmpDir;
};
