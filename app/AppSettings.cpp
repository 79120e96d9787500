// AppSettings.cpp -- the program's settings files, with the overrides for tests.
#include "app/AppSettings.h"

#include "package/Login.h"
#include "platform/Files.h"
#include "platform/PathParts.h"

namespace {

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
    if (!OverrideName().empty()) {
        return {OverrideName(), OverrideName(), false};
    }
    const std::string folder =
        OverrideFolder().empty() ? platform::ExtractFileDir(platform::ExecutablePath()) : OverrideFolder();
    return platform::LocateSettings(folder);
}

std::string HashInEffect() { return StoredLoginHash(ProgramSettings().PasswordFile); }

std::string MissingHashPlacesText()
{
    if (!OverrideName().empty()) {
        return "Ingen hash= under [Password] i " + OverrideName() +
               (platform::PathExists(OverrideName()) ? "." : " (finnes ikke).");
    }
    return platform::MissingHashPlaces(OverrideFolder().empty() ? platform::ExtractFileDir(platform::ExecutablePath())
                                                                : OverrideFolder());
}

TScopedSettingsFileName::TScopedSettingsFileName(std::string fileName)
    : TScopedOverride(OverrideName(), std::move(fileName))
{
}

TScopedProgramFolder::TScopedProgramFolder(std::string folder) : TScopedOverride(OverrideFolder(), std::move(folder)) {}
