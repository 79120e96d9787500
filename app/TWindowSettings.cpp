// TWindowSettings.cpp -- reading and writing the main window's place and last paths.
#include "app/TWindowSettings.h"

#include "app/AppSettings.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <string>

namespace {

constexpr const char* Placement = "Placement";
constexpr const char* LastUsedPaths = "LastUsedPaths";
constexpr const char* MaximizedKey = "Maximized";
constexpr const char* FileToEncryptKey = "FileToEncrypt";
constexpr const char* EncryptToFolderKey = "EncryptToFolder";
constexpr const char* EncryptedFileKey = "EncryptedFile";
constexpr const char* DecryptToFolderKey = "DecryptToFolder";

const char* KeyOf(TWindowSettings::TPlaceValue value)
{
    switch (value) {
    case TWindowSettings::TPlaceValue::Top:
        return "Top";
    case TWindowSettings::TPlaceValue::Left:
        return "Left";
    case TWindowSettings::TPlaceValue::Width:
        return "Width";
    case TWindowSettings::TPlaceValue::Height:
        return "Height";
    }
    return "Top";
}

} // namespace

TWindowSettings::TWindowSettings() : FFiles(ProgramSettings()) {}

int TWindowSettings::Place(TPlaceValue value, int absent) const
{
    return platform::TIniFile(FFiles.UserFile).ReadInteger(Placement, KeyOf(value), absent);
}

bool TWindowSettings::Maximized() const
{
    return platform::TIniFile(FFiles.UserFile).ReadBool(Placement, MaximizedKey, false);
}

TLastPaths TWindowSettings::LastPaths() const
{
    const platform::TIniFile ini(FFiles.UserFile);
    const auto read = [&ini](const char* key) {
        return QString::fromStdString(ini.ReadString(LastUsedPaths, key, ""));
    };
    TLastPaths paths;
    paths.FileToEncrypt = read(FileToEncryptKey);
    paths.EncryptToFolder = read(EncryptToFolderKey);
    paths.EncryptedFile = read(EncryptedFileKey);
    paths.DecryptToFolder = read(DecryptToFolderKey);
    return paths;
}

void TWindowSettings::Save(const QRect& place, bool withPosition, bool maximized, const TLastPaths& paths) const
{
    platform::TIniFile ini(FFiles.UserFile, FFiles.Private ? 0600 : 0644);
    auto check = [&ini](bool written) {
        if (!written) {
            throw platform::Exception("Unable to write to " + ini.FileName());
        }
    };
    check(platform::PrepareSettingsFolder(FFiles));
    if (withPosition) {
        check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Top), place.y()));
        check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Left), place.x()));
    }
    check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Width), place.width()));
    check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Height), place.height()));
    if (maximized || ini.ValueExists(Placement, MaximizedKey)) {
        check(ini.WriteBool(Placement, MaximizedKey, maximized));
    }
    check(ini.WriteString(LastUsedPaths, FileToEncryptKey, paths.FileToEncrypt.toStdString()));
    check(ini.WriteString(LastUsedPaths, EncryptToFolderKey, paths.EncryptToFolder.toStdString()));
    check(ini.WriteString(LastUsedPaths, EncryptedFileKey, paths.EncryptedFile.toStdString()));
    check(ini.WriteString(LastUsedPaths, DecryptToFolderKey, paths.DecryptToFolder.toStdString()));
}
