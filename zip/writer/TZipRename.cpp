// TZipRename.cpp -- renaming entries of the directory in memory; nothing is written to the archive.
#include "zip/writer/TZip.h"

#include "platform/PathParts.h"
#include "zip/directory/TArchiveDirectory.h"
#include "zip/records/TZipHeaderInfo.h"

// Changes the name or folder of an entry in the in-memory directory and marks the end record as
// modified, which IsModified reports. Setting the value an entry already has leaves that mark
// alone.
void TZip::SetFilename(int index, const std::string& value)
{
    TZipHeaderInfo& entry = EntryAt(index);
    if (value == entry.filename()) {
        return;
    }
    entry.set_filename(value);
    Directory().EndRecord().SetModified(true);
}

void TZip::SetPathname(int index, const std::string& value)
{
    TZipHeaderInfo& entry = EntryAt(index);
    std::string folder = value;
    // The delimiter is added before the comparison, so "docs" matches a stored "docs/" where
    // PathDelim is a slash; an empty folder stays empty.
    if (!folder.empty() && folder.back() != platform::PathDelim) {
        folder += platform::PathDelim;
    }
    if (folder == entry.directory()) {
        return;
    }
    entry.set_directory(folder);
    Directory().EndRecord().SetModified(true);
}

bool TZip::IsModified() const { return Directory().EndRecord().Modified(); }
