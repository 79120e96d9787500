// SettingsPlaces.h -- the places of larkot.ini, laid out in a temporary folder for the window's and
// the command line's tests: beside the program, the user's configuration folder, the system folder.
#pragma once

#include "platform/Files.h"
#include "support/TestSupport.h"

#include <ostream>
#include <string>
#include <sys/stat.h>

namespace testing_support {

// The login hash of "hemmelig" (base64 MD5 of its windows-1252 bytes).
inline constexpr const char* PlacesPassword = "hemmelig";
inline constexpr const char* PlacesHash = "+x1Y3pm+CrYzYm9OaPcSnQ==";

enum class TWrittenTo { Beside, User };

struct TSettingsPlaceCase
{
    const char* Name;
    const char* Beside;  // larkot.ini beside the program; nullptr: none
    bool BesideReadOnly; // mode 0444
    const char* System;  // the system folder's larkot.ini; nullptr: none
    const char* User;    // the user's own file; nullptr: none
    bool XdgConfigHome;  // XDG_CONFIG_HOME set; otherwise the user's file is under $HOME/.config
    const char* Attempt; // the password typed
    bool Accepted;
    const char* Message; // what the refusal shows; nullptr: nothing
    int StoredTop;       // the Top the window starts with (0: the form's own)
    TWrittenTo WrittenTo;
};

inline constexpr const char* IniFaultText = "Feil i ini-fil, pr\xC3\xB8v og installer Zerva Larkot p\xC3\xA5 nytt";
inline constexpr const char* WrongPasswordText = "Feil passord! Pr\xC3\xB8v p\xC3\xA5 nytt";

// The hash the case's files hold is PlacesHash unless the text says "na".
inline const TSettingsPlaceCase SettingsPlaceCases[] = {
    {"WritableBesideHoldsEverything", "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n[Placement]\nTop=40\n", false,
     "[Password]\nhash=na\n", "[Placement]\nTop=77\n", true, "hemmelig", true, nullptr, 40, TWrittenTo::Beside},
    {"WritableBesideRefusesWrongPassword", "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n", false,
     "[Password]\nhash=na\n", nullptr, true, "feil", false, WrongPasswordText, 0, TWrittenTo::Beside},
    {"ReadOnlyBesideGivesTheHashOnly", "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n[Placement]\nTop=77\n", true,
     "[Password]\nhash=na\n", "[Placement]\nTop=40\n", true, "hemmelig", true, nullptr, 40, TWrittenTo::User},
    {"ReadOnlyBesideRefusesWrongPassword", "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n", true, "[Password]\nhash=na\n",
     nullptr, true, "feil", false, WrongPasswordText, 0, TWrittenTo::User},
    {"SystemHashAndUserFile", nullptr, false, "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n", "[Placement]\nTop=40\n",
     true, "hemmelig", true, nullptr, 40, TWrittenTo::User},
    {"SystemHashAndNewFileUnderHome", nullptr, false, "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n", nullptr, false,
     "hemmelig", true, nullptr, 0, TWrittenTo::User},
    {"UserFileNaDoesNotOpenTheLogin", nullptr, false, "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n",
     "[Password]\nhash=na\n[Placement]\nTop=40\n", true, "feil", false, WrongPasswordText, 40, TWrittenTo::User},
    {"UserFileNaWithoutSystemFile", nullptr, false, nullptr, "[Password]\nhash=na\n", true, "feil", false, IniFaultText,
     0, TWrittenTo::User},
};

inline void PrintTo(const TSettingsPlaceCase& c, std::ostream* os) { *os << c.Name; }

// bin/ (the program's folder), etc/ (the system folder), home/ and config/ in one temporary folder.
struct TSettingsPlaces
{
    TTempDir Root;
    std::string Bin = Root.Mkdir("bin");
    std::string Etc = Root.Mkdir("etc");
    std::string Home = Root.Mkdir("home");
    std::string Config = Root / "config"; // made by the program when it writes
    bool XdgConfigHome = true;

    std::string Beside() const { return Bin + "/larkot.ini"; }
    std::string System() const { return Etc + "/larkot.ini"; }
    std::string UserFolder() const { return XdgConfigHome ? Config + "/zervalarkot" : Home + "/.config/zervalarkot"; }
    std::string User() const { return UserFolder() + "/larkot.ini"; }

    void LayOut(const TSettingsPlaceCase& c)
    {
        XdgConfigHome = c.XdgConfigHome;
        if (c.Beside) {
            WriteFile(Beside(), c.Beside);
            chmod(Beside().c_str(), c.BesideReadOnly ? 0444 : 0644);
        }
        if (c.System) {
            WriteFile(System(), c.System);
        }
        if (c.User) {
            platform::ForceDirectories(UserFolder(), 0700);
            WriteFile(User(), c.User);
        }
    }

    // The environment of the program: HOME always, XDG_CONFIG_HOME only when the case sets it.
    std::vector<std::string> Environment() const
    {
        return {"HOME=" + Home, XdgConfigHome ? "XDG_CONFIG_HOME=" + Config : std::string("XDG_CONFIG_HOME")};
    }
};

} // namespace testing_support
