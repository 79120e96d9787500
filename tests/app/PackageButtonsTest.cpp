// PackageButtonsTest.cpp -- "Krypter fil" and "Dekrypter fil" through the real window, on real files.
#include "HovedControls.h"
#include "LoginScript.h"
#include "PackageFixture.h"

#include "app/TPasswordDlg.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <ostream>

namespace {

using testing_support::RandomBytes;
using testing_support::ReadFile;

constexpr const char* Caption = "Zerva krypterings klient";
constexpr int InfoBox = platform::MB_OK | platform::MB_ICONINFORMATION;
constexpr int Question = platform::MB_YESNO | platform::MB_ICONQUESTION;
// The line break is "\n\r", in that order, here and in the other two-line messages. The tests
// compare whole texts, so "\r\n" would fail them.
constexpr const char* Damaged =
    "Filen er skadet, prøv og last ned filen på nytt\n\rOm problemet vedvarer, så kontakt Zerva.";
// Only the start of the message: the reason comes after it, so DecryptDamageTest matches this as a
// prefix and then requires the text to be longer.
constexpr const char* DecryptFailed = "Feil under dekryptering. Kontakt ZERVA\n\rFeilmelding: ";

// Drives the window by filling its fields, clicking a button and reading what FUi recorded. The
// window is a member, so it is constructed before SetUp runs and thus before TMPDIR points to the
// test's own folder.
class PackageButtons : public TPackageFixture
{
protected:
    void SetUp() override
    {
        TPackageFixture::SetUp();
        // Sets the password directly, without a login dialog. It is the one OwnPackage and
        // PeerPackage encrypt with, so their packages open unless a test changes the window's
        // password.
        FHoved.SetPassword(QString::fromStdString(PackagePassword));
    }

    void Fill(QLineEdit* field, const std::string& text) { field->setText(QString::fromStdString(text)); }

    // Checks that exactly one box was shown. Tests with several clicks must clear FUi.Shown in
    // between. The ASSERT keeps Shown[0] from being read when nothing was shown, but it leaves
    // only this helper: the calling test goes on after a failure.
    void ExpectOnlyMessage(const std::string& text, int flags = InfoBox)
    {
        ASSERT_EQ(FUi.Shown.size(), 1u) << (FUi.Shown.empty() ? "" : FUi.Shown.back().Text);
        EXPECT_EQ(FUi.Shown[0].Text, text);
        EXPECT_EQ(FUi.Shown[0].Caption, Caption);
        EXPECT_EQ(FUi.Shown[0].Flags, flags);
    }

    // Replaces {src}, {out} and {dest} by the fixture's folders.
    std::string Expand(std::string text) const
    {
        const std::pair<const char*, std::string> parts[] = {// placeholder, folder
                                                             {"{src}", FSource.Path()},
                                                             {"{out}", FOut.Path()},
                                                             {"{dest}", FDest.Path()}};
        for (const auto& [key, value] : parts) {
            // Each round searches from the front again, so a placeholder may occur more than once.
            // The loop ends only because a folder's path does not contain its own placeholder.
            // With the source folder at /tmp/a, "{src}/fifo" becomes "/tmp/a/fifo"; a text without
            // placeholders, the empty one included, comes back unchanged.
            for (size_t at; (at = text.find(key)) != std::string::npos;) {
                text.replace(at, std::string(key).size(), value);
            }
        }
        return text;
    }

    THoved FHoved;

