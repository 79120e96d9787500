// PackageCheckTest.cpp -- a package read back before it takes its name: bytes changed after they
// were written and before the check make the encryption fail and leave no package.
#include "package/PackageCipher.h"
#include "package/TCryptComponent.h"
#include "package/TDecryptedStream.h"
#include "package/TPackageCheck.h"
#include "platform/DirectoryHandle.h"
#include "zip/writer/TZip.h"

#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::TTempDir;

namespace {

constexpr const char* Password = "Skoleår 2023-24";

// Text that deflates, but not to nothing: words drawn from a small list.
std::string Words(size_t size, unsigned seed)
{
    static const char* const words[] = {"elev ", "klasse ", "rapport ", "vurdering ", "skole ", "fag ", "prøve "};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += words[rng() % 7];
        if (rng() % 11 == 0) {
            text += std::to_string(rng());
        }
    }
    text.resize(size);
    return text;
}

// Where a case changes the package: an offset of the archive (the package's ciphertext byte there
// is flipped) chosen from what the writer reported, or the package's own last byte.
struct TChangeCase
{
    const char* label;
    uint64_t (*where)(const std::vector<TWrittenData>& data, uint64_t archiveBytes);
};

const TChangeCase ChangeCases[] = {
    {"the small file's data", [](const std::vector<TWrittenData>& d, uint64_t) { return d[0].Start + 3; }},
    {"a middle block of the large file",
     [](const std::vector<TWrittenData>& d, uint64_t) { return d[1].Start + d[1].Pieces[1].End - 40; }},
    {"the last block of the large file",
     [](const std::vector<TWrittenData>& d, uint64_t) { return d[1].Start + d[1].Pieces.back().End - 2; }},
    {"the stored file's data", [](const std::vector<TWrittenData>& d, uint64_t) { return d[2].Start + 100; }},
    {"a local header", [](const std::vector<TWrittenData>& d, uint64_t) { return d[2].Start - 20; }},
    {"the central directory", [](const std::vector<TWrittenData>&, uint64_t bytes) { return bytes - 40; }},
    {"the padding", [](const std::vector<TWrittenData>&, uint64_t bytes) { return (bytes / 16 + 1) * 16 - 1; }},
};

class PackageCheckTest : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        Sources = {Dir.Write("notat.txt", Words(5000, 1)), Dir.Write("rapport.txt", Words(3 << 20, 2)),
                   Dir.Write("bilde.png", Words(70000, 3))};
        Archive = Dir / "arkiv.zip";
        TZip zip;
        zip.SetZipName(Archive);
        zip.SetFilesList(Sources);
        zip.NoCompressList().push_back("*.png");
        // The large file in several blocks, on the workers or not.
        zip.SetParallelDeflate({GetParam(), 256 << 10, 1 << 20, TDeflateEngine::Libdeflate});
        zip.OnDataWritten = [this](const TWrittenData& data) { Written.push_back(data); };
        ASSERT_EQ(zip.Zip(), 3);
        ASSERT_EQ(Written.size(), 3u);
        ASSERT_GT(Written[1].Pieces.size(), 2u);
        ArchiveBytes = std::filesystem::file_size(Archive);
        Crypt = TCryptComponent::Create();
        ASSERT_TRUE(Crypt);
        SetUpPackageCipher(*Crypt, Password);
    }

    // The archive encrypted into Out/pakke.zervalarkot through EncryptFile; `change` runs on the work
    // file once its last byte is written, then the check runs with its threads.
    bool Encrypt(const std::function<void(int workFile)>& change)
    {
        TPackageCheck check;
        for (const TWrittenData& data : Written) {
            check.Add(data);
        }
        Crypt->OnSealed = [&](int workFile) -> std::string {
            change(workFile);
            std::vector<std::unique_ptr<TDecryptedStream>> streams;
            for (unsigned i = 0; i < GetParam(); ++i) {
                streams.push_back(Crypt->OpenWritten(workFile, "pakke.zervalarkot"));
            }
            check.Start(std::move(streams), nullptr);
            const std::shared_ptr<TDecryptedStream> stream = Crypt->OpenWritten(workFile, "pakke.zervalarkot");
            return check.Finish(stream, ArchiveBytes, nullptr);
        };
        const platform::TDirectoryHandle folder(Out.Path());
        return Crypt->EncryptFile(Archive, folder, "pakke.zervalarkot");
    }

    TTempDir Dir;
    TTempDir Out;
    std::vector<std::string> Sources;
    std::string Archive;
    std::vector<TWrittenData> Written;
    uint64_t ArchiveBytes = 0;
    std::unique_ptr<TCryptComponent> Crypt;
};

TEST_P(PackageCheckTest, UnchangedPackagePassesAndDecryptsToTheArchive)
{
    ASSERT_TRUE(Encrypt([](int) {})) << Crypt->LastErrorText();
    Crypt->OnSealed = nullptr;
    ASSERT_TRUE(Crypt->DecryptFile(Out / "pakke.zervalarkot", Dir / "tilbake.zip"));
    EXPECT_EQ(ReadFile(Dir / "tilbake.zip"), ReadFile(Archive));
}

TEST_P(PackageCheckTest, BytesChangedBeforeTheCheckFailTheEncryption)
{
    for (const TChangeCase& c : ChangeCases) {
        SCOPED_TRACE(c.label);
        const uint64_t at = c.where(Written, ArchiveBytes);
        const bool encrypted = Encrypt([&](int workFile) {
            unsigned char byte = 0;
            ASSERT_EQ(pread(workFile, &byte, 1, static_cast<off_t>(at)), 1);
            byte ^= 0x20;
            ASSERT_EQ(pwrite(workFile, &byte, 1, static_cast<off_t>(at)), 1);
        });
        EXPECT_FALSE(encrypted);
        EXPECT_FALSE(Crypt->LastErrorText().empty());
        // Nothing under the package's name, and no work file beside it.
        EXPECT_TRUE(std::filesystem::is_empty(Out.Path())) << Crypt->LastErrorText();
    }
}

TEST_P(PackageCheckTest, EntryThatIsNotWhatWasPackedIsNamed)
{
    // The writer's account of the large file differs from what it wrote: one CRC is off.
    Written[1].Pieces[1].Crc ^= 1;
    EXPECT_EQ(Encrypt([](int) {}), 0);
    EXPECT_NE(Crypt->LastErrorText().find("rapport.txt"), std::string::npos) << Crypt->LastErrorText();
    EXPECT_TRUE(std::filesystem::is_empty(Out.Path()));
}

INSTANTIATE_TEST_SUITE_P(Threads, PackageCheckTest, testing::Values(0u, 2u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return info.param == 0 ? std::string("CallingThread") : std::string("TwoThreads");
                         });

} // namespace
