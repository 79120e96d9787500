// TExtractRun.h -- working state of one extraction run: the byte reader, the window and output buffers, FlushOutput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Where the compressed bytes of the entry come from (normally the archive, positioned at the entry's data).
// The run asks for at most 32768 bytes at a time and never for more than the compressed size promises,
// so a short answer means the archive ended early (the run raises EFatalUnzipError). Read is also the
// place to pump window messages and check for a cancel request, once per chunk.
class TExtractSource
{
public:
    virtual ~TExtractSource() = default;
    // Answers how many bytes were placed in `into`; fewer than `count` only when the data ends early.
    virtual size_t Read(uint8_t* into, size_t count) = 0;
};

// Where the decoded bytes go: a file, a memory buffer, or nowhere (test mode). It only stores bytes;
// the size guard and the CRC are the run's.
class TExtractSink
{
public:
    virtual ~TExtractSink() = default;
    // Takes all `count` bytes or throws (a file that takes fewer raises ECantWriteUCF).
    virtual void Write(const uint8_t* data, size_t count) = 0;
};

// Test mode: the bytes are counted and checked but kept nowhere.
class TNullSink : public TExtractSink
{
public:
    void Write(const uint8_t*, size_t) override {}
};

// Memory mode: the bytes are kept in a string.
class TMemorySink : public TExtractSink
{
public:
    void Write(const uint8_t* data, size_t count) override { Data.append(reinterpret_cast<const char*>(data), count); }
    std::string Data;
};

// The fields of the entry being decoded that the decoders look at.
struct TExtractEntry
{
    uint16_t compression_method = 0;
    uint16_t general_purpose_bit_flag = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;
};

// One extraction run. The three buffers are allocated once, when the run is created; StartEntry resets the
// counters for each entry. The data path is the same for every method:
//
//   TExtractRun run;                          // once per UnZip / CheckArchive
//   run.StartEntry(entry, source, sink);      // source positioned at the entry's data
//   switch (entry.compression_method) {
//   case 0: // stored: read chunks into OutputBuffer(), SetOutCount(n), FlushOutput()
//   case 1: ExpandShrunk(run); break;        // LegacyDecoders.h
//   case 8: // deflated: in count := 0; ReadInputByte() fills InputBuffer() and takes its first byte, so
//           // avail_in = InCount() + 1 (0 when it answered EndOfData); inflate into OutputBuffer(),
//           // SetOutCount(32768 - avail_out), FlushOutput()
//   }
//   bool passed = entry_crc32 == 0 || entry_crc32 == run.Crc();
//
// ReadInputByte raises EFatalUnzipError when the source ends early, FlushOutput raises EBiggerThanUncompressed
// before the entry would pass its declared size; these and the sink's exceptions pass through the decoders.
class TExtractRun
{
public:
    static constexpr size_t ChunkSize = 32768;  // input chunks, output pieces
    static constexpr size_t WindowSize = 32780; // work area of the legacy decoders
    static constexpr int EndOfData = -1;        // ReadInputByte's answer when the compressed bytes are used up
    static constexpr int OutOfMemoryMessageId = 193;

    // A message box request: id, text, caption, flags; answers the button pressed.
    using TMessageHandler = std::function<int(int, const std::string&, const std::string&, int)>;

    TExtractRun();
    TExtractRun(const TExtractRun&) = delete;
    TExtractRun& operator=(const TExtractRun&) = delete;

    // Resets the counters, the CRC and both buffer positions for a new entry.
    void StartEntry(const TExtractEntry& entry, TExtractSource& source, TExtractSink& sink);

    const TExtractEntry& Entry() const { return FEntry; }

    // The next compressed byte, or EndOfData. Past the end it keeps answering EndOfData and counts the
    // calls, so that a decoder fed damaged data can tell when it is only running on phantom input.
    int ReadInputByte()
    {
        --FRemaining;
        if (FRemaining < 0) {
            return EndOfData;
        }
        if (FInCount == 0 && !RefillInput()) {
            return EndOfData;
        }
        --FInCount;
        return *FInPos++;
    }
    // Bytes left in the input buffer after the last ReadInputByte; 0 drops them (the next read refills).
    size_t InCount() const { return FInCount; }
    // Where those bytes start: the byte after the last one ReadInputByte answered.
    const uint8_t* InPos() const { return FInPos; }
    void ResetInput() { FInCount = 0; }
    uint8_t* InputBuffer() { return FInput.get(); }

    // True once ReadInputByte has answered EndOfData more often than any valid stream needs for look-ahead.
    // The decoders that run until the declared size is produced stop then, so a damaged entry with a huge
    // declared size ends quickly (short output, rejected by the CRC) instead of decoding phantom bits for hours.
    bool InputOverrun() const { return FRemaining < -PhantomReadLimit; }

    // Output: bytes wait in the output buffer and go to FlushOutput by 32768-byte pieces.
    void PutByte(uint8_t b)
    {
        FOutput[FOutCount++] = b;
        if (FOutCount == ChunkSize) {
            FlushOutput();
        }
    }
    void PutBytes(const uint8_t* data, size_t count);
    uint8_t* OutputBuffer() { return FOutput.get(); }
    size_t OutCount() const { return FOutCount; }
    size_t OutSpace() const { return ChunkSize - FOutCount; }
    void SetOutCount(size_t count) { FOutCount = count; }

    // Hands the waiting bytes to the sink, updates the CRC and the written count and empties the output
    // buffer. Bytes that would pass the declared size are not handed on: EBiggerThanUncompressed.
    // Nothing happens when no byte waits.
    void FlushOutput();

    uint8_t* Window() { return FWindow.get(); }

    uint32_t Crc() const { return FCrc; }         // CRC-32 of the bytes flushed so far
    uint64_t Written() const { return FWritten; } // bytes flushed so far

    // The one place through which the decoders show a message box. Without a handler the message goes
    // straight to platform::UserInterface(); the archive reader installs its HandleMessage here.
    void SetMessageHandler(TMessageHandler handler) { FMessageHandler = std::move(handler); }
    int HandleMessage(int id, const std::string& text, const std::string& caption, int flags);
    void ShowOutOfMemory(); // "*** inflate out of memory ***", a decoding table could not be allocated

private:
    static constexpr int64_t PhantomReadLimit = 64;

    bool RefillInput();

    std::unique_ptr<uint8_t[]> FWindow;
    std::unique_ptr<uint8_t[]> FInput;
    std::unique_ptr<uint8_t[]> FOutput;

    TExtractEntry FEntry;
    TExtractSource* FSource = nullptr;
    TExtractSink* FSink = nullptr;
    int64_t FRemaining = 0; // compressed bytes not yet taken by ReadInputByte; negative past the end
    uint64_t FUnread = 0;   // compressed bytes not yet read from the source
    size_t FInCount = 0;
    const uint8_t* FInPos = nullptr;
    size_t FOutCount = 0;
    uint64_t FWritten = 0;
    uint32_t FCrc = 0;
    TMessageHandler FMessageHandler;
};
