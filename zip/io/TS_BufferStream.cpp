// TS_BufferStream.cpp -- buffered reads and writes with a logical position over another stream.
#include "zip/io/TS_BufferStream.h"

#include <algorithm>
#include <cstring>
#include <string>

TS_BufferStream::TS_BufferStream(platform::TStream& stream, uint32_t bufferSize)
    : FStream(stream), FBuffer(std::make_unique_for_overwrite<uint8_t[]>(bufferSize == 0 ? 1 : bufferSize)),
      FBufSize(bufferSize)
{
    const int64_t here = FStream.Seek(0, platform::soCurrent);
    FStreamPos = here < 0 ? 0 : here;
}

TS_BufferStream::~TS_BufferStream() { Finish(); }

void TS_BufferStream::Finish() noexcept
{
    if (FFinished) {
        return;
    }
    FFinished = true;
    try {
        if (FState == bsWrite) {
            FlushBuffer();
        }
        if (FFlushOnDestroy && FWritten) {
            if (auto* file = dynamic_cast<platform::TFileStream*>(&FStream)) {
                file->Sync();
            }
        }
    } catch (...) {
        // a destructor cannot report; the bytes that did not get out are lost either way
    }
}

int64_t TS_BufferStream::LogicalPosition() const
{
    switch (FState) {
    case bsRead:
        return FStreamPos - (FBufEnd - FBufPtr);
    case bsWrite:
        return FStreamPos + (FBufPtr - FBuffer.get());
    default:
        return FStreamPos;
    }
}

bool TS_BufferStream::FillBuffer()
{
    uint8_t* start = FBuffer.get();
    const size_t n = FStream.Read(start, FBufSize);
    FStreamPos += static_cast<int64_t>(n);
    FBufPtr = start;
    FBufEnd = start + n;
    FState = n > 0 ? bsRead : bsUnknown;
    DoFillBuffer();
    return n > 0;
}

bool TS_BufferStream::FlushBuffer()
{
    uint8_t* start = FBuffer.get();
    const size_t waiting = FBufPtr ? static_cast<size_t>(FBufPtr - start) : 0;
    FLastFlushed = waiting == 0 ? 0 : FStream.Write(start, waiting);
    FStreamPos += static_cast<int64_t>(FLastFlushed);
    FBufPtr = start;
    FState = bsUnknown;
    DoFlushBuffer();
    return FLastFlushed == waiting;
}

void TS_BufferStream::DoFillBuffer()
{
    if (OnFillBuffer) {
        OnFillBuffer(*this);
    }
}

void TS_BufferStream::DoFlushBuffer()
{
    if (OnFlushBuffer) {
        OnFlushBuffer(*this);
    }
}

bool TS_BufferStream::Flush() { return FState != bsWrite || FlushBuffer(); }

size_t TS_BufferStream::Read(void* buffer, size_t count)
{
    if (FState == bsRead && static_cast<size_t>(FBufEnd - FBufPtr) >= count) {
        std::memcpy(buffer, FBufPtr, count);
        FBufPtr += count;
        return count;
    }
    if (FState == bsWrite) {
        FlushBuffer();
    }
    if (FState != bsRead) {
        // Nothing read ahead: whatever the buffer held (written bytes, or nothing) is not data to read.
        FBufPtr = FBufEnd = FBuffer.get();
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const size_t wanted = count - done;
        if (FBufPtr == FBufEnd) {
            if (wanted >= FBufSize) {
                // Nothing read ahead and at least a buffer's worth wanted: straight into the caller's
                // memory, which spares a copy and the system calls of buffer-sized pieces.
                const size_t n = FStream.Read(out + done, wanted);
                FStreamPos += static_cast<int64_t>(n);
                FState = bsUnknown;
                if (n == 0) {
                    break;
                }
                done += n;
                continue;
            }
            if (!FillBuffer()) {
                break;
            }
        }
        const size_t n = std::min(wanted, static_cast<size_t>(FBufEnd - FBufPtr));
        std::memcpy(out + done, FBufPtr, n);
        FBufPtr += n;
        done += n;
    }
    return done;
}

size_t TS_BufferStream::Write(const void* buffer, size_t count)
{
    uint8_t* start = FBuffer.get();
    if (FState == bsRead) {
        // The bytes read ahead are dropped; the stream below goes back to where the caller stands.
        if (FBufPtr != FBufEnd) {
            const int64_t moved = FStream.Seek(LogicalPosition(), platform::soBeginning);
            FStreamPos = moved < 0 ? FStream.Seek(0, platform::soCurrent) : moved;
        }
        FState = bsUnknown;
    }
    if (FState != bsWrite) {
        FBufPtr = start;
        FBufEnd = start + FBufSize;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const size_t left = count - done;
        if (FBufPtr == start && left >= FBufSize) {
            // Nothing waiting and at least a buffer's worth given: straight to the stream below.
            const size_t n = FStream.Write(in + done, left);
            FStreamPos += static_cast<int64_t>(n);
            done += n;
            break;
        }
        const size_t waitingBefore = static_cast<size_t>(FBufPtr - start);
        const size_t n = std::min(left, static_cast<size_t>(FBufEnd - FBufPtr));
        std::memcpy(FBufPtr, in + done, n);
        FBufPtr += n;
        if (FBufPtr == FBufEnd) {
            FState = bsWrite;
            if (!FlushBuffer()) {
                // Count only the bytes of this call that reached the stream below, so that the caller
                // learns that the device is full even when the last piece seemed to fit.
                const size_t ours = FLastFlushed > waitingBefore ? FLastFlushed - waitingBefore : 0;
                done += ours;
                break;
            }
        }
        done += n;
    }
    FWritten = true;
    FState = FBufPtr != start ? bsWrite : bsUnknown;
    return done;
}

int64_t TS_BufferStream::Seek(int64_t offset, platform::TSeekOrigin origin)
{
    const int64_t current = LogicalPosition();
    int64_t target = 0;
    switch (origin) {
    case platform::soBeginning:
        target = offset;
        break;
    case platform::soCurrent:
        target = current + offset;
        break;
    case platform::soEnd: {
        // A positive offset from the end counts backwards too.
        const int64_t end = std::max(current, FStream.GetSize());
        target = end - (offset < 0 ? -offset : offset);
        break;
    }
    default:
        throw platform::Exception("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) + ")");
    }
    if (target == current) {
        return current;
    }
    if (FState == bsWrite && !FlushBuffer()) {
        FBufPtr = nullptr;
        throw platform::Exception("Seek error");
    }
    const int64_t moved = FStream.Seek(target, platform::soBeginning);
    FBufPtr = nullptr;
    FState = bsUnknown;
    if (moved < 0) {
        // The stream below refused (a negative target): keep its true place and say so.
        const int64_t here = FStream.Seek(0, platform::soCurrent);
        FStreamPos = here < 0 ? FStreamPos : here;
        return moved;
    }
    FStreamPos = moved;
    return moved;
}
