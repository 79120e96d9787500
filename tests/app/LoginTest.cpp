// LoginTest.cpp -- the login dialog's flows with real widgets, a real settings file and the real hash.
#include "AppFixture.h"

#include "LoginScript.h"
#include "app/TPasswordDlg.h"
#include "platform/Files.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <ostream>
#include <vector>

namespace {

// Only the beginning of the box's text: AnswersAndMessages adds where the hash was looked for
// before it compares.
const std::string IniFault = "Feil i ini-fil, pr\xC3\xB8v og installer Zerva Larkot p\xC3\xA5 nytt";
const std::string WrongPassword = "Feil passord! Pr\xC3\xB8v p\xC3\xA5 nytt";
// The letters outside ASCII are written as UTF-8 bytes. A hex escape runs on through every hex
// digit after it, so a digit or a letter from a to f directly behind one needs a new literal.
const std::string EditionNotice = "Zerva Larkot er for forrige skole\xC3\xA5r. Oppdatere?\rEtter oppdatering m\xC3\xA5 "
                                  "du logge p\xC3\xA5 med det nye "
                                  "krypteringspassordet som er sendt i posten.";

// One login from settings file to result: what the file holds, what the user types at each
// showing, and what must come out.
struct TLoginCase
{
    // Used as the last part of the test's name: letters, digits and underscores only, and no two
    // alike.
    const char* Name;
    const char* Ini; // nullptr: no settings file at all
    // One password for each showing of the dialog. When they are used up, the script cancels at
    // the next showing.
    std::vector<QString> Attempts;
    // Empty both for a login that was given up and for an accepted empty password; Messages and
    // Shows tell the two apart from a rejected one.
    QString Expected;
    // The boxes in order. An entry equal to IniFault stands for the longer text that the test
    // builds from it.
    std::vector<std::string> Messages;
    // A wrong password brings the dialog back, so WrongTwiceThenAvbryt has two attempts and three
    // showings. A fault in the settings file ends the login after the first.
    size_t Shows = 1; // times the dialog appears
};

// Lets GoogleTest name the case in its output instead of dumping the struct's bytes.
void PrintTo(const TLoginCase& c, std::ostream* os) { *os << c.Name; }

// The hashes are base64 MD5 digests of the passwords' windows-1252 bytes, made with Python's
// hashlib and codecs ("?" for a character that windows-1252 lacks).
const std::vector<TLoginCase> LoginCases = {
    {"RightPassword", "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n", {"hemmelig"}, "hemmelig", {}},
    {"PasswordWithNorwegianLetters",
     "[password]\nHASH = zz49nDrs8nckCahlFL7hXA==\n",
     {"L\u00e6rer \u00e6\u00f8\u00e5 2024"},
     "L\u00e6rer \u00e6\u00f8\u00e5 2024",
     {}},
    {"CharacterOutsideWindows1252",
     "[Password]\nhash=pBkRKolYLQvd83rSbToAcA==\n",
     {"sn\u00f8\u2603"},
     "sn\u00f8\u2603",
     {"Passordet inneholder tegn som ikke kan brukes: \u2603 (de blir til \"?\")"}},
    // Warned once, however often such a password is tried.
    {"CharacterOutsideWindows1252TwiceWarnedOnce",
     "[Password]\nhash=pBkRKolYLQvd83rSbToAcA==\n",
     {"\u2603", "sn\u00f8\u2603"},
     "sn\u00f8\u2603",
     {"Passordet inneholder tegn som ikke kan brukes: \u2603 (de blir til \"?\")", WrongPassword},
     2},
    {"EmptyPasswordMatchesDigestOfNothing", "[Password]\nhash=1B2M2Y8AsgTpgAmY7PhCfg==\n", {""}, "", {}},
    {"NaAcceptsEmptyPassword", "[Password]\nhash=na\n", {""}, "", {}},
    {"NaAcceptsAnyPassword", "[Password]\nhash=na\n", {"hva som helst"}, "hva som helst", {}},
    {"HashDifferingOnlyInCaseIsRejected",
     "[Password]\nhash=+X1Y3PM+CRYZYM9OAPCSNQ==\n",
     {"hemmelig"},
     "",
     {WrongPassword},
     2},
    {"WrongThenRight",
     "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n",
     {"feil", "hemmelig"},
     "hemmelig",
     {WrongPassword},
     2},
    {"WrongTwiceThenAvbryt",
     "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n",
     {"feil", "Hemmelig"},
     "",
     {WrongPassword, WrongPassword},
     3},
    {"AvbrytAtOnce", "[Password]\nhash=+x1Y3pm+CrYzYm9OaPcSnQ==\n", {}, "", {}},
    {"MissingFile", nullptr, {"hemmelig"}, "", {IniFault}},
    {"MissingKey", "[Password]\nhsah=+x1Y3pm+CrYzYm9OaPcSnQ==\n[Other]\nhash=na\n", {"hemmelig"}, "", {IniFault}},
    {"EmptyValue", "[Password]\nhash=\n", {"hemmelig"}, "", {IniFault}},
};

class LoginFlowTest : public TAppFixture, public testing::WithParamInterface<TLoginCase>
{
};

TEST_P(LoginFlowTest, AnswersAndMessages)
{
    const TLoginCase& c = GetParam();
    if (c.Ini) {
        // Written only when the case has content, because MissingFile needs the path to lead to
        // nothing.
        testing_support::WriteFile(FIni, c.Ini);
    }
    const std::string before = c.Ini ? testing_support::ReadFile(FIni) : std::string();

    // The script watches the application's events and must exist before Execute, which returns
    // only when the login is over.
    TLoginScript script(c.Attempts);
    const QString result = TPasswordDlg::Execute();

    EXPECT_EQ(result, c.Expected);
    std::vector<std::string> shown;
    for (const auto& message : FUi.Shown) {
        shown.push_back(message.Text);
        // rfind with position 0 looks only at the start of the text. The message about characters
        // that cannot be used is the one box here with the warning icon.
        const bool warning = message.Text.rfind("Passordet inneholder", 0) == 0;
        EXPECT_EQ(message.Flags, platform::MB_OK | (warning ? platform::MB_ICONWARNING : platform::MB_ICONINFORMATION));
    }
    // The login's text without a hash is followed by where the hash was looked for.
    std::vector<std::string> expected = c.Messages;
    for (std::string& text : expected) {
        // The ending depends on whether the file is there: MissingKey and EmptyValue end in a full
        // stop after the path, MissingFile in "(finnes ikke)."
        if (text == IniFault) {
            text += "\n\rIngen hash= under [Password] i " + FIni + (c.Ini ? "." : " (finnes ikke).");
        }
    }
    EXPECT_EQ(shown, expected);

    // Stops here on a wrong count, because the loop uses each showing's number to look up the
    // attempt before it.
    ASSERT_EQ(script.Seen.size(), c.Shows);
    for (size_t i = 0; i < script.Seen.size(); ++i) {
        // The caption carries the school year of this build, so the test does not have to change
        // with the edition.
        EXPECT_EQ(script.Seen[i].Caption, QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear));
        // After a wrong password its text is selected, so that typing replaces it.
        EXPECT_EQ(script.Seen[i].Selected, i == 0 ? QString() : c.Attempts[i - 1]) << "show " << i;
        EXPECT_TRUE(script.Seen[i].EditHasFocus) << "show " << i;
    }

