// CipherTexts.cpp -- the crypto component's texts about files.
#include "package/CipherTexts.h"

#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/ShownText.h"
#include "platform/Stream.h"
#include "zip/records/ZipExceptions.h"

#include <cerrno>

#include <openssl/err.h>

namespace cipher_texts {

// Builds the Norwegian messages shown when a file cannot be opened, read, written, saved,
// encrypted or decrypted. Paths go through Quoted(), and system errors arrive as numbers from the
// caller, since nothing here reads errno. EngineFailure() turns an exception into one of these
// texts.
std::string Quoted(const std::string& path) { return "\"" + platform::ShownName(path) + "\""; }

std::string CannotOpen(const std::string& path, int error)
{
    return "Kan ikke åpne " + Quoted(path) + ": " + platform::ErrnoText(error);
}

std::string CannotRead(const std::string& path, int error)
{
    return "Kan ikke lese " + Quoted(path) + ": " + platform::ErrnoText(error);
}

std::string CannotWrite(const std::string& path, int error)
{
    return "Kan ikke skrive " + Quoted(path) + ": " + platform::ErrnoText(error);
}

std::string CannotCreateIn(const std::string& destination, int error)
{
    const std::string folder = platform::ExtractFileDir(destination);
    // A destination without a folder part is reported as the current folder, ".".
    return "Kan ikke opprette en fil i mappen " + Quoted(folder.empty() ? "." : folder) + ": " +
           platform::ErrnoText(error);
}

std::string CannotSave(const std::string& path, int error)
{
    return "Kan ikke lagre " + Quoted(path) + ": " + platform::ErrnoText(error);
}

std::string BadPadding(const std::string& source)
{
    // A wrong key and damaged data both show up as bad padding, so the text names both causes.
    return "Passordet kan være feil, eller filen " + Quoted(source) + " er skadet.";
}

std::string CipherFailed(bool encrypt, const std::string& path, const std::string& why)
{
    return (encrypt ? "Kryptering av " : "Dekryptering av ") + Quoted(path) + " feilet: " + why;
}

std::string OpenSslReason()
{
    const unsigned long code = ERR_peek_last_error();
    // Empties the thread's error queue, so that a later failure cannot report this one's reason.
    ERR_clear_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    // The reason is null when the queue was empty or the code has no text, and a std::string must
    // not be built from null.
    return reason ? reason : "ukjent feil i libcrypto";
}

std::string EngineFailure(const std::exception& failure, const std::string& path)
{
    if (dynamic_cast<const ENotEnoughRoom*>(&failure)) {
        return CannotWrite(path, ENOSPC);
    }
    // A system error of 0 means there is no number to explain, so the exception falls through to
    // the later cases and in the end to its own what().
    if (const auto* zip = dynamic_cast<const EZipException*>(&failure); zip && zip->SystemError() != 0) {
        return CannotWrite(path, zip->SystemError());
    }
    if (const auto* open = dynamic_cast<const platform::EFOpenError*>(&failure); open && open->Error() != 0) {
        return CannotWrite(path, open->Error());
    }
    return failure.what();
}

} // namespace cipher_texts
