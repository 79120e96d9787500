// AppSettings.h -- where the program's settings files live.
#pragma once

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

// Points ProgramSettings() at one file for the life of this object (tests), then restores it.
class TScopedSettingsFileName
{
public:
    explicit TScopedSettingsFileName(std::string fileName);
    ~TScopedSettingsFileName();
    TScopedSettingsFileName(const TScopedSettingsFileName&) = delete;
    TScopedSettingsFileName& operator=(const TScopedSettingsFileName&) = delete;

private:
    std::string FPrevious;
};

// Lets ProgramSettings() look for larkot.ini beside a program in `folder` (tests), then restores it.
class TScopedProgramFolder
{
public:
    explicit TScopedProgramFolder(std::string folder);
    ~TScopedProgramFolder();
    TScopedProgramFolder(const TScopedProgramFolder&) = delete;
    TScopedProgramFolder& operator=(const TScopedProgramFolder&) = delete;

private:
    std::string FPrevious;
};
