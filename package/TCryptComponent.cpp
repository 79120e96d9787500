// TCryptComponent.cpp -- digests, encodings and streaming AES-256-CBC over libcrypto's EVP interfaces.
#include "package/TCryptComponent.h"

#include "package/CipherTexts.h"
#include "package/Secret.h"
#include "package/TCipherPass.h"
#include "package/TDecryptedStream.h"
#include "package/TTrailingEncryption.h"

#include "platform/DirectoryHandle.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"

#include <chrono>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <system_error>

namespace {

using TCipherPtr = std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)>;
using TMdPtr = std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)>;
using TCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// CipherReady holds the key and IV to these sizes before a cipher is started with them.
constexpr size_t KeyBytes = 32;
constexpr size_t IvBytes = 16;
// Files pass through in pieces of this size, so memory does not grow with the file.
constexpr size_t ChunkSize = 64 * 1024;
// The thread that follows a writer takes larger ones: nobody waits for a report between them.
constexpr size_t TrailingChunkSize = 256 * 1024;
// Window messages are dispatched between chunks, but not more often than this.
constexpr auto PumpInterval = std::chrono::milliseconds(10);

// Known answers: NIST SP 800-38A F.2.5 (CBC-AES256, first block) and FIPS 180-2 / RFC 1321 for "abc".
constexpr unsigned char KatAesKey[KeyBytes] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                               0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                               0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
constexpr unsigned char KatAesIv[IvBytes] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
constexpr unsigned char KatAesPlain[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                           0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
constexpr unsigned char KatAesCipher[16] = {0xf5, 0x8c, 0x4c, 0x04, 0xd6, 0xe5, 0xf1, 0xba,
                                            0x77, 0x9e, 0xab, 0xfb, 0x5f, 0x7b, 0xfb, 0xd6};
constexpr unsigned char KatSha256Abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                            0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                            0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
constexpr unsigned char KatMd5Abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                         0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};

using cipher_texts::OpenSslReason;
using cipher_texts::Quoted;

// Hashes the three bytes "abc" and compares the length before the bytes, so a digest of another
// size never reaches memcmp.
[[nodiscard]] bool DigestMatches(const EVP_MD* md, const unsigned char* expected, size_t size)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return EVP_Digest("abc", 3, out, &length, md, nullptr) == 1 && length == size &&
           std::memcmp(out, expected, size) == 0;
}

