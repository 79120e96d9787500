// Reservation.h -- a reservation file locked for as long as its run lasts, and the sweep of what
// runs that were killed left behind.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TDirectoryHandle;

// A run's claim on the files that bear its tag: the file "<tag>.tmp" (ReservationExtension), held
// locked with flock while the run lasts. A process that is killed loses its lock with its last
// descriptor, so a later sweep (SweepReservations) knows the files of that tag for leftovers. The
// reservation also notes the folder where the run makes its work files, so that the sweep can
// find those too.
class TReservation
{
public:
    // Makes a reservation file in `folder` (with its trailing '/') under the first free name of
    // those `nameFor(attempt)` gives for attempt 0, 1, ... `attempts` - 1. The file is locked
    // before its name appears, so no other run ever sees it unlocked: it is made nameless
    // (O_TMPFILE) and linked to its name, or, where the file system cannot, made under a hidden
    // work name and linked from there. Answers nullptr, with errno ENOENT, when the folder is gone;
    // raises platform::Exception when no name is free or the file cannot be made or locked.
    static std::unique_ptr<TReservation> Create(const std::string& folder, int attempts,
                                                const std::function<std::string(int attempt)>& nameFor);
    // Clears the note and deletes the file while it is still locked (a sweep that opened it
    // meanwhile finds it empty), then releases the lock. The run's work files are gone by then.
    ~TReservation();
    TReservation(const TReservation&) = delete;
    TReservation& operator=(const TReservation&) = delete;

    const std::string& Path() const { return FPath; }
    // Notes the folder where the run makes its work files, whose names begin with
    // WorkFilePrefix(): its device and inode and its absolute path as the system knows it, whatever
    // bytes that path holds. One folder; a later note replaces it. Raises platform::Exception when
    // the note cannot be written: a run whose work files no later start could find does not begin.
    void RecordWorkFolder(const TDirectoryHandle& folder);
    // OperationWorkPrefix of the reservation's tag.
    std::string WorkFilePrefix() const;

private:
    TReservation(std::string path, int lock) : FPath(std::move(path)), FLock(lock) {}

    std::string FPath;
    int FLock = -1; // the reservation file, locked
};

// What belongs to the reservations in a folder, as the program that makes them names it.
struct TReservationRule
{
    // Whether a name in the folder is one of that program's reservation files.
    std::function<bool(const std::string& name)> IsReservation;
    // The files in the same folder that the reservation of this tag stands for.
    std::function<std::vector<std::string>(const std::string& tag)> ReservedNames;
};

// Deletes in `folder` (with its trailing '/') what runs that ended without cleaning up left there:
// for each reservation that nobody holds locked, its reserved names that are there with their
// replacements' work files (ReplacementWorkPrefix), and the work files in the folder it notes
// (the user's own plain files under its WorkFilePrefix). The noted folder is the one with the
// noted device and inode: at its noted path, or renamed within the folder above it. The
// reservation itself goes once that is done or nothing is noted; one whose folder cannot be
// found now (moved elsewhere, on a disk that is not mounted) stays, and every later sweep tries
// again. The hidden files of a reservation that was never linked go too.
void SweepReservations(const std::string& folder, const TReservationRule& rule);

} // namespace platform
