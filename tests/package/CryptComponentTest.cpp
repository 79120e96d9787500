// CryptComponentTest.cpp -- digests and AES-256-CBC file encryption checked against the openssl command.
#include "package/TCryptComponent.h"
#include "package/TTrailingEncryption.h"
#include "platform/DirectoryHandle.h"

#include "support/TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <thread>

using testing_support::HexOf;
using testing_support::ReadFile;
using testing_support::Run;
using testing_support::TTempDir;

namespace {

// The package format's fixed IV.
const std::string PackageIv = "6058204716603859";
// The same password in two encodings: this literal is UTF-8, with å as the two bytes C3 A5, and is
// what the component is given; the one below has å as the single byte E5 and goes to openssl. A
// component that hashed the UTF-8 bytes would get another key, and each comparison with openssl
// would fail.
constexpr const char* Password = "Skoleår 2023-24";
const std::string PasswordCp1252 = "Skole\xE5r 2023-24";

// A failed Create is recorded with its reason but does not end the test, since gtest's ASSERT
// macros need a function that returns void. The null pointer goes back to the caller, so tests do
// ASSERT_TRUE on the result before using it.
std::unique_ptr<TCryptComponent> NewComponent()
{
    std::string reason;
    auto crypt = TCryptComponent::Create(&reason);
    EXPECT_TRUE(crypt) << reason;
    return crypt;
}

// Set up as the package operations do: the SHA-256 of the password as key, the fixed IV.
std::unique_ptr<TCryptComponent> PackageCipher(const std::string& password)
{
    auto crypt = NewComponent();
    if (crypt) {
        crypt->SetCryptAlgorithm("aes");
        crypt->SetCipherMode("cbc");
        crypt->SetKeyLength(256);
        crypt->SetHashAlgorithm("sha256");
        // The hash algorithm must be set before this line, as HashString uses it. The 32-byte
        // digest becomes 64 hex digits, which are read back as the 256-bit key.
        crypt->SetEncodedKey(crypt->Encode(crypt->HashString(password), "hex"), "hex");
        crypt->SetEncodedIV(PackageIv, "ascii");
    }
    return crypt;
}

// A non-zero exit only marks the test as failed; whatever came on standard output is still
// returned, so a later comparison may fail as well.
std::string OpensslOutput(const std::vector<std::string>& argv, const std::string& input = "")
{
    const auto result = Run(argv, input);
    EXPECT_EQ(result.ExitCode, 0) << result.Error;
    return result.Output;
}

// The key as openssl computes it from the password's windows-1252 bytes.
std::string OracleKeyHex(const std::string& passwordCp1252)
{
    return HexOf(OpensslOutput({"openssl", "dgst", "-sha256", "-binary"}, passwordCp1252));
}

// With -K and -iv openssl takes key and IV directly, as hex, instead of deriving them from a
// passphrase. It then writes no salt header, so its output is bare ciphertext that can be compared
// byte for byte with the component's.
void OpensslEnc(bool decrypt, const std::string& keyHex, const std::string& in, const std::string& out)
{
    std::vector<std::string> argv = {"openssl", "enc", "-aes-256-cbc", "-K", keyHex, "-iv", HexOf(PackageIv),
                                     "-in",     in,    "-out",         out};
    if (decrypt) {
        argv.push_back("-d");
    }
    OpensslOutput(argv);
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives names in no fixed order. Sorting lets two listings be compared, and
    // means that the lists written out in the tests must be in sorted order too.
    std::sort(names.begin(), names.end());
    return names;
}

class CryptComponentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so without openssl the tests on this
        // fixture are reported as skipped rather than failed.
        if (!testing_support::HaveProgram("openssl")) {
            GTEST_SKIP() << "the openssl command is not installed";
        }
    }
    TTempDir FDir;
};

} // namespace

// --- the login hash ---

struct THashCase
{
    const char* Name;
    std::string Text;   // UTF-8, as typed
    // A \x escape takes in every hex digit after it. That is why the b after å in the first case
    // is written \x62: \xE5b would be read as one escape.
    std::string Cp1252; // the bytes that must be hashed
};

// gtest prints a parameter with this operator; without it a failure would show the struct as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const THashCase& c) { return os << c.Name; }

