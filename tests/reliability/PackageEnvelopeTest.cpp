// PackageEnvelopeTest.cpp -- the package layer: pinned known answers of the cipher, damaged envelopes,
// wrong passwords and ciphertext damage. No failing package may leave a file in the destination or
// plaintext in the temporary folder.
#include "reliability/HostileTable.h"

#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/TCryptComponent.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace reliability;
using namespace testing_support;

namespace {

// --- I1: password -> SHA-256 key -> AES-256-CBC with the fixed IV, pinned ---
struct TKnownAnswer
{
    const char* Label;
    std::string Password;
    const char* CipherHex;
    friend void PrintTo(const TKnownAnswer& row, std::ostream* out) { *out << row.Label; }
};

class I1KnownAnswers : public testing::TestWithParam<TKnownAnswer>
{
};

const std::string KnownPlaintext = "Zerva Larkot known answer\n";

TEST_P(I1KnownAnswers, CiphertextIsPinnedAndDecryptsBack)
{
    TTempDir temp;
    WriteFile(temp / "plain", KnownPlaintext);
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    ASSERT_TRUE(crypt);
    SetUpPackageCipher(*crypt, GetParam().Password);
    ASSERT_TRUE(crypt->EncryptFile(temp / "plain", temp / "package")) << crypt->LastErrorText();
    EXPECT_EQ(HexOf(ReadFile(temp / "package")), GetParam().CipherHex);
    ASSERT_TRUE(crypt->DecryptFile(temp / "package", temp / "back")) << crypt->LastErrorText();
    EXPECT_EQ(ReadFile(temp / "back"), KnownPlaintext);
}

// Computed with openssl from the password's windows-1252 bytes (the component's byte form).
INSTANTIATE_TEST_SUITE_P(
    Rows, I1KnownAnswers,
    testing::Values(
        TKnownAnswer{"ascii", "abc", "4468c4ac3be8b8a3483df84c0a931a3fee8b5e5948a67e555e072405c53e3cdd"},
        TKnownAnswer{"edition", "2023-24", "b5f2c24ea5e2f544f568dbe0190abdcc37239858ab24d09e24147c804cab3a4e"},
        TKnownAnswer{"non_ascii_utf8", "Skole\xC3\xA5r 2023-24",
                     "2e6083403480da2855d562b709de274d4831a6dc23d93cbbde292dcdc12bc273"},
        TKnownAnswer{"empty", "", "00cf4448d04087b3f2c541b155b9189fcac23287cd21f0160040607ace56a46e"},
        TKnownAnswer{"trailing_space", "abc ", "0b0dca3cc068f90f5debf29b0b081e1c1cb448c5fa9f2f53c36da7babf8e0109"},
        TKnownAnswer{"trailing_newline", "abc\n", "b87a688ade1f436b64bd2063d8c3fd9968531277d7288cdedc5321adf2007bb4"}));

// A reference package: a stored and a deflated entry.
const std::string& ReferenceArchive()
{
    static const std::string archive = TwoEntries().Build();
    return archive;
}
const std::string& ReferencePackage()
{
    static const std::string package = MakePackage(ReferenceArchive());
    return package;
}

// Names with the digests of their contents, short enough to read in a failure.
std::string Summary(const std::map<std::string, std::string>& files)
{
    std::string out;
    for (const auto& [name, content] : files) {
        out += "[" + name + " " + Sha256Hex(content).substr(0, 12) + "]";
    }
    return out;
}

// Every failing decryption: one of the two failure messages, nothing extracted, nothing left.
void ExpectRefused(const TDecryptRun& run, const std::string& what)
{
    EXPECT_TRUE(run.Result == TPackageResult::Failed || run.Result == TPackageResult::Damaged)
        << what << ": " << run.Result;
    EXPECT_EQ(run.Raised, "") << what;
    EXPECT_TRUE(run.Audit.Clean()) << what << ": " << run.Audit.Describe();
    ASSERT_EQ(run.Messages.size(), 1u) << what;
    EXPECT_TRUE(run.Files.empty()) << what << ": " << Summary(run.Files);
    const std::string& shown = run.Messages[0];
    EXPECT_TRUE(shown == package_texts::Damaged || shown.rfind(package_texts::DecryptFailed, 0) == 0)
        << what << ": " << shown;
}

// --- I2: the envelope: lengths and edits ---
struct TEnvelopeRow
{
    const char* Label;
    std::string (*Make)();
    friend void PrintTo(const TEnvelopeRow& row, std::ostream* out) { *out << row.Label; }
};

class I2Envelope : public testing::TestWithParam<TEnvelopeRow>
{
};

TEST_P(I2Envelope, RefusedWithNothingWritten)
{
    const TDecryptRun run = DecryptInSandbox(GetParam().Make());
    Record("I2", run);
    ExpectRefused(run, GetParam().Label);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, I2Envelope,
    testing::Values(
        TEnvelopeRow{"empty", [] { return std::string(); }},
        TEnvelopeRow{"one_byte", [] { return std::string("\x42"); }},
        TEnvelopeRow{"fifteen_bytes", [] { return ReferencePackage().substr(0, 15); }},
        TEnvelopeRow{"one_block", [] { return ReferencePackage().substr(0, 16); }},
        TEnvelopeRow{"seventeen_bytes", [] { return ReferencePackage().substr(0, 17); }},
        TEnvelopeRow{"one_byte_short", [] { return ReferencePackage().substr(0, ReferencePackage().size() - 1); }},
        TEnvelopeRow{"one_block_short", [] { return ReferencePackage().substr(0, ReferencePackage().size() - 16); }},
        TEnvelopeRow{"byte_appended", [] { return ReferencePackage() + "\x01"; }},
        TEnvelopeRow{"block_appended", [] { return ReferencePackage() + RandomBytes(16, 7); }},
        TEnvelopeRow{"byte_prepended", [] { return "\x01" + ReferencePackage(); }},
        TEnvelopeRow{"block_prepended", [] { return RandomBytes(16, 8) + ReferencePackage(); }},
        TEnvelopeRow{"plain_zip_not_encrypted", [] { return ReferenceArchive(); }},
        TEnvelopeRow{"random_4k", [] { return RandomBytes(4096, 9); }}));

// --- I3: wrong passwords ---
// Whether a key decrypts the package's last two blocks to valid padding, as a wrong key does now and then.
bool PaddingValidUnder(const std::string& package, const std::string& password)
{
    uint8_t key[32];
    unsigned keyLength = 0;
    EVP_Digest(password.data(), password.size(), key, &keyLength, EVP_sha256(), nullptr);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string tail = package.substr(package.size() - 32);
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key,
                       reinterpret_cast<const uint8_t*>(tail.data())); // block n-1 is the IV of block n
    uint8_t out[64];
    int n = 0;
    int m = 0;
    EVP_DecryptUpdate(ctx.get(), out, &n, reinterpret_cast<const uint8_t*>(tail.data()) + 16, 16);
    return EVP_DecryptFinal_ex(ctx.get(), out + n, &m) == 1;
}

