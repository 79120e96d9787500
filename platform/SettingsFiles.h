// SettingsFiles.h -- which larkot.ini holds the password hash and which the user's own values.
#pragma once

#include "platform/ScopedOverride.h"

#include <string>

namespace platform {

inline constexpr const char* SettingsFileName = "larkot.ini";

struct TSettingsFiles
{
    std::string PasswordFile; // [Password] hash= is read from here, never from the user's file
    std::string UserFile;     // [Placement] and [LastUsedPaths] are read from and written to here
    bool Private = false;     // the user's file is made 0600 in a 0700 folder when it is new
};

// A larkot.ini beside the program that the user can write (and whose folder the user can write,
// as a rewrite renames a new file into place) serves for everything, as in a build tree or a
// portable copy. Otherwise the hash comes from larkot.ini beside the program when one is there
// (read-only is fine), else from the system's; the user's values live in UserSettingsFile().
// A file without any write permission bit counts as read-only even for root.
TSettingsFiles LocateSettings(const std::string& programFolder);

// What the login's fault text says after a settings file's name: " (finnes ikke)" when nothing is
// there, " (kan ikke leses)" when it is there but this user cannot read it, else nothing.
std::string SettingsFileState(const std::string& file);

// Where LocateSettings looked for the hash, as a sentence for the message that none was found:
// "Ingen hash= under [Password] i FILE (finnes ikke) eller FILE." -- the file beside the program,
// then the system's when there is none beside it.
std::string MissingHashPlaces(const std::string& programFolder);

// $XDG_CONFIG_HOME/zervalarkot/larkot.ini, with ~/.config when XDG_CONFIG_HOME is unset, empty
// or relative (see XdgFolder and HomeFolder); empty when there is no home either.
std::string UserSettingsFile();

// The system's settings file, SystemSettingsFolder()/larkot.ini.
std::string SystemSettingsFile();
// The folder a school's IT puts larkot.ini into (/etc/zervalarkot unless the build says otherwise).
std::string SystemSettingsFolder();

// Points SystemSettingsFolder() elsewhere for the life of this object (tests), then restores it.
class TScopedSystemSettingsFolder : public TScopedOverride<std::string>
{
public:
    explicit TScopedSystemSettingsFolder(std::string folder);
};

// Makes the folder of a private user file (0700) before a write; true when it is there.
[[nodiscard]] bool PrepareSettingsFolder(const TSettingsFiles& files);

} // namespace platform
