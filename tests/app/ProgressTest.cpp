// ProgressTest.cpp -- the progress strip, one operation at a time, "Avbryt" and closing during an operation.
#include "HovedControls.h"
#include "PackageFixture.h"
#include "WaylandTests.h"

#include "app/TLaunchProgress.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <ostream>
#include <set>
#include <thread>

namespace {

// The progress, cancel and close tests, and the launch progress, once more on Wayland.
LARKOT_ALSO_ON_WAYLAND("ProgressTest.*:Stages/CancelTest.*:Answers/CloseDuringOperationTest.*:LaunchProgressTest.*");

using testing_support::RandomBytes;
using testing_support::ReadFile;
using testing_support::Sha256File;
using testing_support::Sha256Hex;

constexpr const char* CanceledText = "Avbrutt.";
// The hex escapes are the UTF-8 bytes of the letter å. A hex escape runs on for as long as hex
// digits follow, so these work because the next letters are g and r. A word with a to f in that
// place would need the literal split.
constexpr const char* CloseQuestion = "En operasjon p\xC3\xA5g\xC3\xA5r. Avbryte og avslutte?";

// Drives a real window through one recorder. A test sets FWhen to name the moment and FAction to
// act in it, then clicks a button; both run inside the window's own message pump, before that
// click has returned. The three flags and FValues gather what was seen on the way.
class ProgressTest : public TPackageFixture
{
protected:
    void SetUp() override
    {
        TPackageFixture::SetUp();
        FHoved.SetArguments({});
        FHoved.SetPassword(QString::fromStdString(PackagePassword));
        FHoved.show();
        // QProgressBar emits valueChanged for a changed value alone, so FValues holds no immediate
        // repeats. A first entry of 0 therefore also shows that the bar stood at something else
        // until the work set it.
        QObject::connect(FControls.ProgressBar, &QProgressBar::valueChanged,
                         [this](int value) { FValues.push_back(value); });
        // The indirection lets a test assign FAction after SetUp. It also keeps FUi.Action
        // non-empty, and without that the pump would skip When and none of the flags below would
        // be sampled.
        FUi.Action = [this] { FAction(); };
        // Runs at each pump until the action has fired, then no more. What the flags say therefore
        // covers the whole operation just in tests whose FWhen stays false.
        FUi.When = [this] {
            const bool stripShown = FControls.ProgressStrip->isVisible();
            FStripSeen = FStripSeen || stripShown;
            if (stripShown) {
                // Sticky: one listed control found enabled at one pump, while the strip is up, is
                // enough to set the flag for good. Tests expect it to stay false.
                FIdleDuring = FIdleDuring || FControls.btnEncrypt->isEnabled() || FControls.btnDecrypt->isEnabled() ||
                              FControls.btnFileToEncrypt->isEnabled() || FControls.btnEncryptedFile->isEnabled() ||
                              FControls.btnEncryptToFolder->isEnabled() || FControls.btnDecryptToFolder->isEnabled() ||
                              FControls.mnuAssosier->isEnabled() || FControls.mnuFjernAssosiasjon->isEnabled();
                FBusyCursor = FBusyCursor || FHoved.cursor().shape() == Qt::BusyCursor;
            }
            // An empty FWhen counts as "not yet". Calling an empty std::function would throw, so
            // the test for it has to come first.
            return FWhen && FWhen();
        };
    }

    static void Fill(QLineEdit* field, const std::string& text) { field->setText(QString::fromStdString(text)); }

    // The text as drawn, which the label shortens when a name is too wide. Comparing it with a
    // whole file name works while the test names are short enough to fit.
    std::string Label() const { return FControls.lblProgressFile->text().toStdString(); }

    std::vector<std::string> ShownTexts() const
    {
        std::vector<std::string> shown;
        for (const auto& s : FUi.Shown) {
            shown.push_back(s.Text);
        }
        return shown;
    }

