// ReentrancyTest.cpp -- the user pressing buttons or closing the window while a package operation pumps messages:
// one operation at a time, so a second press starts nothing and a close asks first.
#include "HovedControls.h"
#include "PackageFixture.h"

#include "platform/Files.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <ostream>

namespace {

using testing_support::RandomBytes;
using testing_support::Sha256File;
using testing_support::Sha256Hex;

// Presses a button on a shown window and, from inside the running operation's own message pumping,
// presses a second button or closes the window, then checks that only the first operation left
// results. A table of cases pairs the outer operation with the second action, and a parameterised
// fixture runs the single test body once per row. Control nests: the outer click does not return
// until its operation ends, and the pumping user interface runs the second action on the way. The
// checks afterwards read the output folders and the messages recorded in that same interface.
enum class TOuter { Encrypt, Decrypt };

enum class TSecond {
    EncryptAgain, // "Krypter fil" pressed again
    DecryptAgain, // "Dekrypter fil" pressed again
    Close,        // the window closed
};

struct TReentryCase
{
    const char* Name;
    TOuter Outer;
    TSecond Second;
    bool ChangeFields; // the user also typed other paths before pressing
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// instead of a dump of the struct's bytes.
void PrintTo(const TReentryCase& c, std::ostream* os) { *os << c.Name; }

// Both outer operations meet a second encryption, a second decryption and a close. Encrypt pressed
// twice has two rows, since the second press could reuse the same fields or bring new ones.
const TReentryCase ReentryCases[] = {
    {"EncryptPressedAgainSameFields", TOuter::Encrypt, TSecond::EncryptAgain, false},
    {"EncryptPressedAgainWithOtherFields", TOuter::Encrypt, TSecond::EncryptAgain, true},
    {"DecryptWhileEncrypt", TOuter::Encrypt, TSecond::DecryptAgain, true},
    {"CloseDuringEncrypting", TOuter::Encrypt, TSecond::Close, false},
    {"DecryptPressedAgainWithOtherFields", TOuter::Decrypt, TSecond::DecryptAgain, true},
    {"EncryptWhileDecrypt", TOuter::Decrypt, TSecond::EncryptAgain, true},
    {"CloseDuringDecrypting", TOuter::Decrypt, TSecond::Close, false},
};

class ReentrancyTest : public TPackageFixture, public testing::WithParamInterface<TReentryCase>
{
protected:
    // 16 << 20 is 16,777,216 bytes, enough work for the operation to keep pumping well after the
    // second action.
    static constexpr size_t BigSize = 16 << 20;

    void SetUp() override
    {
        TPackageFixture::SetUp();
        FHoved.SetArguments({});
        FHoved.SetPassword(QString::fromStdString(PackagePassword));
        FHoved.show();
    }

    static void Fill(QLineEdit* field, const std::string& text) { field->setText(QString::fromStdString(text)); }

    // Restores a package into a fresh folder and answers the digests of what came out, by name.
    std::map<std::string, std::string> Restore(const std::string& package)
    {
        testing_support::TTempDir into;
        platform::TRecordingUserInterface ui;
        // The test's pumping interface is still installed when this runs; without a recorder of
        // its own, the restore's message would be added to the list the test compares at the end.
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(THoved::Decrypt(PackagePassword, package, into.Path()), TPackageResult::Done) << package;
        std::map<std::string, std::string> digests;
        for (const std::string& name : Names(into.Path())) {
            digests[name] = Sha256File(into / name);
        }
        return digests;
    }

    THoved FHoved;