    // The login only reads the settings file.
    EXPECT_EQ(c.Ini ? testing_support::ReadFile(FIni) : std::string(), before);
    // A login without a settings file must not create one.
    EXPECT_EQ(platform::FileExists(FIni), c.Ini != nullptr);
    EXPECT_TRUE(FUi.Opened.empty());
}

INSTANTIATE_TEST_SUITE_P(Login, LoginFlowTest, testing::ValuesIn(LoginCases),
                         [](const testing::TestParamInfo<TLoginCase>& info) { return info.param.Name; });

using LoginTest = TAppFixture;

TEST_F(LoginTest, EscapeCancels)
{
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    // With no attempts the script cancels at the first showing, and EscapeToCancel makes it press
    // the key instead of the button.
    TLoginScript script({});
    script.EscapeToCancel = true;
    // Escape gives the same empty result as "Avbryt", though hash=na would have accepted any
    // password.
    EXPECT_EQ(TPasswordDlg::Execute(), QString());
    EXPECT_EQ(script.Seen.size(), 1u);
    EXPECT_TRUE(FUi.Shown.empty());
}

TEST_F(LoginTest, NoticeDueAndYesOpensTheDownloadPageWithoutDialog)
{
    const TScopedDownloadPage page("https://skole.example/larkot/");
    // One millisecond past midnight on 1 August, the earliest moment at which the notice is due.
    FClock.Set(platform::LocalTime(EditionEndYear(), 8, 1, 0, 0, 0, 1));
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    FUi.Answers = {platform::IDYES};
    TLoginScript script({"hemmelig"});

    EXPECT_EQ(TPasswordDlg::Execute(), QString());
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, EditionNotice);
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_YESNO | platform::MB_ICONWARNING);
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{"https://skole.example/larkot/"});
    // The script had a password ready, but a Yes with a page that opens ends the login before the
    // dialog is shown.
    EXPECT_TRUE(script.Seen.empty());
}

