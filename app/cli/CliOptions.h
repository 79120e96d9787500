// CliOptions.h -- the one reading of larkot-cli's options, for every command that takes any.
#pragma once

#include <string>
#include <vector>

// One option a command takes: a value, stored in Value (the last one given wins), or, without
// Value, a flag set in Flag.
struct TCliOption
{
    std::string Name; // "-d", "--password-file", "--overwrite"
    std::string* Value = nullptr;
    bool* Flag = nullptr;
};

// Reads args against the command's options: "NAME VALUE", and for a long name "NAME=VALUE"
// too; a flag stands alone. "--" ends the options; "-", an empty word and every word not
// starting with "-" go to `words` in their order. A value is never empty. Answers ExitOk, or
// the usage error's exit code after its message: "ukjent valg" with the option's name (never
// its value, which may be a password), or NAME + valueNeeded (" trenger en verdi").
int ParseOptions(const std::string& command, const std::vector<std::string>& args,
                 const std::vector<TCliOption>& options, const char* valueNeeded, std::vector<std::string>& words);
