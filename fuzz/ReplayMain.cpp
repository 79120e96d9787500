// ReplayMain.cpp -- runs a fuzz target over kept inputs without libFuzzer: every file named on the
// command line, and every file under every folder named there. Like libFuzzer, -max_len=N leaves
// out inputs longer than N bytes (the 4 GiB-of-zeros fixture would take the everyday suite minutes).
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

size_t MaxLen = SIZE_MAX;
size_t Skipped = 0;

size_t Replay(const std::filesystem::path& file)
{
    if (std::filesystem::file_size(file) > MaxLen) {
        ++Skipped;
        return 0;
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string text = argv[i];
        if (text.rfind("-max_len=", 0) == 0) {
            MaxLen = std::stoull(text.substr(9));
            continue;
        }
        const std::filesystem::path arg = text;
        if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& item : std::filesystem::recursive_directory_iterator(arg)) {
                if (item.is_regular_file()) {
                    files.push_back(item.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                inputs += Replay(file);
            }
        } else if (std::filesystem::is_regular_file(arg)) {
            inputs += Replay(arg);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    std::printf("replayed %zu inputs, 0 failures (%zu longer than -max_len left out)\n", inputs, Skipped);
    return inputs > 0 ? 0 : 1;
}
