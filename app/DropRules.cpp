// DropRules.cpp -- the main window's drop rules.
#include "app/DropRules.h"

#include "package/PackageTexts.h"
#include "platform/FileStatus.h"

#include <QFileInfo>

// Sorts the items into files and a folder first, then decides. Each folder case ends inside its
// own block, so the code after that block deals with files alone and no longer looks at the
// target.
TDropOutcome DropOutcome(TDropTarget target, const std::vector<TDroppedItem>& items)
{
    using TAction = TDropOutcome::TAction;
    using TKind = TDroppedItem::TKind;
    QStringList files;
    // Holds only the last folder; two folders are caught below by the item count.
    QString folder;
    for (const TDroppedItem& item : items) {
        switch (item.Kind) {
        case TKind::File:
            files.append(item.Path);
            break;
        case TKind::Folder:
            folder = item.Path;
            break;
        case TKind::Other:
            return {};
        }
    }
    if (!folder.isEmpty()) {
        // Tested before the mix of files and folders, so a folder dropped here along with files
        // also gets the sentence.
        if (target == TDropTarget::FileToEncrypt) {
            return {TAction::RefuseOnlyFiles, {}};
        }
        const bool folderField = target == TDropTarget::EncryptToFolder || target == TDropTarget::DecryptToFolder;
        if (!files.isEmpty() || items.size() != 1 || !folderField) {
            return {};
        }
        return {TAction::SetFolder, {folder}};
    }
    if (files.isEmpty()) {
        return {};
    }
    // Two packages dropped together fail the count and become files to encrypt.
    if (files.size() == 1 && files.constFirst().endsWith(QString::fromUtf8(package_texts::PackageExtension))) {
        return {TAction::SetEncryptedFile, files};
    }
    return {TAction::SetFilesToEncrypt, files};
}

std::vector<TDroppedItem> DroppedItems(const QList<QUrl>& urls)
{
    std::vector<TDroppedItem> items;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            items.push_back({TDroppedItem::TKind::Other, url.toString()});
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        const TDroppedItem::TKind kind = info.isDir()    ? TDroppedItem::TKind::Folder
                                         : info.isFile() ? TDroppedItem::TKind::File
                                                         : TDroppedItem::TKind::Other;
        items.push_back({kind, info.absoluteFilePath()});
    }
    return items;
}

std::vector<std::string> FieldFiles(const QString& text, const QStringList& given)
{
    const QChar separator = QLatin1Char(';');
    std::vector<std::string> files;
    // Returning the list itself keeps a name that holds the separator whole: "/a;b" and "/c" show
    // as "/a;b;/c", which splitting would turn into three pieces.
    if (!given.isEmpty() && text == given.join(separator)) {
        for (const QString& file : given) {
            files.push_back(file.toStdString());
        }
        return files;
    }
    const std::string whole = text.toStdString();
    if (!text.contains(separator) || platform::PathKind(whole) != platform::TPathKind::Missing) {
        return {whole};
    }
    for (const QString& piece : text.split(separator, Qt::SkipEmptyParts)) {
        files.push_back(piece.toStdString());
    }
    // A text of separators alone, such as ";;", leaves no pieces; the whole text then stands in,
    // so the answer is never empty.
    return files.empty() ? std::vector<std::string>{whole} : files;
}
