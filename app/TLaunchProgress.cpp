// TLaunchProgress.cpp -- the launch's progress window.
#include "app/TLaunchProgress.h"

#include "app/AppLook.h"
#include "app/LarkotFonts.h"
#include "package/PackageTexts.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TLaunchProgress::TLaunchProgress(std::function<void()> onCancel)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FOnCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("LaunchProgress"));
    setWindowTitle(QString::fromUtf8(package_texts::AppTitle));
    setFont(TahomaFont(11));
    SetProgramIcon(this);

    lblFile = new QLabel(this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setTextFormat(Qt::PlainText);
    lblFile->setMinimumWidth(320);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setAccessibleName(QStringLiteral("Fremdrift"));
    btnCancel = new QPushButton(QStringLiteral("&Avbryt"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { FOnCancel(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile);
    layout->addWidget(ProgressBar);
    layout->addWidget(btnCancel, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    btnCancel->setFocus();
}

void TLaunchProgress::SetProgress(int percent, const QString& fileName)
{
    ProgressBar->setValue(percent);
    lblFile->setText(fileName);
    lblFile->setAccessibleName(fileName);
}

void TLaunchProgress::Finish()
{
    FFinished = true;
    close();
}

void TLaunchProgress::closeEvent(QCloseEvent* event)
{
    if (!FFinished) {
        FOnCancel(); // closing the window is "Avbryt"
    }
    event->accept();
}

void TLaunchProgress::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        FOnCancel();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}
