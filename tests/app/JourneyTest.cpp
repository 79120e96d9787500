// JourneyTest.cpp -- the user's journeys: each row is one flow on one road (the window by mouse,
// by keyboard on the button, Enter in a field, the mnemonic, a drop; the quick and the slow
// launch; the file manager's command line; larkot-cli), and its columns are what the user has
// afterwards: the files in the destination, the sentence, the exit code, the window's fields and
// focus, the windows on the screen. Every rule has its rows on every road it has.
#include "HovedControls.h"
#include "PackageFixture.h"
#include "WaylandTests.h"

#include "app/LoginCheck.h"
#include "app/NorwegianTexts.h"
#include "app/TLaunchProgress.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fnmatch.h>
#include <linux/capability.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/syscall.h>

LARKOT_ALSO_ON_WAYLAND("Journeys/Journey.*");

namespace {

namespace fs = std::filesystem;
using testing_support::RandomBytes;
using testing_support::ReadFile;

enum class TRoad {
    Mouse,       // the action button clicked
    Keyboard,    // Space on the action button, which has the focus
    FieldEnter,  // Enter in the panel's folder field
    Mnemonic,    // Alt+K or Alt+D
    Drop,        // the files dropped on the window, then the button clicked
    LaunchQuick, // the one-file launch of a double-click, done at once
    LaunchSlow,  // the same launch, long enough for its progress window
    FileManager, // the file manager's action: its Exec line, then the launch
    Cli,         // larkot-cli
};

enum class TFlow {
    EncryptOne,
    EncryptSeveral,
    EncryptFolder,
    EncryptUnreadableAmongOthers,
    EncryptHidden,
    EncryptSameNamed,
    DecryptSound,
    DecryptRenames,
    DecryptWrongPassword,
    DecryptDamaged,
    DecryptFullDisk,
    DecryptCancel,
};

bool Encrypting(TFlow flow) { return flow <= TFlow::EncryptSameNamed; }
bool Launched(TRoad road)
{
    return road == TRoad::LaunchQuick || road == TRoad::LaunchSlow || road == TRoad::FileManager;
}

struct TJourney
{
    const char* Name;
    TFlow Flow;
    TRoad Road;
    // The names in the destination afterwards (fnmatch patterns, sorted as the names are).
    std::vector<std::string> Files;
    // The last sentence the user gets ("\n\r" shown as a line break; {src}, {out}, {dest}, {pkg}
    // stand for the folders and the package).
    std::string Sentence;
    int ExitCode = 0; // larkot-cli's
};

void PrintTo(const TJourney& j, std::ostream* os) { *os << j.Name; }

// What the user sees when an operation gives its answer, and what the window's fields hold.
class TJourneyUi : public TPumpingUserInterface
{
public:
    bool LikeABox = false; // the answer stays on the screen a while, as a real box does
    std::vector<std::string> WindowsAtAnswer;

    int MessageBox(const std::string& text, const std::string& caption, int flags) override
    {
        if (LikeABox) {
            // A real modal box, left open longer than the launch waits before its progress
            // window: the screen must show this box and nothing else.
            QMessageBox box(QMessageBox::Information, QString::fromStdString(caption), QString::fromStdString(text));
            box.setObjectName(QStringLiteral("MessageBox"));
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            QTest::qWait(1300);
            WindowsAtAnswer.clear();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window != &box) {
                    WindowsAtAnswer.push_back(window->objectName().toStdString());
                }
            }
            box.close();
        }
        return TPumpingUserInterface::MessageBox(text, caption, flags);
    }
};

// Reading without the override of file permissions that root has, for the unreadable file of a
// journey run by root; given back at the end.
class TWithoutReadOverride
{
public:
    TWithoutReadOverride()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, FCaps) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {FCaps[0], FCaps[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        FLowered = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~TWithoutReadOverride()
    {
        if (FLowered) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            syscall(SYS_capset, &header, FCaps);
        }
    }
    TWithoutReadOverride(const TWithoutReadOverride&) = delete;
    TWithoutReadOverride& operator=(const TWithoutReadOverride&) = delete;

private:
    __user_cap_data_struct FCaps[2] = {};
    bool FLowered = false;
};

