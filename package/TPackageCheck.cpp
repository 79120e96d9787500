// TPackageCheck.cpp -- the package read back while it is written, piece by piece on threads of its own.
#include "package/TPackageCheck.h"

#include "package/PackageTexts.h"
#include "package/TDecryptedStream.h"
#include "platform/Exception.h"
#include "platform/ShownText.h"
#include "zip/records/Crc32.h"
#include "zip/records/ZipRecords.h"
#include "zip/writer/TZip.h"

#include <algorithm>
#include <chrono>
#include <libdeflate.h>
#include <map>
#include <new>
#include <openssl/crypto.h>
#include <system_error>
#include <zlib.h>

namespace {

// How often a waiting thread asks how far the package is written, and Finish its caller.
constexpr auto PollInterval = std::chrono::milliseconds(5);
// A piece up to this size (deflated and inflated) is read and inflated whole; a larger one (an
// entry of the zlib road, one stream) in pieces of ChunkBytes.
constexpr uint64_t WholePieceBytes = 2 << 20;
constexpr size_t ChunkBytes = 256 << 10;
// A final block of fixed codes that holds only its end: after a piece that ends on an empty stored
// block, it makes the piece a stream of its own.
constexpr uint8_t EmptyFinalBlock[] = {0x03, 0x00};

std::string EntryWrong(const std::string& name)
{
    return std::string(package_texts::CheckedEntryStart) + platform::ShownName(name) + package_texts::CheckedEntryEnd;
}

} // namespace

// One thread's buffers and decompressors; the plaintext is wiped when it goes.
class TPackageCheck::TPieceChecker
{
public:
    TPieceChecker() = default;
    ~TPieceChecker()
    {
        Wipe(FIn);
        Wipe(FOut);
        if (FWhole) {
            libdeflate_free_decompressor(FWhole);
        }
        if (FStreamReady) {
            inflateEnd(&FStream);
        }
    }
    TPieceChecker(const TPieceChecker&) = delete;
    TPieceChecker& operator=(const TPieceChecker&) = delete;

    // The failure's text, or nothing.
    std::string Check(TDecryptedStream& stream, const TPiece& piece)
    {
        const uint64_t length = piece.End - piece.Start;
        if (stream.Seek(static_cast<int64_t>(piece.Start), platform::soBeginning) !=
            static_cast<int64_t>(piece.Start)) {
            return Unread(stream);
        }
        if (piece.Method == MethodStored) {
            return Stored(stream, piece, length);
        }
        if (piece.Method != MethodDeflated) {
            return EntryWrong(piece.Name);
        }
        if (length <= WholePieceBytes && piece.Size <= WholePieceBytes) {
            return Whole(stream, piece, length);
        }
        return Streamed(stream, piece, length);
    }

private:
    static void Wipe(std::vector<uint8_t>& bytes)
    {
        if (!bytes.empty()) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
    }

    static std::string Unread(const TDecryptedStream& stream)
    {
        return stream.Failed() ? stream.ErrorText() : package_texts::CheckedUnread;
    }

    bool ReadInto(TDecryptedStream& stream, uint8_t* into, size_t count) { return stream.Read(into, count) == count; }

