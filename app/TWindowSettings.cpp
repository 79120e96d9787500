// TWindowSettings.cpp -- reading and writing the main window's place and last paths.
#include "app/TWindowSettings.h"

#include "app/AppSettings.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <string>

namespace {

// Loads and stores the main window's geometry and path texts in the user's INI file. The
// constructor looks up the settings files once, and the readers then open the file again at each
// call. One table of keys and member pointers drives both LastPaths and Save, so the two cannot
// disagree on a key.
constexpr const char* Placement = "Placement";
// In the order of TWindowSettings::TPlaceValue.
constexpr const char* PlaceKeys[] = {"Top", "Left", "Width", "Height"};
constexpr const char* MaximizedKey = "Maximized";

// In the order they are read and written.
constexpr const char* LastUsedPaths = "LastUsedPaths";
const struct
{
    QString TLastPaths::*Path;
    const char* Key;
} PathKeys[] = {
    {&TLastPaths::FileToEncrypt, "FileToEncrypt"},
    {&TLastPaths::EncryptToFolder, "EncryptToFolder"},
    {&TLastPaths::EncryptedFile, "EncryptedFile"},
    {&TLastPaths::DecryptToFolder, "DecryptToFolder"},
};

// The enum value is the index, so Width (2) gives PlaceKeys[2], "Width". A value added to the enum
// without a key would read past the array.
const char* KeyOf(TWindowSettings::TPlaceValue value) { return PlaceKeys[static_cast<int>(value)]; }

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
    TLastPaths paths;
    for (const auto& path : PathKeys) {
        // Reads as paths.*(path.Path): the dot binds tighter than the member pointer operator.
        paths.*path.Path = QString::fromStdString(ini.ReadString(LastUsedPaths, path.Key, ""));
    }
    return paths;
}

// Keys written before a failure stay written, as nothing is rolled back.
void TWindowSettings::Save(const QRect& place, bool withPosition, bool maximized, const TLastPaths& paths) const
{
    platform::TIniFile ini(FFiles.UserFile, FFiles.Private ? 0600 : 0644);
    auto check = [&ini](bool written) {
        if (!written) {
            throw platform::Exception("Unable to write to " + ini.FileName());
        }
    };
    check(platform::PrepareSettingsFolder(FFiles));
    // Without a position the Top and Left stored earlier stay untouched.
    if (withPosition) {
        check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Top), place.y()));
        check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Left), place.x()));
    }
    check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Width), place.width()));
    check(ini.WriteInteger(Placement, KeyOf(TPlaceValue::Height), place.height()));
    // An absent key already reads as false, so false is written only to replace a value that is
    // there.
    if (maximized || ini.ValueExists(Placement, MaximizedKey)) {
        check(ini.WriteBool(Placement, MaximizedKey, maximized));
    }
    for (const auto& path : PathKeys) {
        check(ini.WriteString(LastUsedPaths, path.Key, (paths.*path.Path).toStdString()));
    }
}
