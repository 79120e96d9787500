// PackageFlowTest.cpp -- Encrypt and Decrypt end to end, with real files, real OpenSSL and peers.
#include "package/PackageOperations.h"

#include "package/OperationProgress.h"
#include "package/PackageTexts.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace texts = package_texts;

// Packs real files with Encrypt, unpacks them with Decrypt, and compares bytes, file names, time
// stamps and shown messages with fixed expectations. Packages come from Encrypt itself or from zip
// and openssl, so a mistake shared by both directions does not cancel itself out. The fixture
// gives each test its own folders for sources, packages, destination and temporary files. Messages
// go to the recording interface in scope at the time, which is why helpers that encrypt use one of
// their own. Several runs repeat with LARKOT_THREADS at 1 and 4 and expect the same outcome.
const std::string Password = "Sk\xC3\xB8leh\xC3\xA5r-\xC3\xA6";

// A test with its own private temporary folder, so leftovers can be counted.
class PackageFlow : public testing::Test
{
protected:
    // TMPDIR has to be set before PrivateTempFolder is asked, since the answer is kept in
    // FTempFolder and Leftovers looks nowhere else.
    void SetUp() override
    {
        setenv("TMPDIR", FTmp.Path().c_str(), 1);
        FTempFolder = platform::PrivateTempFolder();
    }
    // The environment belongs to the whole process, so the variable is dropped here, before the
    // fixture's destructor removes the folder it names.
    void TearDown() override { unsetenv("TMPDIR"); }

    // Files in the private temporary folder other than the empty reservation files.
    std::vector<std::string> Leftovers() const
    {
        // A folder that cannot be opened gives the same empty list as one with nothing left in it.
        std::vector<std::string> names;
        if (DIR* d = opendir(FTempFolder.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                // The length test keeps substr from starting before the name and asks for at least
                // one character ahead of the ending: "a.tmp" is skipped, while a file named just
                // ".tmp" counts as a leftover.
                if (name == "." || name == ".." || (name.size() > 4 && name.substr(name.size() - 4) == ".tmp")) {
                    continue;
                }
                names.push_back(name);
            }
            closedir(d);
        }
        return names;
    }

    // Writes the files into FSource and encrypts them in the given order. A second call in one
    // test writes to the same package path.
    std::string MakePackage(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::string list;
        for (const auto& [name, content] : files) {
            // The separator goes in front of every path but the first, so two files give
            // "path1;path2" with no empty item at either end.
            if (!list.empty()) {
                list += ";";
            }
            list += FSource.Write(name, content);
        }
        const std::string package = FOut / "p.zervalarkot";
        // A recorder of its own takes the message about the finished package; tests that count the
        // messages of a later Decrypt would otherwise find one too many.
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(Encrypt(Password, list, package), TPackageResult::Done);
        return package;
    }

    // A package made with standard tools only: zip, then openssl with the package key and IV.
    std::string PeerPackage(const std::string& folder, const std::vector<std::string>& zipArgs)
    {
        const std::string archive = FOut / "peer.zip";
        // zip adds to an archive that already exists, so one from an earlier call would bring its
        // old entries along.
        platform::DeleteFile(archive);
        // The shell takes the folder as $0, and "$@" is then the archive followed by zipArgs.
        // Because of the cd, entries get names relative to the folder, such as "a/x.txt".
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && zip -q \"$@\"", folder, archive};
        argv.insert(argv.end(), zipArgs.begin(), zipArgs.end());
        EXPECT_EQ(testing_support::Run(argv).ExitCode, 0);
        return PeerEncrypt(archive);
    }

    // The archive encrypted as a package with openssl, the package key and IV.
    std::string PeerEncrypt(const std::string& archive)
    {
        const std::string package = FOut / "peer.zervalarkot";
        // The key is the SHA-256 of the password's CP1252 bytes, written as 64 hex digits. The
        // password holds letters that are two bytes in UTF-8 but one in CP1252, so leaving out
        // iconv would give another key. printf adds no newline, which would change the hash as
        // well. The sixteen digits of the IV are used as ASCII characters, hence 32 hex digits.
        // openssl pads the last block by itself.
        EXPECT_EQ(testing_support::Run({"sh", "-c",
                                        "openssl enc -aes-256-cbc -K $(printf %s \"$0\" | iconv -f UTF-8 -t CP1252 | "
                                        "sha256sum | cut -c1-64) -iv $(printf 6058204716603859 | xxd -p) "
                                        "-in \"$1\" -out \"$2\"",
                                        Password, archive, package})
                      .ExitCode,
                  0);
        return package;
    }

    // Sources, packages and unpacked files stay in separate folders, so a test can list the
    // destination and find only what a run put there or what the test placed first.
    TTempDir FTmp;
    TTempDir FSource;
    TTempDir FOut;
    TTempDir FDest;
    std::string FTempFolder;
};

