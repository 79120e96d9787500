// AppTexts.h -- the texts only the window shows: the edition notice, the one-file launches, the
// login that no longer holds. Texts both programs show are in package/PackageTexts.h.
#pragma once

#include "package/PackageTexts.h"

namespace app_texts {

inline constexpr const char* EditionNotice =
    "Zerva Larkot er for forrige skole\xC3\xA5r. Oppdatere?\rEtter oppdatering "
    "m\xC3\xA5 du logge p\xC3\xA5 med det nye "
    "krypteringspassordet som er sendt i posten.";

// "Oppdater" where the build names no download page, and where the page cannot be opened.
inline constexpr const char* UpdatesThroughTheSystem =
    "Nye utgaver av Zerva Larkot kommer gjennom systemets programvareoppdateringer eller fra skolens IT-avdeling.";
inline constexpr const char* DownloadPageNotOpened = "Nedlastingssiden kunne ikke \xC3\xA5pnes: ";

// The one-file launches have texts of their own; "gamlere" is how the launch has always asked.
inline constexpr const char* LaunchFileOlderThanAnHour = "Filen er gamlere enn en time, er det riktig fil?";
inline constexpr const char* LaunchNoWriteAccessDecrypt =
    "Har ikke skrivetilgang til mappen! Kopier den krypterte filen til en mappe du har skrivetilgang til og "
    "pr\xC3\xB8v p\xC3\xA5 nytt.";
inline constexpr const char* LaunchNoWriteAccessEncrypt =
    "Har ikke skrivetilgang til mappen! Kopier filen du \xC3\xB8nsker og kryptere til en mappe du har skrivetilgang "
    "til og pr\xC3\xB8v p\xC3\xA5 nytt.";

// Before an operation, when the hash in effect is no longer the one the window logged in with.
inline constexpr const char* PasswordChanged =
    "Krypteringspassordet er byttet siden du logget p\xC3\xA5. Logg p\xC3\xA5 med det nye passordet, s\xC3\xA5 "
    "fortsetter du.";

// A folder typed into or dropped on "Fil som skal krypteres": the operations' own sentence.
inline constexpr const char* OnlyFilesEncrypted = package_texts::OnlyFilesEncrypted;

// Paths behind the vendor's base address (LARKOT_VENDOR_BASE_URL).
inline constexpr const char* SupportPath = "/support";
inline constexpr const char* AboutPath = "/965/0/808-53829.html";

} // namespace app_texts
