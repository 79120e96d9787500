// TPasswordDlg.cpp -- the login dialog's layout and the login itself.
#include "app/TPasswordDlg.h"

#include "app/AppLook.h"
#include "app/AppSettings.h"
#include "app/AppTexts.h"
#include "app/Edition.h"
#include "app/LarkotFonts.h"
#include "app/LoginHash.h"
#include "app/SecretText.h"
#include "package/Login.h"
#include "package/PackageTexts.h"
#include "platform/ShownText.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtGlobal>

namespace {

using app_texts::EditionNotice; // the main window repeats it on activation
constexpr int DesignWidth = 206;
constexpr int DesignHeight = 103;
// The window icon, the margins and the room a window manager keeps free around the title.
constexpr int TitleBarAllowance = 72;
// Qt's own Wayland title bar (where the compositor draws none): the title is centred over the
// whole width in 14-pixel type, the icon at the left, three buttons at the right.
constexpr int OwnTitleBarSide = 88;
constexpr int OwnTitleBarPixels = 14;

int ShowMessage(const char* text, int flags = platform::MB_OK | platform::MB_ICONINFORMATION)
{
    return platform::UserInterface().MessageBox(text, package_texts::AppTitle, flags);
}

} // namespace

TPasswordDlg::TPasswordDlg(QWidget* parent)
    // A fixed size with only a close box (closing is "Avbryt"): no system menu, no minimise or
    // maximise button.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setFixedSize(DesignWidth, DesignHeight);
    SetProgramIcon(this);
    setFont(TahomaFont(11));

    Label4 = new QLabel(QStringLiteral("Oppgi passord"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setFont(TahomaFont(13, true));
    Label4->move(25, 8);
    Label4->adjustSize(); // sized by its text, as the stand-in font may run wider than 92 pixels

    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setGeometry(25, 32, 156, 21);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // '*'

    OKBtn = new QPushButton(QStringLiteral("&Logg inn"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(25, 59, 75, 25);
    OKBtn->setFont(TahomaFont(11, true));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    CancelBtn = new QPushButton(QStringLiteral("&Avbryt"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(106, 59, 75, 25);
    CancelBtn->setFont(TahomaFont(11, true));
    // Focused, it becomes the default button, so Enter on it cancels (Enter elsewhere logs in).
    CancelBtn->setAutoDefault(true);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject); // Esc rejects as well

    Label4->setBuddy(txtPassword);
    txtPassword->setAccessibleName(Label4->text());

    setTabOrder(txtPassword, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    txtPassword->setFocus();
}

void TPasswordDlg::SetTitle(const QString& title)
{
    setWindowTitle(title);
    FitTitle();
}

bool TPasswordDlg::OwnTitleBar() const
{
    // Qt draws the title bar itself on Wayland when the compositor does not: the window then
    // has frame margins of its own.
    const QWindow* window = windowHandle();
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && window && window->handle() &&
           window->frameMargins().top() > 0;
}

void TPasswordDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The title bar is known once the platform has shown the window.
    QTimer::singleShot(0, this, [this] { FitTitle(); });
}

void TPasswordDlg::FitTitle()
{
    // The title bar holds the icon and the title; the dialog is widened (its controls kept
    // centred) rather than the title cut.
    const QString title = windowTitle();
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    int needed = std::max(QFontMetrics(titleFont).horizontalAdvance(title), fontMetrics().horizontalAdvance(title)) +
                 TitleBarAllowance;
    if (OwnTitleBar()) {
        QFont own = QApplication::font();
        own.setPixelSize(OwnTitleBarPixels);
        const QMargins frame = windowHandle()->frameMargins();
        needed = std::max(needed, QFontMetrics(own).horizontalAdvance(title) + 2 * OwnTitleBarSide - frame.left() -
                                      frame.right());
    }
    const int width = std::max(DesignWidth, needed);
    const int shift = (width - DesignWidth) / 2 - FShift;
    FShift += shift;
    for (QWidget* control : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(txtPassword),
                             static_cast<QWidget*>(OKBtn), static_cast<QWidget*>(CancelBtn)}) {
        control->move(control->x() + shift, control->y());
    }
    setFixedSize(width, DesignHeight);
}

QString TPasswordDlg::Execute()
{
    TPasswordDlg dlg; // no owner, so it is centred on the screen

    if (EditionNoticeDue()) {
        if (ShowMessage(EditionNotice, platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES &&
            OpenDownloadPage()) {
            return QString();
        }
    }

    dlg.SetTitle(QString::fromUtf8(EditionTitle));

    // Every attempt checks with a fresh component and a fresh reading of the settings file.
    bool warnedOutside = false;
    for (;;) {
        if (dlg.exec() != QDialog::Accepted) {
            return QString();
        }

        std::string reason;
        std::unique_ptr<TLogin> login = TLogin::Create(&reason);
        if (!login) {
            qWarning("larkot: the crypto component cannot be created: %s", reason.c_str());
            ShowMessage(package_texts::ComponentMissing);
            return QString();
        }

        QString typed = dlg.txtPassword->text(); // exactly as typed, nothing trimmed
        // Characters outside windows-1252 all become "?" before the hashing; said once per login.
        const TSecretBytes typedBytes(typed);
        const std::string outside = platform::CharactersOutsideWindows1252(typedBytes.Bytes());
        if (!outside.empty() && !warnedOutside) {
            warnedOutside = true;
            ShowMessage(OutsideWindows1252Warning(platform::ShownName(outside)).c_str(),
                        platform::MB_OK | platform::MB_ICONWARNING);
        }
        std::string stored;
        const TLoginOutcome outcome = login->Check(typedBytes.Bytes(), ProgramSettings().PasswordFile, &stored);
        if (outcome == TLoginOutcome::SettingsFault) {
            // The login's text, and where the hash was looked for: reinstalling rarely helps.
            ShowMessage(SettingsFaultText().c_str());
            return QString();
        }
        if (outcome == TLoginOutcome::Accepted) {
            RecordLoginHash(stored); // each operation checks that it is still the one in effect
            // The caller gets a buffer of its own; the one shared with the field is wiped.
            QString password(typed.constData(), typed.size());
            WipeText(typed);
            dlg.txtPassword->clear();
            return password;
        }

        ShowMessage(package_texts::WrongPassword);
        // So that typing the next attempt replaces the wrong one.
        dlg.txtPassword->selectAll();
        dlg.txtPassword->setFocus();
    }
}