    std::string Stored(TDecryptedStream& stream, const TPiece& piece, uint64_t length)
    {
        if (length != piece.Size) {
            return EntryWrong(piece.Name);
        }
        FIn.resize(ChunkBytes);
        uint32_t crc = 0;
        for (uint64_t done = 0; done < length;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(ChunkBytes, length - done));
            if (!ReadInto(stream, FIn.data(), n)) {
                return Unread(stream);
            }
            crc = UpdateCrc32(crc, FIn.data(), n);
            done += n;
        }
        return crc == piece.Crc ? std::string() : EntryWrong(piece.Name);
    }

    // In one call: a piece that does not end its stream gets a final empty block after it, and
    // the stream must end exactly there, with exactly the source's bytes.
    std::string Whole(TDecryptedStream& stream, const TPiece& piece, uint64_t length)
    {
        const size_t n = static_cast<size_t>(length);
        FIn.resize(n + sizeof EmptyFinalBlock);
        if (!ReadInto(stream, FIn.data(), n)) {
            return Unread(stream);
        }
        size_t in = n;
        if (!piece.Last) {
            std::copy(std::begin(EmptyFinalBlock), std::end(EmptyFinalBlock), FIn.begin() + static_cast<ptrdiff_t>(n));
            in += sizeof EmptyFinalBlock;
        }
        if (!FWhole && !(FWhole = libdeflate_alloc_decompressor())) {
            throw std::bad_alloc();
        }
        FOut.resize(std::max<size_t>(static_cast<size_t>(piece.Size), 1));
        size_t used = 0;
        size_t made = 0;
        const libdeflate_result rc =
            libdeflate_deflate_decompress_ex(FWhole, FIn.data(), in, FOut.data(), FOut.size(), &used, &made);
        if (rc != LIBDEFLATE_SUCCESS || used != in || made != piece.Size ||
            UpdateCrc32(0, FOut.data(), made) != piece.Crc) {
            return EntryWrong(piece.Name);
        }
        return {};
    }

    // A long stream through zlib, a chunk at a time; its end must be the piece's end.
    std::string Streamed(TDecryptedStream& stream, const TPiece& piece, uint64_t length)
    {
        const int init = FStreamReady ? inflateReset(&FStream) : inflateInit2(&FStream, -MAX_WBITS);
        if (init != Z_OK) {
            throw std::bad_alloc();
        }
        FStreamReady = true;
        FIn.resize(ChunkBytes);
        FOut.resize(ChunkBytes);
        uint32_t crc = 0;
        uint64_t read = 0;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (FStream.avail_in == 0) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(ChunkBytes, length - read));
                if (n == 0) {
                    break;
                }
                if (!ReadInto(stream, FIn.data(), n)) {
                    return Unread(stream);
                }
                read += n;
                FStream.next_in = FIn.data();
                FStream.avail_in = static_cast<uInt>(n);
            }
            FStream.next_out = FOut.data();
            FStream.avail_out = static_cast<uInt>(FOut.size());
            rc = inflate(&FStream, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                return EntryWrong(piece.Name);
            }
            const size_t made = FOut.size() - FStream.avail_out;
            crc = UpdateCrc32(crc, FOut.data(), made);
        }
        const bool ended = rc == Z_STREAM_END;
        const bool exact = read == length && FStream.avail_in == 0 && ended == piece.Last;
        if (!exact || FStream.total_out != piece.Size || crc != piece.Crc) {
            return EntryWrong(piece.Name);
        }
        return {};
    }

    std::vector<uint8_t> FIn;
    std::vector<uint8_t> FOut;
    libdeflate_decompressor* FWhole = nullptr;
    z_stream FStream{};
    bool FStreamReady = false;
};

TPackageCheck::~TPackageCheck() { Stop(); }

void TPackageCheck::Stop()
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    for (std::thread& thread : FThreads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    FThreads.clear();
}

void TPackageCheck::Add(const TWrittenData& data)
{
    FEntries.push_back(data);
    {
        std::lock_guard<std::mutex> hold(FLock);
        uint64_t start = data.Start;
        for (size_t i = 0; i < data.Pieces.size(); ++i) {
            TPiece piece;
            piece.Name = data.Name;
            piece.Method = data.Method;
            piece.Start = start;
            piece.End = data.Start + data.Pieces[i].End;
            piece.Size = data.Pieces[i].Size;
            piece.Crc = data.Pieces[i].Crc;
            piece.Last = i + 1 == data.Pieces.size();
            start = piece.End;
            FQueue.push_back(std::move(piece));
        }
    }
    // No thread is woken: a piece can be checked only once the package holds it, which the
    // threads see when they look again (every PollInterval).
}

void TPackageCheck::Start(std::vector<std::unique_ptr<TDecryptedStream>> streams, std::function<uint64_t()> written)
{
    FStreams = std::move(streams);
    FWritten = std::move(written);
    try {
        for (const std::unique_ptr<TDecryptedStream>& stream : FStreams) {
            TDecryptedStream* own = stream.get();
            FThreads.emplace_back([this, own] { Work(*own, FWritten); });
        }
    } catch (const std::system_error&) {
        // Fewer threads than streams: those that run go on, and Finish does the rest.
    }
}

bool TPackageCheck::Take(uint64_t written, TPiece& piece)
{
    if (FQueue.empty() || !FFailure.empty() || (!FComplete && FQueue.front().End > written)) {
        return false;
    }
    piece = std::move(FQueue.front());
    FQueue.pop_front();
    ++FBusy;
    return true;
}

