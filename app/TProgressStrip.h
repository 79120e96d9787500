// TProgressStrip.h -- the strip below the main window's panels while an operation runs: bar, file, "Avbryt".
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QProgressBar;
class QPushButton;
class TElidedLabel;

class TProgressStrip : public QWidget
{
    Q_OBJECT

public:
    // Hidden until an operation shows it; onCancel runs for "Avbryt" (a click, Alt+A or Cancel()).
    TProgressStrip(QWidget* parent, std::function<void()> onCancel);

    int Percent() const;
    void SetPercent(int percent);
    // The file being worked on, elided in the middle when it does not fit.
    const QString& FileName() const;
    void SetFileName(const QString& name);
    // Hides the strip and forgets the file.
    void Clear();
    // Presses "Avbryt".
    void Cancel();

private:
    QProgressBar* FProgressBar;
    TElidedLabel* FFileLabel;
    QPushButton* FCancelButton;
};
