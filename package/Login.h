// Login.h -- the login's test of a password: the hash it makes of the password, the check
// against the hash in a settings file (its texts are in PackageTexts.h, with every text both
// programs show).
#pragma once

#include <memory>
#include <string>

class TCryptComponent;

enum class TLoginOutcome {
    Accepted,
    ComponentMissing,
    SettingsFault, // no hash in the settings file
    WrongPassword,
};

// The hash= under [Password] of settingsFile; empty when there is none.
std::string StoredLoginHash(const std::string& settingsFile);

// The outcome of a password whose hash is `hash` against the stored one: "na" accepts any
// password, an empty stored hash is a settings fault.
TLoginOutcome CompareLoginHash(const std::string& hash, const std::string& stored);

// Whether some password can match the stored hash: "na", or the 24 characters of base64 (with its
// "==") that Hash gives for the 16 bytes of an MD5, exactly as it writes them. Anything else
// (the hexadecimal form of md5sum, a value cut short, other text) fails every login.
bool LoginHashCanMatch(const std::string& stored);

// The warning for a password with characters outside windows-1252, given them as they are to be
// shown: they all become "?" before the hashing, so such passwords cannot be told apart.
std::string OutsideWindows1252Warning(const std::string& shownCharacters);

// One login attempt, with a component of its own.
class TLogin
{
public:
    // Answers nullptr when the crypto component cannot be had; `reason` then tells why.
    static std::unique_ptr<TLogin> Create(std::string* reason = nullptr);
    ~TLogin();
    TLogin(const TLogin&) = delete;
    TLogin& operator=(const TLogin&) = delete;

    // The base64 MD5 of the UTF-8 password's windows-1252 bytes; empty, with LastErrorText set,
    // when the component fails.
    std::string Hash(const std::string& password);
    // The password against the hash in settingsFile, read afresh; `stored`, when given, gets that
    // hash (empty when there is none).
    TLoginOutcome Check(const std::string& password, const std::string& settingsFile, std::string* stored = nullptr);
    const std::string& LastErrorText() const;

private:
    explicit TLogin(std::unique_ptr<TCryptComponent> crypt);
    std::unique_ptr<TCryptComponent> FCrypt;
};
