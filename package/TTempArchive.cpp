// TTempArchive.cpp -- temporary archives that do not outlive their operation, even a killed one.
#include "package/TTempArchive.h"

#include "package/PackageOperations.h"
#include "platform/Files.h"
#include "platform/NewFile.h"
#include "platform/PathParts.h"
#include "platform/TempFolder.h"
#include "platform/WorkFileNames.h"

namespace {

// The reservations GetTempFile makes, ~XXXX.tmp, and the archives they stand for: the tag with
// either extension that TTempArchive is given.
const platform::TReservationRule& TempArchiveReservations()
{
    static const platform::TReservationRule rule{
        [](const std::string& name) {
            return name.size() >= 5 && name.starts_with(TempNamePrefix) &&
                   name.ends_with(platform::ReservationExtension);
        },
        [](const std::string& tag) {
            return std::vector<std::string>{tag + ".zip", tag + "zip"};
        },
    };
    return rule;
}

} // namespace

TTempArchive::TTempArchive(const std::string& extension, uint64_t room)
{
    SweepStaleTempArchives();
    TTempName name = GetTempFile(extension, room);
    FPath = std::move(name.Path);
    FReservation = std::move(name.Reservation);
}

void TTempArchive::CreatePrivate()
{
    const int fd = platform::CreateNewFile(FPath, 0600);
    if (fd >= 0) {
        platform::CloseFile(fd);
    }
}

void TTempArchive::RecordWorkFolder(const platform::TDirectoryHandle& folder)
{
    FReservation->RecordWorkFolder(folder);
}

std::string TTempArchive::WorkFilePrefix() const { return FReservation->WorkFilePrefix(); }

TTempArchive::~TTempArchive()
{
    Delete();
    // The operation's work files are gone by now: the reservation goes, then a fresh folder made
    // for the run once it is empty. A run that ends leaves nothing of its own.
    FReservation.reset();
    platform::ReleasePrivateTempFolder(platform::ExtractFileDir(FPath));
}

void TTempArchive::Delete() { platform::DeleteFile(FPath); }

void SweepStaleTempArchives()
{
    for (const std::string& folder : platform::PrivateTempFolders()) {
        platform::SweepReservations(folder, TempArchiveReservations());
        platform::ReleasePrivateTempFolder(folder);
    }
}