    // A package of one big file and one small one, made by Encrypt without a window.
    std::string MakePackage(size_t bigSize)
    {
        // Kept in the fixture so that a test can compare the decrypted file with it afterwards.
        FBig = RandomBytes(bigSize, 7);
        const std::string big = FSource.Write("stor.bin", FBig);
        const std::string small = FSource.Write("liten.txt", "liten fil");
        // The package goes to FOut2 and not FOut, because several tests expect FOut to be empty
        // after the run.
        const std::string package = FOut2 / "pakke.zervalarkot";
        // With a recorder of its own, this encryption adds no message to FUi.Shown and cannot use
        // up the one shot of FUi's action before the operation under test begins.
        platform::TRecordingUserInterface quiet;
        platform::TScopedUserInterface use(quiet);
        EXPECT_EQ(THoved::Encrypt(PackagePassword, std::vector<std::string>{big, small}, package),
                  TPackageResult::Done);
        return package;
    }

    // The counterpart of the lock sampled during the work: strip gone, Busy() false, controls
    // usable and cursor normal. It holds after success and after a cancel alike.
    void ExpectIdleAfterwards()
    {
        EXPECT_FALSE(FControls.ProgressStrip->isVisible());
        EXPECT_FALSE(FHoved.Busy());
        for (QPushButton* button :
             {FControls.btnEncrypt, FControls.btnDecrypt, FControls.btnFileToEncrypt, FControls.btnEncryptedFile,
              FControls.btnEncryptToFolder, FControls.btnDecryptToFolder}) {
            EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        }
        EXPECT_TRUE(FControls.mnuAssosier->isEnabled());
        EXPECT_NE(FHoved.cursor().shape(), Qt::BusyCursor);
    }

    void ExpectGoodProgress() const
    {
        // An ASSERT leaves this helper and not the test that called it. It is needed here because
        // front() and back() on an empty vector are undefined.
        ASSERT_FALSE(FValues.empty());
        EXPECT_EQ(FValues.front(), 0);
        EXPECT_EQ(FValues.back(), 100);
        for (size_t i = 1; i < FValues.size(); ++i) {
            EXPECT_LE(FValues[i - 1], FValues[i]) << "at " << i;
        }
        // Rules out a bar that merely jumps: 0, 50, 100 rises correctly and ends at 100, but has
        // three distinct values and fails.
        EXPECT_GE(std::set<int>(FValues.begin(), FValues.end()).size(), 10u);
    }

    // The order of these members matters. The recorder is in use before the window is built, and
    // as members are destroyed in reverse, the window goes while the recorder still stands.
    TPumpingUserInterface FUi;
    platform::TScopedUserInterface FUseUi{FUi};
    THoved FHoved;
    THovedControls FControls{FHoved};
    std::function<bool()> FWhen;
    std::function<void()> FAction = [] {};
    std::vector<int> FValues;
    bool FStripSeen = false;
    bool FIdleDuring = false;
    bool FBusyCursor = false;
    std::string FBig;
    testing_support::TTempDir FOut2;
};

TEST_F(ProgressTest, EncryptionOf64MiBShowsRisingProgressAndLocksTheButtons)
{
    const std::string big = FSource.Write("stor.bin", RandomBytes(64 << 20, 3));
    Fill(FControls.txtFileToEncrypt, big);
    Fill(FControls.txtEncryptToFolder, FOut.Path());
    std::set<std::string> labels;
    FWhen = [&] {
        labels.insert(Label());
        return false;
    };
    FControls.btnEncrypt->click();

    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Filen er ferdig kryptert: " +
                                                     FOut / "stor.bin_2024.01.05_12.00.00.zervalarkot"});
    ExpectGoodProgress();
    EXPECT_TRUE(FStripSeen);
    EXPECT_FALSE(FIdleDuring) << "a button or menu item stayed enabled during the operation";
    EXPECT_TRUE(FBusyCursor);
    // The file being zipped, then the package being written.
    EXPECT_TRUE(labels.count("stor.bin"));
    EXPECT_TRUE(labels.count("stor.bin_2024.01.05_12.00.00.zervalarkot"));
    ExpectIdleAfterwards();
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ProgressTest, DecryptionOf64MiBShowsRisingProgressAndLocksTheButtons)
{
    const std::string package = MakePackage(64 << 20);
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());
    FControls.btnDecrypt->click();

    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Filen er ferdig dekryptert"});
    ExpectGoodProgress();
    EXPECT_TRUE(FStripSeen);
    EXPECT_FALSE(FIdleDuring);
    ExpectIdleAfterwards();
    // Digests are compared instead of contents, so a mismatch prints two short strings and not 64
    // MiB of bytes.
    EXPECT_EQ(Sha256File(FDest / "stor.bin"), Sha256Hex(FBig));
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{FDest.Path()});
}