// A Linux build never sends anyone to a Windows installer: without a download page it says where
// updates come from, and a page that cannot be opened is reported; the login then goes on.
struct TUpdatePathCase
{
    const char* Name;
    // The download page for this case; an empty text means that there is none.
    const char* Page;
    // What the recorder answers when it is asked to open something.
    bool Opens;
    const char* Said; // the box after the notice
};

void PrintTo(const TUpdatePathCase& c, std::ostream* os) { *os << c.Name; }

const TUpdatePathCase UpdatePathCases[] = {
    {"NoPage", "", true,
     "Nye utgaver av Zerva Larkot kommer gjennom systemets programvareoppdateringer eller fra skolens IT-avdeling."},
    {"PageNotOpened", "https://skole.example/larkot/", false,
     "Nedlastingssiden kunne ikke \xC3\xA5pnes: https://skole.example/larkot/."},
};

class UpdatePathTest : public LoginTest, public testing::WithParamInterface<TUpdatePathCase>
{
};

// Both cases answer Yes to the notice, but no page comes up. The user is told so in a second box
// and is then let through to the password, where a page that opened would have ended the login.
TEST_P(UpdatePathTest, NothingOpenedIsSaidAndTheLoginGoesOn)
{
    const TUpdatePathCase& c = GetParam();
    // Holds for this test only, so a page set here does not reach the next case.
    const TScopedDownloadPage page(c.Page);
    FClock.Set(platform::LocalTime(EditionEndYear(), 8, 2));
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    FUi.Answers = {platform::IDYES};
    FUi.OpenSucceeds = c.Opens;
    TLoginScript script({"hemmelig"});

    EXPECT_EQ(TPasswordDlg::Execute(), QStringLiteral("hemmelig"));
    ASSERT_EQ(FUi.Shown.size(), 2u);
    EXPECT_EQ(FUi.Shown[0].Text, EditionNotice);
    EXPECT_EQ(FUi.Shown[1].Text, c.Said);
    // The recorder also notes an opening that fails, so the address of the PageNotOpened case is
    // checked here too.
    for (const std::string& opened : FUi.Opened) {
        EXPECT_EQ(opened.find(".exe"), std::string::npos) << opened;
    }
}

INSTANTIATE_TEST_SUITE_P(Edition, UpdatePathTest, testing::ValuesIn(UpdatePathCases),
                         [](const testing::TestParamInfo<TUpdatePathCase>& info) { return info.param.Name; });

TEST_F(LoginTest, NoticeDueAndNoGoesOnToLogin)
{
    // February lies before August in the calendar but three years after the edition's end, so the
    // whole date must be compared, not only month and day.
    FClock.Set(platform::LocalTime(EditionEndYear() + 3, 2, 1));
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    FUi.Answers = {platform::IDNO};
    TLoginScript script({"hemmelig"});

    EXPECT_EQ(TPasswordDlg::Execute(), QStringLiteral("hemmelig"));
    // The notice is the only box: a No brings no word about where updates come from, and the
    // dialog follows at once.
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, EditionNotice);
    EXPECT_TRUE(FUi.Opened.empty());
    EXPECT_EQ(script.Seen.size(), 1u);
}

// A moment given relative to this build's edition, and whether the notice is due then.
struct TNoticeCase
{
    const char* Name;
    int YearFromEnd; // relative to the year whose 1 August ends the edition
    int Month, Day, Hour, Minute, Second, Ms;
    bool Due;
};

void PrintTo(const TNoticeCase& c, std::ostream* os) { *os << c.Name; }

// The middle rows close in on the limit from both sides: 31 July 23:59:59.999 and midnight exactly
// are not due, midnight plus one millisecond is. The first and last rows lie a year before and
// several years after.
const TNoticeCase NoticeCases[] = {
    {"StartOfTheSchoolYear", -1, 8, 1, 0, 0, 0, 1, false},
    {"LastMillisecondOfJuly", 0, 7, 31, 23, 59, 59, 999, false},
    {"ExactlyTheNoticeDate", 0, 8, 1, 0, 0, 0, 0, false},
    {"OneMillisecondLater", 0, 8, 1, 0, 0, 0, 1, true},
    {"YearsLater", 5, 1, 1, 0, 0, 0, 0, true},
};

