// DiskFullTest.cpp -- larkot-cli encrypt and decrypt with a small tmpfs (in a private mount namespace)
// as the temporary folder or the destination, so that the disk fills while the temporary archive,
// the package or the extracted files are written. No package may stay under its final name, no
// plaintext archive in the temporary folder, and no run may report success.
#include "reliability/CliBench.h"

#include "platform/Files.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>

using namespace testing_support;
using reliability::TCliBench;
namespace fs = std::filesystem;

namespace {

constexpr int MountRefused = 97;

struct TDiskFullCase
{
    const char* Name;
    bool Encrypt;
    bool OnTemp;      // the tmpfs is the temporary folder; otherwise it is the destination
    const char* Size; // of the tmpfs; the 200,000-byte source needs a little more than 192k
    const char* Message;
    const char* Cause = ""; // the system's reason, where the message carries it
};

std::ostream& operator<<(std::ostream& out, const TDiskFullCase& c) { return out << c.Name; }

// The program's own texts, with the system's reason in the program's words: the temporary archive's
// and the cipher step's; a destination that cannot hold the declared sizes is refused before any file.
const TDiskFullCase DiskFullCases[] = {
    {"encrypt_temporary_archive_64k", true, true, "64k", "Kryptering feilet: Kan ikke skrive ",
     "Ikke mer plass p\xC3\xA5 enheten"},
    {"encrypt_temporary_archive_192k", true, true, "192k", "Kryptering feilet: Kan ikke skrive ",
     "Ikke mer plass p\xC3\xA5 enheten"},
    {"encrypt_package_64k", true, false, "64k", "Kryptering feilet: ", "Ikke mer plass p\xC3\xA5 enheten"},
    {"encrypt_package_192k", true, false, "192k", "Kryptering feilet: ", "Ikke mer plass p\xC3\xA5 enheten"},
    {"decrypt_extraction_64k", false, false, "64k", "Det er ikke plass til filene i valgt mappe"},
    {"decrypt_extraction_192k", false, false, "192k", "Det er ikke plass til filene i valgt mappe"},
};

struct TDiskFullFigures
{
    int Runs = 0;
    int PartialPackages = 0;
    int PartialFiles = 0;
    int PlaintextLeft = 0;
    int FalseSuccesses = 0;
    ~TDiskFullFigures()
    {
        if (Runs > 0) {
            std::printf("\ndisk full on a tmpfs: %d runs, partial packages/files %d/%d, plaintext left %d, "
                        "false successes %d\n",
                        Runs, PartialPackages, PartialFiles, PlaintextLeft, FalseSuccesses);
        }
    }
};
TDiskFullFigures DiskFullFigures;

// Decryption reads the package as its archive and writes nothing to the temporary folder, so a
// full one changes nothing.
const TDiskFullCase FullTemporaryFolderCases[] = {
    {"decrypt_temporary_folder_64k", false, true, "64k", "Filen er ferdig dekryptert"},
    {"decrypt_temporary_folder_192k", false, true, "192k", "Filen er ferdig dekryptert"},
};

struct TDiskFullRun
{
    TCommandResult Result;
    std::string Target; // the package encrypt was to write
    std::string Dest;
    bool MountRefused = false;
};

// Runs larkot-cli with the tmpfs of case c mounted over the temporary folder or the destination.
TDiskFullRun RunWithFullDisk(TCliBench& bench, const TDiskFullCase& c)
{
    const std::string package = bench.FDir / "in.zervalarkot";
    EXPECT_EQ(bench.RunWith({}, {"encrypt", bench.Source, "-o", package}).ExitCode, 0);
    bench.ClearTmp();
    const std::string dest = bench.FDir.Mkdir("dest");
    const std::string full = c.OnTemp ? bench.Tmp : dest;
    // The tmpfs goes with the namespace, so what the run left on it is copied out first.
    const std::string saved = bench.FDir.Mkdir("saved");
    const std::vector<std::string> prefix = {
        "unshare",
        "-rm",
        "sh",
        "-c",
        "d=$0; s=$1; save=$2; shift 2; mount -t tmpfs -o size=$s tmpfs \"$d\" || exit 97; "
        "\"$@\"; rc=$?; cp -a \"$d\"/. \"$save\"/; exit $rc",
        full,
        c.Size,
        saved};
    const std::string target = dest + "/out.zervalarkot";
    const TCommandResult r = c.Encrypt ? bench.RunWith(prefix, {"encrypt", bench.Source, "-o", target})
                                       : bench.RunWith(prefix, {"decrypt", package, "-d", dest});
    if (r.ExitCode == MountRefused) {
        return {r, target, dest, true};
    }
    fs::remove_all(full);
    fs::rename(saved, full);
    return {r, target, dest, false};
}

// One case's run of larkot-cli with the disk full where the case says; skipped where no private
// tmpfs can be had.
class FullDiskRun : public testing::TestWithParam<TDiskFullCase>
{
protected:
    void SetUp() override
    {
        if (!HaveProgram("unshare")) {
            GTEST_SKIP() << "needs unshare for a private tmpfs";
        }
    }
    // Runs the case; false when mounting a tmpfs was refused (the reason is in FRun.Result.Error).
    bool Ran()
    {
        FRun = RunWithFullDisk(FBench, GetParam());
        return !FRun.MountRefused;
    }