class Journey : public TPackageFixture, public testing::WithParamInterface<TJourney>
{
protected:
    // The settings of an earlier session: any password logs in, the folders are the test's.
    void SetUp() override
    {
        TPackageFixture::SetUp();
        testing_support::WriteFile(FIni, "[Password]\nhash=na\n[LastUsedPaths]\nDecryptToFolder=" + FDest.Path() +
                                             "\nEncryptToFolder=" + FOut.Path() + "\n");
    }

    std::string Expand(std::string text) const
    {
        const std::pair<const char*, std::string> parts[] = {
            {"{src}", FSource.Path()}, {"{out}", FOut.Path()}, {"{dest}", FDest.Path()}, {"{pkg}", FPackage}};
        for (const auto& [key, value] : parts) {
            for (size_t at; (at = text.find(key)) != std::string::npos;) {
                text.replace(at, std::string(key).size(), value);
            }
        }
        return text;
    }

    // The flow's sources (to encrypt) or its package (to decrypt), made in the source folder.
    std::vector<std::string> Prepare(TFlow flow)
    {
        switch (flow) {
        case TFlow::EncryptOne:
            return {FSource.Write("rapport.docx", "innhold")};
        case TFlow::EncryptSeveral:
            return {FSource.Write("a.txt", "a"), FSource.Write("b.txt", "b"), FSource.Write("c.txt", "c")};
        case TFlow::EncryptFolder:
            return {FSource.Mkdir("mappe")};
        case TFlow::EncryptUnreadableAmongOthers: {
            const std::string noread = FSource.Write("noread.txt", "hemmelig");
            EXPECT_EQ(chmod(noread.c_str(), 0), 0);
            return {FSource.Write("visible.txt", "v"), noread};
        }
        case TFlow::EncryptHidden:
            return {FSource.Write(".karakterer.txt", "k")};
        case TFlow::EncryptSameNamed:
            return {FSource.Write("elev1/oppgave.docx", "1"), FSource.Write("elev2/oppgave.docx", "2")};
        case TFlow::DecryptSound:
        case TFlow::DecryptCancel:
            FPackage = OwnPackage({{"fil1.txt", "ny"}, {"stor.bin", RandomBytes(3 << 20, 4)}}, "pakke");
            return {FPackage};
        case TFlow::DecryptRenames:
            FPackage = OwnPackage({{"fil1.txt", "ny"}}, "pakke");
            FDest.Write("fil1.txt", "forrige uke");
            return {FPackage};
        case TFlow::DecryptWrongPassword: {
            const std::string archive = FOut / "annen.zip";
            const auto zipped = testing_support::Run({"zip", "-q", "-j", archive, FSource.Write("fil1.txt", "x")});
            EXPECT_EQ(zipped.ExitCode, 0);
            FPackage = FOut / "annen.zervalarkot";
            OpensslEncrypt(archive, FPackage, "et annet passord");
            fs::remove(archive);
            return {FPackage};
        }
        case TFlow::DecryptDamaged: {
            FPackage = PeerPackage({{"fil1.txt", RandomBytes(200000, 8)}}, "skadet");
            fs::remove(FOut / "skadet.zip");
            // The archive inside, damaged in its data: decrypted, it is no sound archive.
            const std::string archive = FTmp / "skadet.zip";
            const auto zipped = testing_support::Run({"sh", "-c",
                                                      "cd \"$0\" && head -c 200000 /dev/urandom > fil1.txt && "
                                                      "zip -q -0 \"$1\" fil1.txt && printf 'XXXX' | dd of=\"$1\" bs=1 "
                                                      "seek=1000 conv=notrunc 2>/dev/null",
                                                      FTmp.Mkdir("skadet"), archive});
            EXPECT_EQ(zipped.ExitCode, 0);
            OpensslEncrypt(archive, FPackage);
            fs::remove(archive);
            return {FPackage};
        }
        case TFlow::DecryptFullDisk:
            FPackage = OwnPackage({{"stor.bin", RandomBytes(400000, 6)}}, "pakke");
            return {FPackage};
        }
        return {};
    }

