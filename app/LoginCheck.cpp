// LoginCheck.cpp -- the hash of the login, compared with the one in effect before each operation.
#include "app/LoginCheck.h"

#include "app/AppSettings.h"
#include "app/SecretText.h"
#include "app/TPasswordDlg.h"
#include "package/PackageTexts.h"
#include "platform/UserInterface.h"

#include <optional>

namespace {

constexpr const char* PasswordChanged =
    "Krypteringspassordet er byttet siden du logget p\xC3\xA5. Logg p\xC3\xA5 med det nye passordet, s\xC3\xA5 "
    "fortsetter du.";

std::optional<std::string>& LoginHash()
{
    static std::optional<std::string> hash;
    return hash;
}

} // namespace

void RecordLoginHash(const std::string& hash) { LoginHash() = hash; }

void ForgetLoginHash() { LoginHash().reset(); }

bool ConfirmLoginStillInEffect(QString& password)
{
    if (!LoginHash()) {
        return true;
    }
    const std::string inEffect = HashInEffect();
    if (inEffect == *LoginHash()) {
        return true;
    }
    if (inEffect.empty()) {
        // No hash can be read now (the file is gone, unreadable or without one): that is the
        // login's settings fault, said as the login says it, not a new password.
        platform::UserInterface().MessageBox(SettingsFaultText(), package_texts::AppTitle,
                                             platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    platform::UserInterface().MessageBox(PasswordChanged, package_texts::AppTitle,
                                         platform::MB_OK | platform::MB_ICONWARNING);
    QString fresh = TPasswordDlg::Execute(); // records the new hash when it is accepted
    if (fresh.isEmpty()) {
        return false;
    }
    WipeText(password);
    password = fresh;
    return true;
}
