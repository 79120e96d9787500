// Login.cpp -- the login's hash and its check against the settings file.
#include "package/Login.h"

#include "package/PackageTexts.h"
#include "package/TCryptComponent.h"
#include "platform/IniFile.h"

#include <string_view>

std::string StoredLoginHash(const std::string& settingsFile)
{
    // A missing key falls back to "", which CompareLoginHash reports as SettingsFault.
    return platform::TIniFile(settingsFile).ReadString("Password", "hash", "");
}

TLoginOutcome CompareLoginHash(const std::string& hash, const std::string& stored)
{
    // Must come before the comparison: Hash returns an empty string on failure, and that would
    // equal an empty stored hash.
    if (stored.empty()) {
        return TLoginOutcome::SettingsFault;
    }
    if (stored == "na" || hash == stored) {
        return TLoginOutcome::Accepted;
    }
    return TLoginOutcome::WrongPassword;
}

bool LoginHashCanMatch(const std::string& stored)
{
    if (stored == "na") {
        return true;
    }
    // 128 bits: 21 characters of six bits, a 22nd of which only the top two count (the four
    // below are zero in the encoding), then the padding.
    constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The length check also keeps stored[i] in range for the loop below.
    if (stored.size() != 24 || !stored.ends_with("==")) {
        return false;
    }
    for (size_t i = 0; i < 22; ++i) {
        const size_t value = Alphabet.find(stored[i]);
        // At index 21 only A, Q, g and w pass (values 0, 16, 32 and 48): Q is binary 010000, while
        // R, 17, has a low bit set and is refused. A "=" among the first 22 is not in Alphabet and
        // fails too.
        if (value == std::string_view::npos || (i == 21 && (value & 0x0F) != 0)) {
            return false;
        }
    }
    return true;
}

std::string OutsideWindows1252Warning(const std::string& shownCharacters)
{
    return std::string(package_texts::UnusablePasswordCharacters) + shownCharacters +
           package_texts::UnusableBecomeQuestionMarks;
}

std::unique_ptr<TLogin> TLogin::Create(std::string* reason)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create(reason);
    if (!crypt) {
        return nullptr;
    }
    // Hash relies on these three settings and sets none itself, so they are made before the
    // component is handed over.
    crypt->SetEncodingMode("base64");
    crypt->SetCharset("windows-1252");
    crypt->SetHashAlgorithm("md5");
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<TLogin>(new TLogin(std::move(crypt)));
}

TLogin::TLogin(std::unique_ptr<TCryptComponent> crypt) : FCrypt(std::move(crypt)) {}

// Defined here because the header only declares TCryptComponent, and unique_ptr needs the complete
// type to delete it.
TLogin::~TLogin() = default;

std::string TLogin::Hash(const std::string& password) { return FCrypt->HashStringEncoded(password); }

TLoginOutcome TLogin::Check(const std::string& password, const std::string& settingsFile, std::string* stored)
{
    const std::string hash = Hash(password);
    const std::string inFile = StoredLoginHash(settingsFile);
    // Filled before the comparison, so the caller gets the stored hash whatever the outcome.
    if (stored) {
        *stored = inFile;
    }
    return CompareLoginHash(hash, inFile);
}

const std::string& TLogin::LastErrorText() const { return FCrypt->LastErrorText(); }
