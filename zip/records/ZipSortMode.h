// ZipSortMode.h -- the eight orders a list of archive entries can be shown in.
#pragma once

enum TZipSortMode {
    ByName,
    ByFileName,
    ByDirectoryName,
    ByDate,
    ByCompressedSize,
    ByUnCompressedSize,
    ByRate,
    ByNone, // the order of the local headers: disk, then offset
};
