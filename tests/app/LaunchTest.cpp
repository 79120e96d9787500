// LaunchTest.cpp -- the one-file launch of the file manager's double-click and "Krypter med", through the real window.
#include "HovedControls.h"
#include "PackageFixture.h"

#include "platform/Files.h"
#include "platform/IniFile.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <ostream>
#include <unistd.h>

namespace {

using testing_support::ReadFile;

// The boxes that tell the outcome of a launch carry these flags, whether the file was handled or
// the work failed.
constexpr int InfoBox = platform::MB_OK | platform::MB_ICONINFORMATION;
constexpr int Question = platform::MB_YESNO | platform::MB_ICONQUESTION;
constexpr const char* AskedOld = "Filen er gamlere enn en time, er det riktig fil?";
// The whole text is compared, including the bare carriage return between question and explanation.
constexpr const char* Notice = "Zerva Larkot er for forrige skoleår. Oppdatere?\rEtter oppdatering må du logge på med "
                               "det nye krypteringspassordet som er sendt i posten.";

// Runs the window with program arguments and then looks at what was shown, opened and left on
// disk. WriteSettings has to come before a one-file Launch, because it fills FSettingsBefore,
// which Launch compares with the file afterwards.
class LaunchTest : public TPackageFixture
{
protected:
    // The settings of an earlier run: a place on the screen and the last paths.
    void WriteSettings(const std::string& decryptToFolder)
    {
        // The other paths point to /earlier, away from the test's folders, so that only
        // decryptToFolder can steer a decryption. Left=30 and Top=40 return as the window's
        // position in TwoArgumentsOpenTheWindowNormally.
        testing_support::WriteFile(FIni, "[Password]\nhash=na\n[Placement]\nTop=40\nLeft=30\nWidth=900\nHeight=300\n"
                                         "[LastUsedPaths]\nFileToEncrypt=/earlier/fil.txt\nEncryptToFolder=/earlier\n"
                                         "EncryptedFile=/earlier/p.zervalarkot\nDecryptToFolder=" +
                                             decryptToFolder + "\n");
        FSettingsBefore = ReadFile(FIni);
    }

    // Starts the window as the program does, with these arguments; a one-file run must never
    // show the window and must leave the settings file as it was.
    void Launch(const QStringList& arguments)
    {
        THoved hoved;
        hoved.SetPassword(QString::fromStdString(PackagePassword));
        hoved.SetArguments(arguments);
        // The password and the arguments must be set before Start, which does the whole one-file
        // run before it returns: the callers look at the results straight after Launch.
        hoved.Start();
        // These checks hold for a single argument only, since several arguments open the window
        // and a normal run saves its settings when it closes.
        if (arguments.size() == 1) {
            EXPECT_FALSE(hoved.isVisible());
            EXPECT_EQ(ReadFile(FIni), FSettingsBefore) << "a one-file run saves nothing";
        }
        FShownVisible = hoved.isVisible();
    }

    // Reduces the recorded boxes to text and flags, in the order shown. Comparing the whole list
    // makes a box that is extra, lacking or out of order fail the test.
    std::vector<std::pair<std::string, int>> Shown() const
    {
        std::vector<std::pair<std::string, int>> shown;
        for (const auto& s : FUi.Shown) {
            shown.push_back({s.Text, s.Flags});
        }
        return shown;
    }

    // Makes a list of one argument; tests with two arguments add two such lists.
    static QStringList Args(const std::string& one) { return {QString::fromStdString(one)}; }

    std::string FSettingsBefore;
    bool FShownVisible = false;
};

TEST_F(LaunchTest, PackageDecryptsIntoTheLastUsedFolderWhenItExists)
{
    const std::string package = OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    WriteSettings(FDest.Path());
    Launch(Args(package));
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{"Filen er ferdig dekryptert", InfoBox}}));
    EXPECT_EQ(ReadFile(FDest / "rapport.docx"), "innhold");
    // The package stays where it was and nothing is unpacked beside it, since the remembered
    // folder took the file.
    EXPECT_EQ(Names(FOut.Path()), std::vector<std::string>{"pakke.zervalarkot"});
    // A finished decryption opens the folder that received the files, so this also tells which
    // folder was chosen.
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FDest.Path()});
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(LaunchTest, PackageDecryptsBesideItselfWhenTheLastUsedFolderIsGone)
{
    const std::string package = OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    // The folder "borte" is never made, so the remembered path is set but leads nowhere.
    WriteSettings(FDest / "borte");
    Launch(Args(package));
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{"Filen er ferdig dekryptert", InfoBox}}));
    EXPECT_EQ(ReadFile(FOut / "rapport.docx"), "innhold");
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FOut.Path()});
}

