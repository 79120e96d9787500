// ProgramStartTest.cpp -- the whole start: login, main window with the password, event loop, close.
#include "AppFixture.h"
#include "LoginScript.h"

#include "app/RunLarkot.h"
#include "app/THoved.h"
#include "app/TLarkotApplication.h"
#include "platform/IniFile.h"

namespace {

// Notes the main window when it appears, then closes it as the user would.
class TMainWindowCloser : public QObject
{
public:
    TMainWindowCloser() { qApp->installEventFilter(this); }
    ~TMainWindowCloser() override { qApp->removeEventFilter(this); }

    int Shown = 0;
    QString Password;
    QString Caption;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* hoved = qobject_cast<THoved*>(watched);
        if (hoved && event->type() == QEvent::Show) {
            ++Shown;
            // A copy of its own: the window wipes its password when it goes.
            Password = QString(hoved->Password().constData(), hoved->Password().size());
            Caption = hoved->windowTitle();
            QTimer::singleShot(0, hoved, [hoved] { hoved->close(); });
        }
        return false;
    }
};

using ProgramStartTest = TAppFixture;

TLarkotApplication& App() { return *qobject_cast<TLarkotApplication*>(QCoreApplication::instance()); }

TEST_F(ProgramStartTest, AcceptedLoginRunsTheMainWindowWithThePasswordUntilItCloses)
{
    testing_support::WriteFile(FIni, "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n");
    TLoginScript login({"feil", "hemmelig"});
    TMainWindowCloser closer;

    EXPECT_EQ(RunLarkot(App()), 0);
    EXPECT_EQ(login.Seen.size(), 2u);
    EXPECT_EQ(closer.Shown, 1);
    EXPECT_EQ(closer.Password, QStringLiteral("hemmelig"));
    EXPECT_EQ(closer.Caption, QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear));
    EXPECT_EQ(App().Title(), QStringLiteral("Zerva krypterings klient"));
    // Closing saved the window's place; the password is kept nowhere.
    const platform::TIniFile ini(FIni);
    EXPECT_TRUE(ini.ValueExists("Placement", "Height"));
    EXPECT_EQ(testing_support::ReadFile(FIni).find("hemmelig"), std::string::npos);
}

TEST_F(ProgramStartTest, LoginWithoutPasswordEndsWithoutMainWindow)
{
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    TLoginScript login({""}); // "na" accepts the empty password, and an empty password ends the program
    TMainWindowCloser closer;

    EXPECT_EQ(RunLarkot(App()), 0);
    EXPECT_EQ(login.Seen.size(), 1u);
    EXPECT_EQ(closer.Shown, 0);
    EXPECT_TRUE(FUi.Shown.empty());
    EXPECT_EQ(testing_support::ReadFile(FIni), "[Password]\nhash=na\n");
}

// Without a hash the program cannot work: the message names where it looked, and the exit code
// says it failed.
TEST_F(ProgramStartTest, NoHashAnywhereEndsWithExitCodeOne)
{
    testing_support::WriteFile(FIni, "[Placement]\nTop=4\n");
    TLoginScript login({"hemmelig"});
    TMainWindowCloser closer;

    EXPECT_EQ(RunLarkot(App()), 1);
    EXPECT_EQ(closer.Shown, 0);
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Feil i ini-fil, pr\xC3\xB8v og installer Zerva Larkot p\xC3\xA5 nytt\n\r"
                                 "Ingen hash= under [Password] i " +
                                     FIni + ".");
}

// The options are answered without a display (an installation script or a bug report asks them);
// none of them is taken for a file to open.
TEST(ProgramOptions, AnsweredWithoutStartingQt)
{
    struct TCase
    {
        const char* Option;
        int ExitCode;
        const char* InOutput;
        const char* InError;
    };
    const TCase cases[] = {
        {"--version", 0, "larkot " LARKOT_VERSION "\n", ""},
        {"--help", 0, "--remove-association", ""},
        {"-h", 0, "--associate", ""},
        {"--none-such-option", 2, "", "ukjent valg \"--none-such-option\""},
    };
    for (const TCase& c : cases) {
        const testing_support::TCommandResult r =
            testing_support::Run({testing_support::BinaryDir() + "/app/larkot", c.Option}, "",
                                 {"QT_QPA_PLATFORM=none-such", "DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Option << r.Error;
        EXPECT_NE(r.Output.find(c.InOutput), std::string::npos) << c.Option << r.Output;
        EXPECT_NE(r.Error.find(c.InError), std::string::npos) << c.Option << r.Error;
        if (std::string(c.Option) == "--version") {
            EXPECT_EQ(r.Output, c.InOutput);
        }
    }
}

} // namespace
