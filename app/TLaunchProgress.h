// TLaunchProgress.h -- the one-argument launch's small progress window: title, file name, bar, "Avbryt".
#pragma once

#include "app/TElidedLabel.h"

#include <QWidget>
#include <functional>

class QProgressBar;
class QPushButton;

class TLaunchProgress : public QWidget
{
    Q_OBJECT

public:
    // onCancel runs for "Avbryt" (a click or Alt+A), Escape and closing the window alike; Enter
    // and Space never press "Avbryt", and the window shows without taking the keyboard focus.
    explicit TLaunchProgress(std::function<void()> onCancel);

    void SetProgress(int percent, const QString& fileName);
    // Closes the window without counting as "Avbryt" (the work has ended).
    void Finish();

    TElidedLabel* lblFile; // the file name, elided in the middle, whole in its tooltip
    QProgressBar* ProgressBar;
    QPushButton* btnCancel;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> FOnCancel;
    bool FFinished = false;
};
