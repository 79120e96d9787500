// TWindowSettings.h -- the main window's own values in the user's settings file: its place and the last paths used.
#pragma once

#include "platform/SettingsFiles.h"

#include <QRect>
#include <QString>

// The texts of the four path fields.
struct TLastPaths
{
    QString FileToEncrypt;
    QString EncryptToFolder;
    QString EncryptedFile;
    QString DecryptToFolder;
};

// [Placement] Top, Left, Width, Height (the window's place, in screen pixels) and Maximized,
// [LastUsedPaths] FileToEncrypt, EncryptToFolder, EncryptedFile, DecryptToFolder. The file is
// read anew for every value and written key by key, so the values another instance saved
// meanwhile and every other line of the file stay.
class TWindowSettings
{
public:
    // The settings files of the program as they are now.
    TWindowSettings();

    enum class TPlaceValue { Top, Left, Width, Height };
    // The stored value, or `absent` when the key is missing or its value does not parse.
    int Place(TPlaceValue value, int absent) const;
    bool Maximized() const; // false when absent
    // Read in the order FileToEncrypt, EncryptToFolder, EncryptedFile, DecryptToFolder; empty
    // when absent.
    TLastPaths LastPaths() const;

    // Writes the place (its position only with `withPosition`), Maximized when the window is
    // maximised or the key is there already, then the paths. Raises platform::Exception
    // ("Unable to write to <file>") at the first value that cannot be written.
    void Save(const QRect& place, bool withPosition, bool maximized, const TLastPaths& paths) const;

private:
    platform::TSettingsFiles FFiles;
};