// One block each way with padding off, so both directions of the cipher are known to work.
[[nodiscard]] bool AesMatches(const EVP_CIPHER* cipher, bool encrypt)
{
    TCipherCtxPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const unsigned char* input = encrypt ? KatAesPlain : KatAesCipher;
    const unsigned char* expected = encrypt ? KatAesCipher : KatAesPlain;
    // Larger than the single block expected, which leaves room for the final call to write after
    // the update's output.
    unsigned char out[32];
    int length = 0;
    int last = 0;
    // The chain stops at the first call that fails. Padding must be off: with it on, encrypting 16
    // bytes would give 32, and decrypting would look for padding that the test block does not
    // have.
    return ctx && EVP_CipherInit_ex2(ctx.get(), cipher, KatAesKey, KatAesIv, encrypt ? 1 : 0, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_CipherUpdate(ctx.get(), out, &length, input, sizeof KatAesPlain) == 1 &&
           EVP_CipherFinal_ex(ctx.get(), out + length, &last) == 1 && length + last == sizeof KatAesPlain &&
           std::memcmp(out, expected, sizeof KatAesPlain) == 0;
}

bool IsName(const std::string& value, const char* name) { return platform::SameTextAscii(value, name); }

// An empty result is right for empty input, so an unknown encoding is told through `ok` and not
// through the text.
std::string EncodeBytes(const std::string& bytes, const std::string& encoding, bool& ok)
{
    ok = true;
    if (IsName(encoding, "hex")) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(bytes.size() * 2);
        for (const char c : bytes) {
            // Where char is signed, a byte from 0x80 up would be negative and index outside the
            // digits. As unsigned, 0xAB gives digits 10 and 11, "AB".
            const auto b = static_cast<unsigned char>(c);
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        return out;
    }
    if (IsName(encoding, "base64")) {
        // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
        // terminating NUL, hence the extra one. For 16 bytes that is 4 * 6 + 1 = 25, cut to 24
        // below.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        const int length =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        out.resize(static_cast<size_t>(length));
        return out;
    }
    if (IsName(encoding, "ascii")) {
        return bytes;
    }
    ok = false;
    return {};
}

// Answers 0 to 15 for a digit in either case and -1 for any other character, so callers test for a
// negative value.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = platform::AsciiLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// False when the text is not valid in the encoding.
[[nodiscard]] bool DecodeText(const std::string& text, const std::string& encoding, std::string& bytes)
{
    // On a false answer `bytes` may still hold what was decoded before the fault, so the callers
    // clear or wipe it themselves.
    bytes.clear();
    if (IsName(encoding, "hex")) {
        // Two digits make one byte. An odd count is refused here, which also keeps text[i + 1]
        // below inside the text.
        if (text.size() % 2 != 0) {
            return false;
        }
        for (size_t i = 0; i < text.size(); i += 2) {
            const int hi = HexValue(text[i]);
            const int lo = HexValue(text[i + 1]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            // "7F" gives 7 * 16 + 15 = 127.
            bytes.push_back(static_cast<char>(hi * 16 + lo));
        }
        return true;
    }
    if (IsName(encoding, "base64")) {
        if (text.size() % 4 != 0) {
            return false;
        }
        // Each 4 characters decode to 3 bytes, fill included, so this is the most EVP_DecodeBlock
        // can write.
        bytes.resize(text.size() / 4 * 3);
        const int length =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        if (length < 0) {
            return false;
        }
        // EVP_DecodeBlock counts the fill characters as data bytes.
        size_t size = static_cast<size_t>(length);
        // "TQ==" decodes to a length of 3, and its two fill characters bring that down to the 1
        // real byte. The test on size keeps the count from wrapping below zero.
        for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) {
            --size;
        }
        bytes.resize(size);
        return true;
    }
    if (IsName(encoding, "ascii")) {
        for (const char c : text) {
            // Without the cast, a signed char would be negative here and never reach 0x80, and
            // non-ASCII text would pass.
            if (static_cast<unsigned char>(c) >= 0x80) {
                return false;
            }
        }
        bytes = text;
        return true;
    }
    return false;
}

} // namespace

// Owns the three fetched algorithms for as long as the component lives. Passes, streams and
// digests are handed plain pointers from here, and each pointer is released by its own free
// function.
struct TCryptComponent::TAlgorithms
{
    TCipherPtr Aes256Cbc{nullptr, &EVP_CIPHER_free};
    TMdPtr Sha256{nullptr, &EVP_MD_free};
    TMdPtr Md5{nullptr, &EVP_MD_free};
};

