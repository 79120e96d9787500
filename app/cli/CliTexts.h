// CliTexts.h -- larkot-cli's texts of its own.
#pragma once

namespace cli_texts {

// The environment variable that may hold the password for scripts.
inline constexpr const char* PasswordVariable = "LARKOT_PASSWORD";

} // namespace cli_texts
