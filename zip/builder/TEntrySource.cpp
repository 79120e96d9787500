// TEntrySource.cpp -- reading the source file of an entry.
#include "zip/builder/TEntrySource.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/PathSafety.h"
#include "platform/Stream.h"
#include "zip/io/TLFNFileStream.h"
#include "zip/records/Crc32.h"

TEntrySource::TEntrySource(TProgress progress) : FProgress(std::move(progress)) {}

TEntrySource::~TEntrySource() = default;

bool TEntrySource::Open(const std::string& path, unsigned mode, uint32_t bufferSize, int& error)
{
    FLinkRefused = false;
    if ((mode & 0xFF00) == platform::fmCreate || (mode & 3) != platform::fmOpenRead) {
        try {
            FIFile = std::make_unique<TLFNFileStream>(path, mode, false, bufferSize);
        } catch (const platform::EFOpenError& e) {
            error = e.Error();
            return false;
        }
        return true;
    }
    // A source is opened from the very inode its names were judged by: a link that someone else
    // could have pointed at the user's private file is never followed (OpenSourceGuarded).
    const platform::TGuardedOpen opened =
        platform::OpenSourceGuarded(path, O_RDONLY | O_NONBLOCK | ((mode & platform::fmNoFollow) ? O_NOFOLLOW : 0));
    if (opened.Fd < 0) {
        error = opened.Error;
        FLinkRefused = opened.LinkRefused;
        return false;
    }
    struct stat st;
    if (fstat(opened.Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : platform::ENotRegularFile;
        close(opened.Fd);
        return false;
    }
    fcntl(opened.Fd, F_SETFL, fcntl(opened.Fd, F_GETFL) & ~O_NONBLOCK);
    FIFile = std::make_unique<TLFNFileStream>(std::make_unique<platform::TFileStream>(opened.Fd, path), mode, false,
                                              bufferSize);
    return true;
}

void TEntrySource::Close() { FIFile.reset(); }

int TEntrySource::Handle() const { return FIFile->Handle(); }

void TEntrySource::Start(uint64_t limit)
{
    FLimit = limit;
    if (FTaken.empty()) {
        FCrc32Val = 0;
        FBytesRead = 0;
        FOutgrown = false;
    }
}

void TEntrySource::KeepTaken(std::vector<uint8_t> bytes)
{
    FTaken = std::move(bytes);
    FTakenOut = 0;
    FCrc32Val = UpdateCrc32(FCrc32Val, FTaken.data(), FTaken.size());
}

void TEntrySource::DropTaken()
{
    FTaken.clear();
    FTakenOut = 0;
}

size_t TEntrySource::ReadSourceData(uint8_t* buffer, size_t count)
{
    if (FTakenOut < FTaken.size()) {
        // Read, counted and told before.
        const size_t n = std::min(count, FTaken.size() - FTakenOut);
        std::memcpy(buffer, FTaken.data() + FTakenOut, n);
        FTakenOut += n;
        return n;
    }
    if (FBytesRead >= FLimit) {
        // Whatever the file still holds would not fit the entry's header; it is left out and
        // the size warning tells the user.
        uint8_t probe = 0;
        if (!FOutgrown && FIFile->Read(&probe, 1) == 1) {
            FOutgrown = true;
        }
        return 0;
    }
    count = static_cast<size_t>(std::min<uint64_t>(count, FLimit - FBytesRead));
    size_t n = 0;
    try {
        n = FIFile->Read(buffer, count);
    } catch (const std::exception&) {
        n = 0; // a read error ends the data like the end of the file
    }
    if (n == 0) {
        return 0;
    }
    if (!FCrcByBlocks) {
        FCrc32Val = UpdateCrc32(FCrc32Val, buffer, n);
    }
    FBytesRead += n;
    if (FProgress) {
        FProgress(n);
    }
    return n;
}