// --- "Avbryt" at each stage ---

enum class TStage { Zipping, Encrypting, Decrypting, Checking, Extracting };

struct TCancelCase
{
    // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* Name;
    TStage Stage;
    bool Escape; // Escape instead of a click on "Avbryt"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TCancelCase& c, std::ostream* os) { *os << c.Name; }

const TCancelCase CancelCases[] = {
    {"WhileZipping", TStage::Zipping, false},
    {"EscapeWhileZipping", TStage::Zipping, true},
    {"WhileEncrypting", TStage::Encrypting, false},
    {"WhileDecrypting", TStage::Decrypting, false},
    {"WhileChecking", TStage::Checking, false},
    {"WhileExtracting", TStage::Extracting, false},
    {"EscapeWhileExtracting", TStage::Extracting, true},
};

// A class of its own is needed because one test suite cannot mix TEST_F and TEST_P; the parameter
// is added to the fixture without changing it for the plain tests.
class CancelTest : public ProgressTest, public testing::WithParamInterface<TCancelCase>
{
};

TEST_P(CancelTest, NothingOfTheRunIsLeftAndTheNextOperationWorks)
{
    const TCancelCase& c = GetParam();
    const bool encrypting = c.Stage == TStage::Zipping || c.Stage == TStage::Encrypting;
    constexpr size_t BigSize = 12 << 20;
    std::string package;
    if (encrypting) {
        FBig = RandomBytes(BigSize, 9);
        Fill(FControls.txtFileToEncrypt, FSource.Write("stor.bin", FBig));
        Fill(FControls.txtEncryptToFolder, FOut.Path());
        FOut.Write("tidligere.zervalarkot", "fra f\xC3\xB8r");
    } else {
        package = MakePackage(BigSize);
        Fill(FControls.txtEncryptedFile, package);
        Fill(FControls.txtDecryptToFolder, FDest.Path());
        // Earlier files: one under an entry's name, one of its own.
        FDest.Write("liten.txt", "eldre");
        FDest.Write("annen.txt", "annen");
    }
    const std::vector<std::string> outBefore = Names(FOut.Path());
    const std::vector<std::string> destBefore = Names(FDest.Path());

    const std::string packageName = "stor.bin_2024.01.05_12.00.00.zervalarkot";
    FWhen = [&] {
        if (!FControls.ProgressStrip->isVisible()) {
            return false;
        }
        const std::string label = Label();
        switch (c.Stage) {
        case TStage::Zipping:
            return label == "stor.bin" && FControls.ProgressBar->value() > 5;
        case TStage::Encrypting:
            return label == packageName && FControls.ProgressBar->value() > 60;
        case TStage::Decrypting:
            // The package is decrypted as the big entry is read, checked and written: well into it.
            return label == "stor.bin" && FControls.ProgressBar->value() > 20 &&
                   !platform::PathExists(FDest / "stor.bin");
        case TStage::Checking:
            // Any moment of the big entry before it has its name: its bytes are checked as they come.
            return label == "stor.bin" && !platform::PathExists(FDest / "stor.bin");
        case TStage::Extracting:
            // The big entry is being written: its work file stands in the folder.
            return testing_support::HasWorkFile(FDest.Path());
        }
        return false;
    };
    FAction = [&] {
        if (c.Escape) {
            QTest::keyClick(FControls.btnCancel, Qt::Key_Escape);
        } else {
            FControls.btnCancel->click();
        }
    };
    (encrypting ? FControls.btnEncrypt : FControls.btnDecrypt)->click();

    ASSERT_TRUE(FUi.Fired) << "the stage was never seen";
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{CanceledText});
    EXPECT_EQ(Names(FOut.Path()), outBefore);
    EXPECT_EQ(Names(FDest.Path()), destBefore);
    if (!encrypting) {
        EXPECT_EQ(ReadFile(FDest / "liten.txt"), "eldre");
        EXPECT_TRUE(FUi.Opened.empty()) << "a cancelled decryption opens no folder";
    }
    EXPECT_TRUE(Leftovers().empty());
    ExpectIdleAfterwards();

