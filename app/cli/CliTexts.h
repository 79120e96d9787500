// CliTexts.h -- the login's messages as larkot-cli shows them, and the texts of its own.
#pragma once

namespace cli_texts {

// The same texts as the login dialog's.
inline constexpr const char* IniFault = "Feil i ini-fil, pr\xC3\xB8v og installer Zerva Larkot p\xC3\xA5 nytt";
inline constexpr const char* WrongPassword = "Feil passord! Pr\xC3\xB8v p\xC3\xA5 nytt";

// The environment variable that may hold the password for scripts.
inline constexpr const char* PasswordVariable = "LARKOT_PASSWORD";

} // namespace cli_texts