struct TPasswordRow
{
    const char* Label;
    std::string Password;
    friend void PrintTo(const TPasswordRow& row, std::ostream* out) { *out << row.Label; }
};

class I3WrongPassword : public testing::TestWithParam<TPasswordRow>
{
};

TEST_P(I3WrongPassword, RefusedWithNothingExtracted)
{
    const TDecryptRun run = DecryptInSandbox(ReferencePackage(), GetParam().Password);
    Record("I3", run);
    ExpectRefused(run, GetParam().Label);
}

// An ASCII password whose key happens to give valid padding, so the archive test must catch it.
std::string PasswordWithValidPadding()
{
    for (int i = 0; i < 100000; ++i) {
        const std::string candidate = "wrong-" + std::to_string(i);
        if (PaddingValidUnder(ReferencePackage(), candidate)) {
            return candidate;
        }
    }
    return "none found";
}

INSTANTIATE_TEST_SUITE_P(Rows, I3WrongPassword,
                         testing::Values(TPasswordRow{"next_edition", "Skole\xC3\xA5r 2023-25"},
                                         TPasswordRow{"lower_case", "skole\xC3\xA5r 2023-24"},
                                         TPasswordRow{"trailing_newline", std::string(Password) + "\n"},
                                         TPasswordRow{"trailing_space", std::string(Password) + " "},
                                         TPasswordRow{"latin1_bytes", "Skole\xE5r 2023-24"}, TPasswordRow{"empty", ""},
                                         TPasswordRow{"random", "k8#Lq!v0"},
                                         TPasswordRow{"valid_padding", PasswordWithValidPadding()}));

