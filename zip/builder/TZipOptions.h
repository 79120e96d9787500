// TZipOptions.h -- the writer's settings as its properties set them, and what a Zip call reports
// besides its count: the files packed under another name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/io/TSearchMask.h"

enum TZipAction {
    zaUpdate,
    zaReplace,
    zaFreshen,
};

// The source open mode: read access, sharing not denied.
constexpr unsigned DefaultFileOpenMode = 0x40;
// Deflate moves data in pieces of this size, storing in pieces of StoreBufferSize.
constexpr size_t DeflateBufferSize = 65535;
constexpr size_t StoreBufferSize = 32768;

// A file of at least Threshold bytes is deflated by Threads worker threads in blocks of BlockSize
// bytes (at least 32 KiB), which together form one ordinary deflate stream. Threads 1 gives one
// stream for every file, as do PackLevel 0 and smaller files.
// The sizes are measured on the 1 GiB benchmark file: 512 KiB blocks deflate some 1.5 x faster than
// 128 KiB ones with 15 threads, and two blocks are already faster than one stream.
struct TParallelDeflate
{
    unsigned Threads = 1;
    size_t BlockSize = 512 * 1024;
    uint64_t Threshold = 1024 * 1024;
};
constexpr unsigned MaxDeflateThreads = 32;
// The process's cores (its CPU set), at most MaxDeflateThreads, and no more than the number in LARKOT_THREADS.
TParallelDeflate DefaultParallelDeflate();

struct TZipOptions
{
    int PackLevel = 6;
    std::vector<std::string> NoCompressList;
    std::vector<std::string> ExcludeList;
    bool Recurse = false;
    bool AddDirEntriesOnRecurse = false;
    TSearchMask SearchMask;
    bool SkipIfArchiveBitNotSet = false;
    bool Dispose = false;
    bool PrivateArchive = false;
    bool RenameDuplicates = false;
    TZipAction ZipAction = zaUpdate;
    unsigned FileOpenMode = DefaultFileOpenMode;
    TParallelDeflate ParallelDeflate = DefaultParallelDeflate();
};

struct TRenamedFile
{
    std::string Source; // the file as FilesList named it
    std::string Name;   // its entry name in the archive
};
