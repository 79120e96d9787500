// TCipherPass.cpp -- AES-256-CBC from one file into the replacement of another.
#include "package/TCipherPass.h"

#include "package/CipherTexts.h"

#include "platform/AtomicFile.h"
#include "platform/DirectoryHandle.h"
#include "platform/PathParts.h"
#include "platform/Stream.h"

#include <algorithm>
#include <openssl/err.h>
#include <openssl/evp.h>

// Opens nothing yet: it only keeps the names, the direction and the chunk size, so problems with
// the files or the cipher surface in the later steps, which can report them.
TCipherPass::TCipherPass(std::string source, std::string destination, bool encrypt, size_t chunkSize)
    : FSource(std::move(source)), FDestination(std::move(destination)), FEncrypt(encrypt), FChunkSize(chunkSize)
{
}

// Freeing a null context does nothing, so a pass that never reached StartCipher can go the same
// way.
TCipherPass::~TCipherPass() { EVP_CIPHER_CTX_free(FCtx); }

void TCipherPass::Fail(const std::string& text)
{
    // The first failure wins, since later ones are often just its consequences. The text must not
    // be empty, because Failed judges by FError alone.
    if (!Failed()) {
        FError = text;
    }
}

bool TCipherPass::OpenSource()
{
    try {
        FIn = std::make_unique<platform::TFileStream>(FSource, platform::fmOpenRead);
    } catch (const platform::EFOpenError& e) {
        Fail(cipher_texts::CannotOpen(FSource, e.Error()));
        return false;
    }
    return true;
}

bool TCipherPass::CreateDestination(const platform::TDirectoryHandle* folder, const std::string& workPrefix)
{
    // A reserved 0600 temporary name that is replaced stays private: its own mode wins.
    if (folder) {
        FOut = std::make_unique<platform::TFileReplacement>(*folder, platform::ExtractFileName(FDestination),
                                                            platform::DefaultFileMode(), true, workPrefix);
    } else {
        FOut =
            std::make_unique<platform::TFileReplacement>(FDestination, platform::DefaultFileMode(), true, workPrefix);
    }
    if (!FOut->Valid()) {
        Fail(cipher_texts::CannotCreateIn(FDestination, FOut->Error()));
        return false;
    }
    return true;
}

bool TCipherPass::StartCipher(const evp_cipher_st* cipher, const std::string& key, const std::string& iv)
{
    FCtx = EVP_CIPHER_CTX_new();
    // The init call takes no lengths and reads as many key and IV bytes as the cipher needs, so
    // the caller must have checked both sizes. Padding is left at its default, on.
    if (!FCtx ||
        EVP_CipherInit_ex2(FCtx, cipher, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data()), FEncrypt ? 1 : 0, nullptr) != 1) {
        Fail("AES-256-CBC kan ikke startes: " + cipher_texts::OpenSslReason());
        return false;
    }
    FInBuffer.resize(FChunkSize);
    // An update can give out more than it takes in, because up to a block held back from the
    // previous piece may come with it.
    FOutBuffer.resize(FChunkSize + EVP_MAX_BLOCK_LENGTH);
    return true;
}

bool TCipherPass::WriteOut(int length)
{
    if (!FOut->Write(FOutBuffer.data(), static_cast<size_t>(length))) {
        Fail(cipher_texts::CannotWrite(FDestination, FOut->Error()));
        return false;
    }
    return true;
}

size_t TCipherPass::Step(uint64_t limit)
{
    if (Failed() || FAtEnd || !FCtx || !FIn) {
        return 0;
    }
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(limit, FChunkSize));
    const size_t count = FIn->Read(FInBuffer.data(), wanted);
    // A short read is either the end or an error, and only LastError tells them apart. Taking an
    // error for the end would seal a truncated result.
    if (count < wanted && FIn->LastError() != 0) {
        Fail(cipher_texts::CannotRead(FSource, FIn->LastError()));
        return 0;
    }
    // With 64 KiB chunks, a source of 100000 bytes gives 65536 and then 34464, which sets FAtEnd.
    // One of exactly 131072 needs a third read, of 0 bytes, to find the end.
    FAtEnd = count < wanted;
    if (count == 0) {
        return 0;
    }
    int length = 0;
    if (EVP_CipherUpdate(FCtx, FOutBuffer.data(), &length, FInBuffer.data(), static_cast<int>(count)) != 1) {
        Fail(cipher_texts::CipherFailed(FEncrypt, FSource, cipher_texts::OpenSslReason()));
        return 0;
    }
    return WriteOut(length) ? count : 0;
}

int TCipherPass::OutputHandle() const { return FOut ? FOut->Handle() : -1; }

bool TCipherPass::Seal()
{
    // Seal does not look at FAtEnd: it closes the cipher over whatever Step has fed it, so the
    // caller must have reached the end first.
    if (Failed() || !FCtx || !FOut) {
        return false;
    }
    int length = 0;
    // When encrypting, this adds 1 to 16 bytes of padding: 32 bytes become 48, and an empty source
    // becomes one block of 16.
    if (EVP_CipherFinal_ex(FCtx, FOutBuffer.data(), &length) != 1) {
        // With PKCS#7 a wrong key (or a cut or damaged file) shows as padding that does not parse.
        Fail(FEncrypt ? cipher_texts::CipherFailed(true, FSource, cipher_texts::OpenSslReason())
                      : cipher_texts::BadPadding(FSource));
        // The padding message does not use libcrypto's reason, so the queue is emptied here to
        // keep it out of a later error text.
        ERR_clear_error();
        return false;
    }
    return WriteOut(length);
}

bool TCipherPass::Commit()
{
    if (Failed() || !FOut) {
        return false;
    }
    if (!FOut->Commit()) {
        Fail(cipher_texts::CannotSave(FDestination, FOut->Error()));
        return false;
    }
    return true;
}
