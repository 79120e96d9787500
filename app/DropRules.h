// DropRules.h -- what files dropped on the main window set, decided from the dropped list alone.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

// Where the drop lands: a path field, or anywhere else on the window.
enum class TDropTarget { Window, EncryptedFile, DecryptToFolder, FileToEncrypt, EncryptToFolder };

struct TDroppedItem
{
    enum class TKind {
        File,
        Folder,
        Other // not a local file, missing, or neither a file nor a folder
    };
    TKind Kind;
    QString Path; // absolute
};

struct TDropOutcome
{
    enum class TAction {
        Refuse,
        // Taken while it is dragged, so that the drop can say that only files can be encrypted.
        RefuseOnlyFiles,
        SetFolder,         // the folder field dropped on, to Paths' one folder
        SetEncryptedFile,  // "Kryptert fil", to Paths' one package
        SetFilesToEncrypt, // "Fil som skal krypteres", to Paths' files (several become one package)
    };
    TAction Action = TAction::Refuse;
    QStringList Paths;

    // Whether a drag over the target is taken (the cursor shows it), and whether its drop is.
    bool TakenWhileDragged() const { return Action != TAction::Refuse; }
    bool TakenOnDrop() const { return TakenWhileDragged() && Action != TAction::RefuseOnlyFiles; }
};

// Local files and folders only: any other item refuses the drop. A package alone sets "Kryptert
// fil", other files "Fil som skal krypteres", wherever they land; a folder alone on a folder
// field sets that field; a folder on "Fil som skal krypteres" says that only files can be
// encrypted; anything else with a folder sets nothing.
TDropOutcome DropOutcome(TDropTarget target, const std::vector<TDroppedItem>& items);

// The dropped URLs as they stand on the disk now (links followed).
std::vector<TDroppedItem> DroppedItems(const QList<QUrl>& urls);

// The files "Fil som skal krypteres" stands for, from what it shows: the files it was given
// (a drop, a multi-selection) while it shows them joined with ";"; else the text as one path when
// something is there under that name; else, when the text holds ";", each non-empty piece (the
// same list after a restart, and an edited one as it now reads); else the text as one path. What
// the field shows is what runs, and a piece that names nothing gets its own "not found".
std::vector<std::string> FieldFiles(const QString& text, const QStringList& given);