    // Must stay below FHoved: members are constructed in the order they are declared, and this one
    // is built from the window.
    THovedControls FControls{FHoved};
};

// --- "Krypter fil" ---

struct TEncryptRefusal
{
    // Becomes the end of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* Name;
    const char* Source; // {src} etc. expanded
    const char* Folder;
    // Expanded like Source and Folder, because the FIFO message names the full path of the file.
    const char* Message;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in its
// output; without it a failing case would be shown as raw bytes.
void PrintTo(const TEncryptRefusal& c, std::ostream* os) { *os << c.Name; }

// Not even root can create a file in /proc.
const TEncryptRefusal EncryptRefusals[] = {
    {"MissingSource", "{src}/gone.docx", "{out}", "Filen finnes ikke! Velg fil."},
    {"FolderAsSource", "{src}", "{out}", "Bare filer kan krypteres, ikke mapper."},
    {"DanglingLinkSource", "{src}/dangling", "{out}", "Filen finnes ikke! Velg fil."},
    {"EmptySourceText", "", "{out}", "Filen finnes ikke! Velg fil."},
    {"FifoSource", "{src}/fifo", "{out}",
     "Kryptering feilet: 1 fil kunne ikke pakkes: {src}/fifo (er ikke en vanlig fil)."},
    {"MissingFolder", "{src}/rapport.docx", "{out}/gone", "Mappe finnes ikke! Velg mappe."},
    {"EmptyFolderText", "{src}/rapport.docx", "", "Mappe finnes ikke! Velg mappe."},
    {"FolderIsAFile", "{src}/rapport.docx", "{src}/rapport.docx", "Mappe finnes ikke! Velg mappe."},
    {"UnwritableFolder", "{src}/rapport.docx", "/proc", "Har ikke skrivetilgang til valgt mappe! Velg mappe."},
};

// The fixture is a testing::Test already, so only WithParamInterface is added. TestWithParam would
// bring in a second Test base.
class EncryptRefusalTest : public PackageButtons, public testing::WithParamInterface<TEncryptRefusal>
{
};

// Every case gets the same source folder, whichever part of it the case uses. A refusal must leave
// no package, no temporary archive and no opened folder.
TEST_P(EncryptRefusalTest, ShowsItsMessageAndWritesNothing)
{
    const TEncryptRefusal& c = GetParam();
    // A readable source, so that the cases with a bad folder are refused for the folder and not
    // for the file.
    FSource.Write("rapport.docx", "innhold");
    // "nowhere" is never created: the link itself exists, but following it finds nothing.
    ASSERT_EQ(symlink((FSource / "nowhere").c_str(), (FSource / "dangling").c_str()), 0);
    // Left to the packing, which reads no FIFO.
    ASSERT_EQ(mkfifo((FSource / "fifo").c_str(), 0600), 0);
    Fill(FControls.txtFileToEncrypt, Expand(c.Source));
    Fill(FControls.txtEncryptToFolder, Expand(c.Folder));

    // The results are read right after click(), so the whole operation has to run inside the call.
    FControls.btnEncrypt->click();
    ExpectOnlyMessage(Expand(c.Message));
    EXPECT_TRUE(TPackageFixture::Names(FOut.Path()).empty());
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_TRUE(FUi.Opened.empty());
}

// The lambda turns the case's Name into the last part of the test name, for example
// Checks/EncryptRefusalTest.ShowsItsMessageAndWritesNothing/FifoSource, which can be used in a
// test filter.
INSTANTIATE_TEST_SUITE_P(Checks, EncryptRefusalTest, testing::ValuesIn(EncryptRefusals),
                         [](const testing::TestParamInfo<TEncryptRefusal>& info) { return info.param.Name; });

// Answer serves two purposes: a nonzero value is the reply queued for the question, and it also
// tells the test to expect that question. Packed tells whether a package must exist afterwards.
struct TAgeCase
{
    const char* Name;
    std::chrono::seconds Age; // how long before the clock the file was changed
    int Answer;               // 0 when no question is expected
    bool Packed;
};

void PrintTo(const TAgeCase& c, std::ostream* os) { *os << c.Name; }

using std::chrono::minutes;
using std::chrono::seconds;
// The limit is exclusive: an age of 3600 seconds is not asked about, 3601 seconds is. This can be
// tested to the second only because the program's clock stands still during the test. A negative
// age puts the file's time ahead of the clock.
const TAgeCase AgeCases[] = {
    {"SixtyMinutesNotAsked", minutes(60), 0, true},
    {"SixtyMinutesOneSecondIsAsked", minutes(60) + seconds(1), platform::IDYES, true},
    {"SixtyOneMinutesYes", minutes(61), platform::IDYES, true},
    {"SixtyOneMinutesNo", minutes(61), platform::IDNO, false},
    {"AYearOldNo", minutes(60 * 24 * 365), platform::IDNO, false},
    {"FutureNotAsked", minutes(-5), 0, true},
};

class EncryptAgeTest : public PackageButtons, public testing::WithParamInterface<TAgeCase>
{
};

TEST_P(EncryptAgeTest, AsksAboutFilesOlderThanAnHour)
{
    const TAgeCase& c = GetParam();
    const std::string source = FSource.Write("rapport.docx", "innhold");
    // Has to come after the write, which sets the modification time itself. The age is counted
    // from the platform clock the program uses, not from the system's: with an age of 61 minutes
    // and the clock at 12:00:00, the file is dated 10:59:00.
    SetModified(source, Now() - c.Age);
    Fill(FControls.txtFileToEncrypt, source);
    Fill(FControls.txtEncryptToFolder, FOut.Path());
    if (c.Answer) {
        FUi.Answers = {c.Answer};
    }

    FControls.btnEncrypt->click();
    // The expected boxes in order. SixtyOneMinutesYes gives the question and then the finished
    // message, SixtyOneMinutesNo the question alone, and SixtyMinutesNotAsked the finished message
    // alone.
    std::vector<std::pair<std::string, int>> expected;
    if (c.Answer) {
        expected.push_back({"Filen er eldre enn en time, er det riktig fil?", Question});
    }
    // The package is named after the source file, extension included, followed by the clock's time
    // and the package extension.
    const std::string package = FOut / "rapport.docx_2024.01.05_12.00.00.zervalarkot";
    if (c.Packed) {
        expected.push_back({"Filen er ferdig kryptert: " + package, InfoBox});
    }
    // Comparing texts and flags as one list checks the count, the order and the kind of box
    // together, so an unexpected question fails the test as well.
    std::vector<std::pair<std::string, int>> shown;
    for (const auto& s : FUi.Shown) {
        shown.push_back({s.Text, s.Flags});
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(platform::FileExists(package), c.Packed);
    // The count also catches a file left in the folder under some other name.
    EXPECT_EQ(TPackageFixture::Names(FOut.Path()).size(), c.Packed ? 1u : 0u);
    EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Ages, EncryptAgeTest, testing::ValuesIn(AgeCases),
                         [](const testing::TestParamInfo<TAgeCase>& info) { return info.param.Name; });

TEST_F(PackageButtons, EncryptThenDecryptRestoresTheFileAndOpensTheFolder)
{
    const std::string content = RandomBytes(300000, 11);
    const std::string source = FSource.Write("R\xC3\xA6pport.docx", content);
    Fill(FControls.txtFileToEncrypt, source);
    Fill(FControls.txtEncryptToFolder, FOut.Path());
    FControls.btnEncrypt->click();
    const std::string package = FOut / "R\xC3\xA6pport.docx_2024.01.05_12.00.00.zervalarkot";
    ExpectOnlyMessage("Filen er ferdig kryptert: " + package);
    EXPECT_TRUE(Leftovers().empty());

    // Without this the encryption's message would still be in the list, and ExpectOnlyMessage
    // would find two.
    FUi.Shown.clear();
    // Moves the clock on from the encryption's 12:00:00, so the check below can tell the two times
    // apart: the restored file carries the time of the decryption. DOS times count in steps of two
    // seconds, so 13:07:31 is stored as 13:07:30, one second before NowUnix().
    platform::TScopedClock later(platform::LocalTime(2024, 1, 5, 13, 7, 31));
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());
    FControls.btnDecrypt->click();
    ExpectOnlyMessage("Filen er ferdig dekryptert");
    EXPECT_EQ(ReadFile(FDest / "R\xC3\xA6pport.docx"), content);
    uint32_t dos = 0;
    ASSERT_TRUE(platform::FileGetDosDateTime(FDest / "R\xC3\xA6pport.docx", dos));
    EXPECT_EQ(platform::UnixFromDosDateTime(dos), platform::NowUnix() - 1); // odd seconds go down
    // Opened has not been cleared since the encryption, so a single entry also shows that
    // encrypting opened no folder.
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FDest.Path()});
    EXPECT_TRUE(Leftovers().empty());
}

