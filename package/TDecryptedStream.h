// TDecryptedStream.h -- a package read as its plaintext archive, decrypted block by block as it is read.
#pragma once

#include "platform/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct evp_cipher_ctx_st;
struct evp_cipher_st;

// Read-only and seekable. AES-256-CBC lets any block be decrypted from its own ciphertext and the
// block before it (the IV before the first), so a read takes from the file only the blocks it
// needs, and the plaintext exists only in the stream's window. The stream's size is the package
// without its PKCS#7 padding; the padding is checked when the stream is opened (Open), before any
// other byte is read.
//
// A read that fails in the file below answers fewer bytes, as the end of the data would, and is
// kept: Failed() and ErrorText() tell it afterwards, with the text DecryptFile gives for it.
class TDecryptedStream : public platform::TStream
{
public:
    ~TDecryptedStream() override;
    TDecryptedStream(const TDecryptedStream&) = delete;
    TDecryptedStream& operator=(const TDecryptedStream&) = delete;

    // The package `source` under the key and IV (32 and 16 bytes) with the cipher given. Answers
    // nullptr with `error` set to DecryptFile's text when the file cannot be opened or read, and
    // with `badPadding` set when its padding does not parse (a wrong key, a cut or damaged file,
    // an empty file); the crypto component words that verdict.
    static std::unique_ptr<TDecryptedStream> Open(const std::string& source, const evp_cipher_st* cipher,
                                                  const std::string& key, const std::string& iv, std::string& error,
                                                  bool& badPadding);

    // A package still being written, through a handle of its file: no padding yet, and nothing
    // readable until SetWritten tells how far the plaintext's ciphertext is in the file. Answers
    // nullptr with `error` set when the handle or the cipher cannot be had.
    static std::unique_ptr<TDecryptedStream> OpenWritten(int handle, const std::string& source,
                                                         const evp_cipher_st* cipher, const std::string& key,
                                                         const std::string& iv, std::string& error);
    // The plaintext's first `bytes` can be read now: their ciphertext is in the file up to the block
    // that holds the last of them.
    void SetWritten(uint64_t bytes) { FSize = bytes; }
    // The file is complete: it ends on the block after the plaintext's last byte, with the PKCS#7
    // padding that fills it (what Open checks first).
    bool PaddingSound();

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override; // raises EStreamError: read-only
    int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FSize); }
    void SetSize(int64_t newSize) override; // raises EStreamError: read-only

    uint64_t PackageBytes() const { return FPackageBytes; }
    bool Failed() const { return !FError.empty(); }
    // The file became shorter than it was when the stream was opened: it changed while it was read.
    bool Shrank() const { return FShrank; }
    const std::string& ErrorText() const { return FError; }

private:
    TDecryptedStream(int handle, const std::string& source);
    // Decrypts the window that holds plaintext offset `at` (aligned to the window size); false
    // when the file could not give its ciphertext.
    bool LoadWindow(uint64_t at);
    // Decrypts `blocks` whole blocks of ciphertext `in` into `out`, the block before them `before`.
    bool DecryptBlocks(const uint8_t* before, const uint8_t* in, uint8_t* out, size_t blocks);
    bool ReadAt(uint64_t offset, uint8_t* into, size_t count);
    // The length of the padding in the file's last block: 0 when it does not parse, -1 when the
    // file could not give it (FError tells why, unless it shrank).
    int PaddingLength(uint64_t fileBytes);

    int FHandle = -1;
    std::string FSource;
    std::string FIV;
    evp_cipher_ctx_st* FCtx = nullptr; // holds the key schedule; freed (and wiped) with the stream
    uint64_t FPackageBytes = 0;
    uint64_t FSize = 0;
    uint64_t FPosition = 0;
    std::vector<uint8_t> FCipher; // one window of ciphertext, with the block before it in front
    std::vector<uint8_t> FPlain;  // the plaintext of the window at FWindowStart, FWindowBytes long
    uint64_t FWindowStart = 0;
    size_t FWindowBytes = 0;
    std::string FError;
    bool FShrank = false;
};
