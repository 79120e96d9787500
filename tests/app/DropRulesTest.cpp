// DropRulesTest.cpp -- what a drop sets, decided from the dropped list alone, and how dropped URLs are seen on the
// disk.
#include "app/DropRules.h"

#include "support/TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TAction = TDropOutcome::TAction;
using TKind = TDroppedItem::TKind;

struct TRuleCase
{
    const char* Name;
    const char* Items; // space-separated: f:name a file, d:name a folder, o:name anything else
    TDropTarget On;
    TAction Action;
    const char* Paths; // the outcome's paths, ";"-joined
};

void PrintTo(const TRuleCase& c, std::ostream* os) { *os << c.Name; }

std::vector<TDroppedItem> Items(const char* words)
{
    std::vector<TDroppedItem> items;
    for (const QString& word : QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = word.at(0);
        const QString path = QStringLiteral("/src/") + word.mid(2);
        items.push_back({kind == QLatin1Char('f')   ? TKind::File
                         : kind == QLatin1Char('d') ? TKind::Folder
                                                    : TKind::Other,
                         path});
    }
    return items;
}

TRuleCase Row(const char* name, const char* items, TDropTarget on, TAction action, const char* paths = "")
{
    return {name, items, on, action, paths};
}

const std::vector<TRuleCase>& RuleCases()
{
    static const std::vector<TRuleCase> cases = [] {
        using T = TDropTarget;
        std::vector<TRuleCase> rows;
        rows.push_back(Row("Nothing", "", T::Window, TAction::Refuse));
        rows.push_back(Row("PackageAnywhere", "f:p.zervalarkot", T::DecryptToFolder, TAction::SetEncryptedFile,
                           "/src/p.zervalarkot"));
        rows.push_back(Row("PackageOnTheFileField", "f:p.zervalarkot", T::FileToEncrypt, TAction::SetEncryptedFile,
                           "/src/p.zervalarkot"));
        // The extension is a name's own: another case is another file.
        rows.push_back(
            Row("UpperCaseExtension", "f:P.ZERVALARKOT", T::Window, TAction::SetFilesToEncrypt, "/src/P.ZERVALARKOT"));
        rows.push_back(
            Row("FileOnTheFolderField", "f:a.txt", T::EncryptToFolder, TAction::SetFilesToEncrypt, "/src/a.txt"));
        rows.push_back(Row("PackageAmongFiles", "f:a.txt f:p.zervalarkot", T::EncryptedFile, TAction::SetFilesToEncrypt,
                           "/src/a.txt;/src/p.zervalarkot"));
        rows.push_back(Row("TwoPackages", "f:p.zervalarkot f:q.zervalarkot", T::Window, TAction::SetFilesToEncrypt,
                           "/src/p.zervalarkot;/src/q.zervalarkot"));
        rows.push_back(Row("FolderOnEachFolderField", "d:mappe", T::DecryptToFolder, TAction::SetFolder, "/src/mappe"));
        rows.push_back(Row("FolderOnThePackageField", "d:mappe", T::EncryptedFile, TAction::Refuse));
        rows.push_back(Row("FolderOnTheWindow", "d:mappe", T::Window, TAction::Refuse));
        rows.push_back(Row("TwoFolders", "d:mappe d:annen", T::EncryptToFolder, TAction::Refuse));
        rows.push_back(Row("FolderWithAFile", "d:mappe f:a.txt", T::DecryptToFolder, TAction::Refuse));
        // Taken while dragged, so that the drop can say why it sets nothing; with files as well.
        rows.push_back(Row("FolderOnTheFileField", "d:mappe", T::FileToEncrypt, TAction::RefuseOnlyFiles));
        rows.push_back(
            Row("FolderAndFileOnTheFileField", "f:a.txt d:mappe", T::FileToEncrypt, TAction::RefuseOnlyFiles));
        // One item that is no local file or folder refuses the whole drop, wherever it is.
        rows.push_back(Row("OtherAfterFiles", "f:a.txt f:b.txt o:borte", T::Window, TAction::Refuse));
        rows.push_back(Row("OtherBeforeAFolder", "o:borte d:mappe", T::FileToEncrypt, TAction::Refuse));
        return rows;
    }();
    return cases;
}

class DropRulesTest : public testing::TestWithParam<TRuleCase>
{
};

TEST_P(DropRulesTest, DecidesFromTheListAlone)
{
    const TRuleCase& c = GetParam();
    const TDropOutcome outcome = DropOutcome(c.On, Items(c.Items));
    EXPECT_EQ(outcome.Action, c.Action);
    EXPECT_EQ(outcome.Paths.join(QLatin1Char(';')), QString::fromUtf8(c.Paths));
    EXPECT_EQ(outcome.TakenWhileDragged(), c.Action != TAction::Refuse);
    EXPECT_EQ(outcome.TakenOnDrop(), c.Action != TAction::Refuse && c.Action != TAction::RefuseOnlyFiles);
}

INSTANTIATE_TEST_SUITE_P(Rules, DropRulesTest, testing::ValuesIn(RuleCases()),
                         [](const testing::TestParamInfo<TRuleCase>& info) { return info.param.Name; });

// Links are followed, as the file manager's user expects: a link to a folder is a folder, a
// dangling one is nothing to take; a pipe is neither a file nor a folder; a web address is no
// local file at all. The paths are absolute.
TEST(DroppedItemsTest, SeesWhatEachUrlNamesOnTheDisk)
{
    testing_support::TTempDir dir;
    const std::string file = dir.Write("a.txt", "a");
    ASSERT_EQ(mkdir((dir / "mappe").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir / "mappe").c_str(), (dir / "lenke").c_str()), 0);
    ASSERT_EQ(symlink((dir / "borte").c_str(), (dir / "brutt").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "ror").c_str(), 0600), 0);
    const auto local = [&dir](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(dir / name)); };

    const std::vector<TDroppedItem> items =
        DroppedItems({local("a.txt"), local("mappe"), local("lenke"), local("brutt"), local("ror"), local("borte"),
                      QUrl(QStringLiteral("http://example.com/a.txt"))});
    ASSERT_EQ(items.size(), 7u);
    const TKind expected[] = {TKind::File,  TKind::Folder, TKind::Folder, TKind::Other,
                              TKind::Other, TKind::Other,  TKind::Other};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].Kind, expected[i]) << i;
    }
    EXPECT_EQ(items[0].Path, QString::fromStdString(file));
    EXPECT_EQ(items[2].Path, QString::fromStdString(dir / "lenke"));
}

} // namespace
