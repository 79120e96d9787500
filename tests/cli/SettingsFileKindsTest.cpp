// SettingsFileKindsTest.cpp -- the built larkot-cli's hash --write on a settings file of the wrong
// kind: a link to /dev/zero, a FIFO, a folder, a file beyond the size limit. Each fails at once
// with the file's name and the reason, and leaves the file as it was.
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::TTempDir;

namespace {

// The address-space limit that stops a reader that grows without end. AddressSanitizer reserves
// terabytes of address space at start, so under it the limit would stop every run at once.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* MemoryLimit = "";
#else
constexpr const char* MemoryLimit = "ulimit -v 4000000; ";
#endif

namespace fs = std::filesystem;

std::string Cli() { return testing_support::BinaryDir() + "/app/larkot-cli"; }

struct TKindCase
{
    const char* Name;
    void (*Make)(const std::string& path);
    const char* Reason; // on standard error after the file's name
    bool Writes;        // a sound file: written, exit 0
};

void LinkToZero(const std::string& path) { fs::create_symlink("/dev/zero", path); }
void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }
void LinkToFifo(const std::string& path)
{
    Fifo(path + ".fifo");
    fs::create_symlink(path + ".fifo", path);
}
void Folder(const std::string& path) { fs::create_directory(path); }
// 4 GiB that take no disk: a sparse file.
void Huge(const std::string& path)
{
    testing_support::WriteFile(path, "[Password]\n");
    ASSERT_EQ(truncate(path.c_str(), 4LL << 30), 0);
}
void JustOverTheLimit(const std::string& path)
{
    testing_support::WriteFile(path, "[Password]\nhash=x\n;" + std::string(1024 * 1024, 'c') + "\n");
}
void AtTheLimit(const std::string& path)
{
    const std::string head = "[Password]\nhash=x\n;";
    testing_support::WriteFile(path, head + std::string(1024 * 1024 - head.size() - 1, 'c') + "\n");
}

const TKindCase KindCases[] = {
    // Everyone may write /dev/zero: the link is refused before the password is asked for.
    {"link_to_dev_zero", LinkToZero,
     "er en lenke som andre enn du og root kan endre eller lede et annet sted; ingenting ble skrevet", false},
    {"fifo", Fifo, "er ikke en vanlig fil", false},
    {"link_to_fifo", LinkToFifo, "er ikke en vanlig fil", false},
    {"folder", Folder, "er ikke en vanlig fil", false},
    {"huge_sparse_file", Huge, "Filen er for stor", false},
    {"one_mebibyte_and_a_little", JustOverTheLimit, "Filen er for stor", false},
    {"one_mebibyte_exactly", AtTheLimit, "", true},
};

class SettingsFileKind : public testing::TestWithParam<TKindCase>
{
};

TEST_P(SettingsFileKind, HashWriteFailsAtOnceAndLeavesItAsItWas)
{
    const TKindCase& c = GetParam();
    // A link is followed only where nobody else can change it: these links are the kind's case.
    if (testing_support::PrivateTempBase().empty()) {
        GTEST_SKIP() << testing_support::NoPrivateTempBase();
    }
    TTempDir dir(testing_support::PrivateTempBase());
    const std::string ini = dir / "larkot.ini";
    c.Make(ini);
    struct stat before;
    ASSERT_EQ(lstat(ini.c_str(), &before), 0);
    // A hang would end at the timeout (exit 124); growing without limit at the memory limit.
    const auto result = testing_support::Run(
        {"sh", "-c", std::string(MemoryLimit) + "exec timeout 20 \"$@\"", "sh", Cli(), "hash", "--write", ini},
        "passord\n");
    if (c.Writes) {
        EXPECT_EQ(result.ExitCode, 0) << result.Error;
        EXPECT_NE(testing_support::ReadFile(ini).find("hash="), std::string::npos);
        return;
    }
    EXPECT_EQ(result.ExitCode, 1) << result.Error;
    EXPECT_EQ(result.Output, "");
    const std::string reason = std::string(c.Reason).starts_with("er en lenke")
                                   ? "larkot-cli hash: " + ini + " " + c.Reason
                                   : "larkot-cli hash: kan ikke skrive " + ini + ": " + c.Reason;
    EXPECT_NE(result.Error.find(reason), std::string::npos) << result.Error;
    struct stat after;
    ASSERT_EQ(lstat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_LE(left.size(), 2u) << "no temporary file stays beside it";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SettingsFileKind, testing::ValuesIn(KindCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