// The school's IT rolls out a new password while the window is open: the next operation says so
// and asks for the new password, and the package is made with it; without a new login nothing is
// written. The first login is a real one, so the window knows the hash it was accepted with.
TEST_F(PackageButtons, ChangedHashAsksForTheNewPasswordBeforeTheNextOperation)
{
    // The login hashes the password's windows-1252 bytes.
    const auto hashOf = [](const std::string& password) {
        // The password is passed as $0, an argument of the shell and not part of the script, so
        // its spaces and special characters are not interpreted. The final tr removes the line
        // break base64 adds, which would otherwise end up in the hash.
        const auto r = testing_support::Run(
            {"sh", "-c",
             "printf %s \"$0\" | iconv -f UTF-8 -t WINDOWS-1252 | openssl dgst -md5 -binary | base64 | tr -d '\\n'",
             password});
        EXPECT_EQ(r.ExitCode, 0);
        return r.Output;
    };
    testing_support::WriteFile(FIni, "[Password]\nhash=" + hashOf(PackagePassword) + "\n");
    {
        TLoginScript login({QString::fromStdString(PackagePassword)});
        // Execute only returns the accepted password here; the window already holds the same one
        // from SetUp.
        ASSERT_EQ(TPasswordDlg::Execute(), QString::fromStdString(PackagePassword));
    }
    const std::string source = FSource.Write("rapport.docx", "innhold");
    Fill(FControls.txtFileToEncrypt, source);
    Fill(FControls.txtEncryptToFolder, FOut.Path());
    const std::string changed = "Krypteringspassordet er byttet siden du logget p\xC3\xA5. Logg p\xC3\xA5 med det nye "
                                "passordet, s\xC3\xA5 fortsetter du.";
    // The hash changes after the login and before the click, with the fields already filled in.
    // The new password also contains a letter outside ASCII, so its hash depends on the
    // windows-1252 conversion.
    testing_support::WriteFile(FIni, "[Password]\nhash=" + hashOf("Skole\xC3\xA5r 2026-27") + "\n");

    {
        // A script with no passwords that leaves the login by Escape. Seen counts the logins that
        // appeared: exactly one, so cancelling does not bring up another.
        TLoginScript cancelled({});
        cancelled.EscapeToCancel = true;
        FControls.btnEncrypt->click();
        EXPECT_EQ(cancelled.Seen.size(), 1u);
    }
    // The warning alone: after a cancelled login there is neither a finished message nor a second
    // box.
    ExpectOnlyMessage(changed, platform::MB_OK | platform::MB_ICONWARNING);
    EXPECT_TRUE(TPackageFixture::Names(FOut.Path()).empty());

    FUi.Shown.clear();
    {
        TLoginScript login({QStringLiteral("Skole\u00e5r 2026-27")});
        // The fields are untouched since the cancelled attempt, so this click repeats the same
        // encryption, and after the login it goes on to the end without another click.
        FControls.btnEncrypt->click();
        EXPECT_EQ(login.Seen.size(), 1u);
    }
    ASSERT_EQ(FUi.Shown.size(), 2u);
    EXPECT_EQ(FUi.Shown[0].Text, changed);
    // Only the start is compared, since the rest is the path of the package, which is cut out
    // below and used for the decryption.
    EXPECT_EQ(FUi.Shown[1].Text.rfind("Filen er ferdig kryptert: ", 0), 0) << FUi.Shown[1].Text;
    const std::string package = FUi.Shown[1].Text.substr(std::string("Filen er ferdig kryptert: ").size());
    EXPECT_EQ(FHoved.Password(), QStringLiteral("Skole\u00e5r 2026-27"));
    {
        // A recorder of its own keeps this decryption's message out of FUi. The static call is
        // given the new password explicitly, so it tests the package's key independently of what
        // the window remembers.
        platform::TRecordingUserInterface quiet;
        platform::TScopedUserInterface use(quiet);
        EXPECT_EQ(THoved::Decrypt("Skole\xC3\xA5r 2026-27", package, FDest.Path()), TPackageResult::Done);
    }
    EXPECT_EQ(ReadFile(FDest / "rapport.docx"), "innhold");

    // The new login holds: the next operation asks nothing.
    FUi.Shown.clear();
    Fill(FControls.txtEncryptedFile, package);
    // Goes to FOut because FDest already holds the rapport.docx just restored: a second one there
    // would be given a new name, and the message would say so.
    Fill(FControls.txtDecryptToFolder, FOut.Path());
    FControls.btnDecrypt->click();
    ExpectOnlyMessage("Filen er ferdig dekryptert");
    EXPECT_EQ(ReadFile(FOut / "rapport.docx"), "innhold");
}

