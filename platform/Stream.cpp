// Stream.cpp -- file streams over open(2), memory streams.
#include "platform/Stream.h"

#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Measures by seeking to the end and then back, so the caller's position survives. It needs a
// stream that can seek; the file and memory streams override it with direct answers.
int64_t TStream::GetSize()
{
    const int64_t here = Seek(0, soCurrent);
    const int64_t end = Seek(0, soEnd);
    Seek(here, soBeginning);
    return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, size_t count)
{
    // A count of 0 succeeds without calling Read. On a short count the bytes that did arrive are
    // already in the buffer and the position has moved past them.
    if (count != 0 && Read(buffer, count) != count) {
        throw EStreamError("Stream read error");
    }
}

void TStream::WriteBuffer(const void* buffer, size_t count)
{
    if (count != 0 && Write(buffer, count) != count) {
        throw EStreamError("Stream write error");
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // Zero stands for the whole source: it is rewound first, so its earlier position does not
    // matter.
    if (count == 0) {
        source.Seek(0, soBeginning);
        count = source.GetSize();
    }
    // The buffer is at most 64 KiB and no larger than the copy: 100000 bytes go as 65536 and then
    // 34464. If a later block throws, the blocks already written stay in this stream.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    int64_t left = count;
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= static_cast<int64_t>(n);
    }
    return count;
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : FFileName(fileName)
{
    int flags = O_CLOEXEC;
    mode_t perms = 0666;
    // All eight bits of fmCreate are compared. Sharing bits lie below them and the Linux additions
    // above, so fmCreate | fmPrivate, 0x4FF00, still masks to 0xFF00.
    if ((mode & 0xFF00) == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        if (mode & fmExclusive) {
            flags |= O_EXCL;
        }
        // The mode counts only when open() makes the file; an existing one that is emptied keeps
        // its permissions.
        if (mode & fmPrivate) {
            perms = 0600;
        }
    } else {
        switch (mode & 3) {
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        case fmOpenReadWrite:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
        }
    }
    if (mode & fmNoFollow) {
        flags |= O_NOFOLLOW;
    }
    // A FIFO or a device opened for reading must not hang the program: the open does not wait,
    // and anything but a plain file (or a folder, refused below) is refused at once.
    const bool reading = (flags & (O_CREAT | O_WRONLY | O_RDWR)) == 0;
    // O_RDONLY is zero on Linux, so reading shows only as the absence of the other access flags.
    if (reading) {
        flags |= O_NONBLOCK;
    }
    // An open interrupted by a signal is tried again, unless StopSignal() reports that the program
    // should stop.
    do {
        FHandle = open(fileName.c_str(), flags, perms);
    } while (FHandle < 0 && errno == EINTR && !StopSignal());
    if (FHandle < 0) {
        // Saved at once, as building the message may change errno.
        const int error = errno;
        const bool creating = (mode & 0xFF00) == fmCreate;
        throw EFOpenError(std::string(creating ? "Cannot create file \"" : "Cannot open file \"") + fileName + "\". " +
                              ErrnoText(error),
                          error);
    }
    if ((flags & O_CREAT) == 0) {
        const std::optional<TFileStatus> status = FileStatus(FHandle);
        if (status && status->Kind == TFileKind::Directory) {
            // A constructor that throws does not run its own destructor, so the descriptor must be
            // closed here or it would leak.
            close(FHandle);
            FHandle = -1;
            throw EFOpenError("Cannot open file \"" + fileName + "\". " + ErrnoText(EISDIR), EISDIR);
        }
        // Only reading demands a plain file; opening a device for writing is let through. An
        // unknown status is refused as well.
        if (reading && (!status || status->Kind != TFileKind::Regular)) {
            close(FHandle);
            FHandle = -1;
            throw EFOpenError("\"" + fileName + "\" " + ErrnoText(ENotRegularFile), ENotRegularFile);
        }
        if (reading) {
            // The kind is now known, so O_NONBLOCK is taken off again and the other status flags
            // are kept.
            fcntl(FHandle, F_SETFL, fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
        }
    }
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) {
        close(FHandle);
    }
}

size_t TFileStream::Read(void* buffer, size_t count)
{
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    // read() may deliver less than asked, so the loop goes on until the count is met, the file
    // ends or an error occurs.
    while (done < count) {
        const ssize_t n = read(FHandle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR && !StopSignal()) {
                continue;
            }
            FLastError = errno;
            break;
        }
        // End of file is no error: FLastError keeps its earlier value.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t TFileStream::Write(const void* buffer, size_t count)
{
    const auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = write(FHandle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR && !StopSignal()) {
                continue;
            }
            FLastError = errno;
            break;
        }
        // Writing nothing without an error would loop forever, so it is reported as a full device.
        if (n == 0) {
            FLastError = ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == soCurrent) {
        whence = SEEK_CUR;
    } else if (origin == soEnd) {
        whence = SEEK_END;
    }
    // A failed seek answers -1 and leaves the position where it was.
    const off_t result = lseek(FHandle, static_cast<off_t>(offset), whence);
    return static_cast<int64_t>(result);
}

int64_t TFileStream::GetSize()
{
    // fstat() does not touch the position, unlike the seeking in TStream::GetSize().
    struct stat st;
    if (fstat(FHandle, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t newSize)
{
    // Growing fills with zero bytes, and the position stays put even when the file is cut below
    // it.
    if (ftruncate(FHandle, static_cast<off_t>(newSize)) != 0) {
        throw EStreamError("Stream size cannot be changed: " + ErrnoText(errno));
    }
}

bool TFileStream::Sync() { return fsync(FHandle) == 0; }

size_t TMemoryStream::Read(void* buffer, size_t count)
{
    // Seek can leave the position past the end; this test also keeps the subtraction below from
    // wrapping. With 10 bytes, position 8 and count 5, 2 bytes are read.
    if (FPosition >= FData.size()) {
        return 0;
    }
    const size_t n = std::min(count, FData.size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count)
{
    if (count == 0) {
        return 0;
    }
    // Writing past the end fills the gap with zeros: 4 bytes, position 6 and count 2 give a size
    // of 8, with bytes 4 and 5 zero.
    if (FPosition + count > FData.size()) {
        FData.resize(FPosition + count);
    }
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == soCurrent) {
        base = static_cast<int64_t>(FPosition);
    } else if (origin == soEnd) {
        base = static_cast<int64_t>(FData.size());
    }
    const int64_t target = base + offset;
    // A target before the start becomes 0, so soEnd with -12 on 10 bytes answers 0, not an error.
    // A target past the end is kept, and the data grows only on a write.
    FPosition = target < 0 ? 0 : static_cast<size_t>(target);
    return static_cast<int64_t>(FPosition);
}

void TMemoryStream::SetSize(int64_t newSize)
{
    FData.resize(static_cast<size_t>(newSize < 0 ? 0 : newSize));
    // Unlike the file stream, a cut pulls the position back to the new end.
    if (FPosition > FData.size()) {
        FPosition = FData.size();
    }
}

} // namespace platform
