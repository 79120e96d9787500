// TLaunchProgress.cpp -- the launch's progress window.
#include "app/TLaunchProgress.h"

#include "app/AppLook.h"
#include "app/LarkotFonts.h"
#include "app/TElidedLabel.h"
#include "package/PackageTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Screen readers see the window as what it is, a dialog (a plain widget would be a "filler").
QAccessibleInterface* LaunchProgressAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TLaunchProgress") && object && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    }
    return nullptr;
}

} // namespace

TLaunchProgress::TLaunchProgress(std::function<void()> onCancel)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FOnCancel(std::move(onCancel))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(LaunchProgressAccessible);
        return true;
    }();
    (void)accessibleInstalled;

    setObjectName(QStringLiteral("LaunchProgress"));
    setWindowTitle(QString::fromUtf8(package_texts::AppTitle));
    setAccessibleName(windowTitle());
    setFont(TahomaFont(11));
    SetProgramIcon(this);
    // It appears a second after a double-click, when the user may be typing elsewhere: it does
    // not take the keyboard where the platform lets a window show without it.
    setAttribute(Qt::WA_ShowWithoutActivating);

    lblFile = new TElidedLabel(this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFile->setFixedWidth(320);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setAccessibleName(QStringLiteral("Fremdrift"));
    btnCancel = new QPushButton(QStringLiteral("&Avbryt"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Never focused, never a default button: no Enter or Space meant for something else presses it.
    btnCancel->setFocusPolicy(Qt::NoFocus);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, [this] { FOnCancel(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile);
    layout->addWidget(ProgressBar);
    layout->addWidget(btnCancel, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TLaunchProgress::SetProgress(int percent, const QString& fileName)
{
    ProgressBar->setValue(percent);
    lblFile->SetFullText(fileName);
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
    // Escape is "Avbryt"; Enter never is (it may be the second press of the one that started the work).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        FOnCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}