// Hands out a component only after all three algorithms have been fetched and have given their
// known answers, so the other methods use FAlgorithms without checking for null.
std::unique_ptr<TCryptComponent> TCryptComponent::Create(std::string* reason)
{
    // Every refusal goes through here: the reason is stored if the caller asked for one, and the
    // answer is a null pointer. The algorithms fetched so far are freed on return.
    auto fail = [reason](const std::string& why) {
        if (reason) {
            *reason = why;
        }
        return std::unique_ptr<TCryptComponent>();
    };
    // Errors left in this thread's queue by earlier libcrypto calls would otherwise turn up in the
    // reasons given below.
    ERR_clear_error();
    // Fetching (instead of EVP_aes_256_cbc() and friends) honours the configured providers, so
    // a FIPS-only libcrypto refuses MD5 here rather than in the middle of a login.
    auto algorithms = std::make_unique<TAlgorithms>();
    algorithms->Aes256Cbc.reset(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr));
    if (!algorithms->Aes256Cbc) {
        return fail("AES-256-CBC er ikke tilgjengelig: " + OpenSslReason());
    }
    algorithms->Sha256.reset(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    if (!algorithms->Sha256) {
        return fail("SHA-256 er ikke tilgjengelig: " + OpenSslReason());
    }
    algorithms->Md5.reset(EVP_MD_fetch(nullptr, "MD5", nullptr));
    if (!algorithms->Md5) {
        return fail("MD5 er ikke tilgjengelig: " + OpenSslReason());
    }
    // Encryption and decryption are tested separately, because a working one says nothing about
    // the other.
    if (!AesMatches(algorithms->Aes256Cbc.get(), true) || !AesMatches(algorithms->Aes256Cbc.get(), false)) {
        return fail("AES-256-CBC ga feil svar i selvtesten: " + OpenSslReason());
    }
    if (!DigestMatches(algorithms->Sha256.get(), KatSha256Abc, sizeof KatSha256Abc)) {
        return fail("SHA-256 ga feil svar i selvtesten: " + OpenSslReason());
    }
    if (!DigestMatches(algorithms->Md5.get(), KatMd5Abc, sizeof KatMd5Abc)) {
        return fail("MD5 ga feil svar i selvtesten: " + OpenSslReason());
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<TCryptComponent>(new TCryptComponent(std::move(algorithms)));
}

TCryptComponent::TCryptComponent(std::unique_ptr<TAlgorithms> algorithms) : FAlgorithms(std::move(algorithms)) {}

TCryptComponent::~TCryptComponent() { ForgetKey(); }

void TCryptComponent::ForgetKey() { WipeSecret(FKey); }

// Decides which bytes are hashed, and so the digest: "é" is the single byte E9 in windows-1252 but
// C3 A9 in UTF-8. Changing the charset changes the hash of any text with such characters.
bool TCryptComponent::TextBytes(const std::string& text, std::string& bytes)
{
    if (FCharset.empty() || IsName(FCharset, "windows-1252")) {
        bytes = platform::ToWindows1252Lossy(text);
        return true;
    }
    if (IsName(FCharset, "utf-8")) {
        bytes = text;
        return true;
    }
    FLastErrorText = "Ukjent tegnsett " + Quoted(FCharset);
    return false;
}

// Resolves the algorithm's name on each call, so SetHashAlgorithm takes effect from the next hash.
// `digest` is left untouched on failure.
bool TCryptComponent::Digest(const std::string& bytes, std::string& digest)
{
    const EVP_MD* md = nullptr;
    if (IsName(FHashAlgorithm, "md5")) {
        md = FAlgorithms->Md5.get();
    } else if (IsName(FHashAlgorithm, "sha256") || IsName(FHashAlgorithm, "sha-256")) {
        md = FAlgorithms->Sha256.get();
    } else {
        FLastErrorText = "Ukjent hash-algoritme " + Quoted(FHashAlgorithm);
        return false;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) {
        FLastErrorText = "Hash feilet: " + OpenSslReason();
        return false;
    }
    // The buffer fits the largest digest, and `length` tells how much was used: 32 bytes for
    // SHA-256, 16 for MD5.
    digest.assign(reinterpret_cast<const char*>(out), length);
    // The digest may come from a password. A plain memset of a local about to go could be
    // optimised away, while OPENSSL_cleanse is not.
    OPENSSL_cleanse(out, sizeof out);
    return true;
}

std::string TCryptComponent::HashStringEncoded(const std::string& text)
{
    const std::string digest = HashString(text);
    // A digest is never empty, not even that of an empty text, so empty can only mean that
    // HashString failed and has set the error text.
    if (digest.empty()) {
        return {};
    }
    return Encode(digest, FEncodingMode);
}

std::string TCryptComponent::HashString(const std::string& text)
{
    FLastErrorText.clear();
    std::string bytes;
    std::string digest;
    // The outcome is kept in a variable instead of returned at once, so that the wipe below runs
    // on success and on failure alike.
    const bool ok = TextBytes(text, bytes) && Digest(bytes, digest);
    WipeSecret(bytes); // the password's bytes
    return ok ? digest : std::string();
}

// Reports an unknown encoding through LastErrorText, since the empty string it then answers is
// also the result for empty input.
std::string TCryptComponent::Encode(const std::string& bytes, const std::string& encoding)
{
    bool ok = false;
    std::string text = EncodeBytes(bytes, encoding, ok);
    if (!ok) {
        FLastErrorText = "Ukjent koding " + Quoted(encoding);
    }
    return text;
}

void TCryptComponent::SetEncodedKey(const std::string& text, const std::string& encoding)
{
    // The old key goes before the new text is looked at. Text that does not decode therefore
    // leaves no key at all, and CipherReady refuses to work instead of going on with the previous
    // one.
    ForgetKey();
    std::string bytes;
    if (DecodeText(text, encoding, bytes)) {
        // The length is not checked here but in CipherReady: 64 hex digits give the 32 bytes it
        // asks for, and 32 digits give 16, which it turns down.
        FKey = bytes;
    } else {
        FLastErrorText = "Nøkkelen er ikke gyldig " + encoding + "-tekst";
    }
    // Runs after a failure too, when part of the key may already have been decoded.
    WipeSecret(bytes);
}

void TCryptComponent::SetEncodedIV(const std::string& text, const std::string& encoding)
{
    FIV.clear();
    if (!DecodeText(text, encoding, FIV)) {
        // Drops a partly decoded IV, so that a failed call leaves it empty and CipherReady reports
        // 0 bytes.
        FIV.clear();
        FLastErrorText = "IV er ikke gyldig " + encoding + "-tekst";
    }
}

// The gate before every cipher use: the chosen algorithm first, then the key's size, then the
// IV's, with the error text telling the first that does not fit. It comes before any file is
// opened or created, and it matters because libcrypto is given the key and IV without their
// lengths.
bool TCryptComponent::CipherReady()
{
    if (!IsName(FCryptAlgorithm, "aes") || !IsName(FCipherMode, "cbc") || FKeyLength != 256) {
        FLastErrorText = "Bare AES-256-CBC støttes (valgt: " + FCryptAlgorithm + ", " + FCipherMode + ", " +
                         std::to_string(FKeyLength) + " bit)";
        return false;
    }
    if (FKey.size() != KeyBytes) {
        FLastErrorText = "Nøkkelen må være 32 byte, ikke " + std::to_string(FKey.size());
        return false;
    }
    if (FIV.size() != IvBytes) {
        FLastErrorText = "IV må være 16 byte, ikke " + std::to_string(FIV.size());
        return false;
    }
    return true;
}

bool TCryptComponent::EncryptFile(const std::string& source, const std::string& destination)
{
    return CryptFile(source, destination, true);
}

bool TCryptComponent::EncryptFile(const std::string& source, const platform::TDirectoryHandle& folder,
                                  const std::string& name)
{
    // The joined path gives the pass its destination name and its error texts, while the folder
    // handle decides where the work file is made.
    return CryptFile(source, folder.PathOf(name), true, &folder);
}

bool TCryptComponent::DecryptFile(const std::string& source, const std::string& destination)
{
    return CryptFile(source, destination, false);
}

std::unique_ptr<TDecryptedStream> TCryptComponent::OpenDecrypted(const std::string& source)
{
    FLastErrorText.clear();
    FStopped = false;
    ERR_clear_error();
    if (!CipherReady()) {
        return nullptr;
    }
    // Bad padding comes back as a flag of its own, so that the text set below is the very one
    // DecryptFile gives for the same file.
    bool badPadding = false;
    std::unique_ptr<TDecryptedStream> stream =
        TDecryptedStream::Open(source, FAlgorithms->Aes256Cbc.get(), FKey, FIV, FLastErrorText, badPadding);
    if (badPadding) {
        FLastErrorText = cipher_texts::BadPadding(source);
    }
    return stream;
}

// Unlike the other entry points, this one resets neither LastErrorText nor Stopped, so what they
// say about a running pass survives a successful call.
std::unique_ptr<TDecryptedStream> TCryptComponent::OpenWritten(int handle, const std::string& name)
{
    if (!CipherReady()) {
        return nullptr;
    }
    std::unique_ptr<TDecryptedStream> stream =
        TDecryptedStream::OpenWritten(handle, name, FAlgorithms->Aes256Cbc.get(), FKey, FIV, FLastErrorText);
    return stream;
}

// The common path of EncryptFile and DecryptFile: check the settings, open both ends, step through
// the source, seal, ask OnSealed, commit. The pass is a local object, so any return before Commit
// destroys it and leaves the destination as it was.
bool TCryptComponent::CryptFile(const std::string& source, const std::string& destination, bool encrypt,
                                const platform::TDirectoryHandle* folder)
{
    FLastErrorText.clear();
    FStopped = false;
    ERR_clear_error();
    if (!CipherReady()) {
        return false;
    }
    TCipherPass pass(source, destination, encrypt, ChunkSize);
    // The steps stop at the first that fails, and ErrorText is that step's. The source is opened
    // first, so a missing one does not cause a work file to be made.
    if (!pass.OpenSource() || !pass.CreateDestination(folder, WorkFilePrefix) ||
        !pass.StartCipher(FAlgorithms->Aes256Cbc.get(), FKey, FIV)) {
        FLastErrorText = pass.ErrorText();
        return false;
    }
    TBetweenChunks between(*this);
    while (!pass.AtEnd()) {
        const size_t count = pass.Step();
        // No error handling is needed here: Seal refuses a failed pass, and the branch after the
        // loop picks up its text.
        if (pass.Failed()) {
            break;
        }
        // A source whose size is a multiple of the chunk ends with a step of 0 bytes, which is not
        // reported. When the caller stops the work, `between` has already set the error text, and
        // the pass has none of its own to copy.
        if (count > 0 && !between(count)) {
            return false;
        }
    }
    if (!pass.Seal()) {
        FLastErrorText = pass.ErrorText();
        return false;
    }
    // The only point where the check can work: the last block is in the work file, but the
    // destination still has its old content. A non-empty text leaves without Commit and so keeps
    // it.
    if (OnSealed) {
        const std::string failure = OnSealed(pass.OutputHandle());
        if (!failure.empty()) {
            FLastErrorText = failure;
            return false;
        }
    }
    if (!pass.Commit()) {
        FLastErrorText = pass.ErrorText();
        return false;
    }
    return true;
}

// Prepares the pass on the caller's thread, so that problems with the settings, the work file or
// the cipher are told at once. Only then is the pass handed to the run that owns it.
std::unique_ptr<TTrailingEncryption> TCryptComponent::StartEncryption(const std::string& source,
                                                                      const platform::TDirectoryHandle& folder,
                                                                      const std::string& name)
{
    FLastErrorText.clear();
    FStopped = false;
    ERR_clear_error();
    if (!CipherReady()) {
        return nullptr;
    }
    auto pass = std::make_unique<TCipherPass>(source, folder.PathOf(name), true, TrailingChunkSize);
    // OpenSource is not among the steps here, unlike in CryptFile, so a source that cannot be
    // opened is not reported by this method.
    if (!pass->CreateDestination(&folder, WorkFilePrefix) ||
        !pass->StartCipher(FAlgorithms->Aes256Cbc.get(), FKey, FIV)) {
        FLastErrorText = pass->ErrorText();
        return nullptr;
    }
    try {
        return std::make_unique<TTrailingEncryption>(std::move(pass));
    } catch (const std::system_error&) {
        // LastErrorText was cleared above and is still empty, which is how the caller tells this
        // from a real failure. The pass is destroyed on the way out.
        return nullptr; // no thread to be had: the caller encrypts the finished file instead
    }
}

// Clears the outcome of earlier work and then lets the run finish, with the same reports, stop and
// message handling between pieces as CryptFile uses.
bool TCryptComponent::FinishEncryption(TTrailingEncryption& encryption)
{
    FLastErrorText.clear();
    FStopped = false;
    TBetweenChunks between(*this);
    // Stays empty when no OnSealed is set, which tells Finish that there is nothing to ask. The
    // handle is looked up only when the check is called, not here.
    std::function<std::string()> sealed;
    if (OnSealed) {
        sealed = [&] { return OnSealed(encryption.OutputHandle()); };
    }
    if (!encryption.Finish([&](uint64_t bytes) { return between(bytes); }, sealed)) {
        // After a stop, TBetweenChunks has already put its text in FLastErrorText, and copying the
        // run's text would overwrite it.
        if (!FStopped) {
            FLastErrorText = encryption.ErrorText();
        }
        return false;
    }
    return true;
}

// The first time between two pieces dispatches the window messages already: a short pass still
// shows its stage.
TCryptComponent::TBetweenChunks::TBetweenChunks(TCryptComponent& crypt) : FCrypt(crypt) {}

bool TCryptComponent::TBetweenChunks::operator()(uint64_t bytes)
{
    // Without an OnProgress the pass cannot be stopped from here. The report comes before the
    // messages, so a stop takes effect without dispatching any more of them.
    if (FCrypt.OnProgress && !FCrypt.OnProgress(bytes)) {
        FCrypt.FLastErrorText = cipher_texts::Stopped;
        FCrypt.FStopped = true;
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Calls at 0, 4, 9 and 13 ms dispatch at 0 and 13. The steady clock keeps this spacing even
    // when the system time is changed.
    if (now - FLastPump >= PumpInterval) {
        FLastPump = now;
        // Handlers run inside this call, in the middle of a pass, so the component must not be
        // destroyed or given other work from one of them.
        platform::UserInterface().PumpMessages();
    }
    return true;
}