// --- "Dekrypter fil" ---

struct TDecryptRefusal
{
    // Message is compared as it stands, without Expand, so a placeholder in it would not be
    // replaced as it is in TEncryptRefusal.
    const char* Name;
    const char* Package;
    const char* Folder;
    const char* Message;
};

void PrintTo(const TDecryptRefusal& c, std::ostream* os) { *os << c.Name; }

// A folder given as the package gets the same message as a missing file, whereas the encryption
// has a message of its own for folders.
const TDecryptRefusal DecryptRefusals[] = {
    {"MissingPackage", "{out}/gone.zervalarkot", "{dest}", "Filen finnes ikke! Velg ny fil."},
    {"FolderAsPackage", "{out}", "{dest}", "Filen finnes ikke! Velg ny fil."},
    {"DanglingLinkPackage", "{out}/dangling", "{dest}", "Filen finnes ikke! Velg ny fil."},
    {"EmptyPackageText", "", "{dest}", "Filen finnes ikke! Velg ny fil."},
    {"MissingFolder", "{out}/p.zervalarkot", "{dest}/gone",
     "Mappe for å lagre dekryptert fil finnes ikke! Velg mappe."},
    {"EmptyFolderText", "{out}/p.zervalarkot", "", "Mappe for å lagre dekryptert fil finnes ikke! Velg mappe."},
    {"UnwritableFolder", "{out}/p.zervalarkot", "/proc", "Har ikke skrivetilgang til valgt mappe! Velg mappe."},
};

