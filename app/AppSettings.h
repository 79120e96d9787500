// AppSettings.h -- where the program's settings files live.
#pragma once

#include "platform/ScopedOverride.h"
#include "platform/SettingsFiles.h"

#include <string>

// The settings files of the program (see platform::LocateSettings) for the folder of the running
// executable, or the folder a TScopedProgramFolder names; a TScopedSettingsFileName in force
// makes one file serve for everything.
platform::TSettingsFiles ProgramSettings();

// The hash= of [Password] in effect for ProgramSettings(), empty when there is none.
std::string HashInEffect();
// The sentence that names where the hash was looked for, for the message that none was found.
std::string MissingHashPlacesText();
// The login's settings fault: "Feil i ini-fil, ..." and where the hash was looked for; the login
// and the check before each operation say it alike.
std::string SettingsFaultText();

// Points ProgramSettings() at one file for the life of this object (tests), then restores it.
class TScopedSettingsFileName : public platform::TScopedOverride<std::string>
{
public:
    explicit TScopedSettingsFileName(std::string fileName);
};

// Lets ProgramSettings() look for larkot.ini beside a program in `folder` (tests), then restores it.
class TScopedProgramFolder : public platform::TScopedOverride<std::string>
{
public:
    explicit TScopedProgramFolder(std::string folder);
};