void TPackageCheck::Record(const std::string& failure)
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        --FBusy;
        if (!failure.empty() && FFailure.empty()) {
            FFailure = failure;
        }
    }
    FIdle.notify_all();
}

void TPackageCheck::Work(TDecryptedStream& stream, const std::function<uint64_t()>& written)
{
    TPieceChecker checker;
    for (;;) {
        TPiece piece;
        {
            std::unique_lock<std::mutex> hold(FLock);
            for (;;) {
                if (FStopping) {
                    return;
                }
                // The stream's readable end follows the package; the ciphertext of every whole
                // block of the bytes taken is in the file.
                const uint64_t now = FComplete ? FArchiveBytes : (written ? written() / 16 * 16 : 0);
                stream.SetWritten(now);
                if (Take(now, piece)) {
                    break;
                }
                FIdle.notify_all();
                if (FComplete && (FQueue.empty() || !FFailure.empty())) {
                    FWake.wait(hold, [&] { return FStopping; });
                    return;
                }
                FWake.wait_for(hold, PollInterval);
            }
        }
        std::string failure;
        try {
            failure = checker.Check(stream, piece);
        } catch (const std::exception&) {
            failure = EntryWrong(piece.Name);
        }
        Record(failure);
    }
}

std::string TPackageCheck::Finish(const std::shared_ptr<TDecryptedStream>& stream, uint64_t archiveBytes,
                                  const std::function<bool()>& between)
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        FComplete = true;
        FArchiveBytes = archiveBytes;
    }
    FWake.notify_all();
    stream->SetWritten(archiveBytes);
    if (!stream->PaddingSound()) {
        Stop();
        return stream->Failed() ? stream->ErrorText() : package_texts::CheckedUnread;
    }
    // The pieces no thread takes are checked here; the threads' are waited for.
    TPieceChecker checker;
    for (;;) {
        TPiece piece;
        bool busy = false;
        {
            std::unique_lock<std::mutex> hold(FLock);
            if (!Take(archiveBytes, piece)) {
                busy = FBusy > 0;
                if (!busy) {
                    break;
                }
                FIdle.wait_for(hold, PollInterval);
            }
        }
        if (between && !between()) {
            Stop();
            return package_texts::CheckedUnread;
        }
        if (!busy) {
            std::string failure;
            try {
                failure = checker.Check(*stream, piece);
            } catch (const std::exception&) {
                failure = EntryWrong(piece.Name);
            }
            Record(failure);
        }
    }
    Stop();
    if (!FFailure.empty()) {
        return FFailure;
    }
    return CheckDirectory(stream);
}

// The directory the package holds, read as any reader reads it, must list the entries written, each
// with its method, CRC and sizes.
std::string TPackageCheck::CheckDirectory(const std::shared_ptr<TDecryptedStream>& stream)
{
    std::map<std::string, const TWrittenData*> written;
    for (const TWrittenData& data : FEntries) {
        written[data.Name] = &data;
    }
    TZip zip;
    zip.SetArchiveStream(stream);
    try {
        if (!zip.CheckArchiveLayout() || zip.ImproperZip() || zip.Count() != static_cast<int>(FEntries.size()) ||
            written.size() != FEntries.size()) {
            return package_texts::CheckedDirectory;
        }
        for (int i = 0; i < zip.Count(); ++i) {
            const auto found = written.find(zip.FullName(i));
            if (found == written.end()) {
                return package_texts::CheckedDirectory;
            }
            const TWrittenData& data = *found->second;
            uint32_t crc = 0;
            uint64_t size = 0;
            for (const TDataPiece& piece : data.Pieces) {
                crc = static_cast<uint32_t>(crc32_combine(crc, piece.Crc, static_cast<z_off_t>(piece.Size)));
                size += piece.Size;
            }
            const uint64_t packed = data.Pieces.empty() ? 0 : data.Pieces.back().End;
            if (zip.CompressMethod(i) != data.Method || zip.Crc(i) != crc || zip.UnCompressedSize(i) != size ||
                zip.CompressedSize(i) != packed) {
                return EntryWrong(data.Name);
            }
        }
    } catch (const platform::Exception&) {
        return package_texts::CheckedDirectory;
    }
    if (stream->Failed()) {
        return stream->ErrorText();
    }
    return {};
}
