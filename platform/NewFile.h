// NewFile.h -- a file created new by its path, then written and closed through its descriptor.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Creates the file only when nothing is at the name: a link standing there counts as taken, so
// nothing is ever written through one. Answers the descriptor, or -1 with errno set.
[[nodiscard]] int CreateNewFile(const std::string& path, unsigned mode);
// Writes all of the data, going on after an interrupted write; false on an error.
bool WriteAll(int handle, std::string_view data);
// False when closing reports an error (a delayed write that failed).
bool CloseFile(int handle);
// A second descriptor of the same open file (close-on-exec), or -1 with errno set.
[[nodiscard]] int DuplicateHandle(int handle);

} // namespace platform
