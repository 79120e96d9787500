// NorwegianTexts.cpp -- the table of Qt's texts in bokmål, and the message line breaks.
#include "app/NorwegianTexts.h"

#include "platform/ShownText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <cstring>
#include <string>

namespace {

// One row of the table. Context and Source together are the key, and the pointers refer to string
// literals, so nothing is allocated or freed.
struct TQtText
{
    // The same source text can occur in several contexts and needs a row for each: "Cancel" stands
    // under both QPlatformTheme and QFileDialog.
    const char* Context;
    // Must equal Qt's own text byte for byte, with its "&", line breaks and punctuation: "&Open"
    // and "Open" are two rows. A row that differs in one character is never found, and the text
    // falls through untranslated.
    const char* Source;
    // Keep "%1" where the source has it, since Qt fills it in after the lookup; "&" marks the
    // access key and may move to another letter. A hex escape swallows every hex digit that
    // follows, so a letter from a to f or a digit right after one needs the literal split in two,
    // as in "\xC3\xA5" "d".
    const char* Norwegian; // UTF-8
};

// Qt 6's source texts, by the context Qt looks them up in.
constexpr TQtText QtTexts[] = {
    // The standard buttons of message boxes and dialogs.
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "&Yes", "&Ja"},
    {"QPlatformTheme", "&No", "&Nei"},
    {"QPlatformTheme", "Cancel", "Avbryt"},
    {"QPlatformTheme", "Close", "Lukk"},
    {"QPlatformTheme", "Open", "\xC3\x85pne"},
    {"QPlatformTheme", "Save", "Lagre"},
    {"QPlatformTheme", "Apply", "Bruk"},
    {"QPlatformTheme", "Help", "Hjelp"},
    {"QPlatformTheme", "Abort", "Avbryt"},
    {"QPlatformTheme", "Retry", "Pr\xC3\xB8v igjen"},
    {"QPlatformTheme", "Ignore", "Ignorer"},
    {"QPlatformTheme", "Yes to &All", "Ja til &alle"},
    {"QPlatformTheme", "N&o to All", "N&ei til alle"},
    // A message box with the whole of a long text in its details.
    {"QMessageBox", "Show Details...", "Vis detaljer..."},
    {"QMessageBox", "Hide Details...", "Skjul detaljer..."},
    // The file and folder dialogs.
    {"QFileDialog", "Look in:", "S\xC3\xB8k i:"},
    {"QFileDialog", "File &name:", "Fil&navn:"},
    {"QFileDialog", "Files of type:", "Filtype:"},
    {"QFileDialog", "Directory:", "Mappe:"},
    {"QFileDialog", "&Open", "&\xC3\x85pne"},
    {"QFileDialog", "&Choose", "&Velg"},
    {"QFileDialog", "&Save", "&Lagre"},
    {"QFileDialog", "Open", "\xC3\x85pne"},
    {"QFileDialog", "Cancel", "Avbryt"},
    {"QFileDialog", "Find Directory", "Velg mappe"},
    {"QFileDialog", "Back", "Tilbake"},
    {"QFileDialog", "Go back", "G\xC3\xA5 tilbake"},
    {"QFileDialog", "Forward", "Frem"},
    {"QFileDialog", "Go forward", "G\xC3\xA5 frem"},
    {"QFileDialog", "Parent Directory", "Overordnet mappe"},
    {"QFileDialog", "Go to the parent directory", "G\xC3\xA5 til overordnet mappe"},
    {"QFileDialog", "Create New Folder", "Opprett ny mappe"},
    {"QFileDialog", "Create a New Folder", "Opprett en ny mappe"},
    {"QFileDialog", "List View", "Liste"},
    {"QFileDialog", "Change to list view mode", "Vis som liste"},
    {"QFileDialog", "Detail View", "Detaljer"},
    {"QFileDialog", "Change to detail view mode", "Vis med detaljer"},
    {"QFileDialog", "Sidebar", "Sidepanel"},
    {"QFileDialog", "List of places and bookmarks", "Steder og bokmerker"},
    {"QFileDialog", "Files", "Filer"},
    {"QFileDialog", "Directories", "Mapper"},
    {"QFileDialog", "&Rename", "&Gi nytt navn"},
    {"QFileDialog", "&Delete", "&Slett"},
    {"QFileDialog", "Show &hidden files", "Vis &skjulte filer"},
    {"QFileDialog", "&New Folder", "&Ny mappe"},
    {"QFileDialog", "New Folder", "Ny mappe"},
    {"QFileDialog", "Recent Places", "Nylig brukte steder"},
    {"QFileDialog", "All Files (*)", "Alle filer (*)"},
    {"QFileDialog", "Delete", "Slett"},
    {"QFileDialog", "Are you sure you want to delete '%1'?",
     "Er du sikker p\xC3\xA5 at du vil slette \xC2\xAB%1\xC2\xBB?"},
    {"QFileDialog", "My Computer", "Datamaskin"},
    {"QFileDialog", "Computer", "Datamaskin"},
    {"QFileDialog", "Unknown", "Ukjent"},
    // The file dialog's own messages: a name typed that is not there, a file to replace.
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nFilen finnes ikke.\nKontroller at filnavnet er riktig."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nMappen finnes ikke.\nKontroller at mappenavnet er riktig."},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?",
     "%1 finnes fra f\xC3\xB8r.\nVil du erstatte den?"},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?",
     "\xC2\xAB%1\xC2\xBB er skrivebeskyttet.\nVil du slette den likevel?"},
    {"QFileDialog", "Could not delete directory.", "Kunne ikke slette mappen."},
    {"QFileSystemModel", "Invalid filename", "Ugyldig filnavn"},
    {"QFileSystemModel",
     "<b>The name \"%1\" cannot be used.</b><p>Try using another name, with fewer characters or no punctuation marks.",
     "<b>Navnet \xC2\xAB%1\xC2\xBB kan ikke brukes.</b><p>Pr\xC3\xB8v et annet navn, med f\xC3\xA6rre tegn eller uten "
     "skilletegn."},
    {"QFileSystemModel", "Name", "Navn"},
    {"QFileSystemModel", "Size", "St\xC3\xB8rrelse"},
    {"QFileSystemModel", "Kind", "Type"},
    {"QFileSystemModel", "Type", "Type"},
    {"QFileSystemModel", "Date Modified", "Endret"},
    {"QFileSystemModel", "My Computer", "Datamaskin"},
    {"QFileSystemModel", "Computer", "Datamaskin"},
    // The text fields' context menu.
    {"QLineEdit", "&Undo", "&Angre"},
    {"QLineEdit", "&Redo", "&Gj\xC3\xB8r om"},
    {"QLineEdit", "Cu&t", "Klipp &ut"},
    {"QLineEdit", "&Copy", "&Kopier"},
    {"QLineEdit", "&Paste", "&Lim inn"},
    {"QLineEdit", "Delete", "Slett"},
    {"QLineEdit", "Select All", "Merk alt"},
};

} // namespace