    // The next operation runs to its end.
    FUi.Shown.clear();
    FWhen = nullptr;
    (encrypting ? FControls.btnEncrypt : FControls.btnDecrypt)->click();
    if (encrypting) {
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Filen er ferdig kryptert: " + FOut / packageName});
    } else {
        // liten.txt was there before: the new one gets the stamped name, and the message says so.
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Filen er ferdig dekryptert\n\r1 fil fikk nytt navn fordi "
                                                         "navnet allerede var i bruk i mappen: liten.txt ble til "
                                                         "liten_2024.01.05_12.00.00.txt."});
        EXPECT_EQ(Sha256File(FDest / "stor.bin"), Sha256Hex(FBig));
    }
    EXPECT_TRUE(Leftovers().empty());
}

// The prefix "Stages" is also written in the Wayland filter near the top. Renaming it here alone
// would drop these cases from that run.
INSTANTIATE_TEST_SUITE_P(Stages, CancelTest, testing::ValuesIn(CancelCases),
                         [](const testing::TestParamInfo<TCancelCase>& info) { return info.param.Name; });

// --- one operation at a time ---

TEST_F(ProgressTest, ASecondPressDuringAnOperationStartsNothing)
{
    const std::string package = MakePackage(12 << 20);
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());
    // The encryption fields get valid input on purpose: had the extra press been accepted, it
    // would leave a package in FOut and add a message, and both are checked.
    Fill(FControls.txtFileToEncrypt, FSource / "liten.txt");
    Fill(FControls.txtEncryptToFolder, FOut.Path());
    FWhen = [this] { return FControls.ProgressBar->value() > 20; };
    FAction = [this] {
        FControls.btnEncrypt->click();
        FControls.btnDecrypt->click();
        QTest::keyClick(FControls.btnEncrypt, Qt::Key_Space);
    };
    FControls.btnDecrypt->click();
    ASSERT_TRUE(FUi.Fired);
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Filen er ferdig dekryptert"});
    EXPECT_TRUE(Names(FOut.Path()).empty());
    EXPECT_EQ(Names(FDest.Path()), (std::vector<std::string>{"liten.txt", "stor.bin"}));
}

// Enter on a control as the platform delivers it. Qt's Wayland plugin cannot take a made-up
// key in a text field where the compositor has no seat (the headless one of the tests): there
// the field gets what its Enter does, its returnPressed signal.
void PressEnter(QWidget* target, Qt::Key key = Qt::Key_Return)
{
    // Only a text field on Wayland takes this way round, where `key` plays no part. Other controls
    // get the real key event on all platforms.
    auto* field = qobject_cast<QLineEdit*>(target);
    if (field && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        emit field->returnPressed();
        return;
    }
    QTest::keyClick(target, key);
}