// Also holds the successful run to exactly one message and an empty temporary folder.
TEST_F(PackageFlow, RoundTripRestoresBytesAndStampsTheExtractionTime)
{
    // Three MiB of random bytes do not deflate, so the package stays large; the three-byte
    // document beside it covers the other end.
    const std::string big = RandomBytes(3 << 20, 7);
    const std::string package = MakePackage({{"rapport.docx", "hei"}, {"data.bin", big}});

    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    // Taken before the run, as the lower bound for the time stamp checked below.
    const time_t before = platform::NowUnix();
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
    ASSERT_EQ(ui.Shown.size(), 1u);
    EXPECT_EQ(ui.Shown[0].Text, texts::Decrypted);
    EXPECT_EQ(ui.Shown[0].Caption, texts::AppTitle);
    EXPECT_EQ(ReadFile(FDest / "rapport.docx"), "hei");
    EXPECT_EQ(ReadFile(FDest / "data.bin"), big);
    struct stat st;
    ASSERT_EQ(stat((FDest / "data.bin").c_str(), &st), 0);
    // Stamps go down to an even second, so one may lie just before the start: a run that begins
    // and stamps at second 101 writes 100, which still passes against 101 - 2 = 99.
    EXPECT_GE(st.st_mtime, before - 2);
    EXPECT_EQ(st.st_mtime % 2, 0);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PackageFlow, EncryptReportsThePackageAndLeavesNoArchive)
{
    const std::string source = FSource.Write("a.txt", "x");
    const std::string package = FOut / "a.zervalarkot";
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    // A single path without a semicolon is a list of one.
    EXPECT_EQ(Encrypt(Password, source, package), TPackageResult::Done);
    ASSERT_EQ(ui.Shown.size(), 1u);
    EXPECT_EQ(ui.Shown[0].Text, std::string(texts::Encrypted) + package);
    EXPECT_TRUE(Leftovers().empty());
}

// A package without a file that was named for it is no success: nothing is made, and every file
// left out is named with its reason, in one sentence.
TEST_F(PackageFlow, AFileLeftOutFailsTheRunAndIsNamed)
{
    const std::string kept = FSource.Write("kept.txt", "x");
    const std::string folder = FSource.Mkdir("folder");
    // Sources is the semicolon-separated list given to Encrypt, and Tail is what must follow the
    // fixed start of the message. The slash binds tighter than the plus, so each path is joined
    // before the text around it. In "two missing" the semicolon rides along in the first name,
    // which gives "folder/a;folder/b".
    const struct
    {
        const char* Label;
        std::string Sources;
        std::string Tail;
    } rows[] = {
        {"missing alone", FSource / "missing.txt",
         "1 fil kunne ikke pakkes: " + FSource / "missing.txt" + " (finnes ikke)."},
        {"missing beside a file", kept + ";" + FSource / "missing.txt",
         "1 fil kunne ikke pakkes: " + FSource / "missing.txt" + " (finnes ikke)."},
        {"two missing", FSource / "a;" + FSource.Path() + "/b",
         "2 filer kunne ikke pakkes: " + FSource / "a" + " (finnes ikke), " + FSource / "b" + " (finnes ikke)."},
        {"a folder beside a file", kept + ";" + folder,
         "1 fil kunne ikke pakkes: " + folder + " (er ikke en vanlig fil)."},
        {"nothing named", "", texts::NothingPacked},
    };
    // The rows share one package path, so the check that nothing is there also depends on the
    // earlier rows having left nothing.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Label);
        const std::string package = FOut / "none.zervalarkot";
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(Encrypt(Password, row.Sources, package), TPackageResult::Failed);
        ASSERT_EQ(ui.Shown.size(), 1u);
        EXPECT_EQ(ui.Shown[0].Text, std::string(texts::EncryptFailed) + row.Tail);
        // Holds for the rows with kept.txt too: a readable file beside the missing one does not
        // lead to a partial package.
        EXPECT_FALSE(platform::PathExists(package));
        EXPECT_TRUE(Leftovers().empty());
    }
}