// A remembered folder that is there but cannot be written (not even root writes in /proc): the
// package's own folder serves, as when the remembered one is gone; no message that copying the
// package could not mend.
TEST_F(LaunchTest, PackageDecryptsBesideItselfWhenTheLastUsedFolderCannotBeWritten)
{
    const std::string package = OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    // /proc exists, so a check for existence alone would choose it. Only the failure to write
    // there sends the file to the package's own folder.
    WriteSettings("/proc");
    Launch(Args(package));
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{"Filen er ferdig dekryptert", InfoBox}}));
    EXPECT_EQ(ReadFile(FOut / "rapport.docx"), "innhold");
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FOut.Path()});
}

TEST_F(LaunchTest, RelativeArgumentNamesAFileInTheCurrentFolder)
{
    OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    // With no remembered folder the package's own folder is used, and here that folder has to be
    // found from a name without any path.
    WriteSettings("");
    const std::string cwd = platform::GetCurrentDir();
    // The current folder belongs to the whole process. It is put back right after the launch,
    // before any check, so that later tests do not start in this test's temporary folder.
    ASSERT_EQ(chdir(FOut.Path().c_str()), 0);
    Launch(Args("pakke.zervalarkot"));
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(ReadFile(FOut / "rapport.docx"), "innhold");
    // The folder is opened by its full path, although the argument held only a file name.
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FOut.Path()});
}

TEST_F(LaunchTest, CapitalisedExtensionIsEncryptedNotDecrypted)
{
    // The extension is compared with regard to case: only the lower-case form marks a package, so
    // this file is encrypted like any other.
    const std::string file = FOut.Write("PAKKE.ZERVALARKOT", "ikke en pakke");
    // Five minutes is within the hour, so no age question comes and the only box is the result.
    SetModified(file, Now() - std::chrono::minutes(5));
    WriteSettings(FDest.Path());
    Launch(Args(file));
    // The package is named after the whole file name, its extension included, then the time with
    // dots and underscores, then the package extension.
    const std::string package = FOut / "PAKKE.ZERVALARKOT_2024.01.05_12.00.00.zervalarkot";
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{"Filen er ferdig kryptert: " + package, InfoBox}}));
    EXPECT_TRUE(Names(FDest.Path()).empty());
    // Unlike a decryption, an encryption opens no folder afterwards.
    EXPECT_TRUE(FUi.Opened.empty());

    testing_support::TTempDir restored;
    platform::TRecordingUserInterface quiet;
    // While this object is in scope the boxes of the extra decryption go to quiet, so FUi keeps
    // only what the launch showed. The recorder is declared first because it must outlive the
    // object that refers to it.
    platform::TScopedUserInterface use(quiet);
    ASSERT_EQ(THoved::Decrypt(PackagePassword, package, restored.Path()), TPackageResult::Done);
    EXPECT_EQ(ReadFile(restored / "PAKKE.ZERVALARKOT"), "ikke en pakke");
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(LaunchTest, AgeQuestionAnsweredNoEndsSilently)
{
    const std::string file = FOut.Write("rapport.docx", "innhold");
    // One minute past the hour, which is enough to bring the question.
    SetModified(file, Now() - std::chrono::minutes(61));
    WriteSettings(FDest.Path());
    FUi.Answers = {platform::IDNO};
    Launch(Args(file));
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{AskedOld, Question}}));
    // A No ends the run with the question as its only box, and no package is made.
    EXPECT_EQ(Names(FOut.Path()), std::vector<std::string>{"rapport.docx"});
}

TEST_F(LaunchTest, AgeQuestionAnsweredYesEncryptsBesideTheFile)
{
    const std::string file = FOut.Write("rapport.docx", "innhold");
    SetModified(file, Now() - std::chrono::minutes(61));
    WriteSettings(FDest.Path());
    FUi.Answers = {platform::IDYES};
    Launch(Args(file));
    // The package lies beside the source file. The remembered EncryptToFolder, /earlier, plays no
    // part in a one-file run.
    const std::string package = FOut / "rapport.docx_2024.01.05_12.00.00.zervalarkot";
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{AskedOld, Question},
                                                                 {"Filen er ferdig kryptert: " + package, InfoBox}}));
    EXPECT_TRUE(platform::FileExists(package));
}