// Enter starts the work from a field or the focused "Krypter fil"; the same key again while
// the work runs (a second press, a key repeat) never cancels it: the focus stays off "Avbryt".
TEST_F(ProgressTest, EnterPressedAgainDuringTheWorkNeverCancels)
{
    FBig = RandomBytes(12 << 20, 13);
    Fill(FControls.txtFileToEncrypt, FSource.Write("stor.bin", FBig));
    const struct
    {
        QWidget* Start;
        const testing_support::TTempDir* Out;
    } starts[] = {
        {FControls.txtFileToEncrypt, &FOut},
        {FControls.btnEncrypt, &FOut2},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.Start->objectName().toStdString());
        FUi.Fired = false;
        FUi.Shown.clear();
        Fill(FControls.txtEncryptToFolder, start.Out->Path());
        QWidget* focusDuring = nullptr;
        FWhen = [this] { return FControls.ProgressStrip->isVisible() && FControls.ProgressBar->value() > 10; };
        FAction = [&] {
            focusDuring = QApplication::focusWidget();
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Return}) {
                PressEnter(focusDuring ? focusDuring : static_cast<QWidget*>(&FHoved), key);
            }
        };
        start.Start->setFocus();
        PressEnter(start.Start);

        ASSERT_TRUE(FUi.Fired);
        EXPECT_NE(focusDuring, FControls.btnCancel);
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{"Filen er ferdig kryptert: " +
                                                         *start.Out / "stor.bin_2024.01.05_12.00.00.zervalarkot"});
        EXPECT_EQ(Names(start.Out->Path()), std::vector<std::string>{"stor.bin_2024.01.05_12.00.00.zervalarkot"});
        ExpectIdleAfterwards();
    }
}

// --- closing during an operation ---

struct TCloseCase
{
    const char* Name;
    bool Encrypting;
    int Answer;
};

void PrintTo(const TCloseCase& c, std::ostream* os) { *os << c.Name; }

const TCloseCase CloseCases[] = {
    {"NoWhileEncrypting", true, platform::IDNO},
    {"YesWhileEncrypting", true, platform::IDYES},
    {"NoWhileDecrypting", false, platform::IDNO},
    {"YesWhileDecrypting", false, platform::IDYES},
};

class CloseDuringOperationTest : public ProgressTest, public testing::WithParamInterface<TCloseCase>
{
};

TEST_P(CloseDuringOperationTest, NoGoesOnYesCleansUpSavesAndCloses)
{
    const TCloseCase& c = GetParam();
    std::string package;
    if (c.Encrypting) {
        FBig = RandomBytes(12 << 20, 11);
        Fill(FControls.txtFileToEncrypt, FSource.Write("stor.bin", FBig));
    } else {
        package = MakePackage(12 << 20);
    }
    Fill(FControls.txtEncryptToFolder, FOut.Path());
    Fill(FControls.txtEncryptedFile, package);
    Fill(FControls.txtDecryptToFolder, FDest.Path());
    FUi.Answers = {c.Answer};
    bool closed = true;
    FWhen = [this] { return FControls.ProgressBar->value() > 20; };
    FAction = [&] { closed = FHoved.close(); };
    (c.Encrypting ? FControls.btnEncrypt : FControls.btnDecrypt)->click();

    ASSERT_TRUE(FUi.Fired);
    EXPECT_FALSE(closed) << "the window never closes while the work goes on";
    const platform::TIniFile ini(FIni);
    if (c.Answer == platform::IDNO) {
        const std::string done = c.Encrypting
                                     ? "Filen er ferdig kryptert: " + FOut / "stor.bin_2024.01.05_12.00.00.zervalarkot"
                                     : std::string("Filen er ferdig dekryptert");
        EXPECT_EQ(ShownTexts(), (std::vector<std::string>{CloseQuestion, done}));
        EXPECT_TRUE(FHoved.isVisible());
        EXPECT_EQ(ini.ReadString("LastUsedPaths", "EncryptToFolder", "-"), "-") << "nothing saved yet";
    } else {
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{CloseQuestion});
        EXPECT_FALSE(FHoved.isVisible());
        EXPECT_TRUE(Names(FOut.Path()).empty());
        EXPECT_TRUE(Names(FDest.Path()).empty());
        EXPECT_EQ(ini.ReadString("LastUsedPaths", "EncryptToFolder", "-"), FOut.Path()) << "settings saved";
        EXPECT_EQ(ini.ReadString("LastUsedPaths", "EncryptedFile", "-"), package);
    }
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_YESNO | platform::MB_ICONQUESTION);
    EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseDuringOperationTest, testing::ValuesIn(CloseCases),
                         [](const testing::TestParamInfo<TCloseCase>& info) { return info.param.Name; });

// --- the one-argument launch ---

