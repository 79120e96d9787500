// TempFolder.h -- the user's private temporary folder and exclusive files in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// $XDG_RUNTIME_DIR/zervalarkot when that runtime folder is set, the user's own and 0700; else
// $TMPDIR (or /tmp) joined with "zervalarkot-<uid>", created with mode 0700 when missing. When
// that name is taken by another user, a link or no folder, a fresh folder zervalarkot-<uid>-XXXXXX
// (mkdtemp) serves for the rest of the run. Raises platform::Exception only when none can be made.
// `room` is what the caller is about to put there: the runtime folder is a RAM disk of about a
// tenth of the memory (logind's default), so it serves only when it has that much free and some
// to spare; a larger archive goes to the $TMPDIR folder.
std::string PrivateTempFolder(uint64_t room = 0);

// The private temporary folders of this user that exist now (the runtime one, the $TMPDIR one,
// this run's fresh one), each with its trailing '/': where a killed run can have left files.
std::vector<std::string> PrivateTempFolders();

} // namespace platform
