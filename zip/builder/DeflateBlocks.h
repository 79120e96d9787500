// DeflateBlocks.h -- where the blocks of a raw deflate stream lie, found without inflating it.
#pragma once

#include <cstddef>
#include <cstdint>

// Walks the stream's blocks (their headers, codes and symbols, no output): `finalHeader` is the
// bit, counted from the first byte's lowest, at which the final block's header begins, and `end`
// the bit after that block's last one. False when the stream is not one whole deflate stream that
// ends in those bytes (a code that is not complete where it is used, a length or distance code that
// does not exist, a stored block whose lengths disagree, or the bytes running out).
bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalHeader, uint64_t& end);
