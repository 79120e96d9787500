// TTempArchive.h -- the temporary archive of one package operation, which holds plaintext.
#pragma once

#include "platform/Reservation.h"

#include <cstdint>
#include <memory>
#include <string>

// Reserves a temporary name (GetTempFile), holds its reservation (platform::TReservation) while
// the operation runs, and deletes the archive and then the reservation when it leaves scope, also on
// a throw: an operation that ends leaves nothing in the temporary folder. A process that
// is killed cannot delete its archive; the next operation finds the reservation file unlocked and
// deletes what that process left (SweepStaleTempArchives).
class TTempArchive
{
public:
    // `room`: about the bytes the archive will hold, so that a large one is not put on a RAM disk
    // that cannot take it.
    explicit TTempArchive(const std::string& extension, uint64_t room = 0);
    ~TTempArchive();
    TTempArchive(const TTempArchive&) = delete;
    TTempArchive& operator=(const TTempArchive&) = delete;

    const std::string& Path() const { return FPath; }
    void Delete();
    // Creates the archive empty with mode 0600, for a writer that keeps an existing file's mode.
    void CreatePrivate();
    // Notes in the reservation the folder where work files of the operation are made, so that a
    // start after a kill finds and removes them; their names begin with WorkFilePrefix(). Raises
    // platform::Exception when the note cannot be written.
    void RecordWorkFolder(const platform::TDirectoryHandle& folder);
    std::string WorkFilePrefix() const;

private:
    std::string FPath;
    std::unique_ptr<platform::TReservation> FReservation; // present until the archive has gone
};

// Deletes the temporary archives (and the crypto component's unfinished ".part" files, and the
// work files noted by RecordWorkFolder) of operations whose process has ended without cleaning up.
// The reservation files of those operations go too, once they are a few seconds old. Fresh
// temporary folders left empty are removed. Both programs run it at start, before the login.
void SweepStaleTempArchives();
