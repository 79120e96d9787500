// CipherTexts.h -- the crypto component's texts about files, for the file passes and the
// decrypted stream alike.
#pragma once

#include <exception>
#include <string>

namespace cipher_texts {

// A path as the texts quote it: its shown name in double quotes.
std::string Quoted(const std::string& path);
std::string CannotOpen(const std::string& path, int error);
std::string CannotRead(const std::string& path, int error);
std::string CannotWrite(const std::string& path, int error);
// No work file could be made in the folder of `destination`.
std::string CannotCreateIn(const std::string& destination, int error);
std::string CannotSave(const std::string& path, int error);
// Decryption's verdict on padding that does not parse (a wrong key, a cut or damaged file).
std::string BadPadding(const std::string& source);
// "Kryptering av "x" feilet: why" (or Dekryptering).
std::string CipherFailed(bool encrypt, const std::string& path, const std::string& why);
// libcrypto's reason for the failure it reported last; its error queue is emptied.
std::string OpenSslReason();
inline constexpr const char* Stopped = "Avbrutt.";
// The reason in an engine failure that reaches an operation (a file that could not be written,
// a disk that filled), in the program's words: writing `path` failed, and why; the engine's own
// text only for a failure it gives no reason for.
std::string EngineFailure(const std::exception& failure, const std::string& path);

} // namespace cipher_texts