// Qt calls this for a text it is about to show, asking the installed translators in turn until one
// answers with a string that is not null. The last two parameters are ignored, so a source text
// has one translation per context, whatever its disambiguation or count.
QString TNorwegianTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // strcmp() must not be given a null pointer.
    if (!context || !sourceText) {
        return QString();
    }
    // A plain scan from the top: if a key stood in the table twice, the first row would win.
    for (const TQtText& text : QtTexts) {
        if (std::strcmp(text.Context, context) == 0 && std::strcmp(text.Source, sourceText) == 0) {
            return QString::fromUtf8(text.Norwegian);
        }
    }
    // Null, not merely empty: an empty string that is not null would count as a translation, end
    // the search and show a blank label.
    return QString();
}

// Run this before the windows are built, since a text fetched earlier stays as it was unless its
// widget fetches it again.
void InstallNorwegianTexts(QCoreApplication& app)
{
    // On the heap and owned by the application, because installing a translator stores only the
    // pointer and the object must outlive this function.
    auto* qt = new QTranslator(&app);
    // Tries the most specific file name first and then shorter ones: for a German user in Germany,
    // qtbase_de_DE.qm before qtbase_de.qm. False means that none could be loaded.
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Installed before the table, so it is asked after it and supplies only the texts the
        // table lacks.
        QCoreApplication::installTranslator(qt);
    } else {
        // It was never installed, so nothing else points to it; kept, it would sit idle until the
        // application ends.
        delete qt;
    }
    // Installed last, so it is asked first.
    QCoreApplication::installTranslator(new TNorwegianTranslator(&app));
}

// The escaping works on the bytes, before the conversion: fromStdString() reads UTF-8 and would
// turn a stray byte into a replacement character, losing which byte it was.
QString MessageText(const std::string& text)
{
    // The message's own line breaks stay; a name inside it was put there through ShownName.
    return QString::fromStdString(platform::ShownMessage(text));
}