    TCliBench FBench;
    TDiskFullRun FRun;
};

class DiskFull : public FullDiskRun
{
};

TEST_P(DiskFull, FailsWithNothingLeft)
{
    const TDiskFullCase& c = GetParam();
    if (!Ran()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << FRun.Result.Error;
    }
    TCliBench& bench = FBench;
    const TDiskFullRun& run = FRun;
    const TCommandResult& r = run.Result;
    const std::string& dest = run.Dest;
    const std::string& target = run.Target;
    const std::string what = std::string(c.Name) + ": " + r.Error;

    const std::string original = ReadFile(bench.Source);
    int partialFiles = 0;
    int files = 0;
    for (const auto& item : fs::recursive_directory_iterator(dest)) {
        if (item.path() != target) {
            ++files;
            partialFiles += ReadFile(item.path()) != original;
        }
    }
    const bool success = r.ExitCode == 0 || r.Error.find("Filen er ferdig") != std::string::npos;
    ++DiskFullFigures.Runs;
    DiskFullFigures.PartialPackages += platform::PathExists(target);
    DiskFullFigures.PartialFiles += partialFiles;
    DiskFullFigures.PlaintextLeft += bench.PlaintextLeft();
    DiskFullFigures.FalseSuccesses += success;

    EXPECT_NE(r.ExitCode, 0) << what;
    EXPECT_FALSE(success) << what;
    EXPECT_NE(r.Error.find(c.Message), std::string::npos) << what;
    EXPECT_NE(r.Error.find(c.Cause), std::string::npos) << what;
    EXPECT_FALSE(platform::PathExists(target)) << what;
    EXPECT_EQ(bench.PlaintextLeft(), 0) << what;
    if (c.OnTemp) {
        EXPECT_EQ(files, 0) << what; // nothing may be extracted from an archive that was never whole
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, DiskFull, testing::ValuesIn(DiskFullCases),
                         [](const testing::TestParamInfo<TDiskFullCase>& info) { return info.param.Name; });

class FullTemporaryFolder : public FullDiskRun
{
};

TEST_P(FullTemporaryFolder, DecryptExtractsEverythingAndLeavesNothingThere)
{
    const TDiskFullCase& c = GetParam();
    if (!Ran()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << FRun.Result.Error;
    }
    TCliBench& bench = FBench;
    const TDiskFullRun& run = FRun;
    const std::string what = std::string(c.Name) + ": " + run.Result.Error;
    EXPECT_EQ(run.Result.ExitCode, 0) << what;
    EXPECT_NE(run.Result.Error.find(c.Message), std::string::npos) << what;
    const std::string original = ReadFile(bench.Source);
    int files = 0;
    for (const auto& item : fs::recursive_directory_iterator(run.Dest)) {
        ++files;
        EXPECT_EQ(ReadFile(item.path()), original) << item.path();
    }
    EXPECT_EQ(files, 1) << what;
    EXPECT_EQ(bench.PlaintextLeft(), 0) << what;
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullTemporaryFolder, testing::ValuesIn(FullTemporaryFolderCases),
                         [](const testing::TestParamInfo<TDiskFullCase>& info) { return info.param.Name; });

} // namespace
