// TS_BufferStream.h -- a read and write buffer over another byte stream, with a logical position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Stream.h"

// The buffer size every engine stream uses unless told otherwise.
constexpr uint32_t DefaultBufferedStreamSize = 8192;

enum TS_BufferState {
    bsUnknown, // the buffer holds nothing
    bsRead,    // read-ahead bytes not yet taken
    bsWrite,   // bytes not yet written
};

// Holds a reference to the stream below and never owns it. Reads and writes answer the bytes
// moved; a short count means the end of the data or a full device, and is never raised.
class TS_BufferStream : public platform::TStream
{
public:
    using TBufferEvent = std::function<void(TS_BufferStream&)>;

    TS_BufferStream(platform::TStream& stream, uint32_t bufferSize);
    ~TS_BufferStream() override;
    TS_BufferStream(const TS_BufferStream&) = delete;
    TS_BufferStream& operator=(const TS_BufferStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    // Raises platform::Exception "Invalid seek origin (%d)" for an unknown origin, and "Seek error"
    // when the waiting bytes cannot be written before moving.
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;

    // Writes the waiting bytes now; false when the device did not take them all (they are lost).
    // The destructor does the same but cannot tell anyone.
    bool Flush();

    bool FlushOnDestroy() const { return FFlushOnDestroy; }
    void SetFlushOnDestroy(bool on) { FFlushOnDestroy = on; }
    bool Written() const { return FWritten; }
    TS_BufferState State() const { return FState; }
    uint32_t BufSize() const { return FBufSize; }
    TBufferEvent OnFillBuffer;
    TBufferEvent OnFlushBuffer;

protected:
    // Reads up to BufSize bytes from the stream below; true when bytes arrived.
    virtual bool FillBuffer();
    // Writes the waiting bytes to the stream below; true when it took them all.
    virtual bool FlushBuffer();
    virtual void DoFillBuffer();
    virtual void DoFlushBuffer();
    // The destructor's work: waiting bytes out, then fsync when asked. A class that owns the stream
    // below calls it from its own destructor, while that stream still exists; later calls do nothing.
    void Finish() noexcept;

    platform::TStream& FStream;

private:
    int64_t LogicalPosition() const;

    std::unique_ptr<uint8_t[]> FBuffer;
    uint8_t* FBufPtr = nullptr; // next byte to read or write; none right after creation and a seek
    uint8_t* FBufEnd = nullptr; // end of the valid bytes when reading, end of the buffer when writing
    uint32_t FBufSize;
    TS_BufferState FState = bsUnknown;
    bool FFlushOnDestroy = false;
    bool FWritten = false;
    bool FFinished = false;
    // Where the stream below stands, kept here so that position queries need no system call.
    int64_t FStreamPos = 0;
    size_t FLastFlushed = 0; // bytes the stream below took at the last flush
};