TEST(I3WrongPassword, ValidPaddingCaseReallyHasValidPadding)
{
    EXPECT_TRUE(PaddingValidUnder(ReferencePackage(), PasswordWithValidPadding()));
    EXPECT_FALSE(PaddingValidUnder(ReferencePackage(), "Skole\xC3\xA5r 2023-25"));
}

// --- I4: ciphertext damage: every block flipped, deleted, duplicated, swapped, and every cut ---
TEST(I4CiphertextDamage, NoMutationExtractsAnythingButTheOriginalFiles)
{
    const std::string& package = ReferencePackage();
    const size_t blocks = package.size() / 16;
    struct TMutation
    {
        std::string Class;
        size_t Block;
        std::string Bytes;
    };
    std::vector<TMutation> mutations;
    for (size_t b = 0; b < blocks; ++b) {
        std::string flipped = package;
        flipped[b * 16 + 5] ^= 0x20;
        mutations.push_back({"bit flipped", b, flipped});
        mutations.push_back({"block deleted", b, package.substr(0, b * 16) + package.substr(b * 16 + 16)});
        mutations.push_back({"block duplicated", b, package.substr(0, b * 16 + 16) + package.substr(b * 16)});
        if (b + 1 < blocks) {
            mutations.push_back({"blocks swapped", b,
                                 package.substr(0, b * 16) + package.substr(b * 16 + 16, 16) +
                                     package.substr(b * 16, 16) + package.substr(b * 16 + 32)});
        }
        if (b > 0) {
            mutations.push_back({"cut at a block boundary", b, package.substr(0, b * 16)});
        }
    }
    std::map<std::string, std::map<std::string, int>> outcomes; // class -> outcome -> count
    const std::map<std::string, std::string> original = {{"a.txt", TwoEntries().Entries[0].Content},
                                                         {"b.txt", TwoEntries().Entries[1].Content}};
    for (const TMutation& m : mutations) {
        const TDecryptRun run = DecryptInSandbox(m.Bytes);
        Record("I4", run);
        const std::string what = m.Class + " at block " + std::to_string(m.Block);
        EXPECT_TRUE(run.Audit.Clean()) << what << ": " << run.Audit.Describe();
        EXPECT_EQ(run.Raised, "") << what;
        if (run.Result == TPackageResult::Done) {
            // Undetected: only bytes outside the CRCs' reach may have changed. Entry names are among
            // them as long as the reader does not compare local and central names; such a change is
            // counted, anything else (an entry missing or added, other contents) fails.
            std::vector<std::string> contents;
            for (const auto& [name, content] : run.Files) {
                contents.push_back(content);
            }
            EXPECT_EQ(contents, (std::vector<std::string>{original.at("a.txt"), original.at("b.txt")}))
                << what << " went undetected and changed what was extracted: " << Summary(run.Files);
            ++outcomes[m.Class][run.Files == original ? "undetected, files intact" : "undetected, a name changed"];
        } else {
            ExpectRefused(run, what);
            ++outcomes[m.Class][run.Result == TPackageResult::Damaged ? "damaged" : "decryption failed"];
        }
    }
    std::printf("    I4 over %zu blocks:\n", blocks);
    for (const auto& [klass, counts] : outcomes) {
        std::printf("      %-24s", klass.c_str());
        for (const auto& [outcome, count] : counts) {
            std::printf(" %s %d", outcome.c_str(), count);
        }
        std::printf("\n");
    }
}

} // namespace
