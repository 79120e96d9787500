// TEntrySource.h -- the source file of the entry being written: read once, counted, its CRC carried,
// and held to the size its entry's header can take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class TLFNFileStream;

class TEntrySource
{
public:
    // Told the bytes each read took.
    using TProgress = std::function<void(size_t bytes)>;

    explicit TEntrySource(TProgress progress);
    ~TEntrySource();
    TEntrySource(const TEntrySource&) = delete;
    TEntrySource& operator=(const TEntrySource&) = delete;

    // Opens the file; false (nothing kept, `error` the errno) when it cannot be opened.
    bool Open(const std::string& path, unsigned mode, uint32_t bufferSize, int& error);
    // After a failed Open: a link on the way to the file could be steered by another user.
    bool LinkRefused() const { return FLinkRefused; }
    bool Open(const std::string& path, unsigned mode, uint32_t bufferSize)
    {
        int error = 0;
        return Open(path, mode, bufferSize, error);
    }
    void Close();
    int Handle() const; // of the open file

    // A new entry's count and CRC from nothing; at most `limit` bytes are taken from the file.
    // When bytes taken before are waiting (KeepTaken), they come first and stay counted.
    void Start(uint64_t limit);
    // Reads up to count bytes: first the bytes taken before, then the file, at most to the limit.
    // A read error counts as the end of the file.
    size_t ReadSourceData(uint8_t* buffer, size_t count);
    // Bytes read and counted that the next entry data takes first (Start keeps them), their CRC
    // carried now: a small file that turned out too large for a worker.
    void KeepTaken(std::vector<uint8_t> bytes);
    bool HasTaken() const { return !FTaken.empty(); }
    // The bytes taken before are gone (the entry that took them is written).
    void DropTaken();

    // The workers take the CRC of what they are given; ReadSourceData only counts then.
    void SetCrcByBlocks(bool on) { FCrcByBlocks = on; }
    void SetCrc(uint32_t crc) { FCrc32Val = crc; }
    uint32_t Crc32Val() const { return FCrc32Val; }
    uint64_t BytesRead() const { return FBytesRead; }
    // The file held more than the limit.
    bool Outgrown() const { return FOutgrown; }

private:
    TProgress FProgress;
    std::unique_ptr<TLFNFileStream> FIFile;
    uint32_t FCrc32Val = 0;    // the running CRC-32 of the source bytes read
    bool FCrcByBlocks = false; // the deflate workers take the CRC of each block instead
    uint64_t FBytesRead = 0;
    uint64_t FLimit = std::numeric_limits<uint64_t>::max();
    bool FOutgrown = false;
    bool FLinkRefused = false;
    std::vector<uint8_t> FTaken;
    size_t FTakenOut = 0; // of FTaken, already read again
};
