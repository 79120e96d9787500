// DecryptedStreamTest.cpp -- the package read as its plaintext: every byte as openssl decrypts it, at any
// position, and every refusal with the very text DecryptFile gives for the same file.
#include "package/PackageCipher.h"
#include "package/TCryptComponent.h"
#include "package/TDecryptedStream.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using testing_support::HexOf;
using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::Run;
using testing_support::TTempDir;
using testing_support::WriteFile;

namespace {

// The same password as PasswordCp1252, here in UTF-8 as the cipher component receives it. Change
// the two together, or the openssl side derives another key.
constexpr const char* Password = "Skoleår 2023-24";
// In Windows-1252 the å is the single byte E5. The package key is hashed from these bytes, not
// from the UTF-8 ones.
const std::string PasswordCp1252 = "Skole\xE5r 2023-24";
const std::string PackageIv = "6058204716603859";

// Answers null after recording a failure, so each test asserts on the result before using it.
std::unique_ptr<TCryptComponent> PackageCipher(const std::string& password)
{
    std::string reason;
    auto crypt = TCryptComponent::Create(&reason);
    EXPECT_TRUE(crypt) << reason;
    // EXPECT_TRUE does not leave the function, so a null component must be kept away from the
    // set-up here.
    if (crypt) {
        SetUpPackageCipher(*crypt, password);
    }
    return crypt;
}

// The package of `plain` as openssl enc makes it, so the stream is checked against a peer.
std::string OpensslPackage(TTempDir& dir, const std::string& plain)
{
    // The key is the SHA-256 of the Windows-1252 password: 32 raw bytes, which become the 64 hex
    // digits that -K takes.
    const std::string key =
        HexOf(testing_support::Run({"openssl", "dgst", "-sha256", "-binary"}, PasswordCp1252).Output);
    const std::string in = dir.Write("plain.bin", plain);
    const std::string out = dir / "package.zervalarkot";
    // With -K and -iv given, openssl writes no salt header. It pads by 1 to 16 bytes, so 16 bytes
    // of plaintext become a package of 32.
    const auto r = Run({"openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", HexOf(PackageIv), "-in", in, "-out", out});
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    return out;
}

std::string ReadAll(TDecryptedStream& stream)
{
    // The 100 spare bytes let a stream that delivers more than GetSize show up as a longer string
    // instead of being cut to fit.
    std::string all(static_cast<size_t>(stream.GetSize()) + 100, '\0');
    stream.SetPosition(0);
    // One Read has to deliver everything up to the end; a short count would leave the result too
    // short and fail the comparison.
    all.resize(stream.Read(all.data(), all.size()));
    return all;
}

// The parameter is the size of the plaintext in bytes.
class DecryptedStreamTest : public testing::TestWithParam<size_t>
{
protected:
    TTempDir FDir;
};

// Sizes around the block and around the stream's window (256 KiB), and a padding block of its own.
INSTANTIATE_TEST_SUITE_P(Sizes, DecryptedStreamTest,
                         testing::Values(0, 1, 15, 16, 17, 4095, 262143, 262144, 262145, 262160, 700001));

TEST_P(DecryptedStreamTest, EveryReadGivesThePlaintextOpensslDecrypts)
{
    const std::string plain = RandomBytes(GetParam(), 7);
    const std::string package = OpensslPackage(FDir, plain);
    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    const std::unique_ptr<TDecryptedStream> stream = crypt->OpenDecrypted(package);
    ASSERT_TRUE(stream) << crypt->LastErrorText();
    EXPECT_EQ(stream->GetSize(), static_cast<int64_t>(plain.size()));
    // Padding always adds at least one byte, so the package is the next multiple of 16 above the
    // plain size: 0 and 15 give 16, 16 and 17 give 32.
    EXPECT_EQ(stream->PackageBytes(), plain.size() / 16 * 16 + 16);
    EXPECT_EQ(ReadAll(*stream), plain);

    // Random positions and lengths, backwards and forwards, across window borders and past the end.
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        // Positions reach up to 39 bytes past the end. The added 40 also keeps the modulo from
        // being zero for the empty plaintext.
        const size_t at = rng() % (plain.size() + 40);
        // Every tenth read may be up to 599999 bytes long, enough to span more than two windows of
        // 262144; the others stay below 5000. A length of 0 is possible too.
        const size_t length = rng() % (i % 10 == 0 ? 600000 : 5000);
        std::string got(length, '\0');
        stream->SetPosition(static_cast<int64_t>(at));
        got.resize(stream->Read(got.data(), length));
        // substr throws for a position past the end, so those reads are expected to be empty.
        // Within the text it clips the length at the end, as Read must.
        const std::string expected = at < plain.size() ? plain.substr(at, length) : std::string();
        ASSERT_EQ(got, expected) << "at " << at << ", " << length << " bytes";
    }
    EXPECT_EQ(stream->Seek(0, platform::soEnd), static_cast<int64_t>(plain.size()));
    // Reading past the end gives fewer bytes but does not count as a failure.
    EXPECT_FALSE(stream->Failed());
}

