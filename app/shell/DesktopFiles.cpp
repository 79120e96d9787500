// DesktopFiles.cpp -- safe saving, loading and removal of the desktop's files.
#include "app/shell/DesktopFiles.h"

#include "platform/AtomicFile.h"
#include "platform/Files.h"
#include "platform/PathParts.h"

namespace shell {

bool SaveFile(const std::string& path, const std::string& content, unsigned mode, bool forceMode)
{
    // Resolved before the folder is made, so a link gets the folder of the file it names.
    const std::string target = platform::ReplacementTarget(path);
    if (!platform::ForceDirectories(platform::ExtractFileDir(target), 0700)) {
        return false;
    }
    return platform::ReplaceFileContent(target, content, mode, !forceMode);
}

std::optional<std::string> LoadFile(const std::string& path)
{
    std::string content;
    // A missing file and an unreadable one look the same to the caller.
    if (platform::ReadFileContent(path, content) != platform::TReadResult::Read) {
        return std::nullopt;
    }
    return content;
}

// A failed delete still counts as success when the path was already gone; a folder there gives
// false.
bool RemoveFile(const std::string& path) { return platform::DeleteFile(path) || !platform::PathExists(path); }

} // namespace shell
