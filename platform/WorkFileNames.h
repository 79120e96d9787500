// WorkFileNames.h -- the names of files that are still being written, for the writers that make
// them and the sweep that finds them after a killed run.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Every work file ends so, whoever writes it.
inline constexpr const char* WorkFileSuffix = ".part";

// The hidden work files of one operation: ".larkot" + the operation's tag + "-", then the random
// part and WorkFileSuffix; ".larkot-" when the operation has no tag.
std::string OperationWorkPrefix(std::string_view tag = {});

// The work file of a replaced file beside it (TFileReplacement): "." + the target's first 50
// characters + ".", short enough that even a name of four-byte characters stays within NAME_MAX.
std::string ReplacementWorkPrefix(std::string_view targetName);

// Whether `name` is a work file made under `prefix`: it begins with the prefix and ends with
// WorkFileSuffix.
bool IsWorkFileName(std::string_view name, std::string_view prefix);

// Whether `name` may be anybody's hidden work file: a '.', something, WorkFileSuffix.
bool IsHiddenWorkFileName(std::string_view name);

// A reservation file is its run's tag followed by this extension (see TReservation).
inline constexpr const char* ReservationExtension = ".tmp";

// The tag of a reservation file's name: the name without ReservationExtension.
std::string ReservationTag(std::string_view reservationName);

} // namespace platform
