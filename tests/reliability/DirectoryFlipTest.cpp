// DirectoryFlipTest.cpp -- one flipped bit in the ciphertext over a package's central directory
// and end record, every bit of every such block: the package's test never passes what `unzip -t`
// (the oracle, run on the same decrypted bytes) refuses, and a package that passes extracts only
// the names it was made with.
#include "package/PackageCipher.h"
#include "package/PackageContents.h"
#include "package/TCryptComponent.h"
#include "platform/UserInterface.h"
#include "reliability/ReliabilityHarness.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

using namespace reliability;
using namespace testing_support;

namespace {

constexpr size_t Block = 16;

uint32_t Le32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(k)]);
    }
    return v;
}

// The package's plaintext, through the package cipher; empty when it does not decrypt (padding).
std::string Plaintext(const TTempDir& dir, const std::string& package)
{
    const std::string in = dir.Write("flip.zervalarkot", package);
    const std::string out = dir / "flip.zip";
    std::remove(out.c_str());
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    SetUpPackageCipher(*crypt, Password);
    return crypt->DecryptFile(in, out) ? ReadFile(out) : std::string();
}

// A package the way larkot-cli encrypt makes it: the real writer and cipher over four files
// whose names are ASCII, Norwegian (stored in the OEM code page or as UTF-8) and long.
std::string WriterPackage(const TTempDir& dir, std::set<std::string>& names)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"brev.txt", "Hei!\n"},
        {"rapport \xC3\xA6\xC3\xB8\xC3\xA5.docx", RandomBytes(3000, 7)},
        {"et-ganske-langt-navn-p\xC3\xA5-en-fil-2024.pdf", std::string(5000, 'x')},
        {"\xE2\x82\xAC-kvittering.txt", "100 kr\n"},
    };
    std::string list;
    const std::string src = dir.Mkdir("src");
    for (const auto& [name, content] : files) {
        list += (list.empty() ? "" : ";") + dir.Write("src/" + name, content);
        names.insert(name);
    }
    const std::string package = dir / "out.zervalarkot";
    {
        TScopedTmpDir useTmp(dir.Mkdir("tmp"));
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(Encrypt(Password, list, package), TPackageResult::Done);
    }
    return ReadFile(package);
}

TEST(DirectoryFlip, NoFlipOverTheDirectoryPassesWhatUnzipRefuses)
{
    if (!HaveProgram("unzip")) {
        GTEST_SKIP() << "unzip is missing";
    }
    TTempDir dir;
    std::set<std::string> names;
    const std::string package = WriterPackage(dir, names);
    const std::string plain = Plaintext(dir, package);
    ASSERT_FALSE(plain.empty());
    const size_t end = plain.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    const size_t central = Le32At(plain, end + 16);
    ASSERT_EQ(testing_support::Run({"unzip", "-tqq", dir / "flip.zip"}).ExitCode, 0) << "the package itself is sound";

    // Flipping a bit of cipher block k garbles plaintext block k and flips the same bit of block
    // k + 1: the blocks from the one before the directory to the last reach every directory byte.
    // The everyday run flips 8 bits of each block (in every other byte, a different bit each
    // time); LARKOT_LONG_TESTS flips all 128.
    const bool everyBit = std::getenv("LARKOT_LONG_TESTS") != nullptr;
    const size_t first = central / Block == 0 ? 0 : central / Block - 1;
    const size_t blocks = package.size() / Block;
    const std::string flips = dir.Mkdir("flips");
    struct TFlip
    {
        size_t Block;
        int Bit;
        bool Passed;
    };
    std::vector<TFlip> tried;
    int notDecrypted = 0;
    for (size_t block = first; block < blocks; ++block) {
        for (int bit = 0; bit < 128; ++bit) {
            if (!everyBit && bit % 17 != 0) {
                continue; // bits 0, 17, ..., 119
            }
            std::string flipped = package;
            flipped[block * Block + static_cast<size_t>(bit / 8)] ^= static_cast<char>(1 << (bit % 8));
            const std::string path = flips + "/" + std::to_string(block) + "-" + std::to_string(bit) + ".zervalarkot";
            WriteFile(path, flipped);
            int count = 0;
            platform::TRecordingUserInterface ui;
            TPackageResult result;
            {
                TScopedTmpDir useTmp(dir.Mkdir("tmp"));
                platform::TScopedUserInterface use(ui);
                result = TestPackage(Password, path, count);
            }
            const std::string zip = Plaintext(dir, flipped);
            if (zip.empty()) {
                ++notDecrypted; // bad padding: the package does not decrypt, for any reader
                EXPECT_NE(result, TPackageResult::Done) << "block " << block << " bit " << bit;
                continue;
            }
            WriteFile(flips + "/" + std::to_string(tried.size()) + ".zip", zip);
            tried.push_back({block, bit, result == TPackageResult::Done});
        }
    }
    // One shell for all of unzip's runs: "index exit-code" per line.
    const TCommandResult oracle =
        testing_support::Run({"sh", "-c",
                              "i=0; while [ $i -lt \"$1\" ]; do unzip -tqq \"$0/$i.zip\" >/dev/null 2>&1; "
                              "echo \"$i $?\"; i=$((i+1)); done",
                              flips, std::to_string(tried.size())});
    ASSERT_EQ(oracle.ExitCode, 0);
    std::map<std::string, int> table; // "ours/unzip" -> flips
    int falseSuccesses = 0;
    std::istringstream lines(oracle.Output);
    size_t index = 0;
    int code = 0;
    size_t seen = 0;
    while (lines >> index >> code) {
        ASSERT_LT(index, tried.size());
        ++seen;
        const TFlip& flip = tried[index];
        const std::string unzip = code == 0 ? "0" : code == 1 ? "1" : "2+";
        ++table[std::string(flip.Passed ? "pass" : "fail") + "/unzip " + unzip];
        if (flip.Passed && code != 0) {
            ++falseSuccesses;
            ADD_FAILURE() << "block " << flip.Block << " bit " << flip.Bit << " passes, unzip -t exits " << code << "\n"
                          << testing_support::Run({"unzip", "-t", flips + "/" + std::to_string(index) + ".zip"}).Output;
        }
        if (flip.Passed) {
            // What passes the test extracts, and only under the names the package was made with.
            const std::string package =
                flips + "/" + std::to_string(flip.Block) + "-" + std::to_string(flip.Bit) + ".zervalarkot";
            const TDecryptRun run = DecryptInSandbox(ReadFile(package));
            EXPECT_EQ(run.Result, TPackageResult::Done) << "block " << flip.Block << " bit " << flip.Bit;
            for (const auto& [name, content] : run.Files) {
                EXPECT_TRUE(names.count(name)) << "block " << flip.Block << " bit " << flip.Bit << ": " << name;
            }
        }
    }
    EXPECT_EQ(seen, tried.size());
    std::printf("    %zu blocks from %zu, %zu flips decrypted, %d did not (padding); %d false successes\n",
                blocks - first, first, tried.size(), notDecrypted, falseSuccesses);
    for (const auto& [row, flipsInRow] : table) {
        std::printf("      %-18s %d\n", row.c_str(), flipsInRow);
    }
}

} // namespace
