// TDecryptedStream.cpp -- random access to a package's plaintext without writing it anywhere.
#include "package/TDecryptedStream.h"

#include "package/CipherTexts.h"

#include "platform/FileStatus.h"
#include "platform/NewFile.h"
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <optional>

namespace {

// The AES block size, which is also the length of the CBC IV. WindowBytes must stay a multiple of
// it, because LoadWindow starts decrypting at window boundaries.
constexpr size_t BlockBytes = 16;
// The plaintext is decrypted in windows of this size: large enough that a sequential reader costs
// one read and one cipher call per window, small enough to stay out of the memory figures.
constexpr size_t WindowBytes = 256 * 1024;

using cipher_texts::Quoted;

// A decryption context for the package's cipher without padding (the stream checks that itself),
// owned by `ctx` whatever the outcome.
bool StartCipher(evp_cipher_ctx_st*& ctx, const evp_cipher_st* cipher, const std::string& key, const std::string& iv)
{
    ctx = EVP_CIPHER_CTX_new();
    // The key schedule is set up once here, for decryption (the 0). With padding left on, OpenSSL
    // would hold back the last block of an update, and DecryptBlocks counts on getting every block
    // at once.
    if (!ctx ||
        EVP_CipherInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data()), 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

} // namespace

// Takes ownership of `handle`; the destructor closes it, also when Open or OpenWritten gives up
// halfway.
TDecryptedStream::TDecryptedStream(int handle, const std::string& source) : FHandle(handle), FSource(source) {}

TDecryptedStream::~TDecryptedStream()
{
    if (!FPlain.empty()) {
        OPENSSL_cleanse(FPlain.data(), FPlain.size());
    }
    EVP_CIPHER_CTX_free(FCtx);
    if (FHandle >= 0) {
        platform::CloseFile(FHandle);
    }
}

std::unique_ptr<TDecryptedStream> TDecryptedStream::Open(const std::string& source, const evp_cipher_st* cipher,
                                                         const std::string& key, const std::string& iv,
                                                         std::string& error, bool& badPadding)
{
    error.clear();
    badPadding = false;
    int handle = -1;
    try {
        // The file stream's open: never through a FIFO or a device that would block.
        platform::TFileStream file(source, platform::fmOpenRead);
        // The stream keeps a duplicate, so its handle does not depend on the lifetime of `file`. A
        // failed duplication is thrown as an open error to share the handler below.
        handle = platform::DuplicateHandle(file.Handle());
        if (handle < 0) {
            throw platform::EFOpenError("dup", errno);
        }
    } catch (const platform::EFOpenError& e) {
        error = cipher_texts::CannotOpen(source, e.Error());
        return nullptr;
    }
    platform::SetBlocking(handle);
    std::unique_ptr<TDecryptedStream> stream(new TDecryptedStream(handle, source));
    stream->FIV = iv;
    const std::optional<platform::TFileStatus> status = platform::FileStatus(handle);
    if (!status) {
        error = cipher_texts::CannotRead(source, errno);
        return nullptr;
    }
    stream->FPackageBytes = status->Size;
    if (!StartCipher(stream->FCtx, cipher, key, iv)) {
        error = "AES-256-CBC kan ikke startes";
        return nullptr;
    }
    const uint64_t bytes = stream->FPackageBytes;
    const int pad = stream->PaddingLength(bytes);
    // A verdict of 0 leaves `error` empty and sets `badPadding`; -1 means the last block was not
    // obtained, which says nothing about the padding.
    if (pad <= 0) {
        error = stream->FError;
        badPadding = pad == 0;
        return nullptr;
    }
    // Cannot wrap: a positive result implies at least 16 bytes and a padding of 1 to 16. A 48-byte
    // package with padding 5 gives 43 bytes of plaintext.
    stream->FSize = bytes - static_cast<uint64_t>(pad);
    return stream;
}

std::unique_ptr<TDecryptedStream> TDecryptedStream::OpenWritten(int handle, const std::string& source,
                                                                const evp_cipher_st* cipher, const std::string& key,
                                                                const std::string& iv, std::string& error)
{
    error.clear();
    // The caller keeps its own handle. FSize stays 0 until SetWritten, so Read answers 0 bytes
    // before that.
    const int own = platform::DuplicateHandle(handle);
    if (own < 0) {
        error = cipher_texts::CannotOpen(source, errno);
        return nullptr;
    }
    std::unique_ptr<TDecryptedStream> stream(new TDecryptedStream(own, source));
    stream->FIV = iv;
    if (!StartCipher(stream->FCtx, cipher, key, iv)) {
        error = "AES-256-CBC kan ikke startes";
        return nullptr;
    }
    return stream;
}

// Whole blocks, at least one, and the last one ending in valid PKCS#7 padding: what
// EVP_DecryptFinal_ex accepts after the whole file.
int TDecryptedStream::PaddingLength(uint64_t bytes)
{
    if (bytes == 0 || bytes % BlockBytes != 0) {
        return 0;
    }
    uint8_t tail[2 * BlockBytes];
    const bool oneBlock = bytes == BlockBytes;
    // CBC needs the block before the last one as its IV. For 48 bytes this reads 32 from offset
    // 16: the first half of `tail` is the IV, the second the block to decrypt. A single-block file
    // fills only the second half.
    if (!ReadAt(oneBlock ? 0 : bytes - 2 * BlockBytes, oneBlock ? tail + BlockBytes : tail,
                oneBlock ? BlockBytes : 2 * BlockBytes)) {
        return -1;
    }
    // No block precedes the first, so the IV takes its place. FIV must be exactly 16 bytes to fit
    // this half of `tail`.
    if (oneBlock) {
        std::copy(FIV.begin(), FIV.end(), tail);
    }
    uint8_t last[BlockBytes];
    if (!DecryptBlocks(tail, tail + BlockBytes, last, 1)) {
        return -1;
    }
    // Every padding byte holds the padding's length: a last byte of 5 requires bytes 11 to 15 to
    // be 5. A last byte of 0 or above 16 is refused without entering the loop.
    const uint8_t pad = last[BlockBytes - 1];
    bool valid = pad >= 1 && pad <= BlockBytes;
    for (size_t i = BlockBytes - (valid ? pad : 0); valid && i < BlockBytes; ++i) {
        valid = last[i] == pad;
    }
    // The block can hold the end of the plaintext, so it is wiped on the valid and the invalid
    // path alike.
    OPENSSL_cleanse(last, sizeof last);
    return valid ? pad : 0;
}

bool TDecryptedStream::PaddingSound()
{
    const std::optional<platform::TFileStatus> status = platform::FileStatus(FHandle);
    if (!status) {
        FError = cipher_texts::CannotRead(FSource, errno);
        return false;
    }
    // The size is taken afresh because the file has grown since OpenWritten. With FSize at 32 the
    // package must be 48 bytes, a full block of padding included. A mismatch answers false without
    // setting FError.
    FPackageBytes = status->Size;
    const int pad = PaddingLength(FPackageBytes);
    return pad > 0 && FPackageBytes - static_cast<uint64_t>(pad) == FSize;
}

bool TDecryptedStream::ReadAt(uint64_t offset, uint8_t* into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // A short read is continued from where it stopped. An interrupted one is retried unless a
        // stop was requested. FError is never cleared, so Failed() stays true after one error.
        const long n = platform::ReadAt(FHandle, into + done, count - done, offset + done);
        if (n < 0) {
            if (errno == EINTR && !platform::StopSignal()) {
                continue;
            }
            FError = cipher_texts::CannotRead(FSource, errno);
            return false;
        }
        if (n == 0) {
            // The file became shorter while it was read: what is missing reads as no data.
            FShrank = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TDecryptedStream::DecryptBlocks(const uint8_t* before, const uint8_t* in, uint8_t* out, size_t blocks)
{
    int length = 0;
    // Null cipher and key keep those set by StartCipher; only the IV changes, to the preceding
    // ciphertext block. This alters FCtx on every call, so a stream serves one thread at a time.
    if (EVP_CipherInit_ex2(FCtx, nullptr, nullptr, before, 0, nullptr) != 1 ||
        EVP_CipherUpdate(FCtx, out, &length, in, static_cast<int>(blocks * BlockBytes)) != 1 ||
        static_cast<size_t>(length) != blocks * BlockBytes) {
        ERR_clear_error();
        FError = "Dekryptering av " + Quoted(FSource) + " feilet";
        return false;
    }
    return true;
}

bool TDecryptedStream::LoadWindow(uint64_t at)
{
    // `at` must be below FSize, which Read ensures. With FSize 300005, offset 300000 gives start
    // 262144, 37861 plaintext bytes and 37872 ciphertext bytes.
    const uint64_t start = at - at % WindowBytes;
    const size_t plainBytes = static_cast<size_t>(std::min<uint64_t>(WindowBytes, FSize - start));
    // Whole blocks, padding included where the window reaches the end.
    const size_t cipherBytes = (plainBytes + BlockBytes - 1) / BlockBytes * BlockBytes;
    // The sizes are the same on each call, so the buffers are not reallocated after the first, and
    // the destructor's wipe covers the one plaintext buffer.
    FCipher.resize(BlockBytes + WindowBytes);
    FPlain.resize(WindowBytes);
    // The old window is invalid from here on; if the load fails, the next Read loads again instead
    // of using half-replaced bytes.
    FWindowBytes = 0;
    uint8_t* before = FCipher.data();
    bool ok = start == 0 ? (std::copy(FIV.begin(), FIV.end(), before), ReadAt(0, before + BlockBytes, cipherBytes))
                         : ReadAt(start - BlockBytes, before, BlockBytes + cipherBytes);
    if (!ok || !DecryptBlocks(before, before + BlockBytes, FPlain.data(), cipherBytes / BlockBytes)) {
        return false;
    }
    FWindowStart = start;
    FWindowBytes = plainBytes;
    return true;
}

size_t TDecryptedStream::Read(void* buffer, size_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count && FPosition < FSize) {
        // The upper bound is what the window held when loaded. If SetWritten has since raised
        // FSize, a position beyond that bound reloads the same window with more bytes.
        if (FWindowBytes == 0 || FPosition < FWindowStart || FPosition >= FWindowStart + FWindowBytes) {
            // Bytes copied from earlier windows still count, and FPosition stays just after them.
            if (!LoadWindow(FPosition)) {
                break;
            }
        }
        const size_t offset = static_cast<size_t>(FPosition - FWindowStart);
        // A read may span windows: 100 bytes from position 262100 take 44 from the first window
        // and 56 from the next.
        const size_t n = std::min(count - done, FWindowBytes - offset);
        std::copy_n(FPlain.data() + offset, n, out + done);
        done += n;
        FPosition += n;
    }
    return done;
}

size_t TDecryptedStream::Write(const void*, size_t) { throw platform::EStreamError("Stream write error"); }

void TDecryptedStream::SetSize(int64_t) { throw platform::EStreamError("Stream write error"); }

int64_t TDecryptedStream::Seek(int64_t offset, platform::TSeekOrigin origin)
{
    int64_t base = 0;
    switch (origin) {
    case platform::soBeginning:
        break;
    case platform::soCurrent:
        base = static_cast<int64_t>(FPosition);
        break;
    case platform::soEnd:
        base = static_cast<int64_t>(FSize);
        break;
    default:
        throw platform::Exception("Invalid seek origin (" + std::to_string(static_cast<int>(origin)) + ")");
    }
    // Nothing is read here, and the loaded window stays usable. A target past the end is accepted,
    // and Read then answers 0; a negative one throws with FPosition unchanged.
    const int64_t target = base + offset;
    if (target < 0) {
        throw platform::EStreamError("Seek error");
    }
    FPosition = static_cast<uint64_t>(target);
    return target;
}
