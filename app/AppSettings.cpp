// AppSettings.cpp -- the settings file's name, with the override for tests.
#include "app/AppSettings.h"

#include "platform/Files.h"

namespace {

std::string& OverrideName()
{
    static std::string name;
    return name;
}

} // namespace

std::string SettingsFileName()
{
    if (!OverrideName().empty()) {
        return OverrideName();
    }
    return platform::ChangeFileExt(platform::ExecutablePath(), ".ini");
}

TScopedSettingsFileName::TScopedSettingsFileName(std::string fileName) : FPrevious(OverrideName())
{
    OverrideName() = std::move(fileName);
}

TScopedSettingsFileName::~TScopedSettingsFileName() { OverrideName() = FPrevious; }
