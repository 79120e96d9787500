// AppSettings.cpp -- the program's settings files, with the overrides for tests.
#include "app/AppSettings.h"

#include "platform/Files.h"
#include "platform/IniFile.h"

namespace {

// Empty means no override. The string is created on first use, and the scoped objects below are
// what change it.
std::string& OverrideName()
{
    static std::string name;
    return name;
}

std::string& OverrideFolder()
{
    static std::string folder;
    return folder;
}

} // namespace

// A file override wins over a folder override: while it is set, no folder is worked out or
// searched.
platform::TSettingsFiles ProgramSettings()
{
    if (!OverrideName().empty()) {
        return {OverrideName(), OverrideName(), false};
    }
    const std::string folder =
        OverrideFolder().empty() ? platform::ExtractFileDir(platform::ExecutablePath()) : OverrideFolder();
    return platform::LocateSettings(folder);
}

// Locates the file anew at each call and keeps no hash here, so ConfirmLoginStillInEffect can
// notice a change.
std::string HashInEffect()
{
    return platform::TIniFile(ProgramSettings().PasswordFile).ReadString("Password", "hash", "");
}

// Chooses override and folder just as ProgramSettings() does; the two must change together, or the
// message names the wrong places.
std::string MissingHashPlacesText()
{
    if (!OverrideName().empty()) {
        return "Ingen hash= under [Password] i " + OverrideName() +
               (platform::PathExists(OverrideName()) ? "." : " (finnes ikke).");
    }
    return platform::MissingHashPlaces(OverrideFolder().empty() ? platform::ExtractFileDir(platform::ExecutablePath())
                                                                : OverrideFolder());
}

// FPrevious copies the old name before the body replaces it, so nested objects restore correctly
// in reverse order.
TScopedSettingsFileName::TScopedSettingsFileName(std::string fileName) : FPrevious(OverrideName())
{
    OverrideName() = std::move(fileName);
}

TScopedSettingsFileName::~TScopedSettingsFileName() { OverrideName() = FPrevious; }

TScopedProgramFolder::TScopedProgramFolder(std::string folder) : FPrevious(OverrideFolder())
{
    OverrideFolder() = std::move(folder);
}

TScopedProgramFolder::~TScopedProgramFolder() { OverrideFolder() = FPrevious; }