// A file the user cannot read fails the run with its name and reason, also beside readable ones.
TEST_F(PackageFlow, AnUnreadableFileFailsTheRunAndIsNamed)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const std::string kept = FSource.Write("kept.txt", "x");
    const std::string noread = FSource.Write("noread.txt", "secret");
    // The mode is taken away only after the content is written. The file still exists and is a
    // regular file, so the reason must be the missing read access and not one of the reasons in
    // the test above.
    ASSERT_EQ(chmod(noread.c_str(), 0), 0);
    const std::string package = FOut / "none.zervalarkot";
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    EXPECT_EQ(Encrypt(Password, {kept, noread}, package), TPackageResult::Failed);
    ASSERT_EQ(ui.Shown.size(), 1u);
    EXPECT_EQ(ui.Shown[0].Text,
              std::string(texts::EncryptFailed) + "1 fil kunne ikke pakkes: " + noread + " (ingen lesetilgang).");
    EXPECT_FALSE(platform::PathExists(package));
}

// A hidden file the user names is a file the user wants: it is packed, beside the others.
TEST_F(PackageFlow, AHiddenFileNamedIsPacked)
{
    const std::string notes = FSource.Write("notes.txt", "n");
    const std::string hidden = FSource.Write(".karakterer.txt", "k");
    const std::string package = FOut / "hidden.zervalarkot";
    {
        // The block ends this recorder before the next one is put in use, so the message from
        // Encrypt is not mixed with those from Decrypt.
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        ASSERT_EQ(Encrypt(Password, {notes, hidden}, package), TPackageResult::Done);
    }
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    ASSERT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
    EXPECT_EQ(ReadFile(FDest / "notes.txt"), "n");
    EXPECT_EQ(ReadFile(FDest / ".karakterer.txt"), "k");
}

