// TPackageCheck.h -- a package read back, as it is written, through its decrypting stream: every
// entry's data inflated and its CRC and size held to the source bytes that were packed, then the
// archive's directory to the entries that were written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zip/builder/TWrittenData.h"

class TDecryptedStream;

class TPackageCheck
{
public:
    // One piece of an entry's data as it lies in the archive, and what it must give.
    struct TPiece
    {
        std::string Name; // of its entry
        uint16_t Method = 0;
        uint64_t Start = 0; // in the archive
        uint64_t End = 0;
        uint64_t Size = 0; // source bytes
        uint32_t Crc = 0;
        bool Last = true; // ends its entry's deflate stream
    };

    TPackageCheck() = default;
    // Stops the threads, whatever they were doing.
    ~TPackageCheck();
    TPackageCheck(const TPackageCheck&) = delete;
    TPackageCheck& operator=(const TPackageCheck&) = delete;

    // An entry's data is written (the writer's OnDataWritten): its pieces wait until the package
    // holds them. The thread that writes the archive.
    void Add(const TWrittenData& data);
    // The threads start, one per stream (streams of the package's work file, opened by the crypto
    // component), and check each piece once `written` (asked from those threads, every few
    // milliseconds while they wait) says the package holds its bytes. No threads, or none to be had:
    // Finish checks every piece.
    void Start(std::vector<std::unique_ptr<TDecryptedStream>> streams, std::function<uint64_t()> written);
    // The package is complete and holds `archiveBytes` bytes of plaintext, read through `stream`:
    // its padding, the pieces left, then the directory are checked. `between` is asked every few milliseconds
    // while the threads work; its false stops the check. Answers the failure's text, or nothing
    // when the package gives back what was packed.
    std::string Finish(const std::shared_ptr<TDecryptedStream>& stream, uint64_t archiveBytes,
                       const std::function<bool()>& between);
    // The threads stop and leave the work file alone; the check is over.
    void Abandon() { Stop(); }

private:
    class TPieceChecker;
    void Work(TDecryptedStream& stream, const std::function<uint64_t()>& written);
    // Takes the oldest piece that the package holds: false when there is none now (or the check ends).
    bool Take(uint64_t written, TPiece& piece);
    void Record(const std::string& failure);
    std::string CheckDirectory(const std::shared_ptr<TDecryptedStream>& stream);
    void Stop();

    std::vector<TWrittenData> FEntries;
    std::mutex FLock;
    std::condition_variable FWake; // for the threads: a new piece, the end, or stop
    std::condition_variable FIdle; // for Finish: a thread found nothing more to do
    std::deque<TPiece> FQueue;     // in the archive's order
    size_t FBusy = 0;              // pieces being checked
    bool FComplete = false;        // the package is whole: every piece can be taken
    uint64_t FArchiveBytes = 0;    // its plaintext, once it is whole
    bool FStopping = false;
    std::string FFailure; // the first failure found
    std::vector<std::unique_ptr<TDecryptedStream>> FStreams;
    std::function<uint64_t()> FWritten;
    std::vector<std::thread> FThreads; // last: they start when the rest is ready
};