// Needs no settings file or dialog, only a clock, so it does without the application fixture.
class EditionNoticeTest : public testing::TestWithParam<TNoticeCase>
{
};

TEST_P(EditionNoticeTest, DueOnlyStrictlyAfterFirstOfAugust)
{
    const TNoticeCase& c = GetParam();
    // Sets the time for the length of this test. With YearFromEnd -1 it gives 1 August at the
    // start of the edition's own school year.
    platform::TScopedClock clock(
        platform::LocalTime(EditionEndYear() + c.YearFromEnd, c.Month, c.Day, c.Hour, c.Minute, c.Second, c.Ms));
    EXPECT_EQ(EditionNoticeDue(), c.Due);
}

INSTANTIATE_TEST_SUITE_P(Edition, EditionNoticeTest, testing::ValuesIn(NoticeCases),
                         [](const testing::TestParamInfo<TNoticeCase>& info) { return info.param.Name; });

// The rules of the school year 2023-24, set as such, whatever this build's edition is.
TEST(EditionNotice, SchoolYear2023To24IsDueFromTheFirstOfAugust2024)
{
    {
        platform::TScopedClock clock(platform::LocalTime(2024, 8, 1, 0, 0, 0, 0));
        // The second year in the text decides: "2023-24" ends on 1 August 2024, and that very
        // midnight is not yet past it.
        EXPECT_FALSE(EditionNoticeDue("2023-24"));
    }
    {
        platform::TScopedClock clock(platform::LocalTime(2024, 8, 1, 0, 0, 0, 1));
        EXPECT_TRUE(EditionNoticeDue("2023-24"));
        // At the same moment the next edition is not due, as its limit lies a year later.
        EXPECT_FALSE(EditionNoticeDue("2024-25"));
    }
    // A school year that cannot be read throws instead of counting as due or not due.
    EXPECT_THROW(EditionNoticeDue("2023-2x"), std::invalid_argument);
}

TEST(PasswordDlgLayout, ControlsFontsAndTabOrder)
{
    TPasswordDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(206, 103));
    // A fixed-size window: only a close box, which is "Avbryt" (Qt gives a window with a close
    // box the window menu as well).
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    // Either of the two flags would make this fail, since the mask tests both at once.
    EXPECT_FALSE(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(dlg.Label4->text(), QStringLiteral("Oppgi passord"));
    EXPECT_EQ(dlg.Label4->pos(), QPoint(25, 8));
    EXPECT_EQ(dlg.Label4->font().pixelSize(), 13);
    EXPECT_TRUE(dlg.Label4->font().bold());

    EXPECT_EQ(dlg.txtPassword->geometry(), QRect(25, 32, 156, 21));
    EXPECT_EQ(dlg.txtPassword->echoMode(), QLineEdit::Password);
    // The style gives the character as a number. It is asked with the field itself as the widget,
    // so a style set on that field alone counts.
    EXPECT_EQ(dlg.txtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, dlg.txtPassword),
              '*');

    struct
    {
        QPushButton* Button;
        QString Caption;
        QRect Geometry;
        // Enter in the password field presses the default button, and TLoginScript relies on that
        // to log in.
        bool Default;
    } const buttons[] = {
        {dlg.OKBtn, QStringLiteral("&Logg inn"), QRect(25, 59, 75, 25), true},
        {dlg.CancelBtn, QStringLiteral("&Avbryt"), QRect(106, 59, 75, 25), false},
    };
    // The buttons line up with the field: it runs from 25 to 25 + 156 = 181, and "Avbryt" ends at
    // 106 + 75 = 181.
    for (const auto& b : buttons) {
        EXPECT_EQ(b.Button->text(), b.Caption);
        EXPECT_EQ(b.Button->geometry(), b.Geometry) << b.Caption.toStdString();
        EXPECT_EQ(b.Button->isDefault(), b.Default) << b.Caption.toStdString();
        EXPECT_EQ(b.Button->font().pixelSize(), 11);
        EXPECT_TRUE(b.Button->font().bold());
    }

    // Tab goes from the password to "Logg inn" and then to "Avbryt", with no other widget in the
    // chain between them.
    EXPECT_EQ(dlg.txtPassword->nextInFocusChain(), dlg.OKBtn);
    EXPECT_EQ(dlg.OKBtn->nextInFocusChain(), dlg.CancelBtn);
}

} // namespace
