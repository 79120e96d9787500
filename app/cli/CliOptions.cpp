// CliOptions.cpp -- options, their values and the words between them.
#include "app/cli/CliOptions.h"

#include "app/cli/Cli.h"

// Walks args once from left to right, putting plain words in words and options in the variables
// their table entries point at. The first mistake ends the walk, but what was stored before it
// stays stored.
int ParseOptions(const std::string& command, const std::vector<std::string>& args,
                 const std::vector<TCliOption>& options, const char* valueNeeded, std::vector<std::string>& words)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        // Only the first "=" splits: "--password-file=a=b" gives the value "a=b". A short "-d=x"
        // stays whole, so it does not match "-d".
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        const TCliOption* option = nullptr;
        for (const TCliOption& known : options) {
            if (name == known.Name) {
                option = &known;
            }
        }
        // A flag takes no value, so "--overwrite=yes" is refused like an unknown name.
        if (!option || (!option->Value && hasValue)) {
            return UsageError(command, "ukjent valg \"" + name + "\"");
        }
        if (!option->Value) {
            *option->Flag = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                return UsageError(command, name + valueNeeded);
            }
            // Taken whatever it looks like: "-d --" stores "--" and does not end the options.
            value = args[++i];
        }
        // Catches "--password-file=" and an empty next argument alike, so callers can read an
        // empty target as "not given".
        if (value.empty()) {
            return UsageError(command, name + valueNeeded);
        }
        *option->Value = value;
    }
    return ExitOk;
}
