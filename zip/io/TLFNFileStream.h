// TLFNFileStream.h -- the buffered file stream that every archive, source and extracted file goes through.
#pragma once

#include <memory>
#include <string>

#include "platform/Stream.h"
#include "zip/io/TS_BufferStream.h"

class TLFNFileStream : public TS_BufferStream
{
public:
    // Opens the file with a platform open mode (fmOpenRead | fmShareDenyWrite for an archive being
    // read, fmShareDenyNone for a source file, fmCreate for a file being written). Raises
    // platform::EFOpenError when the file cannot be opened; nothing is kept then.
    // flushOut asks for fsync at destruction, and only counts when the mode writes.
    TLFNFileStream(const std::string& fileName, unsigned mode, bool flushOut = false,
                   uint32_t bufSize = DefaultBufferedStreamSize);
    // Buffers a file stream that is already open; mode tells whether it writes.
    TLFNFileStream(std::unique_ptr<platform::TFileStream> file, unsigned mode, bool flushOut, uint32_t bufSize);
    // Buffers another stream for reading (a caller's archive stream), which it does not own.
    TLFNFileStream(platform::TStream& stream, uint32_t bufSize);
    // Waiting bytes are written, then the file is closed.
    ~TLFNFileStream() override;

    // The logical end, also when bytes are still waiting in the buffer.
    int64_t GetSize() override;
    // Sets the file's length directly; the buffer and the position are left as they are.
    void SetSize(int64_t newSize) override;
    // -1 and "" over a stream that is no file.
    int Handle() const { return theFile ? theFile->Handle() : -1; }
    const std::string& FileName() const;

private:
    std::unique_ptr<platform::TFileStream> theFile;
};
