// fuzz_ini.cpp -- fuzz target: the settings-file reader, from memory and from a file, which must agree.
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The keys the program reads, plus one section and key named by the input itself.
std::vector<std::pair<std::string, std::string>> KeysFor(const std::string& content)
{
    std::vector<std::pair<std::string, std::string>> keys = {// section, key
                                                             {"Password", "Hash"},
                                                             {"Placement", "Left"},
                                                             {"LastUsedPaths", "FileToEncrypt"},
                                                             {"", ""}};
    const size_t open = content.find('[');
    // Without a '[' the search starts at 0 only to have a valid position; the test below then
    // drops the result.
    const size_t close = content.find(']', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos) {
        const size_t lineEnd = content.find('\n', close);
        const size_t eq = lineEnd == std::string::npos ? std::string::npos : content.find('=', lineEnd);
        // The key is the text between the header's line end and the next '='. "[A]\nB=1" has
        // lineEnd 3 and eq 5, which gives key "B" in section "A". The '=' may stand lines further
        // down, so a key can contain line breaks; with no '=' it is empty and still looked up.
        const std::string key = eq == std::string::npos ? "" : content.substr(lineEnd + 1, eq - lineEnd - 1);
        keys.emplace_back(content.substr(open + 1, close - open - 1), key);
    }
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    static const std::string path = fuzz_support::ScratchFolder() + "/settings.ini";
    fuzz_support::WriteWholeFile(path, data, size);
    const platform::TIniFile ini(path);
    // A default that differs from the empty string, so that a key with an empty value is not
    // mistaken for a missing one.
    static const std::string absent = "\x01(absent)";
    for (const auto& [section, key] : KeysFor(content)) {
        std::string value;
        const bool found = platform::TIniFile::Lookup(content, section, key, value);
        const std::string fromFile = ini.ReadString(section, key, absent);
        // A key found in memory must give the same value from the file; a key not found must give
        // the default back.
        if (found ? fromFile != value : fromFile != absent) {
            fuzz_support::Violation("file and memory readers disagree on [" + section + "] " + key);
        }
        // Only the parsing itself is exercised, on whatever text value holds; the answer is not
        // checked.
        int number = 0;
        (void)platform::TIniFile::ParseInteger(value, number);
    }
    return 0;
}
