// TCryptComponent.h -- digests, encodings and AES-256-CBC file encryption over OpenSSL libcrypto.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class TDirectoryHandle;
}
class TDecryptedStream;
class TTrailingEncryption;

// One instance per use (one login attempt, one encryption, one decryption).
class TCryptComponent
{
public:
    // Answers nullptr when libcrypto cannot give AES-256-CBC, SHA-256 or MD5 (a FIPS-restricted
    // system, say); `reason` then tells why.
    static std::unique_ptr<TCryptComponent> Create(std::string* reason = nullptr);
    ~TCryptComponent();
    TCryptComponent(const TCryptComponent&) = delete;
    TCryptComponent& operator=(const TCryptComponent&) = delete;

    // Properties, with the component's value names ("windows-1252", "cbc", "aes", "base64",
    // "hex", "md5", "sha256").
    const std::string& LastErrorText() const { return FLastErrorText; }
    void SetCharset(const std::string& value) { FCharset = value; }
    void SetCipherMode(const std::string& value) { FCipherMode = value; }
    void SetCryptAlgorithm(const std::string& value) { FCryptAlgorithm = value; }
    void SetEncodingMode(const std::string& value) { FEncodingMode = value; }
    void SetHashAlgorithm(const std::string& value) { FHashAlgorithm = value; }
    void SetKeyLength(int bits) { FKeyLength = bits; }

    // Text is UTF-8. The digest of the text's bytes in Charset (windows-1252 when none is set;
    // a code point outside it becomes '?'; "utf-8" takes the text as it is), encoded per
    // EncodingMode. Empty, with LastErrorText set, for an unknown charset, algorithm or encoding.
    std::string HashStringEncoded(const std::string& text);
    // The raw digest bytes of the same conversion.
    std::string HashString(const std::string& text);
    // "hex" (upper case), "base64" or "ascii" (the bytes themselves) text of the bytes.
    std::string Encode(const std::string& bytes, const std::string& encoding);
    // "hex", "base64" or "ascii" text decoded into the key or the IV.
    void SetEncodedKey(const std::string& text, const std::string& encoding);
    void SetEncodedIV(const std::string& text, const std::string& encoding);

    // True when the whole source was encrypted (decrypted) into the destination; false is a
    // failure with LastErrorText set. Only AES-256-CBC with PKCS#7 padding, a 32-byte key and
    // a 16-byte IV. The destination is written through a temporary file in its folder and renamed
    // into place only when complete: after a failure it is missing or as it was. A replaced
    // destination keeps its permissions. A wrong key on decryption shows as bad padding.
    // Between chunks both tell OnProgress the source bytes just taken and dispatch the pending
    // window messages (at most every few milliseconds). OnProgress answering false stops the
    // work: the answer is false, LastErrorText "Avbrutt." and the destination as after any failure.
    [[nodiscard]] bool EncryptFile(const std::string& source, const std::string& destination);
    // The same with the destination the file `name` in a folder the caller opened once: the
    // temporary file and the rename go there, whatever the folder's path names by now.
    [[nodiscard]] bool EncryptFile(const std::string& source, const platform::TDirectoryHandle& folder,
                                   const std::string& name);
    [[nodiscard]] bool DecryptFile(const std::string& source, const std::string& destination);
    std::function<bool(uint64_t bytes)> OnProgress;
    // The package `source` as a read-only stream of its plaintext, decrypted as it is read (nothing
    // is written anywhere). Its padding is checked first: nullptr, with LastErrorText as
    // DecryptFile would set it, for a file that cannot be opened or read or whose padding does
    // not parse. The stream keeps its own copy of the key schedule.
    std::unique_ptr<TDecryptedStream> OpenDecrypted(const std::string& source);
    // Encryption on a thread of its own of a file that is still being written: the writer settles
    // its bytes as they become final (TTrailingEncryption::Settle), and the thread encrypts them
    // meanwhile. The destination's work file is made now, as EncryptFile makes it; nullptr, with
    // LastErrorText set, when it or the cipher cannot be had, or with LastErrorText empty when no
    // thread can. Destroying the run before FinishEncryption leaves the destination as it was.
    std::unique_ptr<TTrailingEncryption>
    StartEncryption(const std::string& source, const platform::TDirectoryHandle& folder, const std::string& name);
    // Once the source is complete: the rest encrypted and the destination put in place, with the
    // answer, the reports to OnProgress, the window messages, Stopped and LastErrorText as
    // EncryptFile gives them.
    [[nodiscard]] bool FinishEncryption(TTrailingEncryption& encryption);
    // Asked by EncryptFile, DecryptFile and FinishEncryption once the destination's last byte is
    // written and before it takes its name, with the work file's handle (open for reading): a text
    // fails the pass with that text as LastErrorText, and the destination stays as it was.
    std::function<std::string(int workFile)> OnSealed;
    // The work file `handle` of a pass that is still being written, as a stream of its plaintext that
    // can be read as far as the stream is told (TDecryptedStream::SetWritten); nullptr, with
    // LastErrorText set, when the handle or the cipher cannot be had.
    std::unique_ptr<TDecryptedStream> OpenWritten(int handle, const std::string& name);
    // The name of the temporary destination file begins with this when it is set, so that a
    // later start can recognise what a killed run left beside the destination.
    std::string WorkFilePrefix;
    // True when the last EncryptFile or DecryptFile ended because OnProgress answered false.
    bool Stopped() const { return FStopped; }

private:
    struct TAlgorithms; // the fetched libcrypto algorithms, kept out of this header
    // What happens between two pieces of a pass: OnProgress hears of the bytes (false stops the
    // pass: Stopped, "Avbrutt."), and the window messages are dispatched every few milliseconds.
    class TBetweenChunks
    {
    public:
        explicit TBetweenChunks(TCryptComponent& crypt);
        bool operator()(uint64_t bytes);

    private:
        TCryptComponent& FCrypt;
        std::chrono::steady_clock::time_point FLastPump{}; // long ago: the first call dispatches
    };

    explicit TCryptComponent(std::unique_ptr<TAlgorithms> algorithms);
    bool CryptFile(const std::string& source, const std::string& destination, bool encrypt,
                   const platform::TDirectoryHandle* folder = nullptr);
    bool CipherReady();
    bool TextBytes(const std::string& text, std::string& bytes);
    bool Digest(const std::string& bytes, std::string& digest);
    void ForgetKey();

    std::unique_ptr<TAlgorithms> FAlgorithms;

    std::string FLastErrorText;
    std::string FCharset;
    std::string FCipherMode = "cbc";
    std::string FCryptAlgorithm = "aes";
    std::string FEncodingMode = "hex";
    std::string FHashAlgorithm = "sha256";
    int FKeyLength = 256;
    bool FStopped = false;
    std::string FKey; // wiped on destruction
    std::string FIV;
};