// Each of the three names is already taken, and each has a different shape: with an extension,
// without one, and with nothing before the dot.
TEST_F(PackageFlow, CollidingNamesGetTheTimeStamp)
{
    // The entries come from Info-ZIP.
    FSource.Write("rapport.docx", "new report");
    FSource.Write("README", "new readme");
    FSource.Write(".profile", "new profile");
    const std::string package = PeerPackage(FSource.Path(), {"rapport.docx", "README", ".profile"});
    FDest.Write("rapport.docx", "old report");
    FDest.Write("README", "old readme");
    FDest.Write(".profile", "old profile");

    // With the clock held at 14:05:09 the new names are known in advance.
    platform::TScopedClock clock(platform::LocalTime(2024, 1, 3, 14, 5, 9));
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
    // The extraction time goes down to the even second, and only into the last-write time
    // (looked at before any read, which may move the access time).
    struct stat st;
    // The name carries the odd second 09 while the last-write time checked next is 08: only the
    // file time is rounded down.
    ASSERT_EQ(stat((FDest / "README_2024.01.03_14.05.09").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, std::chrono::system_clock::to_time_t(platform::LocalTime(2024, 1, 3, 14, 5, 8)));
    // The file was really created now, far later than the fixed clock's 2024. An access time set
    // together with the write time would equal it and fail the one-day margin.
    EXPECT_GT(st.st_atime, st.st_mtime + 86400) << "the access time was set as well";
    EXPECT_EQ(ReadFile(FDest / "rapport.docx"), "old report");
    // The stamp goes in front of the last dot, or at the end when there is none. In ".profile"
    // that dot is the first character, so the new name begins with the stamp's underscore.
    EXPECT_EQ(ReadFile(FDest / "rapport_2024.01.03_14.05.09.docx"), "new report");
    EXPECT_EQ(ReadFile(FDest / "README_2024.01.03_14.05.09"), "new readme");
    EXPECT_EQ(ReadFile(FDest / "_2024.01.03_14.05.09.profile"), "new profile");
    EXPECT_EQ(ReadFile(FDest / ".profile"), "old profile");
}

// No entry of a run replaces another one of the same run, and nothing is asked about the names the
// program chose: the third entry of one name in the same second gets the next number.
TEST_F(PackageFlow, ThreeSameNamedEntriesInOneSecondGiveThreeFiles)
{
    // Entries under different folders with one file name, made by Info-ZIP.
    if (!HaveProgram("zip")) {
        GTEST_SKIP() << "zip is missing";
    }
    FSource.Write("a/x.txt", "first");
    FSource.Write("b/x.txt", "second");
    FSource.Write("c/x.txt", "third");
    // zip walks the folders in the order given, which makes a/x.txt the first entry; it keeps the
    // plain name and the other two are renamed.
    const std::string package = PeerPackage(FSource.Path(), {"-r", "a", "b", "c"});

    platform::TScopedClock clock(platform::LocalTime(2024, 1, 3, 14, 5, 9));
    // The recorder holds an answer ready for a question, once No and once Yes. Identical files and
    // a single message in both rounds show that the answer has no influence.
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        SCOPED_TRACE(answer);
        // Without an empty destination the second round would collide with the files of the first,
        // and even the first entry would get a new name.
        std::filesystem::remove_all(FDest.Path());
        std::filesystem::create_directory(FDest.Path());
        platform::TRecordingUserInterface ui({answer, answer});
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
        EXPECT_EQ(ReadFile(FDest / "x.txt"), "first");
        EXPECT_EQ(ReadFile(FDest / "x_2024.01.03_14.05.09.txt"), "second");
        EXPECT_EQ(ReadFile(FDest / "x_2024.01.03_14.05.09_2.txt"), "third");
        ASSERT_EQ(ui.Shown.size(), 1u);
        EXPECT_EQ(ui.Shown[0].Text, "Filen er ferdig dekryptert\n\r2 filer fikk nytt navn fordi navnene allerede var i "
                                    "bruk i mappen: x.txt ble til x_2024.01.03_14.05.09.txt, x.txt ble til "
                                    "x_2024.01.03_14.05.09_2.txt.");
    }
}

// Three ways to fail: a wrong password, a package cut short at a block boundary, and one whose
// length is no whole number of blocks.
TEST_F(PackageFlow, WrongPasswordOrDamageExtractsNothing)
{
    const std::string package = MakePackage({{"rapport.docx", RandomBytes(100000, 3)}});
    // Random data keeps the package well above 50000 bytes. As 50000 is 3125 blocks of 16, the cut
    // leaves whole blocks, and the length alone gives nothing away.
    const std::string truncated = FOut.Write("cut.zervalarkot", ReadFile(package).substr(0, 50000));
    const std::string tail = ReadFile(package);
    // CBC with padding always gives a multiple of 16 bytes, so five fewer can never be one.
    const std::string noBlock = FOut.Write("odd.zervalarkot", tail.substr(0, tail.size() - 5));

    struct TRow
    {
        std::string password;
        std::string package;
    } rows[] = {{"feil", package}, {Password, truncated}, {Password, noBlock}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.package + " / " + row.password);
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        const TPackageResult result = Decrypt(row.password, row.package, FDest.Path());
        EXPECT_NE(result, TPackageResult::Done);
        ASSERT_EQ(ui.Shown.size(), 1u);
        const std::string& text = ui.Shown[0].Text;
        // Either message will do, as the failure can show in the decryption or in the archive that
        // comes out of it. rfind with position 0 tests whether the text starts with the given
        // words, since more may follow.
        EXPECT_TRUE(text == texts::Damaged || text.rfind(texts::DecryptFailed, 0) == 0) << text;
        EXPECT_FALSE(platform::PathExists(FDest / "rapport.docx"));
        EXPECT_TRUE(Leftovers().empty());
    }
}