class DecryptRefusalTest : public PackageButtons, public testing::WithParamInterface<TDecryptRefusal>
{
};

TEST_P(DecryptRefusalTest, ShowsItsMessageAndOpensNothing)
{
    const TDecryptRefusal& c = GetParam();
    // An existing file for the cases with a bad folder. Its content is no package, so a decryption
    // that started in spite of the refusal would end in a different message.
    FOut.Write("p.zervalarkot", "not looked at");
    ASSERT_EQ(symlink((FOut / "nowhere.zervalarkot").c_str(), (FOut / "dangling").c_str()), 0);
    Fill(FControls.txtEncryptedFile, Expand(c.Package));
    Fill(FControls.txtDecryptToFolder, Expand(c.Folder));

    FControls.btnDecrypt->click();
    ExpectOnlyMessage(c.Message);
    EXPECT_TRUE(FUi.Opened.empty());
    EXPECT_TRUE(TPackageFixture::Names(FDest.Path()).empty());
    EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Checks, DecryptRefusalTest, testing::ValuesIn(DecryptRefusals),
                         [](const testing::TestParamInfo<TDecryptRefusal>& info) { return info.param.Name; });

TEST_F(PackageButtons, CollidingNamesGetTheTimeStampAndTheOldFilesStay)
{
    // Made with zip and openssl because the program's Encrypt leaves out hidden files, and
    // .profile is needed here.
    const std::string package =
        PeerPackage({{"rapport.docx", "new report"}, {"README", "new readme"}, {".profile", "new profile"}}, "peer");
    FDest.Write("rapport.docx", "old report");
    FDest.Write("README", "old readme");
    FDest.Write(".profile", "old profile");

    platform::TScopedClock clock(platform::LocalTime(2024, 1, 3, 14, 5, 9));
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());
    FControls.btnDecrypt->click();
    // The stamp goes in front of the last dot: rapport.docx becomes rapport_<stamp>.docx. README
    // has no dot and gets it at the end, while .profile counts as nothing but extension, so its
    // stamp comes first.
    ExpectOnlyMessage(
        "Filen er ferdig dekryptert\n\r3 filer fikk nytt navn fordi navnene allerede var i bruk i mappen: "
        "rapport.docx ble til rapport_2024.01.03_14.05.09.docx, README ble til README_2024.01.03_14.05.09, "
        ".profile ble til _2024.01.03_14.05.09.profile.");
    // clang-format off
    const std::pair<const char*, const char*> expected[] = {
        {"rapport.docx", "old report"},
        {"rapport_2024.01.03_14.05.09.docx", "new report"},
        {"README", "old readme"},
        {"README_2024.01.03_14.05.09", "new readme"},
        {".profile", "old profile"},
        {"_2024.01.03_14.05.09.profile", "new profile"},
    };
    // clang-format on
    EXPECT_EQ(TPackageFixture::Names(FDest.Path()).size(), std::size(expected));
    // Each old file must keep its content under its old name; together with the count above, this
    // accounts for every file in the folder.
    for (const auto& [name, content] : expected) {
        EXPECT_EQ(ReadFile(FDest / name), content) << name;
    }
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FDest.Path()});
    EXPECT_TRUE(Leftovers().empty());
}