class LaunchProgressTest : public TPackageFixture
{
protected:
    void SetUp() override
    {
        TPackageFixture::SetUp();
        // Written before a test builds its THoved, which is why the window is a local in these
        // tests and no fixture member. The launch is given no destination by the test, so the
        // folder comes from here.
        testing_support::WriteFile(FIni,
                                   "[Password]\nhash=na\n[LastUsedPaths]\nDecryptToFolder=" + FDest.Path() + "\n");
    }

    std::string MakePackage()
    {
        FBig = RandomBytes(24 << 20, 5);
        const std::string big = FSource.Write("stor.bin", FBig);
        const std::string package = FOut / "stor.zervalarkot";
        platform::TRecordingUserInterface quiet;
        platform::TScopedUserInterface use(quiet);
        EXPECT_EQ(THoved::Encrypt(PackagePassword, std::vector<std::string>{big}, package), TPackageResult::Done);
        return package;
    }

    std::string FBig;
};

TEST_F(LaunchProgressTest, ALongLaunchShowsItsProgressWindowNeverTheMainWindow)
{
    // To the end, "Avbryt", and closing the progress window (which is "Avbryt" as well).
    for (const int way : {0, 1, 2}) {
        const bool cancel = way != 0;
        SCOPED_TRACE(way == 0 ? "to the end" : way == 1 ? "Avbryt" : "closed");
        const std::string package = MakePackage();
        TPumpingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        THoved hoved;
        hoved.SetPassword(QString::fromStdString(PackagePassword));
        hoved.SetArguments({QString::fromStdString(package)});
        bool windowSeen = false;
        bool mainSeen = false;
        int percentSeen = -1;
        bool slept = false;
        ui.When = [&] {
            QCoreApplication::processEvents(); // as the program's own pump does: the delay's timer fires
            mainSeen = mainSeen || hoved.isVisible();
            // Makes sure a fast machine also passes the one-second delay: on a pump after the
            // third, the work is held up once for 1100 ms. The timer has then run out and fires in
            // processEvents at the next pump, so the window is seen from there on.
            if (!slept && ui.Pumps > 3) {
                slept = true; // the work takes longer than a second
                std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            }
            if (TLaunchProgress* window = hoved.LaunchProgress()) {
                windowSeen = windowSeen || window->isVisible();
                percentSeen = std::max(percentSeen, window->ProgressBar->value());
                EXPECT_EQ(window->windowTitle(), QStringLiteral("Zerva krypterings klient"));
                EXPECT_EQ(window->lblFile->text().isEmpty(), false);
                // For way 0 this is always false, so the action below runs for ways 1 and 2 alone
                // and its else branch means closing the window.
                return cancel && window->isVisible() && window->ProgressBar->value() > 5;
            }
            return false;
        };
        ui.Action = [&] {
            if (way == 1) {
                hoved.LaunchProgress()->btnCancel->click();
            } else {
                hoved.LaunchProgress()->close();
            }
        };
        hoved.Start();

        EXPECT_TRUE(windowSeen);
        EXPECT_FALSE(mainSeen);
        EXPECT_FALSE(hoved.isVisible());
        EXPECT_EQ(hoved.LaunchProgress(), nullptr) << "closed when the work ends";
        // Starting from -1, a value above 0 shows both that the window was found during the work
        // and that its bar moved.
        EXPECT_GT(percentSeen, 0);
        std::vector<std::string> shown;
        for (const auto& s : ui.Shown) {
            shown.push_back(s.Text);
        }
        if (cancel) {
            EXPECT_TRUE(ui.Fired);
            EXPECT_EQ(shown, std::vector<std::string>{CanceledText});
            EXPECT_TRUE(Names(FDest.Path()).empty());
            EXPECT_TRUE(ui.Opened.empty());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{"Filen er ferdig dekryptert"});
            EXPECT_EQ(Sha256File(FDest / "stor.bin"), Sha256Hex(FBig));
            // The next two rounds expect an empty destination after their cancel, so the result of
            // the completed round has to go.
            platform::DeleteFile(FDest / "stor.bin");
        }
        EXPECT_TRUE(Leftovers().empty());
    }
}