// Damage in the last entry is found as that entry is extracted, after the others have their
// names: the run takes back every file it made and the folders it made for them, with one
// thread and with workers, and shows the damaged message alone.
TEST_F(PackageFlow, DamageInTheLastEntryTakesBackEverythingTheRunMade)
{
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "fil" + std::to_string(i) + ".bin";
        // Files 0, 4 and 8 are large and the other nine small, so workers finish them at uneven
        // times.
        FSource.Write(name, i % 4 == 0 ? RandomBytes(300000, static_cast<uint64_t>(i)) : std::string(5000, 'x'));
        names.push_back(name);
    }
    FSource.Write("siste.txt", std::string(200000, 's'));
    names.push_back("siste.txt"); // last in the archive
    std::vector<std::string> zipArgs = {"-0"};
    zipArgs.insert(zipArgs.end(), names.begin(), names.end());
    // Stored, so that the last entry's bytes can be changed where they stand: its CRC fails.
    const std::string archive = FOut / "peer.zip";
    // Called for the archive it leaves at peer.zip; the package it also makes is replaced by
    // PeerEncrypt once the byte is changed.
    PeerPackage(FSource.Path(), zipArgs);
    std::string bytes = ReadFile(archive);
    // rfind gives the last place where 1000 such bytes begin, which is 199000 bytes into the
    // 200000 of siste.txt. That is well inside the entry's data, so the names and sizes in the
    // headers stay intact.
    const size_t at = bytes.rfind(std::string(1000, 's'));
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 't';
    WriteFile(archive, bytes);
    const std::string package = PeerEncrypt(archive);
    // Takes the name of one of the entries, so the run has to unpack that entry under another
    // name. Taking files back must remove the renamed one and leave this one alone.
    FDest.Write("fil1.bin", "there before");
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        setenv("LARKOT_THREADS", threads, 1);
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        // Neither "ny" nor "mappe" exists, so the run has to make both. The listing further down,
        // done after both runs, would show "ny" if it had stayed.
        EXPECT_EQ(Decrypt(Password, package, FDest / "ny/mappe"), TPackageResult::Damaged);
        EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Damaged);
        unsetenv("LARKOT_THREADS");
        ASSERT_EQ(ui.Shown.size(), 2u);
        const std::string named = std::string(texts::Damaged) + "\n\r1 fil kan ikke leses: siste.txt (skadet).";
        EXPECT_EQ(ui.Shown[0].Text, named);
        EXPECT_EQ(ui.Shown[1].Text, named);
        std::vector<std::string> left;
        for (const auto& item : std::filesystem::directory_iterator(FDest.Path())) {
            left.push_back(item.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"fil1.bin"});
        EXPECT_EQ(ReadFile(FDest / "fil1.bin"), "there before");
        EXPECT_TRUE(Leftovers().empty());
    }
}