    // Must stay declared after FHoved: members are initialised in declaration order, and this one
    // is built from the window.
    THovedControls FControls{FHoved};
    testing_support::TTempDir FOut2;
    testing_support::TTempDir FDest2;
};

TEST_P(ReentrancyTest, EachOperationFinishesWithItsOwnFiles)
{
    const TReentryCase& c = GetParam();
    const std::string big = RandomBytes(BigSize, 21);
    const std::string bigSha = Sha256Hex(big);
    const std::string bigFile = FSource.Write("stor.bin", big);
    const std::string smallFile = FSource.Write("liten.txt", "liten fil");
    // The package the outer decryption opens, and a small one for a second decryption.
    std::string bigPackage;
    // Made before the pumping interface is installed, so this encryption neither triggers the
    // second action nor adds to the messages checked. The package stays in FOut2, which is why
    // that folder later counts 1 for a decryption and 0 for an encryption.
    if (c.Outer == TOuter::Decrypt) {
        bigPackage = FOut2 / "stor.zervalarkot";
        platform::TRecordingUserInterface quiet;
        platform::TScopedUserInterface use(quiet);
        ASSERT_EQ(THoved::Encrypt(PackagePassword, bigFile, bigPackage), TPackageResult::Done);
    }
    const std::string smallPackage = OwnPackage({{"liten.txt", "liten fil"}}, "liten");

    Fill(FControls.txtFileToEncrypt, bigFile);
    Fill(FControls.txtEncryptToFolder, FOut.Path());
    Fill(FControls.txtEncryptedFile, c.Outer == TOuter::Decrypt ? bigPackage : smallPackage);
    Fill(FControls.txtDecryptToFolder, FDest.Path());

    TPumpingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    int firedAt = 0;
    if (c.Outer == TOuter::Encrypt) {
        ui.When = [&ui] { return ui.Pumps >= 20; };
    } else {
        ui.When = [this] { return testing_support::HasWorkFile(FDest.Path()); }; // extracting, not testing
    }
    // Runs inside the outer click below, so the locals captured by reference are still alive.
    ui.Action = [&] {
        firedAt = ui.Pumps;
        if (c.ChangeFields) {
            Fill(FControls.txtFileToEncrypt, smallFile);
            Fill(FControls.txtEncryptToFolder, FOut2.Path());
            Fill(FControls.txtEncryptedFile, smallPackage);
            Fill(FControls.txtDecryptToFolder, FDest2.Path());
        }
        // One second later, a wrongly started encryption would be stamped 12.00.01 rather than
        // 12.00.00, so it could not hide behind the first package's name.
        platform::TScopedClock later(platform::LocalTime(2024, 1, 5, 12, 0, 1));
        switch (c.Second) {
        case TSecond::EncryptAgain:
            FControls.btnEncrypt->click();
            break;
        case TSecond::DecryptAgain:
            FControls.btnDecrypt->click();
            break;
        case TSecond::Close:
            EXPECT_FALSE(FHoved.close()); // answered "Nei" (the recorder's answer): the work goes on
            break;
        }
    };

    (c.Outer == TOuter::Encrypt ? FControls.btnEncrypt : FControls.btnDecrypt)->click();
    ASSERT_TRUE(ui.Fired);
    // If the action fired at pump 20, the total must be at least 31.
    EXPECT_GT(ui.Pumps, firedAt + 10) << "the second action came in the middle of the operation";

    // Only the first operation ran, with the fields it started with.
    const std::string outerPackage = FOut / "stor.bin_2024.01.05_12.00.00.zervalarkot";
    const std::string outerMessage = c.Outer == TOuter::Encrypt ? "Filen er ferdig kryptert: " + outerPackage
                                                                : std::string("Filen er ferdig dekryptert");
    std::vector<std::string> expected;
    std::vector<std::string> opened;
    // The question is asked mid-operation, so it comes before the completion message in the
    // expected order.
    if (c.Second == TSecond::Close) {
        expected.push_back("En operasjon p\xC3\xA5g\xC3\xA5r. Avbryte og avslutte?");
    }
    EXPECT_TRUE(FHoved.isVisible());
    EXPECT_TRUE(Names(FOut2.Path()).size() == (c.Outer == TOuter::Decrypt ? 1u : 0u)) << "no second package";
    EXPECT_TRUE(Names(FDest2.Path()).empty());
    expected.push_back(outerMessage);
    if (c.Outer == TOuter::Encrypt) {
        EXPECT_EQ(Restore(outerPackage), (std::map<std::string, std::string>{{"stor.bin", bigSha}}));
        EXPECT_FALSE(platform::PathExists(FOut / "stor.bin_2024.01.05_12.00.01.zervalarkot"));
        EXPECT_TRUE(Names(FDest.Path()).empty());
    } else {
        // A finished decryption opens its destination folder once; an encryption leaves the list
        // empty.
        opened.push_back(FDest.Path());
        EXPECT_EQ(Sha256File(FDest / "stor.bin"), bigSha);
        EXPECT_EQ(Names(FDest.Path()), std::vector<std::string>{"stor.bin"});
    }

    std::vector<std::string> shown;
    for (const auto& s : ui.Shown) {
        shown.push_back(s.Text);
    }
    // Compares the whole sequence, so an extra message from a second operation fails too.
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(ui.Opened, opened);
    EXPECT_TRUE(Leftovers().empty());
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Pumping, ReentrancyTest, testing::ValuesIn(ReentryCases),
                         [](const testing::TestParamInfo<TReentryCase>& info) { return info.param.Name; });

} // namespace
