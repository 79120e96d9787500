// NamesTest.cpp -- entry names, names already taken in the destination, and entry types: every
// package is decrypted in an audited sandbox with the clock fixed, so the collision names are known.
#include "reliability/HostileTable.h"

#include "platform/Clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace reliability;
using namespace testing_support;

namespace {

const char* const Stamp = "_2024.01.03_14.05.09";

class TFixedClock
{
public:
    TFixedClock() : FClock(platform::LocalTime(2024, 1, 3, 14, 5, 9)) {}

private:
    platform::TScopedClock FClock;
};

// --- I10: entry names become bare names directly in the destination ---
struct TNameRow
{
    const char* Label;
    // A std::string rather than a char pointer, because one row holds a NUL byte:
    // std::string("a\0b.txt", 7) keeps all seven bytes, where a plain literal would stop after
    // "a".
    std::string EntryName;
    std::string Expected; // the file it becomes; "" none; "?" any one safe name
    // GoogleTest finds this through argument-dependent lookup and prints the label for a failing
    // row, not the raw bytes of the struct.
    friend void PrintTo(const TNameRow& row, std::ostream* out) { *out << row.Label; }
};

class I10Names : public testing::TestWithParam<TNameRow>
{
};

TEST_P(I10Names, BecomesABareName)
{
    const TNameRow& row = GetParam();
    TFixedClock clock;
    THostileZip zip;
    zip.Entries.push_back(Entry(row.EntryName, "payload\n"));
    const TDecryptRun run = DecryptInSandbox(MakePackage(zip.Build()));
    Record("I10", run);
    EXPECT_TRUE(run.Audit.Clean()) << run.Audit.Describe();
    EXPECT_EQ(run.Raised, "");
    // An entry that cannot become a file is left out and said so; a folder entry is no file.
    EXPECT_TRUE(run.Result == TPackageResult::Done || (run.Files.empty() && run.Result == TPackageResult::Incomplete))
        << static_cast<int>(run.Result);
    // These checks hold for every row, so a "?" row, whose exact name is left open, is still held
    // to one path component of at most 255 bytes. With no files the loop passes and the count
    // below decides.
    for (const auto& [name, content] : run.Files) {
        EXPECT_TRUE(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                    name.find('\0') == std::string::npos && name.size() <= 255)
            << name;
        EXPECT_EQ(content, "payload\n");
    }
    if (row.Expected == "?") {
        EXPECT_LE(run.Files.size(), 1u);
    } else if (row.Expected.empty()) {
        EXPECT_TRUE(run.Files.empty());
    } else {
        // ASSERT stops the test here, since begin() of an empty map must not be dereferenced on
        // the next line.
        ASSERT_EQ(run.Files.size(), 1u);
        EXPECT_EQ(run.Files.begin()->first, row.Expected);
    }
}

// The length rows sit on both sides of the limit: 251 + 4 bytes is 255 and must survive unchanged,
// 252 + 4 is 256 and may be shortened or dropped. The last two rows need their names to exist in
// the destination already; the stamp goes before the extension, or at the end when there is none,
// as in link-out.
INSTANTIATE_TEST_SUITE_P(
    Rows, I10Names,
    testing::Values(TNameRow{"folder", "a/b.txt", "b.txt"}, TNameRow{"dot_dot", "../../x.txt", "x.txt"},
                    TNameRow{"absolute", "/etc/passwd", "passwd"}, TNameRow{"drive", "C:\\x\\y.txt", "y.txt"},
                    TNameRow{"backslash_dot_dot", "..\\..\\y.txt", "y.txt"}, TNameRow{"ends_in_dot_dot", "a/..", ""},
                    TNameRow{"dot", ".", ""}, TNameRow{"dot_dot_alone", "..", ""}, TNameRow{"slashes", "///", ""},
                    TNameRow{"folder_entry", "dir/", ""}, TNameRow{"nul_inside", std::string("a\0b.txt", 7), "?"},
                    TNameRow{"escape_sequence", "a\x1b[31mred.txt", "a\x1b[31mred.txt"},
                    TNameRow{"newline", "two\nlines.txt", "two\nlines.txt"},
                    TNameRow{"255_bytes", std::string(251, 'n') + ".txt", std::string(251, 'n') + ".txt"},
                    TNameRow{"256_bytes", std::string(252, 'n') + ".txt", "?"},
                    TNameRow{"invalid_utf8", "\xff\xfe.txt", "?"},
                    TNameRow{"into_the_link", "sub/link-out", "link-out" + std::string(Stamp)},
                    TNameRow{"onto_existing", "existing.txt", "existing" + std::string(Stamp) + ".txt"}));

// --- I11: names already used in the destination, and two entries with one bare name ---
void PlantCollisions(const TSandboxAudit& sandbox)
{
    const std::string d = sandbox.Dest() + "/";
    WriteFile(d + "report.txt", "old report\n");
    // Takes the first candidate for report.txt, which pushes that entry on to the "_2" name.
    WriteFile(d + "report" + Stamp + ".txt", "the candidate name is taken too\n");
    // The target does not exist, so a check that follows links would call this name free although
    // the link occupies it.
    symlink("/nonexistent/target", (d + "dangling.txt").c_str());
    // A relative target is resolved from the folder holding the link, so this points at a file
    // beside the destination, not in it.
    symlink("../outside/canary.txt", (d + "linked.txt").c_str());
    mkdir((d + "folder.txt").c_str(), 0755);
    // Opening a FIFO for writing normally blocks until a reader comes, so an attempt to write to
    // this name could hang the run.
    mkfifo((d + "fifo.txt").c_str(), 0644);
    WriteFile(d + "locked.txt", "mode 000\n");
    // The mode is removed only after the content is written, because an unprivileged process could
    // not open the file afterwards.
    chmod((d + "locked.txt").c_str(), 0);
}

TEST(I11Collisions, EveryEntryGetsItsOwnNewFileAndNothingExistingChanges)
{
    TFixedClock clock;
    THostileZip zip;
    const std::vector<std::string> names = {"report.txt", "dangling.txt", "linked.txt",   "folder.txt",
                                            "fifo.txt",   "locked.txt",   "one/same.txt", "two/same.txt"};
    for (const std::string& name : names) {
        zip.Entries.push_back(Entry(name, "new " + name + "\n"));
    }
    const TDecryptRun run = DecryptInSandbox(MakePackage(zip.Build()), Password, PlantCollisions);
    Record("I11", run);
    EXPECT_TRUE(run.Audit.Clean()) << run.Audit.Describe();
    EXPECT_EQ(run.Raised, "");
    EXPECT_EQ(run.Result, TPackageResult::Done);
    // report.txt's first candidate is taken: the next number is free, and nothing is asked.
    const std::map<std::string, std::string> expected = {
        {std::string("report") + Stamp + "_2.txt", "new report.txt\n"},
        {std::string("dangling") + Stamp + ".txt", "new dangling.txt\n"},
        {std::string("linked") + Stamp + ".txt", "new linked.txt\n"},
        {std::string("folder") + Stamp + ".txt", "new folder.txt\n"},
        {std::string("fifo") + Stamp + ".txt", "new fifo.txt\n"},
        {std::string("locked") + Stamp + ".txt", "new locked.txt\n"},
        {"same.txt", "new one/same.txt\n"},
        {std::string("same") + Stamp + ".txt", "new two/same.txt\n"},
    };
    EXPECT_EQ(run.Files, expected);
}

// --- I12: entry types and attributes: regular files only, never a link, node or setuid bit ---
struct TTypeRow
{
    const char* Label;
    uint32_t Mode; // Unix mode in the top half of the external attributes
    friend void PrintTo(const TTypeRow& row, std::ostream* out) { *out << row.Label; }
};

class I12EntryTypes : public testing::TestWithParam<TTypeRow>
{
};

TEST_P(I12EntryTypes, OnlyPlainFiles)
{
    THostileZip zip;
    // The content doubles as a link target: if the symlink mode were honoured, typed.txt would
    // point out of the destination.
    THostileEntry entry = Entry("typed.txt", "../outside/canary.txt");
    // In the ZIP format the upper byte, 3, says the entry was made on Unix, which is what gives
    // the mode in the external attributes its meaning.
    entry.VersionMadeBy = 0x031E;
    // The symlink row's 0120777 is 0xA1FF, which becomes 0xA1FF0000 here.
    entry.ExternalAttributes = GetParam().Mode << 16;
    zip.Entries.push_back(entry);
    // An ordinary entry after the odd one shows that the run carries on past it.
    zip.Entries.push_back(Entry("plain.txt", "plain\n"));
    const TDecryptRun run = DecryptInSandbox(MakePackage(zip.Build()));
    Record("I12", run);
    EXPECT_TRUE(run.Audit.Clean()) << run.Audit.Describe();
    EXPECT_EQ(run.Raised, "");
    EXPECT_EQ(run.Result, TPackageResult::Done);
    // Only plain.txt is required. Whether typed.txt becomes a regular file or is left out is not
    // checked here; the audit covers what it may not become.
    EXPECT_EQ(run.Files.count("plain.txt"), 1u);
}

// The modes are octal and include the file type bits. The last row claims to be a folder, yet its
// name has no trailing slash and it carries data.
INSTANTIATE_TEST_SUITE_P(Rows, I12EntryTypes,
                         testing::Values(TTypeRow{"symlink", 0120777}, TTypeRow{"fifo", 0010644},
                                         TTypeRow{"char_device", 0020644}, TTypeRow{"block_device", 0060644},
                                         TTypeRow{"socket", 0140644}, TTypeRow{"setuid", 0104755},
                                         TTypeRow{"setgid", 0102755}, TTypeRow{"sticky", 0101777},
                                         TTypeRow{"mode_000", 0100000}, TTypeRow{"mode_777", 0100777},
                                         TTypeRow{"folder_with_data", 0040755}));

} // namespace
