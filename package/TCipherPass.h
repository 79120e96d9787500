// TCipherPass.h -- one pass of AES-256-CBC through a file: the source read in pieces, each piece
// ciphered and appended to a work file beside the destination, which takes the destination's
// name only when the pass is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct evp_cipher_ctx_st;
struct evp_cipher_st;
namespace platform {
class TDirectoryHandle;
class TFileReplacement;
class TFileStream;
} // namespace platform

// The steps come in order: OpenSource, CreateDestination and StartCipher (each false when it fails),
// then Step until AtEnd, then Complete. After a failure every step does nothing and ErrorText tells
// it in the crypto component's words. A pass destroyed before Complete leaves no work file, and
// the destination as it was.
class TCipherPass
{
public:
    TCipherPass(std::string source, std::string destination, bool encrypt, size_t chunkSize);
    ~TCipherPass();
    TCipherPass(const TCipherPass&) = delete;
    TCipherPass& operator=(const TCipherPass&) = delete;

    bool OpenSource();
    // The work file goes into `folder` when one is given (the destination a name in it), else into
    // the destination's folder; its name begins with `workPrefix` when that is set. A replaced
    // destination keeps its permissions; a new one gets what any program creating it would give it.
    bool CreateDestination(const platform::TDirectoryHandle* folder, const std::string& workPrefix);
    // Key and IV are 32 and 16 bytes.
    bool StartCipher(const evp_cipher_st* cipher, const std::string& key, const std::string& iv);

    // Ciphers the source's next piece of at most `limit` bytes (and at most the chunk size) and
    // answers the bytes taken. A piece shorter than asked for is the source's last (AtEnd).
    size_t Step(uint64_t limit = std::numeric_limits<uint64_t>::max());
    bool AtEnd() const { return FAtEnd; }
    // The last block written (padded when encrypting; the padding checked when decrypting), and
    // the work file synced and renamed into the destination's place: Seal, then Commit.
    bool Complete() { return Seal() && Commit(); }
    bool Seal();
    bool Commit();
    // The work file, open for reading too, until Commit; -1 before CreateDestination.
    int OutputHandle() const;

    // A failure the caller found; the pass does nothing more.
    void Fail(const std::string& text);
    bool Failed() const { return !FError.empty(); }
    const std::string& ErrorText() const { return FError; }
    const std::string& Source() const { return FSource; }

private:
    bool WriteOut(int length);

    const std::string FSource;
    const std::string FDestination;
    const bool FEncrypt;
    const size_t FChunkSize;
    std::unique_ptr<platform::TFileStream> FIn;
    std::unique_ptr<platform::TFileReplacement> FOut;
    evp_cipher_ctx_st* FCtx = nullptr;
    std::vector<unsigned char> FInBuffer;
    std::vector<unsigned char> FOutBuffer;
    bool FAtEnd = false;
    std::string FError;
};
