// Reservation.h -- a reservation file locked for as long as its run lasts, and the sweep of what
// runs that were killed left behind.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// A run's claim on the files that bear its tag: the file "<tag>.tmp" (ReservationExtension), held
// locked with flock while the run lasts. A process that is killed loses its lock with its last
// descriptor, so a later sweep (SweepReservations) knows the files of that tag for leftovers. The
// reservation also notes the folder where the run makes its work files, so that the sweep can
// find those too.
class TReservation
{
public:
    // Opens the reservation file (made by the caller, exclusively) and locks it. When it is no
    // plain file or cannot be locked the run goes on without the claim: Held() is false, nothing
    // is noted and the file is left to the sweep.
    explicit TReservation(std::string path);
    // Clears the note and deletes the file while it is still locked (a sweep that opened it
    // meanwhile finds it empty), then releases the lock. The run's work files are gone by then.
    ~TReservation();
    TReservation(const TReservation&) = delete;
    TReservation& operator=(const TReservation&) = delete;

    bool Held() const { return FLock >= 0; }
    // Notes the folder where the run makes its work files, whose names begin with
    // WorkFilePrefix(). One folder; a later note replaces it.
    void RecordWorkFolder(const std::string& folder);
    // OperationWorkPrefix of the reservation's tag.
    std::string WorkFilePrefix() const;

private:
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
// for each reservation that nobody holds locked, the work files in the folder it notes (the
// user's own plain files under its WorkFilePrefix), its reserved names that are there with their
// replacements' work files (ReplacementWorkPrefix), and the reservation itself once it is a few
// seconds old (a newer one may belong to a run that has not locked it yet).
void SweepReservations(const std::string& folder, const TReservationRule& rule);

} // namespace platform
