// TLFNFileStream.cpp -- a TS_BufferStream over a file stream that it opens and owns.
#include "zip/io/TLFNFileStream.h"

namespace {

bool ModeWrites(unsigned mode) { return (mode & 3) != platform::fmOpenRead || (mode & 0xFF00) == platform::fmCreate; }

} // namespace

TLFNFileStream::TLFNFileStream(const std::string& fileName, unsigned mode, bool flushOut, uint32_t bufSize)
    : TLFNFileStream(std::make_unique<platform::TFileStream>(fileName, mode), mode, flushOut, bufSize)
{
}

// The file lives on the heap, so the reference the base keeps stays good when ownership moves here.
TLFNFileStream::TLFNFileStream(std::unique_ptr<platform::TFileStream> file, unsigned mode, bool flushOut,
                               uint32_t bufSize)
    : TS_BufferStream(*file, bufSize), theFile(std::move(file))
{
    SetFlushOnDestroy(flushOut && ModeWrites(mode));
}

TLFNFileStream::TLFNFileStream(platform::TStream& stream, uint32_t bufSize) : TS_BufferStream(stream, bufSize) {}

const std::string& TLFNFileStream::FileName() const
{
    static const std::string none;
    return theFile ? theFile->FileName() : none;
}

TLFNFileStream::~TLFNFileStream()
{
    // The base destructor would run after theFile is gone.
    Finish();
}

int64_t TLFNFileStream::GetSize()
{
    const int64_t remembered = Seek(0, platform::soCurrent);
    const int64_t end = Seek(0, platform::soEnd);
    Seek(remembered, platform::soBeginning);
    return end;
}

void TLFNFileStream::SetSize(int64_t newSize) { FStream.SetSize(newSize); }