// Both changing calls must throw and leave the file's size as it was. For the empty plaintext
// SetSize(0) asks for the size the stream already has, and is refused all the same.
TEST_P(DecryptedStreamTest, IsReadOnly)
{
    const std::string package = OpensslPackage(FDir, RandomBytes(GetParam(), 8));
    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    const std::unique_ptr<TDecryptedStream> stream = crypt->OpenDecrypted(package);
    ASSERT_TRUE(stream) << crypt->LastErrorText();
    EXPECT_THROW(stream->Write("x", 1), platform::EStreamError);
    EXPECT_THROW(stream->SetSize(0), platform::EStreamError);
    EXPECT_EQ(ReadFile(package).size(), stream->PackageBytes());
}

// --- refusals: the same verdict and text as DecryptFile for the same file ---

struct TRefusal
{
    // Also the suffix of the test's name, so only letters, digits and underscores will do.
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    std::string (*Make)(TTempDir& dir); // answers the package path
    const char* Password = "Skoleår 2023-24";
};

// Without this googletest would print the row as raw bytes.
void PrintTo(const TRefusal& c, std::ostream* os) { *os << c.Name; }

// Makes a sound package first, then lets `damage` change its bytes in place, so a row differs from
// a good package only by that change.
std::string Damaged(TTempDir& dir, size_t plainSize, const std::function<void(std::string&)>& damage)
{
    const std::string path = OpensslPackage(dir, RandomBytes(plainSize, 9));
    std::string bytes = ReadFile(path);
    damage(bytes);
    WriteFile(path, bytes);
    return path;
}

const TRefusal Refusals[] = {
    {"Empty", [](TTempDir& dir) { return dir.Write("p.zervalarkot", ""); }},
    {"OneByteCut", [](TTempDir& dir) { return Damaged(dir, 5000, [](std::string& b) { b.pop_back(); }); }},
    {"NotWholeBlocks", [](TTempDir& dir) { return Damaged(dir, 5000, [](std::string& b) { b += "abc"; }); }},
    {"LastBlockCut", [](TTempDir& dir) { return Damaged(dir, 5003, [](std::string& b) { b.resize(b.size() - 16); }); }},
    {"LastByteFlipped", [](TTempDir& dir) { return Damaged(dir, 5003, [](std::string& b) { b.back() ^= 0x55; }); }},
    {"OneBlockDamaged", [](TTempDir& dir) { return Damaged(dir, 7, [](std::string& b) { b[3] ^= 1; }); }},
    {"WrongPassword", [](TTempDir& dir) { return OpensslPackage(dir, RandomBytes(70000, 3)); }, "Skoleår 2023-25"},
    {"Missing", [](TTempDir& dir) { return dir / "gone.zervalarkot"; }},
    {"Folder", [](TTempDir& dir) { return dir.Mkdir("folder.zervalarkot"); }},
};

class DecryptedStreamRefusal : public testing::TestWithParam<TRefusal>
{
protected:
    TTempDir FDir;
};