    // The flow on a window road: the fields set, the run started as the road starts it; while it
    // runs the user types into whatever has the focus.
    void RunInWindow(const TJourney& j, const std::vector<std::string>& items)
    {
        THoved hoved;
        hoved.SetPassword(QString::fromStdString(PackagePassword));
        hoved.SetArguments({});
        hoved.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
        hoved.activateWindow();
        const THovedControls c = Controls(hoved);
        const bool encrypting = Encrypting(j.Flow);
        QLineEdit* source = encrypting ? c.txtFileToEncrypt : c.txtEncryptedFile;
        QLineEdit* folder = encrypting ? c.txtEncryptToFolder : c.txtDecryptToFolder;
        QPushButton* action = encrypting ? c.btnEncrypt : c.btnDecrypt;
        folder->setText(QString::fromStdString(encrypting ? FOut.Path() : FDest.Path()));
        QStringList names;
        for (const std::string& item : items) {
            names.append(QString::fromStdString(item));
        }
        if (j.Road == TRoad::Drop) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString& name : names) {
                urls.append(QUrl::fromLocalFile(name));
            }
            data.setUrls(urls);
            // On the field of the files (a package: the window), as a file manager drops them.
            QWidget* target = encrypting ? static_cast<QWidget*>(source) : &hoved;
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            QApplication::processEvents();
            if (j.Flow == TFlow::EncryptFolder) {
                hoved.close();
                return; // the drop itself is refused, with its sentence
            }
        } else {
            source->setText(names.join(QLatin1Char(';')));
        }
        const QString sourceBefore = source->text();
        const QString folderBefore = folder->text();

        FJourney.When = [] { return true; };
        FJourney.Action = [&] {
            if (j.Flow == TFlow::DecryptCancel) {
                QTest::mouseClick(c.btnCancel, Qt::LeftButton);
                return;
            }
            // Keys typed while the work runs change nothing the user chose.
            if (QWidget* focused = hoved.focusWidget()) {
                QTest::keyClicks(focused, QStringLiteral("x q"));
            }
        };
        QWidget* startedFrom = action;
        switch (j.Road) {
        case TRoad::Mouse:
        case TRoad::Drop:
            action->setFocus();
            QTest::mouseClick(action, Qt::LeftButton);
            break;
        case TRoad::Keyboard:
            action->setFocus();
            QTest::keyClick(action, Qt::Key_Space);
            break;
        case TRoad::FieldEnter:
            startedFrom = folder;
            folder->setFocus();
            QTest::keyClick(folder, Qt::Key_Return);
            break;
        case TRoad::Mnemonic:
            // Keys reach an active window only.
            if (!QTest::qWaitForWindowActive(&hoved, 2000) || !hoved.isActiveWindow()) {
                hoved.close();
                // A compositor activates a window only when the user's seat has given it the focus.
                GTEST_SKIP() << "keys reach an active window only, and this compositor activated none";
            }
            action->setFocus();
            QTest::keyClick(action, encrypting ? Qt::Key_K : Qt::Key_D, Qt::AltModifier);
            // A button's mnemonic clicks it as an animated click, a moment later.
            for (int i = 0; i < 100 && FJourney.Shown.empty(); ++i) {
                QTest::qWait(20);
            }
            break;
        default:
            break;
        }
        const bool works = j.Flow != TFlow::EncryptFolder && j.Flow != TFlow::DecryptWrongPassword &&
                           j.Flow != TFlow::EncryptUnreadableAmongOthers;
        EXPECT_TRUE(FJourney.Fired || !works) << "the work never ran";
        EXPECT_EQ(source->text(), sourceBefore) << "the source field changed";
        EXPECT_EQ(folder->text(), folderBefore) << "the folder field changed";
        EXPECT_EQ(hoved.focusWidget(), startedFrom)
            << "the focus is on "
            << (hoved.focusWidget() ? hoved.focusWidget()->objectName() : "nothing").toStdString();
        EXPECT_TRUE(action->isEnabled());
        hoved.close();
    }

    // The flow as a one-file launch: the window never shows, the answer is the one box on the
    // screen (also when the launch's progress window was up before it).
    void RunLaunch(const TJourney& j, const std::string& argument)
    {
        QStringList arguments = {QString::fromStdString(argument)};
        if (j.Road == TRoad::FileManager) {
            arguments = FileManagerArguments(argument);
            ASSERT_EQ(arguments.size(), 1) << "the action gives the program one file";
        }
        FJourney.LikeABox = true;
        bool progressShown = false;
        FJourney.When = [] { return true; };
        FJourney.Action = [&] {
            if (j.Road == TRoad::LaunchSlow || j.Flow == TFlow::DecryptCancel) {
                // Work that lasts: the launch's progress window comes after its second.
                QTest::qWait(1300);
                progressShown = FindLaunchProgress() != nullptr;
                if (j.Flow == TFlow::DecryptCancel && FindLaunchProgress()) {
                    QTest::mouseClick(FindLaunchProgress()->findChild<QPushButton*>(), Qt::LeftButton);
                }
            }
        };
        THoved hoved;
        hoved.SetPassword(QString::fromStdString(PackagePassword));
        hoved.SetArguments(arguments);
        hoved.Start();
        EXPECT_FALSE(hoved.isVisible());
        if (j.Road == TRoad::LaunchSlow && FJourney.Fired) {
            EXPECT_TRUE(progressShown) << "a long launch shows its progress";
        }
        EXPECT_EQ(FJourney.WindowsAtAnswer, std::vector<std::string>{}) << "beside the answer";
        EXPECT_EQ(FindLaunchProgress(), nullptr) << "the progress window stays after the answer";
    }

    static TLaunchProgress* FindLaunchProgress()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<TLaunchProgress*>(window); progress && progress->isVisible()) {
                return progress;
            }
        }
        return nullptr;
    }

    // The argument list of the installed file manager actions and desktop entry for one selected
    // file, as the file managers expand their Exec lines (%f, %F: the path, one word).
    QStringList FileManagerArguments(const std::string& file) const
    {
        QStringList first;
        const char* entries[] = {"no.zerva.Larkot.desktop", "no.zerva.Larkot.Krypter.desktop",
                                 "no.zerva.Larkot.Krypter.nemo_action"};
        for (const char* entry : entries) {
            const std::string text = ReadFile(std::string(LARKOT_SOURCE_DIR) + "/app/data/" + entry);
            const size_t at = text.find("\nExec=");
            EXPECT_NE(at, std::string::npos) << entry;
            const std::string exec = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
            QStringList words = QString::fromStdString(exec).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            EXPECT_EQ(words.value(0), QStringLiteral("larkot")) << entry;
            words.removeFirst();
            for (QString& word : words) {
                if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
                    word = QString::fromStdString(file);
                }
            }
            if (first.isEmpty()) {
                first = words;
            }
            EXPECT_EQ(words, first) << entry << " runs the program otherwise";
        }
        return first;
    }

    // The flow through larkot-cli: a copy of it with its own larkot.ini, run in the source folder.
    testing_support::TCommandResult RunCli(const TJourney& j, const std::vector<std::string>& items)
    {
        const std::string bin = FDir.Mkdir("bin");
        fs::copy_file(testing_support::BinaryDir() + "/tests/larkot-cli-sysconf-test", bin + "/larkot-cli");
        testing_support::WriteFile(bin + "/larkot.ini", "[Password]\nhash=na\n");
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", FSource.Path()};
        if (j.Flow == TFlow::EncryptUnreadableAmongOthers && geteuid() == 0) {
            // Root reads every file; the program runs without that power, as a teacher does.
            argv.insert(argv.end(), {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search"});
        }
        if (j.Flow == TFlow::DecryptFullDisk) {
            // A destination of 64 KiB, on a tmpfs of the run's own.
            argv = {"unshare",
                    "-rm",
                    "sh",
                    "-c",
                    "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 97; cd \"$1\" && \"$2\" decrypt \"$3\" -d \"$0\"; "
                    "rc=$?; ls -A \"$0\" > \"$4\"; exit $rc",
                    FDest.Path(),
                    FSource.Path(),
                    bin + "/larkot-cli",
                    items[0],
                    FTmp / "listing"};
        } else {
            argv.push_back(bin + "/larkot-cli");
            if (Encrypting(j.Flow)) {
                argv.push_back("encrypt");
                argv.insert(argv.end(), items.begin(), items.end());
                argv.insert(argv.end(), {"-d", FOut.Path()});
            } else {
                argv.insert(argv.end(), {"decrypt", items[0], "-d", FDest.Path()});
            }
        }
        return testing_support::Run(argv, "",
                                    {"LARKOT_PASSWORD=" + PackagePassword, "TMPDIR=" + FTmp.Path(),
                                     "LARKOT_TEST_SYSCONF_DIR=" + FDir.Mkdir("etc")});
    }

    std::vector<std::string> DestinationNames(const TJourney& j) const
    {
        if (j.Flow == TFlow::DecryptFullDisk) {
            std::vector<std::string> names;
            std::istringstream listing(ReadFile(FTmp / "listing"));
            for (std::string name; std::getline(listing, name);) {
                names.push_back(name);
            }
            return names;
        }
        if (Encrypting(j.Flow)) {
            return Names(Launched(j.Road) ? FSource.Path() : FOut.Path()); // a launch packs beside the file
        }
        return Names(FDest.Path());
    }

    std::string FPackage;
    TJourneyUi FJourney;
    platform::TScopedUserInterface FUseJourneyUi{FJourney};
};

std::string Shown(std::string text)
{
    for (size_t at; (at = text.find("\n\r")) != std::string::npos;) {
        text.replace(at, 2, "\n");
    }
    return text;
}

TEST_P(Journey, EndsAsTheUserExpects)
{
    const TJourney& j = GetParam();
    for (const char* tool : {"zip", "openssl", "xxd", "iconv"}) {
        if (!testing_support::HaveProgram(tool)) {
            GTEST_SKIP() << tool << " is missing";
        }
    }
    std::optional<TWithoutReadOverride> noOverride;
    if (j.Flow == TFlow::EncryptUnreadableAmongOthers && j.Road != TRoad::Cli) {
        noOverride.emplace();
    }
    const std::vector<std::string> items = Prepare(j.Flow);
    std::string sentence;
    if (j.Road == TRoad::Cli) {
        const testing_support::TCommandResult r = RunCli(j, items);
        if (j.Flow == TFlow::DecryptFullDisk && r.ExitCode == 97) {
            GTEST_SKIP() << "no private tmpfs here: " << r.Error;
        }
        EXPECT_EQ(r.ExitCode, j.ExitCode) << r.Error;
        EXPECT_EQ(r.Signal, 0);
        sentence = r.Error.ends_with('\n') ? r.Error.substr(0, r.Error.size() - 1) : r.Error;
    } else {
        if (Launched(j.Road)) {
            RunLaunch(j, items.back());
        } else {
            RunInWindow(j, items);
            if (IsSkipped()) {
                return;
            }
        }
        ASSERT_FALSE(FJourney.Shown.empty()) << "no answer";
        EXPECT_EQ(FJourney.Shown.size(), 1u) << "one answer";
        sentence = Shown(FJourney.Shown.back().Text);
    }
    const std::string expected = Shown(Expand(j.Sentence));
    EXPECT_EQ(fnmatch(expected.c_str(), sentence.c_str(), 0), 0) << sentence << "\nis not\n" << expected;

    const std::vector<std::string> names = DestinationNames(j);
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (!name.ends_with(".zip") && name != "pakke.zervalarkot" && name != "annen.zervalarkot" &&
            name != "skadet.zervalarkot") {
            kept.push_back(name);
        }
    }
    ASSERT_EQ(kept.size(), j.Files.size()) << testing::PrintToString(kept);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(fnmatch(j.Files[i].c_str(), kept[i].c_str(), FNM_PERIOD), 0) << kept[i] << " is not " << j.Files[i];
    }
    EXPECT_TRUE(Leftovers().empty());
}