TEST_F(LaunchTest, MissingFileCountsAsOldAndThenNothingIsPacked)
{
    WriteSettings(FDest.Path());
    FUi.Answers = {platform::IDYES};
    // This file is never made, so it has no time to judge by; the launch asks the age question all
    // the same. Only after a Yes does the packing find that the file does not exist.
    Launch(Args(FOut / "borte.docx"));
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{
                           {AskedOld, Question},
                           {"Kryptering feilet: 1 fil kunne ikke pakkes: " + FOut / "borte.docx" + " (finnes ikke).",
                            InfoBox}}));
    // The failed packing must not leave a package without content behind.
    EXPECT_TRUE(Names(FOut.Path()).empty());
    EXPECT_TRUE(Leftovers().empty());
}

// One launch on a file whose own folder cannot be written, with the text the user must then see.
struct TUnwritableCase
{
    // Ends the name of the generated test, so it may hold only letters, digits and underscores and
    // must differ from case to case.
    const char* Name;
    const char* Argument;
    const char* Message;
};

// GoogleTest finds this function by the type's namespace. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const TUnwritableCase& c, std::ostream* os) { *os << c.Name; }

// Not even root can create a file in /proc; /proc/self/environ is a file that exists there.
const TUnwritableCase UnwritableCases[] = {
    {"Decrypt", "/proc/pakke.zervalarkot",
     "Har ikke skrivetilgang til mappen! Kopier den krypterte filen til en mappe du har skrivetilgang til og prøv på "
     "nytt."},
    {"Encrypt", "/proc/self/environ",
     "Har ikke skrivetilgang til mappen! Kopier filen du ønsker og kryptere til en mappe du har skrivetilgang til og "
     "prøv på nytt."},
};

class LaunchUnwritableTest : public LaunchTest, public testing::WithParamInterface<TUnwritableCase>
{
};

TEST_P(LaunchUnwritableTest, ShowsTheLaunchMessageAndEnds)
{
    // The remembered folder gone, or there and read-only: the message comes only because the
    // file's own folder cannot be written either.
    for (const std::string& remembered : {FDest / "borte", std::string("/proc/self")}) {
        // Both rounds share one fixture, so the first round's box has to go before the second is
        // compared.
        FUi.Shown.clear();
        WriteSettings(remembered);
        // The file's time lies after the test's clock, so no age question comes first.
        Launch(Args(GetParam().Argument));
        // In the Decrypt case /proc/pakke.zervalarkot does not exist either, yet the text must be
        // about write access, not about a file that cannot be found.
        EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{GetParam().Message, InfoBox}})) << remembered;
        EXPECT_TRUE(FUi.Opened.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Launches, LaunchUnwritableTest, testing::ValuesIn(UnwritableCases),
                         [](const testing::TestParamInfo<TUnwritableCase>& info) { return info.param.Name; });

// Several files typed after the program's name in a terminal set the field as a drop of them
// would; one that names nothing is said.
TEST_F(LaunchTest, SeveralFilesTypedAfterTheNameSetTheFieldToEncrypt)
{
    const std::string a = FOut.Write("a.txt", "a");
    // A name that starts with a dot is taken like any other.
    const std::string b = FOut.Write(".skjult.txt", "b");
    WriteSettings(FDest.Path());
    {
        THoved hoved;
        const THovedControls controls(hoved);
        hoved.SetArguments(Args(a) + Args(b));
        hoved.Start();
        EXPECT_TRUE(hoved.isVisible());
        // The field holds full paths joined with a semicolon, in the order of the arguments.
        EXPECT_EQ(controls.txtFileToEncrypt->text(), QString::fromStdString(a + ";" + b));
        hoved.close();
    }
    // Nothing has been shown so far, so the one box counted in the next block comes from the
    // second window.
    EXPECT_TRUE(FUi.Shown.empty());
    {
        THoved hoved;
        hoved.SetArguments(Args(a) + Args(FOut / "borte.txt"));
        hoved.Start();
        EXPECT_TRUE(hoved.isVisible());
        // Stops the test when there is no box, because the next line reads the first element.
        ASSERT_EQ(FUi.Shown.size(), 1u);
        EXPECT_EQ(FUi.Shown[0].Text, "Filen finnes ikke! Velg fil.");
        hoved.close();
    }
}

