// TOperationRunner.cpp -- one package operation at a time, its progress on the strip or in the launch's window.
#include "app/TOperationRunner.h"

#include "app/TLaunchProgress.h"
#include "app/TProgressStrip.h"
#include "package/OperationProgress.h"
#include "platform/ShownText.h"

#include <QTimer>
#include <memory>
#include <utility>

namespace {

// The launch shows its progress window only for work that lasts longer than this.
constexpr int LaunchProgressDelayMs = 1000;

} // namespace

// One run: begins with its construction, ends its display and frees the window with its
// destruction, whichever way the operation leaves.
class TOperationRunner::TRun
{
public:
    TRun(TOperationRunner& runner, bool launch) : FRunner(runner)
    {
        FProgress.OnChange = [&runner](int percent, const std::string& fileName) { runner.Show(percent, fileName); };
        runner.FLaunch = launch;
        runner.FProgress = &FProgress;
        runner.SetBusy(true);
        if (launch) {
            FLaunchWindow = std::make_unique<TLaunchProgress>([&runner] { runner.Cancel(); });
            FLaunchDelay.setSingleShot(true);
            QObject::connect(&FLaunchDelay, &QTimer::timeout, FLaunchWindow.get(),
                             [&runner, window = FLaunchWindow.get()] {
                                 runner.FLaunchProgress = window;
                                 window->SetProgress(runner.FStrip->Percent(), runner.FStrip->FileName());
                                 window->show();
                             });
            runner.FLaunchDelay = &FLaunchDelay;
            FLaunchDelay.start(LaunchProgressDelayMs);
        }
    }
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;
    ~TRun()
    {
        FLaunchDelay.stop();
        FRunner.FLaunchDelay = nullptr;
        FRunner.FProgress = nullptr;
        FRunner.FLaunchProgress = nullptr;
        if (FLaunchWindow) {
            FLaunchWindow->Finish();
        }
        FRunner.EndDisplay();
        FRunner.SetBusy(false);
    }

    TOperationProgress* Progress() { return &FProgress; }

private:
    TOperationRunner& FRunner;
    TOperationProgress FProgress;
    std::unique_ptr<TLaunchProgress> FLaunchWindow;
    QTimer FLaunchDelay;
};

TOperationRunner::TOperationRunner(QWidget* window, TProgressStrip* strip, std::function<void(bool busy)> onBusy)
    : FWindow(window), FStrip(strip), FOnBusy(std::move(onBusy))
{
}

TPackageResult TOperationRunner::Run(const std::function<TPackageResult(TOperationProgress*)>& operation, bool launch)
{
    TRun run(*this, launch);
    return operation(run.Progress());
}

void TOperationRunner::Cancel()
{
    if (FProgress) {
        FProgress->Cancel();
    }
}

void TOperationRunner::Show(int percent, const std::string& fileName)
{
    const QString name = QString::fromStdString(platform::ShownName(fileName));
    FStrip->SetPercent(percent);
    if (percent >= 100) {
        // The work is done; what follows is its message.
        EndDisplay();
        return;
    }
    if (!FLaunch && !FStrip->isVisible()) {
        FStrip->show();
        FWindow->setCursor(Qt::BusyCursor);
        // The focus stays where the work was started from: a second Enter there must not press
        // "Avbryt" (the window's action buttons are locked meanwhile). Escape and a click cancel.
    }
    FStrip->SetFileName(name);
    if (FLaunchProgress) {
        FLaunchProgress->SetProgress(percent, name);
    }
}

void TOperationRunner::MessageShown()
{
    // The box is the one answer on the screen: the window's strip and a launch's progress window
    // end there (the strip comes back with the next progress after a question).
    if (FProgress) {
        EndDisplay();
    }
}

void TOperationRunner::EndDisplay()
{
    // The launch's window never comes after the work is done or while its message is shown.
    if (FLaunchDelay) {
        FLaunchDelay->stop();
    }
    FStrip->Clear();
    FWindow->unsetCursor();
    if (FLaunchProgress) {
        FLaunchProgress->Finish();
        FLaunchProgress = nullptr;
    }
}

void TOperationRunner::SetBusy(bool busy)
{
    // The focus is noted before the controls are locked: a locked button that had it passes it
    // on to the next control, a field, where a key typed during the work would change its text.
    if (busy) {
        FFocusBefore = FWindow->focusWidget();
    }
    FOnBusy(busy);
    if (busy) {
        FStrip->SetPercent(0);
        if (FFocusBefore && FWindow->focusWidget() != FFocusBefore) {
            // The window itself holds it meanwhile: Escape still cancels, nothing else is typed anywhere.
            FWindow->setFocus(Qt::OtherFocusReason);
        }
    } else if (FFocusBefore) {
        FFocusBefore->setFocus();
    }
}