// The sentences, each in one place for every road.
const std::string OnePackage = "rapport.docx_*.zervalarkot";
const std::string HiddenPackage = ".karakterer.txt_*.zervalarkot";
const std::string SameNamedPackage = "oppgave.docx_*.zervalarkot";
const std::string Encrypted = "Filen er ferdig kryptert: {out}/";
const std::string EncryptedBeside = "Filen er ferdig kryptert: {src}/";
const std::string NoSpace = "Det er ikke plass til filene i valgt mappe! Velg mappe.\n\rFilene trenger *";
const std::string OnlyFiles = "Bare filer kan krypteres, ikke mapper.";
const std::string Unreadable = "Kryptering feilet: 1 fil kunne ikke pakkes: {src}/noread.txt (ingen lesetilgang).";
const std::string Decrypted = "Filen er ferdig dekryptert";
const std::string Renamed = "Filen er ferdig dekryptert\n\r1 fil fikk nytt navn fordi navnet allerede var i bruk i "
                            "mappen: fil1.txt ble til fil1_*.txt.";
const std::string WrongPassword = "Feil under dekryptering. Kontakt ZERVA\n\rFeilmelding: Passordet kan være feil, "
                                  "eller filen \"{pkg}\" er skadet.";
// The damaged message names the file whose data does not read.
const std::string Damaged =
    "Filen er skadet, prøv og last ned filen på nytt\n\rOm problemet vedvarer, så kontakt Zerva."
    "\n\r1 fil kan ikke leses: fil1.txt (skadet).";
