// Stream.h -- the abstract byte stream and its file and memory forms.
#pragma once

#include "platform/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

// Raised when a file cannot be opened or created; keeps errno.
class EFOpenError : public EStreamError
{
public:
    EFOpenError(const std::string& message, int error) : EStreamError(message), FError(error) {}
    int Error() const { return FError; }

private:
    int FError;
};

enum TSeekOrigin {
    soBeginning = 0,
    soCurrent = 1,
    soEnd = 2,
};

// Open modes: access in the two low bits, sharing in bits 4 to 6 (no meaning on Linux),
// fmCreate to create or empty a file for reading and writing.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;
constexpr unsigned fmCreate = 0xFF00;
// Linux additions, outside the Windows mode bits.
constexpr unsigned fmNoFollow = 0x10000;  // refuse to open through a final symbolic link
constexpr unsigned fmExclusive = 0x20000; // with fmCreate: fail when the name exists (O_EXCL)
constexpr unsigned fmPrivate = 0x40000;   // with fmCreate: mode 0600 instead of 0666

class TStream
{
public:
    virtual ~TStream() = default;
    // Both answer the number of bytes moved; fewer only at the end or when the device is full.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Answers the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t newSize);

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    // Raise EStreamError ("Stream read error", "Stream write error") on a short count.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    // Copies count bytes (all from the current position when 0) from source.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// An unbuffered stream over a file descriptor, which it owns.
class TFileStream : public TStream
{
public:
    // Raises EFOpenError when the file cannot be opened or created.
    TFileStream(const std::string& fileName, unsigned mode);
    // Takes over a descriptor that is already open (a file created relative to a folder handle).
    TFileStream(int handle, const std::string& fileName) : FFileName(fileName), FHandle(handle) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    int Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }
    int LastError() const { return FLastError; } // errno of the last short read or write
    bool Sync();

private:
    std::string FFileName;
    int FHandle = -1;
    int FLastError = 0;
};

// A growing block of memory.
class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : FData(std::move(data)) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    std::vector<uint8_t>& Data() { return FData; }
    const std::vector<uint8_t>& Data() const { return FData; }

private:
    std::vector<uint8_t> FData;
    size_t FPosition = 0;
};

} // namespace platform