// The euro sign sits at 0x80, outside Latin-1; the snowman has no byte at all.
const THashCase HashCases[] = {
    {"NorwegianLetters", "blåbærsyltetøy ÆØÅ", "bl\xE5\x62\xE6rsyltet\xF8y \xC6\xD8\xC5"},
    {"OutsideWindows1252", "5€ snø☃!", "5\x80 sn\xF8?!"},
    {"Empty", "", ""},
};

class LoginHashTest : public CryptComponentTest, public testing::WithParamInterface<THashCase>
{
};

TEST_P(LoginHashTest, IsBase64Md5OfWindows1252Bytes)
{
    const std::string digest = OpensslOutput({"openssl", "dgst", "-md5", "-binary"}, GetParam().Cp1252);
    // -A keeps the base64 on one line without a newline at the end, so it can be compared with the
    // hash as it stands.
    std::string expected = OpensslOutput({"openssl", "base64", "-A"}, digest);
    auto crypt = NewComponent();
    ASSERT_TRUE(crypt);
    crypt->SetEncodingMode("base64");
    crypt->SetCharset("windows-1252");
    crypt->SetHashAlgorithm("md5");
    const std::string hash = crypt->HashStringEncoded(GetParam().Text);
    EXPECT_EQ(hash, expected);
    // MD5 gives 16 bytes, and base64 turns each started group of 3 into 4 characters: 6 groups, 24
    // characters.
    EXPECT_EQ(hash.size(), 24u);
}

