// ApplicationTest.cpp -- the general error report and the Qt message boxes.
#include "AppFixture.h"
#include "app/TLarkotApplication.h"
#include "app/TQtUserInterface.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <map>
#include <ostream>
#include <stdexcept>

namespace {

using GeneralErrorReportTest = TAppFixture;

// ReportingExceptions wraps the slot, so what it throws ends up as an error box in FUi instead of
// travelling on through Qt's signal code. FUi records the box and opens nothing, so the click
// returns at once and the test can read the text.
TEST_F(GeneralErrorReportTest, ExceptionFromAClickHandlerIsShownAndTheProgramGoesOn)
{
    QPushButton button(QStringLiteral("Krypter fil"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, ReportingExceptions([&clicks] {
        // The count goes up before the throw, so the failing click is counted too: 1 throws, 2
        // returns normally and adds no second box.
        if (++clicks == 1) {
            throw std::runtime_error("Unable to write to /somewhere/larkot.ini");
        }
    }));
    button.show();

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Unable to write to /somewhere/larkot.ini");
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_OK | platform::MB_ICONERROR);

    QTest::mouseClick(&button, Qt::LeftButton); // the next event is handled as usual
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(FUi.Shown.size(), 1u);
}

// An event handler that fails on the user event type.
class TFailingReceiver : public QObject
{
protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("Index 3 is out of range");
        }
        // Other event types must still reach QObject, which does its own work in event().
        return QObject::event(e);
    }
};

// No wrapper here: the exception leaves event() itself, and the report has to come from the
// application object that delivers the event. The false from sendEvent shows that the failed event
// counts as not handled.
TEST_F(GeneralErrorReportTest, ExceptionEscapingAnyEventHandlerIsCaughtAtDelivery)
{
    // The cast gives null unless the test program runs on a TLarkotApplication; the check below
    // stops the test before Title() is called on it.
    auto* app = qobject_cast<TLarkotApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    TFailingReceiver receiver;
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&receiver, &event));
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Index 3 is out of range");
    EXPECT_EQ(FUi.Shown[0].Caption, app->Title().toStdString());
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
}