const std::string SameNamed = "\n\r1 fil fikk nytt navn i pakken fordi en annen fil har samme navn: "
                              "{src}/elev2/oppgave.docx ble til oppgave_2.docx.";

const TJourney Journeys[] = {
    // Encrypt one file.
    {"EncryptOne_Mouse", TFlow::EncryptOne, TRoad::Mouse, {OnePackage}, Encrypted + OnePackage},
    {"EncryptOne_Keyboard", TFlow::EncryptOne, TRoad::Keyboard, {OnePackage}, Encrypted + OnePackage},
    {"EncryptOne_FieldEnter", TFlow::EncryptOne, TRoad::FieldEnter, {OnePackage}, Encrypted + OnePackage},
    {"EncryptOne_Mnemonic", TFlow::EncryptOne, TRoad::Mnemonic, {OnePackage}, Encrypted + OnePackage},
    {"EncryptOne_Drop", TFlow::EncryptOne, TRoad::Drop, {OnePackage}, Encrypted + OnePackage},
    {"EncryptOne_LaunchQuick",
     TFlow::EncryptOne,
     TRoad::LaunchQuick,
     {"rapport.docx", OnePackage},
     EncryptedBeside + OnePackage},
    {"EncryptOne_LaunchSlow",
     TFlow::EncryptOne,
     TRoad::LaunchSlow,
     {"rapport.docx", OnePackage},
     EncryptedBeside + OnePackage},
    {"EncryptOne_FileManager",
     TFlow::EncryptOne,
     TRoad::FileManager,
     {"rapport.docx", OnePackage},
     EncryptedBeside + OnePackage},
    {"EncryptOne_Cli", TFlow::EncryptOne, TRoad::Cli, {OnePackage}, Encrypted + OnePackage},
    // Several files: typed (or kept from the last session) joined with ";", dropped, named.
    {"EncryptSeveral_Mouse", TFlow::EncryptSeveral, TRoad::Mouse, {"a.txt_*.zervalarkot"}, Encrypted + "a.txt_*"},
    {"EncryptSeveral_Keyboard", TFlow::EncryptSeveral, TRoad::Keyboard, {"a.txt_*.zervalarkot"}, Encrypted + "a.txt_*"},
    {"EncryptSeveral_Drop", TFlow::EncryptSeveral, TRoad::Drop, {"a.txt_*.zervalarkot"}, Encrypted + "a.txt_*"},
    {"EncryptSeveral_Cli", TFlow::EncryptSeveral, TRoad::Cli, {"a.txt_*.zervalarkot"}, Encrypted + "a.txt_*"},
    // A folder: the same sentence on every road, before anything is asked.
    {"EncryptFolder_Mouse", TFlow::EncryptFolder, TRoad::Mouse, {}, OnlyFiles},
    {"EncryptFolder_Keyboard", TFlow::EncryptFolder, TRoad::Keyboard, {}, OnlyFiles},
    {"EncryptFolder_FieldEnter", TFlow::EncryptFolder, TRoad::FieldEnter, {}, OnlyFiles},
    {"EncryptFolder_Mnemonic", TFlow::EncryptFolder, TRoad::Mnemonic, {}, OnlyFiles},
    {"EncryptFolder_Drop", TFlow::EncryptFolder, TRoad::Drop, {}, OnlyFiles},
    {"EncryptFolder_LaunchQuick", TFlow::EncryptFolder, TRoad::LaunchQuick, {"mappe"}, OnlyFiles},
    {"EncryptFolder_FileManager", TFlow::EncryptFolder, TRoad::FileManager, {"mappe"}, OnlyFiles},
    {"EncryptFolder_Cli", TFlow::EncryptFolder, TRoad::Cli, {}, OnlyFiles, 1},
    // An unreadable file among others: no package, the file named with its reason.
    {"EncryptUnreadable_Mouse", TFlow::EncryptUnreadableAmongOthers, TRoad::Mouse, {}, Unreadable},
    {"EncryptUnreadable_Drop", TFlow::EncryptUnreadableAmongOthers, TRoad::Drop, {}, Unreadable},
    {"EncryptUnreadable_LaunchQuick",
     TFlow::EncryptUnreadableAmongOthers,
     TRoad::LaunchQuick,
     {"noread.txt", "visible.txt"},
     Unreadable},
    {"EncryptUnreadable_Cli", TFlow::EncryptUnreadableAmongOthers, TRoad::Cli, {}, Unreadable, 1},
    // A hidden file named, dropped or launched is packed.
    {"EncryptHidden_Mouse", TFlow::EncryptHidden, TRoad::Mouse, {HiddenPackage}, Encrypted + HiddenPackage},
    {"EncryptHidden_Drop", TFlow::EncryptHidden, TRoad::Drop, {HiddenPackage}, Encrypted + HiddenPackage},
    {"EncryptHidden_LaunchQuick",
     TFlow::EncryptHidden,
     TRoad::LaunchQuick,
     {".karakterer.txt", HiddenPackage},
     EncryptedBeside + HiddenPackage},
    {"EncryptHidden_Cli", TFlow::EncryptHidden, TRoad::Cli, {HiddenPackage}, Encrypted + HiddenPackage},
    // Files of one name from two folders: both packed, the second renamed, and said so.
    {"EncryptSameNamed_Mouse",
     TFlow::EncryptSameNamed,
     TRoad::Mouse,
     {SameNamedPackage},
     Encrypted + SameNamedPackage + SameNamed},
    {"EncryptSameNamed_Drop",
     TFlow::EncryptSameNamed,
     TRoad::Drop,
     {SameNamedPackage},
     Encrypted + SameNamedPackage + SameNamed},
    {"EncryptSameNamed_Cli",
     TFlow::EncryptSameNamed,
     TRoad::Cli,
     {SameNamedPackage},
     Encrypted + SameNamedPackage + SameNamed},
    // A sound package.
    {"DecryptSound_Mouse", TFlow::DecryptSound, TRoad::Mouse, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_Keyboard", TFlow::DecryptSound, TRoad::Keyboard, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_FieldEnter", TFlow::DecryptSound, TRoad::FieldEnter, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_Mnemonic", TFlow::DecryptSound, TRoad::Mnemonic, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_Drop", TFlow::DecryptSound, TRoad::Drop, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_LaunchQuick", TFlow::DecryptSound, TRoad::LaunchQuick, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_LaunchSlow", TFlow::DecryptSound, TRoad::LaunchSlow, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_FileManager", TFlow::DecryptSound, TRoad::FileManager, {"fil1.txt", "stor.bin"}, Decrypted},
    {"DecryptSound_Cli", TFlow::DecryptSound, TRoad::Cli, {"fil1.txt", "stor.bin"}, Decrypted},
    // A file of the package whose name is taken: stamped, and said so.
    {"DecryptRenames_Mouse", TFlow::DecryptRenames, TRoad::Mouse, {"fil1.txt", "fil1_*.txt"}, Renamed},
    {"DecryptRenames_Keyboard", TFlow::DecryptRenames, TRoad::Keyboard, {"fil1.txt", "fil1_*.txt"}, Renamed},
    {"DecryptRenames_LaunchQuick", TFlow::DecryptRenames, TRoad::LaunchQuick, {"fil1.txt", "fil1_*.txt"}, Renamed},
    {"DecryptRenames_Cli", TFlow::DecryptRenames, TRoad::Cli, {"fil1.txt", "fil1_*.txt"}, Renamed},
    // A package of another password, and a damaged one: nothing is extracted.
    {"DecryptWrongPassword_Mouse", TFlow::DecryptWrongPassword, TRoad::Mouse, {}, WrongPassword},
    {"DecryptWrongPassword_LaunchQuick", TFlow::DecryptWrongPassword, TRoad::LaunchQuick, {}, WrongPassword},
    {"DecryptWrongPassword_Cli", TFlow::DecryptWrongPassword, TRoad::Cli, {}, WrongPassword, 1},
    {"DecryptDamaged_Mouse", TFlow::DecryptDamaged, TRoad::Mouse, {}, Damaged},
    {"DecryptDamaged_LaunchQuick", TFlow::DecryptDamaged, TRoad::LaunchQuick, {}, Damaged},
    {"DecryptDamaged_Cli", TFlow::DecryptDamaged, TRoad::Cli, {}, Damaged, 1},
    // A destination too small for the files.
    {"DecryptFullDisk_Cli", TFlow::DecryptFullDisk, TRoad::Cli, {}, NoSpace, 1},
    // "Avbryt" while the files come out: nothing of the run is left.
    {"DecryptCancel_Mouse", TFlow::DecryptCancel, TRoad::Mouse, {}, "Avbrutt."},
    {"DecryptCancel_LaunchSlow", TFlow::DecryptCancel, TRoad::LaunchSlow, {}, "Avbrutt."},
};

} // namespace

