// ShownNamesTest.cpp -- names with line breaks, bidi controls and zero-width characters in the
// window's message boxes: shown as visible escapes, never as a line break or a reordering.
#include "AppFixture.h"
#include "app/TLarkotApplication.h"
#include "app/TQtUserInterface.h"
#include "package/PackageOperations.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>

namespace {

// The characters of a name that must never reach a message box as they are.
const char16_t Hidden[] = {u'\n', u'\r', 0x2028, 0x2029, 0x202E, 0x2066, 0x200B, 0xFEFF};

void ExpectNothingHidden(const QString& text)
{
    for (char16_t c : Hidden) {
        EXPECT_FALSE(text.contains(QChar(static_cast<char16_t>(c))))
            << std::hex << static_cast<unsigned>(c) << " in " << text.toStdString();
    }
}

// The real encryption, its message in a real message box: the package's name is one line.
TEST(ShownNames, EncryptionMessageInTheWindowShowsTheNameOnOneLine)
{
    testing_support::TTempDir dir;
    setenv("TMPDIR", dir.Mkdir("tmp").c_str(), 1);
    const std::string name = "p\nFORGED\r\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAE\xE2\x81\xA6\xE2\x80\x8B\xEF\xBB\xBF";
    const std::string source = dir.Write("kilde" + name + ".txt", "innhold");
    const std::string package = dir / (name + ".zervalarkot");
    TQtUserInterface ui;
    platform::TScopedUserInterface use(ui);
    // The operation pumps events while it works: the box is answered once it is there.
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll.stop();
            // A long path is elided in the box, whole in its details.
            shown = box->detailedText().isEmpty() ? box->text() : box->detailedText();
            ExpectNothingHidden(box->text());
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(20);
    EXPECT_EQ(Encrypt("passord", source, package), TPackageResult::Done);
    unsetenv("TMPDIR");
    EXPECT_EQ(shown.toStdString(), "Filen er ferdig kryptert: " + dir.Path() +
                                       "/p\\x0aFORGED\\x0d\\u2028\\u2029\\u202e\\u2066\\u200b\\ufeff.zervalarkot");
    ExpectNothingHidden(shown);
}

using ShownNamesReport = TAppFixture;

// The general error report shows an exception's text on one line, whatever name it quotes.
TEST_F(ShownNamesReport, ExceptionTextIsOneLine)
{
    QPushButton button(QStringLiteral("Krypter fil"));
    QObject::connect(&button, &QPushButton::clicked, ReportingExceptions([] {
        throw std::runtime_error("Cannot open file \"/home/a\nFORGED\xE2\x80\xAE.txt\". No such file or directory");
    }));
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Cannot open file \"/home/a\\x0aFORGED\\u202e.txt\". No such file or directory");
}

} // namespace