// The window's decryption goes through the same naming: three entries of one name give three
// files, and nothing is asked about the names the program chose.
TEST_F(PackageButtons, ThreeSameNamedEntriesInOneSecondGiveThreeFiles)
{
    testing_support::TTempDir tree;
    tree.Write("a/x.txt", "first");
    tree.Write("b/x.txt", "second");
    tree.Write("c/x.txt", "third");
    const std::string archive = FOut / "tree.zip";
    // Run inside the tree, so the entries are a/x.txt, b/x.txt and c/x.txt. PeerPackage cannot
    // make this archive: its zip -j drops the folders, and zip does not accept the same name
    // twice.
    ASSERT_EQ(testing_support::Run({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" a b c", tree.Path(), archive}).ExitCode,
              0);
    const std::string package = FOut / "tree.zervalarkot";
    OpensslEncrypt(archive, package);

    platform::TScopedClock clock(platform::LocalTime(2024, 1, 3, 14, 5, 9));
    // A reply for a question that must not come. If one were asked it would be recorded as a
    // further box, and the count below would fail.
    FUi.Answers = {platform::IDNO};
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());
    FControls.btnDecrypt->click();
    ASSERT_EQ(FUi.Shown.size(), 1u);
    // The first x.txt finds its name free, the second gets the stamp, and the third finds the
    // stamped name taken within the same second and gets "_2" after it.
    EXPECT_EQ(FUi.Shown[0].Text, "Filen er ferdig dekryptert\n\r2 filer fikk nytt navn fordi navnene allerede var i "
                                 "bruk i mappen: x.txt ble til x_2024.01.03_14.05.09.txt, x.txt ble til "
                                 "x_2024.01.03_14.05.09_2.txt.");
    EXPECT_EQ(ReadFile(FDest / "x.txt"), "first");
    EXPECT_EQ(ReadFile(FDest / "x_2024.01.03_14.05.09.txt"), "second");
    EXPECT_EQ(ReadFile(FDest / "x_2024.01.03_14.05.09_2.txt"), "third");
    EXPECT_EQ(TPackageFixture::Names(FDest.Path()).size(), 3u);
    EXPECT_TRUE(Leftovers().empty());
}

