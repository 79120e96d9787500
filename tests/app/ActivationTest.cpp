// ActivationTest.cpp -- the activation work runs once per real activation, not again when our own boxes close.
#include "AppFixture.h"
#include "HovedControls.h"

#include "app/Edition.h"
#include "app/THoved.h"
#include "app/TQtUserInterface.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <deque>

namespace {

constexpr const char* Notice = "Zerva Larkot er for forrige skoleår. Oppdatere?\rEtter oppdatering må du logge på med "
                               "det nye krypteringspassordet som er sendt i posten.";
// The same as a message box shows it: the "\r" is a line break.
const std::string ShownNotice = [] {
    std::string shown = Notice;
    shown[shown.find('\r')] = '\n';
    return shown;
}();

// Plays the user's part in real message boxes: notes each box's text when it is shown, then
// presses the next scripted button (or the box's escape answer when none is left).
class TMessageBoxScript : public QObject
{
public:
    TMessageBoxScript() { qApp->installEventFilter(this); }
    ~TMessageBoxScript() override { qApp->removeEventFilter(this); }

    std::deque<QMessageBox::StandardButton> Answers;
    std::vector<std::string> Seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            Seen.push_back(box->text().toStdString());
            QMessageBox::StandardButton answer = QMessageBox::NoButton;
            if (!Answers.empty()) {
                answer = Answers.front();
                Answers.pop_front();
            }
            QTimer::singleShot(0, box, [box, answer] {
                if (QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr) {
                    button->click();
                } else {
                    box->reject();
                }
            });
        }
        return false;
    }
};

class ActivationTest : public TAppFixture
{
protected:
    void SetUp() override
    {
        FClock.Set(platform::LocalTime(EditionEndYear(), 8, 2)); // the notice is due
        FHoved.SetArguments({});
    }

    // Lets the window system deliver what is pending: activations and the queued activation work.
    static void Settle() { QTest::qWait(50); }

    // What a window manager does when a modal box closes: the window under it is active again.
    // (The offscreen platform leaves that to us.)
    void BoxClosed()
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }));
        FHoved.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&FHoved));
        Settle();
    }

    // Takes the activation away to another window of the program and gives it back.
    void ActivateAgain()
    {
        QWidget other;
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        FHoved.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&FHoved));
        Settle();
    }

    THoved FHoved;

    THovedControls FControls{FHoved};
};

TEST_F(ActivationTest, EachRealActivationShowsTheNoticeOnce)
{
    FHoved.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FHoved));
    Settle();
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, Notice);
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_YESNO | platform::MB_ICONWARNING);
    EXPECT_TRUE(FHoved.isVisible()) << "No goes on, and without arguments the window stays";

    ActivateAgain();
    EXPECT_EQ(FUi.Shown.size(), 2u);
}

TEST_F(ActivationTest, ClosingOurOwnMessageBoxesDoesNotRunItAgain)
{
    TQtUserInterface qtUi;
    platform::TScopedUserInterface use(qtUi);
    TMessageBoxScript script;
    script.Answers = {QMessageBox::No};

    FHoved.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !script.Seen.empty(); }));
    BoxClosed();
    EXPECT_EQ(script.Seen, std::vector<std::string>{ShownNotice});

    // A box of a button handler, closed with OK, brings the activation back too.
    script.Answers = {QMessageBox::Ok};
    FControls.btnEncrypt->click();
    BoxClosed();
    EXPECT_EQ(script.Seen, (std::vector<std::string>{ShownNotice, "Filen finnes ikke! Velg fil."}));

    // A real activation does run it.
    script.Answers = {QMessageBox::No};
    ActivateAgain();
    BoxClosed();
    EXPECT_EQ(script.Seen, (std::vector<std::string>{ShownNotice, "Filen finnes ikke! Velg fil.", ShownNotice}));
}

TEST_F(ActivationTest, NoticeAnsweredYesOpensTheDownloadPageAndClosesTheWindow)
{
    const TScopedDownloadPage page("https://skole.example/larkot/");
    FUi.Answers = {platform::IDYES};
    FHoved.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FHoved.isVisible(); }));
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{"https://skole.example/larkot/"});
}

// A package of the system has no page of its own: the window says where updates come from and stays.
TEST_F(ActivationTest, NoticeAnsweredYesWithoutADownloadPageSaysWhereUpdatesComeFrom)
{
    const TScopedDownloadPage page("");
    FUi.Answers = {platform::IDYES};
    FHoved.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FUi.Shown.size() == 2; }));
    EXPECT_EQ(FUi.Shown[1].Text, "Nye utgaver av Zerva Larkot kommer gjennom systemets programvareoppdateringer eller "
                                 "fra skolens IT-avdeling.");
    EXPECT_TRUE(FUi.Opened.empty());
    EXPECT_TRUE(FHoved.isVisible());
}

} // namespace
