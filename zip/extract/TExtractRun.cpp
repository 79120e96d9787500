// TExtractRun.cpp -- the byte reader, output buffer, size guard and CRC of an extraction run.
#include "zip/extract/TExtractRun.h"

#include "zip/records/Crc32.h"

#include "platform/UserInterface.h"
#include "zip/records/ZipExceptions.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <zlib.h>

// Carries compressed bytes from a source to a sink through one fixed buffer at each end.
// StartEntry has to come before any reading or flushing, as it binds both ends and resets the
// counters, while the buffers allocated here are kept from entry to entry. A flush checks the
// declared size, writes, and only then extends the CRC, so the CRC covers just the bytes the sink
// accepted.
TExtractRun::TExtractRun()
    : FWindow(std::make_unique<uint8_t[]>(WindowSize)), FInput(std::make_unique<uint8_t[]>(ChunkSize + 1)),
      FOutput(std::make_unique<uint8_t[]>(ChunkSize + 1))
{
}

void TExtractRun::StartEntry(const TExtractEntry& entry, TExtractSource& source, TExtractSink& sink)
{
    FEntry = entry;
    FSource = &source;
    FSink = &sink;
    constexpr uint64_t maxRemaining = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2);
    // Capped so that a 64-bit size fits the signed counter; FUnread keeps the full value.
    FRemaining = static_cast<int64_t>(std::min(entry.compressed_size, maxRemaining));
    FUnread = entry.compressed_size;
    FInCount = 0;
    FInPos = FInput.get();
    FOutCount = 0;
    FWritten = 0;
    FCrc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
}

bool TExtractRun::RefillInput()
{
    const size_t want = static_cast<size_t>(std::min<uint64_t>(ChunkSize, FUnread));
    FUnread -= want;
    FInPos = FInput.get();
    if (want == 0) {
        return false;
    }
    FInCount = FSource->Read(FInput.get(), want);
    if (FInCount < want) {
        // Leaves no partial chunk behind for a later read.
        FInCount = 0;
        throw EFatalUnzipError(ztPrematureEnd);
    }
    return true;
}

void TExtractRun::PutBytes(const uint8_t* data, size_t count)
{
    while (count > 0) {
        const size_t piece = std::min(count, OutSpace());
        std::memcpy(FOutput.get() + FOutCount, data, piece);
        FOutCount += piece;
        data += piece;
        count -= piece;
        if (FOutCount == ChunkSize) {
            FlushOutput();
        }
    }
}

void TExtractRun::FlushOutput()
{
    if (FOutCount == 0) {
        return;
    }
    const size_t count = FOutCount;
    // Emptied before the check, so that refused bytes are not offered again by a later flush.
    FOutCount = 0;
    // Subtracting avoids overflow in the sum: with 10 declared and 8 written, 3 more give 8 > 7
    // and throw, 2 more pass.
    if (count > FEntry.uncompressed_size || FWritten > FEntry.uncompressed_size - count) {
        throw EBiggerThanUncompressed(ztLargerThanUncompressed);
    }
    FSink->Write(FOutput.get(), count);
    FCrc = UpdateCrc32(FCrc, FOutput.get(), count);
    FWritten += count;
}

int TExtractRun::HandleMessage(int id, const std::string& text, const std::string& caption, int flags)
{
    if (FMessageHandler) {
        return FMessageHandler(id, text, caption, flags);
    }
    return platform::UserInterface().MessageBox(text, caption, flags);
}

void TExtractRun::ShowOutOfMemory()
{
    HandleMessage(OutOfMemoryMessageId, "*** inflate out of memory ***", "Error", platform::MB_OK);
}
