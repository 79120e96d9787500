// OperationRunnerTest.cpp -- the operation runner on a plain window: what a run shows, and that every way out of it
// ends the display.
#include "app/TLaunchProgress.h"
#include "app/TOperationRunner.h"
#include "app/TProgressStrip.h"
#include "package/OperationProgress.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

enum class TEnd { Done, Canceled, Throws };

struct TRunCase
{
    const char* Name;
    TEnd End;
    bool Launch;
};

void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.Name; }

class OperationRunnerTest : public testing::TestWithParam<TRunCase>
{
protected:
    OperationRunnerTest()
    {
        auto* layout = new QVBoxLayout(&FWindow);
        layout->addWidget(FField);
        layout->addWidget(FStrip);
        FWindow.show();
        FField->setFocus();
    }

    QWidget FWindow;
    QLineEdit* FField = new QLineEdit(&FWindow);
    TProgressStrip* FStrip = new TProgressStrip(&FWindow, [this] { FRunner.Cancel(); });
    std::vector<bool> FBusy;
    TOperationRunner FRunner{&FWindow, FStrip, [this](bool busy) { FBusy.push_back(busy); }};
};

// During the run the window is locked, the strip shows the file (on the window, not in a launch),
// and "Avbryt" reaches the operation; afterwards, also when the operation throws, nothing of the
// run is left: not busy, strip hidden and empty, cursor and focus back, controls free.
TEST_P(OperationRunnerTest, EveryWayOutEndsTheDisplay)
{
    const TRunCase& c = GetParam();
    bool stripDuring = false;
    QString fileDuring;
    const auto operation = [&](TOperationProgress* progress) {
        EXPECT_TRUE(FRunner.Busy());
        EXPECT_EQ(FBusy, std::vector<bool>{true});
        progress->SetTotal(100);
        progress->Advance("stor.bin", 40);
        stripDuring = FStrip->isVisible();
        fileDuring = FStrip->FileName();
        EXPECT_EQ(FStrip->Percent(), 40);
        EXPECT_EQ(FWindow.cursor().shape(), c.Launch ? Qt::ArrowCursor : Qt::BusyCursor);
        if (c.End == TEnd::Canceled) {
            FStrip->Cancel();
            return progress->CancelRequested() ? TPackageResult::Canceled : TPackageResult::Done;
        }
        if (c.End == TEnd::Throws) {
            throw std::runtime_error("disken er full");
        }
        progress->Finish();
        return TPackageResult::Done;
    };

    if (c.End == TEnd::Throws) {
        EXPECT_THROW(FRunner.Run(operation, c.Launch), std::runtime_error);
    } else {
        EXPECT_EQ(FRunner.Run(operation, c.Launch),
                  c.End == TEnd::Canceled ? TPackageResult::Canceled : TPackageResult::Done);
    }
    EXPECT_EQ(stripDuring, !c.Launch);
    EXPECT_EQ(fileDuring, QStringLiteral("stor.bin"));

    EXPECT_FALSE(FRunner.Busy());
    EXPECT_EQ(FRunner.LaunchProgress(), nullptr);
    EXPECT_EQ(FBusy, (std::vector<bool>{true, false}));
    EXPECT_FALSE(FStrip->isVisible());
    EXPECT_TRUE(FStrip->FileName().isEmpty());
    EXPECT_EQ(FWindow.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(FWindow.focusWidget(), FField);
    FRunner.Cancel(); // with nothing running, nothing to reach
}

// clang-format off
const TRunCase RunCases[] = {
    {"Done", TEnd::Done, false},
    {"Canceled", TEnd::Canceled, false},
    {"Throws", TEnd::Throws, false},
    {"LaunchDone", TEnd::Done, true},
    {"LaunchCanceled", TEnd::Canceled, true},
    {"LaunchThrows", TEnd::Throws, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Ends, OperationRunnerTest, testing::ValuesIn(RunCases),
                         [](const testing::TestParamInfo<TRunCase>& info) { return info.param.Name; });

// A box the operation shows (a failure, a question) is the one answer on the screen: the window's
// strip goes with it, and a question's answer lets the work show its progress again.
TEST_F(OperationRunnerTest, ABoxEndsTheStripUntilTheNextProgress)
{
    bool shownBefore = true;
    bool hiddenAtTheBox = false;
    bool shownAfter = false;
    FRunner.Run(
        [&](TOperationProgress* progress) {
            progress->SetTotal(100);
            progress->Advance("stor.bin", 40);
            shownBefore = FStrip->isVisible();
            FRunner.MessageShown();
            hiddenAtTheBox = !FStrip->isVisible();
            progress->Advance("stor.bin", 20);
            shownAfter = FStrip->isVisible();
            progress->Finish();
            return TPackageResult::Done;
        },
        false);
    EXPECT_TRUE(shownBefore);
    EXPECT_TRUE(hiddenAtTheBox);
    EXPECT_TRUE(shownAfter);
}

} // namespace