TEST_F(LaunchTest, TwoArgumentsOpenTheWindowNormally)
{
    const std::string package = OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    const std::string file = FOut.Write("rapport.docx", "innhold");
    WriteSettings(FDest.Path());
    {
        THoved hoved;
        const THovedControls controls(hoved);
        hoved.SetArguments(Args(package) + Args(file));
        hoved.Start();
        EXPECT_TRUE(hoved.isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&hoved));
        // The wait lets that work run, so the visibility check after it would notice if the
        // activation closed or hid the window.
        QTest::qWait(20); // the activation work runs queued
        EXPECT_TRUE(hoved.isVisible());
        // Left is x and Top is y: the saved Left=30 and Top=40 give the point (30, 40).
        EXPECT_EQ(hoved.pos(), QPoint(30, 40));
        // Decrypted nothing: the two files stand in "Fil som skal krypteres", as their drop would.
        EXPECT_EQ(controls.txtFileToEncrypt->text(), QString::fromStdString(package + ";" + file));
        // A value set in this run only, so finding it in the settings file afterwards proves that
        // closing the window saved the paths.
        controls.txtEncryptToFolder->setText(QStringLiteral("/typed/this/run"));
        hoved.close();
    }
    EXPECT_TRUE(FUi.Shown.empty());
    EXPECT_EQ(Names(FOut.Path()), (std::vector<std::string>{"pakke.zervalarkot", "rapport.docx"}));
    EXPECT_TRUE(Names(FDest.Path()).empty());
    // The empty default makes a lost key fail as well, since it differs from the typed path.
    EXPECT_EQ(platform::TIniFile(FIni).ReadString("LastUsedPaths", "EncryptToFolder", ""), "/typed/this/run")
        << "a normal run saves its place and paths";
}

TEST_F(LaunchTest, NoticeAnsweredYesOpensTheDownloadPageAndTouchesNoFile)
{
    const TScopedDownloadPage page("https://skole.example/larkot/");
    const std::string package = OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    WriteSettings(FDest.Path());
    // The notice is due after 1 August of the year in which the edition ends, so 2 August brings
    // it up.
    FClock.Set(platform::LocalTime(EditionEndYear(), 8, 2));
    FUi.Answers = {platform::IDYES};
    Launch(Args(package));
    EXPECT_EQ(Shown(),
              (std::vector<std::pair<std::string, int>>{{Notice, platform::MB_YESNO | platform::MB_ICONWARNING}}));
    // The page is the only thing opened: a Yes ends the launch before the package is touched, so
    // no folder follows.
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{"https://skole.example/larkot/"});
    EXPECT_EQ(Names(FOut.Path()), std::vector<std::string>{"pakke.zervalarkot"});
    EXPECT_TRUE(Names(FDest.Path()).empty());
}

TEST_F(LaunchTest, NoticeAnsweredNoGoesOnWithTheLaunch)
{
    const std::string package = OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    WriteSettings(FDest.Path());
    FClock.Set(platform::LocalTime(EditionEndYear(), 8, 2));
    // After a No the same launch carries on, which gives two boxes in this order: the notice, then
    // the result.
    FUi.Answers = {platform::IDNO};
    Launch(Args(package));
    EXPECT_EQ(Shown(),
              (std::vector<std::pair<std::string, int>>{{Notice, platform::MB_YESNO | platform::MB_ICONWARNING},
                                                        {"Filen er ferdig dekryptert", InfoBox}}));
    EXPECT_EQ(ReadFile(FDest / "rapport.docx"), "innhold");
}

// The files handed over by launches opened together come after the first launch, which asked
// the notice already: each is decrypted without it.
TEST_F(LaunchTest, ALaunchAfterTheFirstOfFilesOpenedTogetherDoesNotAskTheNoticeAgain)
{
    const std::string package = OwnPackage({{"rapport.docx", "innhold"}}, "pakke");
    WriteSettings(FDest.Path());
    // The same date as in the two notice tests above, so the notice would be due here, and only
    // the call to SetEditionNoticeAnswered keeps it away.
    FClock.Set(platform::LocalTime(EditionEndYear(), 8, 2));
    THoved hoved;
    hoved.SetPassword(QString::fromStdString(PackagePassword));
    hoved.SetArguments(Args(package));
    // Has to be set before Start, which is why this test builds the window itself instead of using
    // Launch.
    hoved.SetEditionNoticeAnswered();
    hoved.Start();
    EXPECT_FALSE(hoved.isVisible());
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, int>>{{"Filen er ferdig dekryptert", InfoBox}}));
    EXPECT_EQ(ReadFile(FDest / "rapport.docx"), "innhold");
}

} // namespace
