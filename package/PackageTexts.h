// PackageTexts.h -- every text both programs show: the package operations' messages, the checks
// before them and the login's, and the captions. A text only the window shows is in
// app/AppTexts.h, one only larkot-cli shows in app/cli/CliTexts.h.
#pragma once

namespace package_texts {

// Caption of every message box of the program.
inline constexpr const char* AppTitle = "Zerva krypterings klient";

inline constexpr const char* ComponentMissing =
    "Krypteringskomponent ikke registrert.\n\rPr\xC3\xB8v og installer Zerva Larkot p\xC3\xA5 ny"
    "tt som administrator.\n\rTa kontakt med ZERVA om det ikke hjelper.";
inline constexpr const char* Encrypted = "Filen er ferdig kryptert: ";
// After Encrypted when files had to be renamed: "2 filer fikk nytt navn i pakken fordi andre filer
// har samme navn: /a/elev2/oppgave.docx ble til oppgave_2.docx, ..."
inline constexpr const char* RenamedOne = " fil fikk nytt navn i pakken fordi en annen fil har samme navn: ";
inline constexpr const char* RenamedMany = " filer fikk nytt navn i pakken fordi andre filer har samme navn: ";
inline constexpr const char* RenamedTo = " ble til ";
inline constexpr const char* EncryptFailed = "Kryptering feilet: ";
inline constexpr const char* NothingPacked = "Ingen filer ble pakket.";
// After EncryptFailed when the package, read back, does not give what was packed:
// "Kontrollen etter krypteringen fant at oppgave.docx i pakken ikke er lik filen som ble pakket."
inline constexpr const char* CheckedEntryStart = "Kontrollen etter krypteringen fant at ";
inline constexpr const char* CheckedEntryEnd = " i pakken ikke er lik filen som ble pakket.";
inline constexpr const char* CheckedDirectory =
    "Kontrollen etter krypteringen fant at pakkens innholdsliste ikke er den som ble skrevet.";
inline constexpr const char* CheckedUnread = "Kontrollen etter krypteringen kunne ikke lese hele pakken.";
// After EncryptFailed, followed by the file's name: a "\" in a name is a folder to every Windows
// program, so such a file is refused rather than stored under another name.
inline constexpr const char* BackslashInName = "filnavn med \"\\\" kan ikke pakkes; gi filen et annet navn: ";
// After EncryptFailed when files named for the package could not be packed whole (nothing is
// made then): "2 filer kunne ikke pakkes: /a/x.txt (ingen lesetilgang), /a/y.txt (finnes ikke)."
inline constexpr const char* NotPackedOne = " fil kunne ikke pakkes: ";
inline constexpr const char* NotPackedMany = " filer kunne ikke pakkes: ";
inline constexpr const char* MissMissing = "finnes ikke";
inline constexpr const char* MissNotAFile = "er ikke en vanlig fil";
inline constexpr const char* MissNoReadAccess = "ingen lesetilgang";
inline constexpr const char* MissUnreadable = "kan ikke leses: "; // followed by the system's reason
inline constexpr const char* MissChanged = "endret seg mens den ble pakket";
inline constexpr const char* MissSteerableLink = "er en lenke som en annen bruker kan endre";
inline constexpr const char* DecryptFailed = "Feil under dekryptering. Kontakt ZERVA\n\rFeilmelding: ";
inline constexpr const char* Damaged =
    "Filen er skadet, pr\xC3\xB8v og last ned filen p\xC3\xA5 nytt\n\rOm problemet vedvarer, s\xC3\xA5 kontakt Zerva.";
inline constexpr const char* Decrypted = "Filen er ferdig dekryptert";
// After Decrypted when files got a stamped name because theirs was taken in the folder:
// "1 fil fikk nytt navn fordi navnet allerede var i bruk i mappen: fil1.txt ble til fil1_2027.01.05_02.34.45.txt."
inline constexpr const char* DecryptRenamedOne = " fil fikk nytt navn fordi navnet allerede var i bruk i mappen: ";
inline constexpr const char* DecryptRenamedMany = " filer fikk nytt navn fordi navnene allerede var i bruk i mappen: ";
// The method's name goes between the two parts: "... ikke kan lese (BZip2)."
inline constexpr const char* UnreadableMethodStart =
    "Filen bruker en komprimeringsmetode som Zerva Larkot ikke kan lese (";
inline constexpr const char* UnreadableMethodEnd = ").";
inline constexpr const char* UnreadableEncryption =
    "Filen inneholder krypterte oppf\xC3\xB8ringer som Zerva Larkot ikke kan lese.";
// After the damaged or the unreadable message, the entries that cannot be read and why:
// "2 filer kan ikke leses: rapport/a.txt (skadet), b.txt (komprimert med PPMd)."
inline constexpr const char* UnreadableEntryOne = " fil kan ikke leses: ";
inline constexpr const char* UnreadableEntryMany = " filer kan ikke leses: ";
inline constexpr const char* EntryEncrypted = "kryptert";
inline constexpr const char* EntryCompressedWith = "komprimert med ";
inline constexpr const char* EntryMethodNumber = "metode ";
// After Decrypted when entries were left out: "3 filer ble ikke pakket ut: a.txt (du svarte nei), ..."
inline constexpr const char* NotExtractedOne = " fil ble ikke pakket ut: ";
inline constexpr const char* NotExtractedMany = " filer ble ikke pakket ut: ";
inline constexpr const char* SkipDeclined = "du svarte nei";
inline constexpr const char* SkipUnsafeName = "navnet kan ikke brukes";
inline constexpr const char* SkipUnsupported = "kryptert eller ukjent metode";
inline constexpr const char* SkipDamaged = "skadet";
inline constexpr const char* SkipNotWritten = "kunne ikke skrives";
inline constexpr const char* SkipNoFreeName = "fant ikke et ledig navn";
inline constexpr const char* AndMore = " og ";
inline constexpr const char* More = " til";
// The destination cannot hold the package's files; followed by the sizes.
inline constexpr const char* NoSpace = "Det er ikke plass til filene i valgt mappe! Velg mappe.\n\r";
// A failure after the extraction began, once what the run wrote is taken back: the package's
// name or the folder's between the parts, the system's reason after the folder's.
inline constexpr const char* PackageChangedStart = "Filen ";
inline constexpr const char* PackageChangedEnd = " ble endret mens den ble lest.";
inline constexpr const char* WriteFailedIn = "Kunne ikke skrive i mappen ";
inline constexpr const char* NothingExtracted = "\n\rIngen filer ble pakket ut.";
// Before a run writes into a folder that other users can write in, move, or both (a warning), or
// into another user's folder that others may write in (a refusal): the folder's name between.
inline constexpr const char* OthersCanWriteStart = "Advarsel: Andre brukere kan endre innholdet i mappen ";
inline constexpr const char* OthersCanWriteEnd = ".";
inline constexpr const char* OthersCanWriteAndMoveEnd = " eller flytte den.";
inline constexpr const char* OthersCanMoveStart = "Advarsel: Andre brukere kan flytte mappen ";
inline constexpr const char* OthersCanMoveEnd = " eller gi den nytt navn.";
inline constexpr const char* OthersFolderStart = "Mappen ";
inline constexpr const char* OthersFolderEnd =
    " tilh\xC3\xB8rer en annen bruker, og andre kan skrive i den! Velg mappe.";
// Root's run into another user's folder that only he may write in, and a destination reached
// through a link that someone other than the user or root can change: refusals, the same start.
inline constexpr const char* OthersPrivateFolderEnd = " tilh\xC3\xB8rer en annen bruker! Velg mappe.";
inline constexpr const char* FolderLinkRefusedEnd =
    " n\xC3\xA5s gjennom en lenke som en annen bruker kan endre! Velg mappe.";

inline constexpr const char* SourceMissing = "Filen finnes ikke! Velg fil.";
// A folder named, typed, dropped or launched as the file to encrypt: a package holds files only.
inline constexpr const char* OnlyFilesEncrypted = "Bare filer kan krypteres, ikke mapper.";
inline constexpr const char* FileOlderThanAnHour = "Filen er eldre enn en time, er det riktig fil?";
inline constexpr const char* FolderMissing = "Mappe finnes ikke! Velg mappe.";
inline constexpr const char* NoWriteAccess = "Har ikke skrivetilgang til valgt mappe! Velg mappe.";
inline constexpr const char* PackageMissing = "Filen finnes ikke! Velg ny fil.";
inline constexpr const char* DecryptFolderMissing = "Mappe for \xC3\xA5 lagre dekryptert fil finnes ikke! Velg mappe.";

// The login: the hash is missing from the settings file; the password does not match it.
inline constexpr const char* IniFault = "Feil i ini-fil, pr\xC3\xB8v og installer Zerva Larkot p\xC3\xA5 nytt";
inline constexpr const char* WrongPassword = "Feil passord! Pr\xC3\xB8v p\xC3\xA5 nytt";

// A password with characters outside windows-1252, followed by them: they all become "?" before
// the hashing, so such passwords cannot be told apart.
inline constexpr const char* UnusablePasswordCharacters = "Passordet inneholder tegn som ikke kan brukes: ";
inline constexpr const char* UnusableBecomeQuestionMarks = " (de blir til \"?\")";

// The package cipher: a constant IV, the same for every package.
inline constexpr const char* PackageIV = "6058204716603859";
inline constexpr const char* PackageExtension = ".zervalarkot";

} // namespace package_texts
