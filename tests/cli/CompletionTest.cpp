// CompletionTest.cpp -- the bash completion of larkot-cli, run by bash with bash-completion's helpers
// in a folder of packages, other files and a subfolder.
#include "support/TestSupport.h"

#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Calls the completion function in a real bash and compares its sorted replies with a table. Each
// test fills a temporary folder, and sh changes into it before replacing itself with bash, so file
// names are completed from known contents. The script in Complete loads the helpers first, then
// the completion under test, and sets the COMP_ variables that bash would set for a typed line.
constexpr const char* BashCompletion = "/usr/share/bash-completion/bash_completion";

// Completes the words (the last one being typed) in the current folder and prints one reply a line.
constexpr const char* Complete = R"sh(
source "$1" || exit 9
source "$2" || exit 9
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_larkot_cli larkot-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
)sh";

struct TCompletionCase
{
    const char* Name;
    std::vector<std::string> Words; // after larkot-cli
    std::string Replies;            // sorted, one a line
};

std::ostream& operator<<(std::ostream& out, const TCompletionCase& c) { return out << c.Name; }

class Completion : public testing::TestWithParam<TCompletionCase>
{
};

// The last word is the one being typed, so "" means that nothing of it is typed yet. Replies are
// in byte order: "Mappe" comes before "brev.txt", and "--help" before "-d".
const TCompletionCase Cases[] = {
    {"commands", {""}, "--help\n--version\ndecrypt\nencrypt\nhash\nhelp\nlist\nsettings\ntest\n"},
    {"a command's beginning", {"de"}, "decrypt\n"},
    {"decrypt: packages", {"decrypt", ""}, "Mappe\nbrev.zervalarkot\n"},
    {"list: packages by name", {"list", "b"}, "brev.zervalarkot\n"},
    {"encrypt: any file", {"encrypt", ""}, "Mappe\nbrev.txt\nbrev.zervalarkot\nlarkot.ini\n"},
    {"decrypt's options", {"decrypt", "-"}, "--help\n--overwrite\n--password-file\n-d\n"},
    {"encrypt's options", {"encrypt", "a.txt", "-"}, "--help\n--overwrite\n--password-file\n-d\n-o\n"},
    {"hash's options", {"hash", "--"}, "--force\n--help\n--password-file\n--write\n"},
    {"settings' one option", {"settings", "-"}, "--help\n"},
    {"-d takes a folder", {"decrypt", "-d", ""}, "Mappe\n"},
    {"-o names a package", {"encrypt", "brev.txt", "-o", ""}, "Mappe\nbrev.zervalarkot\n"},
    {"--write takes an ini file", {"hash", "--write", ""}, "Mappe\nlarkot.ini\n"},
    {"after -- only files", {"test", "--", "-"}, ""},
    {"an unknown command", {"pakk", ""}, ""},
};

TEST_P(Completion, OffersWhatTheCommandTakes)
{
    if (!testing_support::HaveProgram("bash") || access(BashCompletion, R_OK) != 0) {
        GTEST_SKIP() << "bash or bash-completion is missing";
    }
    testing_support::TTempDir dir;
    dir.Write("brev.txt", "a");
    dir.Write("brev.zervalarkot", "b");
    dir.Write("larkot.ini", "c");
    dir.Mkdir("Mappe");
    // sh takes "sh" as $0 and the folder as $1. After the shift, bash gets Complete as its script,
    // "complete" as $0 and the two files to source as $1 and $2. The rest becomes COMP_WORDS: for
    // {"de"} it is larkot-cli and de, with COMP_CWORD 1.
    std::vector<std::string> argv = {
        "sh",        "-c",           "cd \"$1\" && shift && exec bash -c \"$@\"",
        "sh",        dir.Path(),     Complete,
        "complete",  BashCompletion, std::string(LARKOT_SOURCE_DIR) + "/doc/completion/larkot-cli",
        "larkot-cli"};
    argv.insert(argv.end(), GetParam().Words.begin(), GetParam().Words.end());
    const testing_support::TCommandResult result = testing_support::Run(argv);
    ASSERT_EQ(result.ExitCode, 0) << result.Error;
    // printf runs its format once even without arguments, so an empty COMPREPLY prints a single
    // line feed.
    EXPECT_EQ(result.Output == "\n" ? "" : result.Output, GetParam().Replies);
}

INSTANTIATE_TEST_SUITE_P(LarkotCli, Completion, testing::ValuesIn(Cases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.Name)) {
        // Test names may hold only letters, digits and underscores: "-d takes a folder" becomes
        // "_d_takes_a_folder". The cast is needed because isalnum is undefined for negative
        // values.
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

} // namespace