namespace {
INSTANTIATE_TEST_SUITE_P(Journeys, Journey, testing::ValuesIn(Journeys),
                         [](const testing::TestParamInfo<TJourney>& info) { return info.param.Name; });
} // namespace

namespace {

class UnreadableSettings : public TAppFixture
{
};

// The settings file goes unreadable while the window is open: the next operation says so, in
// the login's words, and asks for no new password (the password did not change).
TEST_F(UnreadableSettings, AreCalledSoNotAChangedPassword)
{
    testing_support::WriteFile(FIni, "[Password]\nhash=abc\n");
    RecordLoginHash("abc");
    ASSERT_EQ(chmod(FIni.c_str(), 0), 0);
    TWithoutReadOverride noOverride;
    // A login dialog would be a fault here; it is closed at once.
    bool dialogShown = false;
    QTimer::singleShot(0, [&dialogShown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    QString password = QStringLiteral("passord");
    EXPECT_FALSE(ConfirmLoginStillInEffect(password));
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Feil i ini-fil, prøv og installer Zerva Larkot på nytt\n\rIngen hash= under "
                                 "[Password] i " +
                                     FIni + " (kan ikke leses).");
    EXPECT_EQ(password, QStringLiteral("passord"));
    QApplication::processEvents(); // the guard's timer, with no dialog left to close
    EXPECT_FALSE(dialogShown) << "a new login was asked for";
}

} // namespace

namespace {

class QtDialogTexts : public TPackageFixture
{
};

// A name typed into the file dialog that is not there: Qt's own warning, in Norwegian.
TEST_F(QtDialogTexts, AMissingFileTypedInTheDialogIsSaidInNorwegian)
{
    TNorwegianTranslator norwegian;
    QCoreApplication::installTranslator(&norwegian);
    THoved hoved;
    hoved.SetPassword(QString::fromStdString(PackagePassword));
    hoved.SetArguments({});
    hoved.Start();
    const THovedControls c = Controls(hoved);
    c.txtFileToEncrypt->setText(QString::fromStdString(FSource.Write("rapport.docx", "x")));
    QString warning;
    OnNextModal([&warning](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("borte.docx"));
        OnNextModal([&warning, dialog](QWidget* box) {
            if (auto* message = qobject_cast<QMessageBox*>(box)) {
                warning = message->text();
            }
            box->close();
            dialog->close();
        });
        QTest::keyClick(name, Qt::Key_Return);
    });
    c.btnFileToEncrypt->click();
    QCoreApplication::removeTranslator(&norwegian);
    EXPECT_TRUE(warning.endsWith(QStringLiteral("\nFilen finnes ikke.\nKontroller at filnavnet er riktig.")))
        << warning.toStdString();
    hoved.close();
}

} // namespace
