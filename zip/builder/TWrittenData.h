// TWrittenData.h -- where a written entry's data lies in the archive and what it was made of, for a
// reader that checks the archive while it is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Source bytes and the data they became: the data ends at End (counted from the entry's first data
// byte) and holds Size source bytes whose CRC-32 is Crc.
struct TDataPiece
{
    uint64_t End = 0;
    uint64_t Size = 0;
    uint32_t Crc = 0;
};

struct TWrittenData
{
    std::string Name;    // the entry's name in the archive
    uint64_t Start = 0;  // its data's first byte in the archive
    uint16_t Method = 0; // stored or deflated
    // The data in order. A deflated entry of more than one piece is one deflate stream whose pieces
    // inflate each on its own: every piece but the last ends on an empty stored block at a byte
    // boundary, and none refers to the bytes of another.
    std::vector<TDataPiece> Pieces;
};
