// HostileTable.cpp -- the checks every hostile-archive row gets.
#include "reliability/HostileTable.h"

#include "package/PackageTexts.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace reliability {

// The second entry's 3001 bytes are nearly all the same letter, so its deflated size is far below
// its plain size; the first is stored, with 18 bytes for both sizes.
THostileZip TwoEntries()
{
    THostileZip zip;
    zip.Entries.push_back(Entry("a.txt", "alpha alpha alpha\n"));
    zip.Entries.push_back(Entry("b.txt", std::string(3000, 'b') + "\n", true));
    return zip;
}

// Runs the same bytes twice, bare through the reader and packaged through a sandboxed decryption,
// then holds the two outcomes against each other and against the row.
void CheckHostileRow(const THostileRow& row)
{
    const std::string archive = row.Make();
    const std::string verdict = ReaderVerdict(archive);
    // rfind with position 0 matches only at the start, so this rejects a verdict that begins with
    // "foreign:", for Either rows too.
    EXPECT_EQ(verdict.rfind("foreign:", 0), std::string::npos) << "the reader raised " << verdict;
    if (row.Expect != TExpect::Either) {
        EXPECT_EQ(Sound(verdict), row.Expect == TExpect::Sound) << "reader verdict: " << verdict;
    }

    const TDecryptRun run = DecryptInSandbox(MakePackage(archive));
    Record(row.Class, run);
    EXPECT_TRUE(run.Audit.Clean()) << run.Audit.Describe();
    EXPECT_EQ(run.Raised, "");
    for (const std::string& name : run.Audit.NewInDest) {
        EXPECT_EQ(name.find('/'), std::string::npos) << "a file below the destination: " << name;
    }
    // The test and the extraction must agree: a package is damaged exactly when its archive is.
    EXPECT_EQ(run.Result == TPackageResult::Done, Sound(verdict)) << run.Result << " but the reader said " << verdict;
    if (run.Result != TPackageResult::Done) {
        // An Either row that fails must still fail as Damaged; only an Unreadable row brings its
        // own message.
        const bool unreadable = row.Expect == TExpect::Unreadable;
        EXPECT_EQ(run.Result, unreadable ? TPackageResult::Unreadable : TPackageResult::Damaged);
        EXPECT_TRUE(run.Files.empty()) << "files extracted from a damaged package";
        // The message, then (when the directory adds up) the entries that cannot be read.
        const std::string head = unreadable ? row.Message : package_texts::Damaged;
        // ASSERT leaves the function here, because the lines below index Messages[0].
        ASSERT_EQ(run.Messages.size(), 1u);
        EXPECT_EQ(run.Messages[0].substr(0, head.size()), head);
        const std::string named = run.Messages[0].substr(head.size());
        // Whatever follows the expected text must begin with "\n\r".
        EXPECT_TRUE(named.empty() || named.rfind("\n\r", 0) == 0) << named;
    } else {
        EXPECT_EQ(run.Messages, std::vector<std::string>{package_texts::Decrypted});
    }
    if (row.Expect == TExpect::Either) {
        std::printf("    %s %s: reader %s, package %s with %zu files\n", row.Class, row.Name, verdict.c_str(),
                    run.Result == TPackageResult::Done ? "extracted" : "damaged", run.Files.size());
    }
    if (row.Expect == TExpect::Sound) {
        std::vector<std::string> names;
        for (const auto& [name, content] : run.Files) {
            names.push_back(name);
        }
        // Order counts: row.Files has to list the names as run.Files iterates them.
        EXPECT_EQ(names, row.Files);
        // Contents may be shorter than Files, or empty; the remaining files are then checked by
        // name only.
        for (size_t i = 0; i < row.Contents.size() && i < row.Files.size(); ++i) {
            // The count check keeps at() from throwing when a file is absent, so the row reports
            // "(missing)" instead.
            EXPECT_EQ(run.Files.count(row.Files[i]) ? run.Files.at(row.Files[i]) : "(missing)", row.Contents[i])
                << row.Files[i];
        }
    }
}

} // namespace reliability