// EitherMessage is false where the encryption is intact and only the content is bad: the cipher
// step then succeeds, and just the "skadet" message is accepted.
struct TDamageCase
{
    const char* Name;
    bool EitherMessage; // a wrong key or a cut package may fail in the cipher step already
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }

// clang-format off
const TDamageCase DamageCases[] = {
    {"WrongPassword", true},
    {"Truncated", true},
    {"NotWholeBlocks", true},
    {"NoEntries", false},
    {"NotAnArchive", false},
};
// clang-format on

class DecryptDamageTest : public PackageButtons, public testing::WithParamInterface<TDamageCase>
{
protected:
    // Returns the path of the package for the named case. WrongPassword damages nothing: it
    // changes the window's password as a side effect and returns a good package. Names not tested
    // for here fall through to the last cut, so a new case needs a branch of its own.
    std::string MakeDamaged(const std::string& name)
    {
        if (name == "NoEntries" || name == "NotAnArchive") {
            // The end record alone is a valid archive without entries.
            const std::string plain =
                name == "NoEntries" ? std::string("PK\x05\x06", 4) + std::string(18, '\0') : RandomBytes(5000, 5);
            const std::string archive = FOut.Write(name + ".zip", plain);
            // Encrypted with the right password, so the fault lies in the archive inside and not
            // in the cipher layer.
            OpensslEncrypt(archive, FOut / (name + ".zervalarkot"));
            return FOut / (name + ".zervalarkot");
        }
        const std::string package = OwnPackage({{"rapport.docx", RandomBytes(100000, 3)}}, "good");
        const std::string bytes = ReadFile(package);
        if (name == "WrongPassword") {
            FHoved.SetPassword(QStringLiteral("feil"));
            return package;
        }
        // AES-CBC works in blocks of 16 bytes, so taking 5 bytes off the end leaves 11 in the last
        // block. Truncated loses the second half of the package instead.
        return FOut.Write(name + ".zervalarkot",
                          name == "Truncated" ? bytes.substr(0, bytes.size() / 2) : bytes.substr(0, bytes.size() - 5));
    }
};

// Unlike the refusals, these failures come after the field checks have passed, and the destination
// folder is opened although nothing was put in it.
TEST_P(DecryptDamageTest, ReportsItExtractsNothingAndStillOpensTheFolder)
{
    const TDamageCase& c = GetParam();
    const std::string package = MakeDamaged(c.Name);
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());

    FControls.btnDecrypt->click();
    ASSERT_EQ(FUi.Shown.size(), 1u);
    const std::string& text = FUi.Shown[0].Text;
    // With a wrong key the padding at the end may by chance look right; the fault then shows only
    // when the archive is read. Both outcomes are therefore accepted, but no third text.
    if (c.EitherMessage && text != Damaged) {
        EXPECT_EQ(text.rfind(DecryptFailed, 0), 0u) << text;
        EXPECT_GT(text.size(), std::string(DecryptFailed).size()) << "the reason follows";
    } else {
        EXPECT_EQ(text, Damaged);
    }
    EXPECT_TRUE(TPackageFixture::Names(FDest.Path()).empty());
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FDest.Path()});
    EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Packages, DecryptDamageTest, testing::ValuesIn(DamageCases),
                         [](const testing::TestParamInfo<TDamageCase>& info) { return info.param.Name; });

