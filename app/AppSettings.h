// AppSettings.h -- where the program's settings file lives.
#pragma once

#include <string>

// The executable's own path with the extension ".ini" (larkot.ini beside larkot), unless a
// TScopedSettingsFileName is in force.
std::string SettingsFileName();

// Points SettingsFileName() elsewhere for the life of this object (tests), then restores it.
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