// The launch's window appears a second after a double-click, while the user may be typing
// elsewhere: Enter and Space never cancel, Escape and a click on "Avbryt" do; screen readers
// see a dialog; it shows without taking the focus where the platform lets it.
TEST_F(LaunchProgressTest, EnterNeverCancelsEscapeAndAClickDo)
{
    int cancels = 0;
    TLaunchProgress window([&cancels] { ++cancels; });
    window.SetProgress(10, QStringLiteral("stor.bin"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Activation comes asynchronously from the window manager. Without the wait the check
        // could pass merely because the focus had not arrived yet.
        QTest::qWait(100);
        EXPECT_FALSE(window.isActiveWindow()) << "an X11 window manager is asked not to focus it";
    }
    window.activateWindow();                          // the user clicks into it, then presses keys
    (void)QTest::qWaitForWindowActive(&window, 1000); // not every platform activates
    EXPECT_FALSE(window.btnCancel->hasFocus());
    EXPECT_EQ(window.btnCancel->focusPolicy(), Qt::NoFocus);
    // Keys go where the platform sends them: the focused control, else the window.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QWidget* focused = window.focusWidget();
        QTest::keyClick(focused ? focused : static_cast<QWidget*>(&window), key);
    }
    EXPECT_EQ(cancels, 0);
    // The counts add up: Escape makes it 1 and the click 2. The window must therefore still take
    // input after a first cancel.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    QTest::mouseClick(window.btnCancel, Qt::LeftButton);
    EXPECT_EQ(cancels, 2);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Dialog);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Zerva krypterings klient"));
    // Closing this window counts as "Avbryt", so the work ends it through Finish, which has to
    // leave the callback alone.
    window.Finish();
    EXPECT_EQ(cancels, 2) << "the end of the work is no Avbryt";
}

// A long name is elided in the middle in both progress displays; the whole of it is in the tooltip.
TEST_F(LaunchProgressTest, ALongNameIsElidedInTheMiddle)
{
    const QString name = QStringLiteral("Elevvurderinger for 10B med kommentarer fra kontaktl\u00e6rer ") +
                         QString(120, QLatin1Char('x')) + QStringLiteral(" slutt.docx");
    TLaunchProgress window([] {});
    window.SetProgress(10, name);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    THoved hoved;
    const THovedControls controls(hoved);
    hoved.show();
    controls.lblProgressFile->SetFullText(name);
    controls.ProgressStrip->show();
    for (TElidedLabel* label : {window.lblFile, controls.lblProgressFile}) {
        const QString shown = label->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Elevvurderinger"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("slutt.docx"))) << shown.toStdString();
        // U+2026 is the single ellipsis character; three full stops would not match.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_EQ(label->toolTip(), name);
        EXPECT_EQ(label->FullText(), name);
    }
    // A plain QLabel asks for the width of its text, and a name this long would stretch the
    // window.
    EXPECT_LE(window.width(), 400) << "the window keeps its size";
    window.SetProgress(20, QStringLiteral("kort.txt"));
    EXPECT_EQ(window.lblFile->text(), QStringLiteral("kort.txt"));
    window.Finish();
}

TEST_F(LaunchProgressTest, AShortLaunchShowsNoProgressWindow)
{
    const std::string small = FSource.Write("liten.txt", "liten fil");
    TPumpingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    THoved hoved;
    hoved.SetPassword(QString::fromStdString(PackagePassword));
    hoved.SetArguments({QString::fromStdString(small)});
    bool windowSeen = false;
    ui.When = [&] {
        // Gives a due timer its chance to fire at each pump; without it the window would stay away
        // whatever the delay was.
        QCoreApplication::processEvents();
        windowSeen = windowSeen || hoved.LaunchProgress() != nullptr;
        return false;
    };
    hoved.Start();
    EXPECT_FALSE(windowSeen);
    ASSERT_EQ(ui.Shown.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The path after it is left open.
    EXPECT_EQ(ui.Shown[0].Text.rfind("Filen er ferdig kryptert: ", 0), 0u);
}

} // namespace
