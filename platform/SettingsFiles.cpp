// SettingsFiles.cpp -- beside the program, the user's configuration folder, the system folder.
#include "platform/SettingsFiles.h"

#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/UserFolders.h"

#include <cstdlib>
#include <unistd.h>

#ifndef LARKOT_SYSCONF_DIR
#define LARKOT_SYSCONF_DIR "/etc/zervalarkot"
#endif

namespace platform {

namespace {

// Kept as a function-local static so that it is built on first use. An empty value means that no
// override is in force, which is how SystemSettingsFolder() reads it.
std::string& SystemFolderOverride()
{
    static std::string folder;
    return folder;
}

bool UserCanRewrite(const std::string& file)
{
    const std::optional<TFileStatus> status = FileStatus(file);
    // The mode bits are tested before access(), which grants root writing whatever the bits say:
    // 0444 & 0222 is 0 and is refused, 0644 & 0222 is 0200 and goes on.
    if (!status || status->Kind != TFileKind::Regular || (status->Permissions & 0222) == 0) {
        return false;
    }
    std::string folder = ExtractFileDir(file);
    // A bare file name has no folder part, and access() fails on an empty path.
    if (folder.empty()) {
        folder = ".";
    }
    return access(file.c_str(), R_OK | W_OK) == 0 && access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

std::string SystemSettingsFolder()
{
    return SystemFolderOverride().empty() ? std::string(LARKOT_SYSCONF_DIR) : SystemFolderOverride();
}

std::string SystemSettingsFile() { return IncludeTrailingPathDelimiter(SystemSettingsFolder()) + SettingsFileName; }

std::string UserSettingsFile()
{
    const std::string base = XdgFolder("XDG_CONFIG_HOME", HomeFolder(), ".config");
    if (base.empty()) {
        return std::string();
    }
    return IncludeTrailingPathDelimiter(base) + "zervalarkot/" + SettingsFileName;
}

TSettingsFiles LocateSettings(const std::string& programFolder)
{
    const std::string beside = IncludeTrailingPathDelimiter(programFolder) + SettingsFileName;
    if (UserCanRewrite(beside)) {
        // One file serves both roles here, and Private stays false so that PrepareSettingsFolder()
        // leaves the program's folder alone.
        return {beside, beside, false};
    }
    TSettingsFiles files;
    files.PasswordFile = FileExists(beside) ? beside : SystemSettingsFile();
    files.UserFile = UserSettingsFile();
    files.Private = true;
    return files;
}

std::string SettingsFileState(const std::string& file)
{
    if (!PathExists(file)) {
        return " (finnes ikke)";
    }
    return MayRead(file) ? "" : " (kan ikke leses)";
}

std::string MissingHashPlaces(const std::string& programFolder)
{
    const std::string beside = IncludeTrailingPathDelimiter(programFolder) + SettingsFileName;
    const auto place = [](const std::string& file) { return file + SettingsFileState(file); };
    std::string text = "Ingen hash= under [Password] i " + place(beside);
    if (!FileExists(beside)) {
        text += " eller " + place(SystemSettingsFile());
    }
    return text + ".";
}

bool PrepareSettingsFolder(const TSettingsFiles& files)
{
    // UserSettingsFile() answers empty when it finds no base folder, so there is nowhere to write.
    if (files.UserFile.empty()) {
        return false;
    }
    return !files.Private || ForceDirectories(ExtractFileDir(files.UserFile), 0700);
}

TScopedSystemSettingsFolder::TScopedSystemSettingsFolder(std::string folder)
    : TScopedOverride(SystemFolderOverride(), std::move(folder))
{
}

} // namespace platform
