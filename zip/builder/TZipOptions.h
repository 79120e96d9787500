// TZipOptions.h -- the writer's settings as its properties set them, and what a Zip call reports
// besides its count: the files packed under another name, and those it could not pack whole.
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

// The deflate behind the entries. Libdeflate compresses a small file whole and a large one in blocks
// that are joined into one stream (the same bytes whatever the number of threads); Zlib keeps zlib's
// own stream, with the blocks on the workers joined by sync flushes and each carrying the 32 KiB
// before it as its dictionary. LARKOT_DEFLATE=zlib in the environment chooses Zlib.
enum class TDeflateEngine {
    Libdeflate,
    Zlib,
};
TDeflateEngine DefaultDeflateEngine();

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
    TDeflateEngine Engine = DefaultDeflateEngine();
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

// Why a file the writer was given is not in the archive as it was when the call began.
enum class TMissReason {
    Missing,       // no file of that name (a dangling link too), or it went before it was read
    NotAFile,      // a folder, FIFO, device or socket where a file was named
    Unreadable,    // it could not be opened or read (Error tells why)
    Changed,       // its size changed while it was read: what the archive holds is neither version
    SteerableLink, // a link on its way that another user can change, or one of his that leads on
};

struct TMissedFile
{
    std::string Source; // the file as the list named it (or the search found it)
    TMissReason Reason = TMissReason::Missing;
    int Error = 0; // the errno of an Unreadable file
};
