// AppSettings.cpp -- the program's settings files, with the overrides for tests.
#include "app/AppSettings.h"

#include "package/Login.h"
#include "package/PackageTexts.h"
#include "platform/Files.h"
#include "platform/PathParts.h"

namespace {

// Built on the first call and returned by reference, so the scoped override works on the same
// string that the functions below read; empty means no override.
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

platform::TSettingsFiles ProgramSettings()
{
    // Tested first, so a file name in force wins even when a folder override is set too.
    if (!OverrideName().empty()) {
        return {OverrideName(), OverrideName(), false};
    }
    const std::string folder =
        OverrideFolder().empty() ? platform::ExtractFileDir(platform::ExecutablePath()) : OverrideFolder();
    return platform::LocateSettings(folder);
}

// Nothing is kept here between calls: the settings are located again each time, so
// ConfirmLoginStillInEffect() compares against the files as they stand then.
std::string HashInEffect() { return StoredLoginHash(ProgramSettings().PasswordFile); }

std::string MissingHashPlacesText()
{
    // The same order of tests as in ProgramSettings(), so the message names the places that apply
    // there.
    if (!OverrideName().empty()) {
        return "Ingen hash= under [Password] i " + OverrideName() + platform::SettingsFileState(OverrideName()) + ".";
    }
    return platform::MissingHashPlaces(OverrideFolder().empty() ? platform::ExtractFileDir(platform::ExecutablePath())
                                                                : OverrideFolder());
}

std::string SettingsFaultText() { return std::string(package_texts::IniFault) + "\n\r" + MissingHashPlacesText(); }

TScopedSettingsFileName::TScopedSettingsFileName(std::string fileName)
    : TScopedOverride(OverrideName(), std::move(fileName))
{
}

TScopedProgramFolder::TScopedProgramFolder(std::string folder) : TScopedOverride(OverrideFolder(), std::move(folder)) {}