INSTANTIATE_TEST_SUITE_P(Passwords, LoginHashTest, testing::ValuesIn(HashCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// PackageCipher sets no charset before it hashes the password, so the package key rests on the
// default checked here.
TEST_F(CryptComponentTest, HashStringWithoutCharsetHashesWindows1252Bytes)
{
    auto crypt = NewComponent();
    ASSERT_TRUE(crypt);
    crypt->SetHashAlgorithm("sha256");
    const std::string digest = crypt->HashString(Password);
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(HexOf(digest), OracleKeyHex(PasswordCp1252));
}

// --- file encryption, table-driven over the sizes where padding changes ---

struct TSizeCase
{
    size_t Size;
};

std::ostream& operator<<(std::ostream& os, const TSizeCase& c) { return os << c.Size << " bytes"; }

class CryptFileTest : public CryptComponentTest, public testing::WithParamInterface<TSizeCase>
{
};

TEST_P(CryptFileTest, EncryptionMatchesOpensslEnc)
{
    const std::string plain = testing_support::RandomBytes(GetParam().Size, GetParam().Size + 1);
    const std::string source = FDir.Write("plain.zip", plain);
    OpensslEnc(false, OracleKeyHex(PasswordCp1252), source, FDir / "oracle.bin");

    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    ASSERT_TRUE(crypt->EncryptFile(source, FDir / "ours.zervalarkot")) << crypt->LastErrorText();
    const std::string ours = ReadFile(FDir / "ours.zervalarkot");
    // The padding adds 1 to 16 bytes, a whole block when the size is already a multiple of 16: 15
    // bytes give 16, 16 give 32 and 17 give 32.
    EXPECT_EQ(ours.size(), (GetParam().Size / 16 + 1) * 16);
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a failure does not print megabytes of
    // binary data.
    EXPECT_TRUE(ours == ReadFile(FDir / "oracle.bin")) << "ciphertext differs from openssl enc";
    EXPECT_EQ(FolderNames(FDir.Path()), (std::vector<std::string>{"oracle.bin", "ours.zervalarkot", "plain.zip"}));
}

// The package comes from openssl rather than EncryptFile, so a mistake made alike in both
// directions cannot cancel itself out.
TEST_P(CryptFileTest, DecryptionUndoesOpensslEnc)
{
    const std::string plain = testing_support::RandomBytes(GetParam().Size, GetParam().Size + 7);
    const std::string source = FDir.Write("plain.zip", plain);
    OpensslEnc(false, OracleKeyHex(PasswordCp1252), source, FDir / "package.zervalarkot");

    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    ASSERT_TRUE(crypt->DecryptFile(FDir / "package.zervalarkot", FDir / "back.zip")) << crypt->LastErrorText();
    EXPECT_TRUE(ReadFile(FDir / "back.zip") == plain) << "decrypted bytes differ";
}

INSTANTIATE_TEST_SUITE_P(Sizes, CryptFileTest,
                         testing::Values(TSizeCase{0}, TSizeCase{15}, TSizeCase{16}, TSizeCase{17},
                                         // Several chunks, the last one partly filled.
                                         TSizeCase{3 * 1024 * 1024 + 5}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.Size); });

// --- failures leave no partial destination and keep an existing one ---

struct TFailureCase
{
    const char* Name;
    size_t PlainSize;
    const char* EncryptPassword; // the package is made with this one
    size_t CutBytes;             // then this many bytes are cut off its end
    bool DestinationExists;
};

std::ostream& operator<<(std::ostream& os, const TFailureCase& c) { return os << c.Name; }

// The packages are bare CBC ciphertext, so a wrong key shows only in the padding of the last
// block. About one wrong key in 256 gives padding that looks right by chance, so after changing a
// password or size here, check that the row still fails. CutMidBlock: 40 bytes make a package of
// 48, cut to 43, no multiple of 16. CutToNothing: 10 bytes make 16, cut to 0, without even a
// padding block.
const TFailureCase FailureCases[] = {
    {"WrongKey", 17, "forrige skoleårs passord", 0, false},
    {"WrongKeyOverExisting", 17, "forrige skoleårs passord", 0, true},
    {"WrongKeyManyChunks", 2 * 1024 * 1024 + 3, "feil", 0, true},
    {"CutMidBlock", 40, Password, 5, true},
    {"CutToNothing", 10, Password, 16, false},
};

class DecryptFailureTest : public CryptComponentTest, public testing::WithParamInterface<TFailureCase>
{
};

TEST_P(DecryptFailureTest, FailsCleanly)
{
    const TFailureCase& c = GetParam();
    const std::string source = FDir.Write("plain.zip", testing_support::RandomBytes(c.PlainSize, 42));
    auto maker = PackageCipher(c.EncryptPassword);
    ASSERT_TRUE(maker);
    ASSERT_TRUE(maker->EncryptFile(source, FDir / "package.zervalarkot")) << maker->LastErrorText();
    const std::string package = ReadFile(FDir / "package.zervalarkot");
    testing_support::WriteFile(FDir / "package.zervalarkot", package.substr(0, package.size() - c.CutBytes));
    const std::string destination = FDir / "out.zip";
    if (c.DestinationExists) {
        testing_support::WriteFile(destination, "earlier content");
    }
    // Taken after the package and any old destination are in place, so a difference afterwards
    // comes from DecryptFile alone.
    const auto before = FolderNames(FDir.Path());

    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    EXPECT_FALSE(crypt->DecryptFile(FDir / "package.zervalarkot", destination));
    EXPECT_NE(crypt->LastErrorText().find(FDir / "package.zervalarkot"), std::string::npos) << crypt->LastErrorText();
    EXPECT_EQ(FolderNames(FDir.Path()), before) << "a partial or temporary file was left";
    if (c.DestinationExists) {
        // In the many-chunk case the wrong key shows only at the end, after some 2 MiB have been
        // decrypted. Plaintext written straight into the destination would have destroyed the old
        // content by then.
        EXPECT_EQ(ReadFile(destination), "earlier content");
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, DecryptFailureTest, testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CryptComponentTest, MissingSourceIsNamedAndNothingIsWritten)
{
    // The destination has content from the start, so opening or emptying it before the source is
    // found to be missing would show.
    const std::string destination = FDir.Write("old.zervalarkot", "keep me");
    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    for (const bool encrypt : {true, false}) {
        const bool done = encrypt ? crypt->EncryptFile(FDir / "gone.zip", destination)
                                  : crypt->DecryptFile(FDir / "gone.zip", destination);
        EXPECT_FALSE(done);
        EXPECT_NE(crypt->LastErrorText().find(FDir / "gone.zip"), std::string::npos) << crypt->LastErrorText();
        EXPECT_EQ(ReadFile(destination), "keep me");
        EXPECT_EQ(FolderNames(FDir.Path()), std::vector<std::string>{"old.zervalarkot"});
    }
}

TEST_F(CryptComponentTest, DestinationInMissingFolderFails)
{
    const std::string source = FDir.Write("plain.zip", "data");
    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    EXPECT_FALSE(crypt->EncryptFile(source, FDir / "nowhere/p.zervalarkot"));
    EXPECT_NE(crypt->LastErrorText().find(FDir / "nowhere"), std::string::npos) << crypt->LastErrorText();
}

TEST_F(CryptComponentTest, ReplacedDestinationKeepsItsPermissions)
{
    // A reserved temporary name is private; the plaintext decrypted into it must stay so.
    const std::string source = FDir.Write("plain.zip", "secret");
    const std::string reserved = FDir.Write("reserved.tmp", "");
    ASSERT_EQ(chmod(reserved.c_str(), 0600), 0);
    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    ASSERT_TRUE(crypt->EncryptFile(source, FDir / "p.zervalarkot")) << crypt->LastErrorText();
    ASSERT_TRUE(crypt->DecryptFile(FDir / "p.zervalarkot", reserved)) << crypt->LastErrorText();
    EXPECT_EQ(ReadFile(reserved), "secret");
    struct stat st;
    ASSERT_EQ(stat(reserved.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CryptComponentTest, CipherWithoutKeyOrWithOtherSettingsRefuses)
{
    const std::string source = FDir.Write("plain.zip", "data");
    auto noKey = NewComponent();
    ASSERT_TRUE(noKey);
    noKey->SetEncodedIV(PackageIv, "ascii");
    EXPECT_FALSE(noKey->EncryptFile(source, FDir / "a.bin"));
    EXPECT_FALSE(noKey->LastErrorText().empty());

    auto shortKey = PackageCipher(Password);
    ASSERT_TRUE(shortKey);
    // The key already set has 256 bits, so the length no longer matches it. The component must
    // refuse, not cut the key down.
    shortKey->SetKeyLength(128);
    EXPECT_FALSE(shortKey->EncryptFile(source, FDir / "b.bin"));
    EXPECT_FALSE(shortKey->LastErrorText().empty());
    EXPECT_EQ(FolderNames(FDir.Path()), std::vector<std::string>{"plain.zip"});
}

// --- encryption that follows a writer ---

// A source written piece by piece on a thread of its own, as the archive writer writes: each
// piece reaches the file, then the bytes up to it are settled (a settle may also stay below
// what is written, or never come).
struct TTrailingCase
{
    const char* Name;
    std::vector<size_t> Pieces;
    bool SettleEachPiece;
    // Also counts as the last piece: the test appends it to Pieces, even when it is 0.
    size_t UnsettledTail; // written after the last settle, before Finish
};

std::ostream& operator<<(std::ostream& os, const TTrailingCase& c) { return os << c.Name; }

// SmallPieces settles at 1, 16, 32, 49, 80 and 4176, both on and off the 16-byte block boundaries;
// the tail of 40 makes 4216 bytes in all. PiecesAcrossChunks settles just past 1 MiB and just past
// 4 MiB.
const TTrailingCase TrailingCases[] = {
    {"Empty", {}, true, 0},
    {"NothingSettled", {100000, 5000}, false, 0},
    {"SmallPieces", {1, 15, 16, 17, 31, 4096}, true, 40},
    {"PiecesAcrossChunks", {(1 << 20) + 3, 5, (3 << 20) + 11, 1}, true, 0},
    {"LongTailLeft", {2 << 20, 7}, true, (2 << 20) + 9},
};

class TrailingEncryptionTest : public CryptComponentTest, public testing::WithParamInterface<TTrailingCase>
{
};

TEST_P(TrailingEncryptionTest, PackageIsOpensslEncOfTheFinishedFile)
{
    const TTrailingCase& c = GetParam();
    const std::string source = FDir / "plain.zip";
    testing_support::WriteFile(source, "");
    std::vector<size_t> pieces = c.Pieces;
    pieces.push_back(c.UnsettledTail);
    size_t total = 0;
    for (const size_t piece : pieces) {
        total += piece;
    }
    const std::string plain = testing_support::RandomBytes(total, c.Pieces.size() + 3);

    auto crypt = PackageCipher(Password);
    ASSERT_TRUE(crypt);
    uint64_t reported = 0;
    // Adding up is right only if each call gives the bytes done since the previous one; the
    // comparison with total below checks that. Returning true lets the work go on.
    crypt->OnProgress = [&](uint64_t bytes) {
        reported += bytes;
        return true;
    };
    const platform::TDirectoryHandle folder(FDir.Path());
    std::unique_ptr<TTrailingEncryption> trailing = crypt->StartEncryption(source, folder, "p.zervalarkot");
    ASSERT_TRUE(trailing) << crypt->LastErrorText();
    std::thread writer([&] {
        std::ofstream out(source, std::ios::binary | std::ios::app);
        size_t written = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            out.write(plain.data() + written, static_cast<std::streamsize>(pieces[i]));
            // The stream buffers what it is given. Without the flush, Settle could announce bytes
            // that are not yet in the file.
            out.flush();
            written += pieces[i];
            // The last piece is the unsettled tail, so it is written but not announced;
            // FinishEncryption has to pick it up.
            if (c.SettleEachPiece && i + 1 < pieces.size()) {
                // Settle takes the position from the start of the file, not the size of the piece:
                // the second call in SmallPieces passes 16, not 15.
                trailing->Settle(written);
            }
        }
    });
    // The writer must be done before FinishEncryption, which takes the file as complete. The
    // thread also uses locals of this test by reference, so it may not outlive them.
    writer.join();
    ASSERT_TRUE(crypt->FinishEncryption(*trailing)) << crypt->LastErrorText();
    // Destroyed before the folder is listed, so that the listing shows what remains once the
    // object is gone.
    trailing.reset();

    OpensslEnc(false, OracleKeyHex(PasswordCp1252), source, FDir / "oracle.bin");
    EXPECT_TRUE(ReadFile(FDir / "p.zervalarkot") == ReadFile(FDir / "oracle.bin")) << "ciphertext differs";
    EXPECT_EQ(reported, total);
    EXPECT_EQ(FolderNames(FDir.Path()), (std::vector<std::string>{"oracle.bin", "p.zervalarkot", "plain.zip"}));
}

INSTANTIATE_TEST_SUITE_P(Writers, TrailingEncryptionTest, testing::ValuesIn(TrailingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Stopped from OnProgress, destroyed before Finish, or settled beyond the file's end: nothing but
// the existing destination is left, as it was, and only the last is a failure with a text.
TEST_F(CryptComponentTest, UnfinishedTrailingEncryptionLeavesTheDestinationAsItWas)
{
    const std::string source = FDir.Write("plain.zip", testing_support::RandomBytes(3 << 20, 5));
    const std::string destination = FDir.Write("p.zervalarkot", "keep me");
    const platform::TDirectoryHandle folder(FDir.Path());
    enum class TEnd { Stopped, Destroyed, SettledTooFar };
    // The three rounds share one source and one destination, so each must leave "keep me" intact
    // for the next.
    for (const TEnd end : {TEnd::Stopped, TEnd::Destroyed, TEnd::SettledTooFar}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto crypt = PackageCipher(Password);
        ASSERT_TRUE(crypt);
        crypt->OnProgress = [](uint64_t) { return false; };
        std::unique_ptr<TTrailingEncryption> trailing = crypt->StartEncryption(source, folder, "p.zervalarkot");
        ASSERT_TRUE(trailing) << crypt->LastErrorText();
        // The source is 3 MiB: settling at 1 MiB lies within it, at 4 MiB beyond its end.
        trailing->Settle(end == TEnd::SettledTooFar ? (4 << 20) : (1 << 20));
        if (end == TEnd::Stopped) {
            EXPECT_FALSE(crypt->FinishEncryption(*trailing));
            EXPECT_TRUE(crypt->Stopped());
            EXPECT_EQ(crypt->LastErrorText(), "Avbrutt.");
        } else if (end == TEnd::SettledTooFar) {
            // The callback returns false, which asks for a stop. It is removed so that the round
            // ends in the read error, not in "Avbrutt.".
            crypt->OnProgress = nullptr;
            EXPECT_FALSE(crypt->FinishEncryption(*trailing));
            EXPECT_FALSE(crypt->Stopped());
            EXPECT_NE(crypt->LastErrorText().find("Kan ikke lese"), std::string::npos) << crypt->LastErrorText();
        }
        // For Destroyed this is the whole ending: no FinishEncryption came before it, and the
        // destructor alone must clear away the unfinished package.
        trailing.reset();
        EXPECT_EQ(ReadFile(destination), "keep me");
        EXPECT_EQ(FolderNames(FDir.Path()), (std::vector<std::string>{"p.zervalarkot", "plain.zip"}));
    }
}