struct TMessageBoxCase
{
    const char* Name;
    int Flags;
    QMessageBox::Icon Icon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Press; // NoButton: the Escape key
    int Answer;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside TMessageBoxCase;
// without it a failure prints the struct's raw bytes.
void PrintTo(const TMessageBoxCase& c, std::ostream* os) { *os << c.Name; }

// Buttons and icon are separate number fields joined by "|": MB_YESNO | MB_ICONWARNING is 0x04 |
// 0x30 = 0x34. The warning value 0x30 has the bits of both error (0x10) and question (0x20), so
// icons can't be told apart by testing single bits. Escape gives OK when that is the sole button,
// and No on a Yes/No box. A row's Press must be among its Buttons.
const TMessageBoxCase MessageBoxCases[] = {
    {"Ok", platform::MB_OK, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, platform::IDOK},
    {"InformationOk", platform::MB_OK | platform::MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Ok,
     QMessageBox::NoButton, platform::IDOK},
    {"WarningYes", platform::MB_YESNO | platform::MB_ICONWARNING, QMessageBox::Warning,
     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, platform::IDYES},
    {"QuestionEscapeIsNo", platform::MB_YESNO | platform::MB_ICONQUESTION, QMessageBox::Question,
     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, platform::IDNO},
    {"ErrorOkCancel", platform::MB_OKCANCEL | platform::MB_ICONERROR, QMessageBox::Critical,
     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, platform::IDCANCEL},
    {"YesNoCancel", platform::MB_YESNOCANCEL, QMessageBox::NoIcon,
     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, platform::IDNO},
};

// Not based on TAppFixture: these cases open real Qt boxes through a TQtUserInterface of their
// own.
class QtMessageBoxTest : public testing::TestWithParam<TMessageBoxCase>
{
};

TEST_P(QtMessageBoxTest, IconButtonsTextAndAnswer)
{
    const TMessageBoxCase& c = GetParam();
    const std::string text = "Filen er eldre enn en time,\n\rer det riktig fil? \xC3\xA6\xC3\xB8\xC3\xA5";
    TQtUserInterface ui;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString shownText, caption;
    Qt::TextFormat format = Qt::AutoText;
    std::map<QMessageBox::StandardButton, QString> buttonTexts;
    // Queued before MessageBox is called, because that call blocks until the box is answered. The
    // lambda runs inside it, so the captured locals are still alive, and it copies out what the
    // checks need while the box exists.
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        buttons = box->standardButtons();
        shownText = box->text();
        caption = box->windowTitle();
        format = box->textFormat();
        for (QAbstractButton* button : box->buttons()) {
            buttonTexts[box->standardButton(button)] = button->text();
        }
        if (c.Press == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->button(c.Press)->click();
        }
    });
    EXPECT_EQ(ui.MessageBox(text, "Zerva krypterings klient", c.Flags), c.Answer);
    EXPECT_EQ(icon, c.Icon);
    EXPECT_EQ(buttons, c.Buttons);
    // One line break for the "\n\r" pair, the text never read as markup, the buttons Norwegian.
    EXPECT_EQ(shownText.toStdString(), "Filen er eldre enn en time,\ner det riktig fil? \xC3\xA6\xC3\xB8\xC3\xA5");
    EXPECT_EQ(format, Qt::PlainText);
    const std::map<QMessageBox::StandardButton, QString> norwegian = {
        {QMessageBox::Ok, QStringLiteral("OK")},
        {QMessageBox::Yes, QStringLiteral("&Ja")},
        {QMessageBox::No, QStringLiteral("&Nei")},
        {QMessageBox::Cancel, QStringLiteral("Avbryt")},
    };
    for (const auto& [button, shown] : buttonTexts) {
        // at() throws for a button missing from the table, so a new row with another button needs
        // its text added above. The "&" marks the shortcut letter.
        EXPECT_EQ(shown, norwegian.at(button));
    }
    EXPECT_EQ(caption, QStringLiteral("Zerva krypterings klient"));
}

// The row's Name becomes the end of the test's name, so it must be unique and hold just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Flags, QtMessageBoxTest, testing::ValuesIn(MessageBoxCases),
                         [](const testing::TestParamInfo<TMessageBoxCase>& info) { return info.param.Name; });

// A question that could replace a file has "Nei" as its default button: Enter answers No.
TEST(QtMessageBox, SecondDefaultButtonMakesEnterAnswerNo)
{
    for (const int buttons : {platform::MB_YESNO, platform::MB_YESNOCANCEL}) {
        SCOPED_TRACE(buttons);
        TQtUserInterface ui;
        bool noIsDefault = false;
        OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            // Read before the key press, while the box and its buttons still exist.
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_EQ(ui.MessageBox("Replace existing file report.pdf?", "File Exists Alert",
                                buttons | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2),
                  platform::IDNO);
        EXPECT_TRUE(noIsDefault);
    }
}

// Keeps a quit request from reaching the application, which would end every later event loop.
class TQuitCatcher : public QObject
{
protected:
    // True stops the event here; everything but Quit passes on.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Quit; }
};

TEST(QtUserInterface, PumpDeliversPendingEventsAndReportsQuit)
{
    TQuitCatcher catcher;
    qApp->installEventFilter(&catcher); // runs after the interface's own filter
    // Must come after the catcher is installed: Qt asks the latest filter first, and a catcher in
    // front would swallow the Quit before the interface saw it.
    TQtUserInterface ui;
    bool delivered = false;
    // The queued call waits in the event queue, so it is the pump that turns delivered true.
    QMetaObject::invokeMethod(
        qApp, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(ui.PumpMessages());
    EXPECT_TRUE(delivered);

    QEvent quit(QEvent::Quit);
    // sendEvent delivers at once, so the request arrives between two pumps and has to be
    // remembered until the next one reports it.
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_TRUE(ui.PumpMessages());
}

} // namespace
