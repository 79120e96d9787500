// NewFile.h -- a file created new by its path, and what is done through a descriptor: writing,
// reading at an offset, duplicating, closing.
#pragma once

#include <cstddef>
#include <cstdint>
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
// The file's data and state on the disk (fsync); false on an error.
bool SyncFile(int handle);
// A second descriptor of the same open file (close-on-exec), or -1 with errno set.
[[nodiscard]] int DuplicateHandle(int handle);
// Reads wait for data again on this descriptor (O_NONBLOCK off).
void SetBlocking(int handle);
// Up to count bytes from the given offset, the file position untouched; the bytes read, 0 at
// the end, -1 with errno set.
[[nodiscard]] long ReadAt(int handle, void* into, size_t count, uint64_t offset);

} // namespace platform