// A sound package whose entries the engine does not decode says why instead of "skadet".
TEST_F(PackageButtons, UnreadableMethodsAndEncryptionAreNamedAndNothingIsExtracted)
{
    // Repeated bytes that compress well: a file that does not shrink may be stored uncompressed,
    // and the PPMd case would then not meet the method it is about.
    const std::string source = FOut.Write("src/a.txt", std::string(5000, 'x'));
    const std::string archive = FOut / "m.zip";
    const struct
    {
        std::vector<std::string> Make;
        const char* Message;
    } cases[] = {
        {{"7zz", "a", "-tzip", "-mm=PPMd", "-bd", "-bso0", archive, source},
         "Filen bruker en komprimeringsmetode som Zerva Larkot ikke kan lese (PPMd).\n\r"
         "1 fil kan ikke leses: a.txt (komprimert med PPMd)."},
        {{"zip", "-q", "-j", "-P", "geheim", archive, source},
         "Filen inneholder krypterte oppf\xC3\xB8ringer som Zerva Larkot ikke kan lese.\n\r"
         "1 fil kan ikke leses: a.txt (kryptert)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // Both 7zz and zip add to an archive that exists, so the second case would otherwise work
        // on the first one's. In the first round there is nothing to remove, which is not an
        // error.
        std::filesystem::remove(archive);
        const testing_support::TCommandResult made = testing_support::Run(c.Make);
        ASSERT_EQ(made.ExitCode, 0) << made.Error;
        OpensslEncrypt(archive, FOut / "m.zervalarkot");
        Fill(FControls.txtEncryptedFile, FOut / "m.zervalarkot");
        Fill(FControls.txtDecryptToFolder, FDest.Path());
        // The fixture is shared by both rounds, so the first round's message has to go before the
        // count below.
        FUi.Shown.clear();
        FControls.btnDecrypt->click();
        ASSERT_EQ(FUi.Shown.size(), 1u);
        EXPECT_EQ(FUi.Shown[0].Text, c.Message);
        EXPECT_TRUE(TPackageFixture::Names(FDest.Path()).empty());
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(PackageButtons, PackageCutWhileExtractingTakesBackTheFilesAndSaysSo)
{
    // The package, which is read as the archive, loses its tail once the extraction has begun:
    // what the run wrote goes again, and the message names the package and what happened.
    const std::string package = OwnPackage({{"rapport.docx", RandomBytes(3 << 20, 9)}}, "good");
    // Takes the place of FUi from here on, so the messages are read from ui.Shown. It is installed
    // after OwnPackage, whose own pumping could otherwise set off the action.
    TPumpingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    // Asked on each pump until it is true. A work file in the destination shows that extraction
    // has started; cutting the package earlier would test the opening of a damaged package
    // instead.
    ui.When = [this] { return testing_support::HasWorkFile(FDest.Path()); };
    // Shortens a package of more than 3 MB to 1000 bytes. Its content is random and hardly
    // compresses, so the extraction still has most of the data to read.
    ui.Action = [&package] { ASSERT_EQ(truncate(package.c_str(), 1000), 0); };
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());

    FControls.btnDecrypt->click();
    // If no pump had met a work file, the package would be whole and the checks below would say
    // nothing about a cut.
    ASSERT_TRUE(ui.Fired);
    ASSERT_EQ(ui.Shown.size(), 1u);
    EXPECT_EQ(ui.Shown[0].Text,
              "Filen \"" + package + "\" ble endret mens den ble lest.\n\rIngen filer ble pakket ut.");
    EXPECT_TRUE(TPackageFixture::Names(FDest.Path()).empty());
    EXPECT_TRUE(Leftovers().empty()) << "no decrypted archive is written on this path either";
}

} // namespace
