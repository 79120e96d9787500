// TLaunchProgress.h -- the one-argument launch's small progress window: title, file name, bar, "Avbryt".
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class TLaunchProgress : public QWidget
{
    Q_OBJECT

public:
    // onCancel runs for "Avbryt", Escape and closing the window alike.
    explicit TLaunchProgress(std::function<void()> onCancel);

    void SetProgress(int percent, const QString& fileName);
    // Closes the window without counting as "Avbryt" (the work has ended).
    void Finish();

    QLabel* lblFile;
    QProgressBar* ProgressBar;
    QPushButton* btnCancel;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> FOnCancel;
    bool FFinished = false;
};