INSTANTIATE_TEST_SUITE_P(Packages, DecryptedStreamRefusal, testing::ValuesIn(Refusals),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(DecryptedStreamRefusal, GivesDecryptFilesText)
{
    const std::string package = GetParam().Make(FDir);
    auto crypt = PackageCipher(GetParam().Password);
    ASSERT_TRUE(crypt);
    ASSERT_FALSE(crypt->DecryptFile(package, FDir / "out.zip"));
    const std::string fileText = crypt->LastErrorText();
    EXPECT_FALSE(crypt->OpenDecrypted(package));
    EXPECT_EQ(crypt->LastErrorText(), fileText);
}

// Damage inside a package whose padding is sound: the stream opens and gives exactly what openssl
// gives (two blocks changed), so the archive test decides, as it does for a decrypted file.
TEST(DecryptedStreamDamage, InnerDamageReadsAsOpensslDecryptsIt)
{
    TTempDir dir;
    // Byte 50000 is the first of block 3125. In CBC that garbles plaintext bytes 50000 to 50015
    // and flips the same bit in byte 50016. The padding stands in the block at 100000 and is not
    // touched.
    const std::string package = Damaged(dir, 100000, [](std::string& b) { b[50000] ^= 0x10; });
    const std::string key =
        HexOf(testing_support::Run({"openssl", "dgst", "-sha256", "-binary"}, PasswordCp1252).Output);
    // No -out is given, so the plaintext comes on standard output and is captured in Output.
    const auto oracle = testing_support::Run(
        {"openssl", "enc", "-d", "-aes-256-cbc", "-K", key, "-iv", HexOf(PackageIv), "-in", package});
    // Exit code 0 shows that openssl too found the padding sound.
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Error;
    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    const std::unique_ptr<TDecryptedStream> stream = crypt->OpenDecrypted(package);
    ASSERT_TRUE(stream) << crypt->LastErrorText();
    EXPECT_EQ(ReadAll(*stream), oracle.Output);
}

// --- the padding: every pad byte counts, not only the last ---

// The package of `plain` (whole blocks, its padding written by hand) as openssl enc -nopad makes it.
std::string UnpaddedPackage(TTempDir& dir, const std::string& plain)
{
    const std::string key =
        HexOf(testing_support::Run({"openssl", "dgst", "-sha256", "-binary"}, PasswordCp1252).Output);
    const std::string in = dir.Write("plain.bin", plain);
    const std::string out = dir / "package.zervalarkot";
    const auto r =
        Run({"openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key, "-iv", HexOf(PackageIv), "-in", in, "-out", out});
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    return out;
}

struct TPadding
{
    const char* Name;
    size_t Blocks;         // the package's size in blocks
    std::string LastBytes; // the plaintext's end; the bytes before it are data
    size_t Size;           // the plaintext's size when the padding is sound, else 0
};

void PrintTo(const TPadding& c, std::ostream* os) { *os << c.Name; }

// A last byte that names a plausible pad length, with a wrong byte inside the pad before it.
const TPadding Paddings[] = {
    {"OneBlockSound", 1, std::string(4, '\x04'), 12},
    {"OneBlockFirstPadByteWrong", 1, "\x05\x04\x04\x04", 0},
    {"OneBlockMiddlePadByteWrong", 1, "\x04\x04\x00\x04", 0},
    {"OneBlockWholeBlockPadFirstByteWrong", 1, "\x11" + std::string(15, '\x10'), 0},
    {"TwoBlocksSound", 2, std::string(16, '\x10'), 16},
    {"TwoBlocksPadBlockFirstByteWrong", 2, "\x0f" + std::string(15, '\x10'), 0},
    {"TwoBlocksPadByteBeforeLastWrong", 2, "\x01\x02", 0},
};

class DecryptedStreamPadding : public testing::TestWithParam<TPadding>
{
protected:
    TTempDir FDir;
};

INSTANTIATE_TEST_SUITE_P(Packages, DecryptedStreamPadding, testing::ValuesIn(Paddings),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_P(DecryptedStreamPadding, EveryPadByteIsChecked)
{
    const TPadding& c = GetParam();
    std::string plain = RandomBytes(16 * c.Blocks, 5);
    plain.replace(plain.size() - c.LastBytes.size(), c.LastBytes.size(), c.LastBytes);
    const std::string package = UnpaddedPackage(FDir, plain);
    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    const std::unique_ptr<TDecryptedStream> stream = crypt->OpenDecrypted(package);
    if (c.Size > 0) {
        ASSERT_TRUE(stream) << crypt->LastErrorText();
        EXPECT_EQ(ReadAll(*stream), plain.substr(0, c.Size));
        return;
    }
    EXPECT_FALSE(stream);
    const std::string text = crypt->LastErrorText();
    EXPECT_TRUE(text.starts_with("Passordet kan være feil, eller filen \"")) << text;
    EXPECT_TRUE(text.ends_with("\" er skadet.")) << text;
    // The file pass says the same of the same package.
    EXPECT_FALSE(crypt->DecryptFile(package, FDir / "out.zip"));
    EXPECT_EQ(crypt->LastErrorText(), text);
}

} // namespace
