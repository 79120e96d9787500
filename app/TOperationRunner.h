// TOperationRunner.h -- runs the main window's package operations one at a time, with their progress shown.
#pragma once

#include "package/PackageOperations.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class QTimer;
class TLaunchProgress;
class TOperationProgress;
class TProgressStrip;

class TOperationRunner
{
public:
    // `window` shows the busy cursor and keeps its focus; `onBusy` locks and frees the window's
    // own controls as a run begins and ends.
    TOperationRunner(QWidget* window, TProgressStrip* strip, std::function<void(bool busy)> onBusy);
    TOperationRunner(const TOperationRunner&) = delete;
    TOperationRunner& operator=(const TOperationRunner&) = delete;

    // Runs the operation with its progress shown: on the strip, or, for a launch, in the launch's
    // own progress window once the work has lasted a second. The display ends and the window is
    // freed also when the operation throws.
    TPackageResult Run(const std::function<TPackageResult(TOperationProgress*)>& operation, bool launch);

    bool Busy() const { return FProgress != nullptr; }
    // Asks the running operation to stop (nothing when none runs).
    void Cancel();
    // The launch's progress window while it is open, else nullptr.
    TLaunchProgress* LaunchProgress() const { return FLaunchProgress; }
    // A message box or question is on the screen during a launch's run: its progress window
    // neither stays nor comes later in this run, so that the box is the one thing shown.
    void MessageShown();

private:
    class TRun;

    void Show(int percent, const std::string& fileName);
    void EndDisplay();
    void SetBusy(bool busy);

    QWidget* FWindow;
    TProgressStrip* FStrip;
    std::function<void(bool)> FOnBusy;
    bool FLaunch = false;                    // the running operation is a launch's
    TOperationProgress* FProgress = nullptr; // the running operation's
    TLaunchProgress* FLaunchProgress = nullptr;
    QTimer* FLaunchDelay = nullptr; // the running launch's wait before its progress window shows
    QPointer<QWidget> FFocusBefore; // where the focus was when the operation began
};
