// CliTexts.h -- the texts only larkot-cli shows (its help texts stand beside their commands).
// Texts both programs show are in package/PackageTexts.h.
#pragma once

namespace cli_texts {

// The environment variable that may hold the password for scripts.
inline constexpr const char* PasswordVariable = "LARKOT_PASSWORD";

} // namespace cli_texts