// A cancel takes back the folders the run made for its destination with its files, as damage
// does: those that were there stay, and so does a made one that something else came into.
TEST_F(PackageFlow, CancelTakesBackTheFoldersItMade)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 8; ++i) {
        files.push_back({"fil" + std::to_string(i) + ".bin", RandomBytes(200000, static_cast<uint64_t>(40 + i))});
    }
    const std::string package = MakePackage(files);
    // Cancelled when the third file has begun, the first two standing under their names by then;
    // `meanwhile` runs just before.
    auto cancelledRun = [&](const std::string& folder, const std::function<void()>& meanwhile) {
        // Each run has a progress object of its own, because a cancelled one cannot serve the next
        // run. The callback refers to local variables here, which outlive it since Decrypt returns
        // before they go.
        TOperationProgress progress;
        int started = 0;
        std::string current;
        progress.OnChange = [&](int, const std::string& name) {
            // OnChange may report the same file many times as the percentage moves, so only a
            // change of name counts as a new file.
            if (name != current) {
                current = name;
                if (++started == 3) {
                    meanwhile();
                    progress.Cancel();
                }
            }
        };
        return Decrypt(Password, package, folder, &progress);
    };
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        setenv("LARKOT_THREADS", threads, 1);
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        // All three levels are missing beforehand, so all three must go.
        EXPECT_EQ(cancelledRun(FDest / "ny/mappe/her", [] {}), TPackageResult::Canceled);
        EXPECT_FALSE(std::filesystem::exists(FDest / "ny")) << "the folders made for the run";

        // Now the run makes only "her". The file written into it just before the cancel is not the
        // run's own, so that folder has to stay along with the two that stood there already.
        std::filesystem::create_directories(FDest / "ny/mappe");
        EXPECT_EQ(cancelledRun(FDest / "ny/mappe/her", [&] { WriteFile(FDest / "ny/mappe/her/andres.txt", "x"); }),
                  TPackageResult::Canceled);
        std::vector<std::string> left;
        for (const auto& item : std::filesystem::recursive_directory_iterator(FDest.Path())) {
            left.push_back(std::filesystem::relative(item.path(), FDest.Path()).string());
        }
        // The directory iterator promises no order, so the paths are sorted before the comparison.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"ny", "ny/mappe", "ny/mappe/her", "ny/mappe/her/andres.txt"}));
        // The next round begins by expecting no "ny" at all.
        std::filesystem::remove_all(FDest / "ny");
        unsetenv("LARKOT_THREADS");
        EXPECT_TRUE(ui.Shown.empty()) << "a cancel shows nothing";
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(PackageFlow, PackageOfStandardToolsDecryptsAndOursOpensWithThem)
{
    if (!HaveProgram("zip") || !HaveProgram("unzip")) {
        GTEST_SKIP() << "zip/unzip missing";
    }
    const std::string a = FSource.Write("\xC3\xA6\xC3\xB8\xC3\xA5.txt", "norsk");
    const std::string b = FSource.Write("b.bin", RandomBytes(70000, 9));
    const std::string archive = FOut / "x.zip";
    // -j drops the folders from the names, so the files unpack directly under the destination's
    // root.
    ASSERT_EQ(testing_support::Run({"zip", "-q", "-j", archive, a, b}).ExitCode, 0);
    // $0 is left for the shell to fill in from the argument after the script, so the password
    // never becomes part of the script text.
    const std::string key = "$(printf %s \"$0\" | iconv -f UTF-8 -t CP1252 | sha256sum | cut -c1-64)";
    const std::string iv = "$(printf 6058204716603859 | xxd -p)";
    const std::string theirs = FOut / "x.zervalarkot";
    ASSERT_EQ(testing_support::Run({"sh", "-c",
                                    "openssl enc -aes-256-cbc -K " + key + " -iv " + iv + " -in \"$1\" -out \"$2\"",
                                    Password, archive, theirs})
                  .ExitCode,
              0);
    {
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(Decrypt(Password, theirs, FDest.Path()), TPackageResult::Done);
    }
    EXPECT_EQ(ReadFile(FDest / "\xC3\xA6\xC3\xB8\xC3\xA5.txt"), "norsk");
    EXPECT_EQ(ReadFile(FDest / "b.bin"), ReadFile(b));

    const std::string ours = FOut / "ours.zervalarkot";
    {
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        ASSERT_EQ(Encrypt(Password, a + ";" + b, ours), TPackageResult::Done);
    }
    const std::string plain = FOut / "ours.zip";
    // openssl checks the padding as it decrypts, so exit code 0 already says that the key and the
    // last block fit together.
    ASSERT_EQ(testing_support::Run({"sh", "-c",
                                    "openssl enc -d -aes-256-cbc -K " + key + " -iv " + iv + " -in \"$1\" -out \"$2\"",
                                    Password, ours, plain})
                  .ExitCode,
              0);
    // -t makes unzip read every entry and compare its CRC, which covers the file with the
    // non-ASCII name as well; the byte comparison below looks at b.bin only.
    EXPECT_EQ(testing_support::Run({"unzip", "-tq", plain}).ExitCode, 0);
    TTempDir peer;
    ASSERT_EQ(testing_support::Run({"unzip", "-q", plain, "-d", peer.Path()}).ExitCode, 0);
    EXPECT_EQ(ReadFile(peer / "b.bin"), ReadFile(b));
}

} // namespace
