// TProgressStrip.cpp -- the main window's progress strip.
#include "app/TProgressStrip.h"

#include "app/TElidedLabel.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <utility>

namespace {

// Shows how far a running operation has come and lets the user stop it. The bar, the file label
// and the cancel button hold the state themselves, so the getters read back from the widgets. The
// strip starts hidden and has no method of its own that shows it.
constexpr int BarWidth = 300;

} // namespace

TProgressStrip::TProgressStrip(QWidget* parent, std::function<void()> onCancel) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgressStrip"));
    FProgressBar = new QProgressBar(this);
    FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // QProgressBar ignores a value outside this range, so SetPercent(101) leaves the bar as it
    // was. Until a first value is set, Percent answers -1.
    FProgressBar->setRange(0, 100);
    FProgressBar->setFixedWidth(BarWidth);
    FFileLabel = new TElidedLabel(this);
    FFileLabel->setObjectName(QStringLiteral("lblProgressFile"));
    FCancelButton = new QPushButton(QStringLiteral("&Avbryt"), this);
    FCancelButton->setObjectName(QStringLiteral("btnCancel"));
    FCancelButton->setCursor(Qt::ArrowCursor); // the one control that answers while the window is busy
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FProgressBar);
    // The bar has a fixed width, so the label takes the width left over.
    layout->addWidget(FFileLabel, 1);
    layout->addWidget(FCancelButton);
    hide();
    // The callback must not be empty: calling an empty std::function throws.
    connect(FCancelButton, &QPushButton::clicked, this, [cancel = std::move(onCancel)] { cancel(); });

    // For screen readers: what the bar measures, what the label shows.
    FProgressBar->setAccessibleName(QStringLiteral("Fremdrift"));
    FFileLabel->setAccessibleName(QStringLiteral("Fil under arbeid"));
}

int TProgressStrip::Percent() const { return FProgressBar->value(); }

void TProgressStrip::SetPercent(int percent) { FProgressBar->setValue(percent); }

const QString& TProgressStrip::FileName() const { return FFileLabel->FullText(); }

void TProgressStrip::SetFileName(const QString& name) { FFileLabel->SetFullText(name); }

// The bar keeps its last value, so the next operation has to set its own percentage.
void TProgressStrip::Clear()
{
    hide();
    FFileLabel->SetFullText(QString());
}

// Takes the same way as a mouse click and does nothing while the button is disabled.
void TProgressStrip::Cancel() { FCancelButton->click(); }
