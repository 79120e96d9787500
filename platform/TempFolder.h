// TempFolder.h -- the user's private temporary folder and exclusive files in it.
#pragma once

#include "platform/ScopedOverride.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// $XDG_RUNTIME_DIR/zervalarkot when that runtime folder is set, the user's own and 0700; else
// $TMPDIR (or /tmp) joined with "zervalarkot-<uid>", created with mode 0700 when missing. When
// that name is taken by another user, a link or no folder, a fresh folder zervalarkot-<uid>-XXXXXX
// (mkdtemp) serves, or one of the user's own such folders that is there already. Raises
// platform::Exception only when none can be made.
// `room` is what the caller is about to put there: the runtime folder is a RAM disk of about a
// tenth of the memory (logind's default), so it serves only when it has that much free and some
// to spare; a larger archive goes to the $TMPDIR folder.
std::string PrivateTempFolder(uint64_t room = 0);

// The private temporary folders of this user that exist now, each with its trailing '/': where a
// killed run can have left files. The runtime one of $XDG_RUNTIME_DIR and the one in the session's
// usual runtime folder (/run/user/<uid>, where a start without the variable, from su, sudo or
// cron, still finds what a run of the session left), the $TMPDIR one, and every fresh one of the
// user's in $TMPDIR.
std::vector<std::string> PrivateTempFolders();

// Where the sessions' runtime folders are made, one per user id ("/run/user"); a test puts its
// own in place.
class TScopedSessionRuntimeRoot : public TScopedOverride<std::string>
{
public:
    explicit TScopedSessionRuntimeRoot(std::string root);
};

// Removes the folder when it is one of the fresh folders and empty; the usual ones stay (their
// names are the user's again only as long as they exist).
void ReleasePrivateTempFolder(const std::string& folder);

} // namespace platform
