// LoginCheck.cpp -- the hash of the login, compared with the one in effect before each operation.
#include "app/LoginCheck.h"

#include "app/AppSettings.h"
#include "app/AppTexts.h"
#include "app/LoginHash.h"
#include "app/SecretText.h"
#include "app/TPasswordDlg.h"
#include "package/PackageTexts.h"
#include "platform/UserInterface.h"

#include <optional>

bool ConfirmLoginStillInEffect(QString& password)
{
    const std::optional<std::string>& recorded = RecordedLoginHash();
    if (!recorded) {
        return true;
    }
    const std::string inEffect = HashInEffect();
    if (inEffect == *recorded) {
        return true;
    }
    if (inEffect.empty()) {
        // No hash can be read now (the file is gone, unreadable or without one): that is the
        // login's settings fault, said as the login says it, not a new password.
        platform::UserInterface().MessageBox(SettingsFaultText(), package_texts::AppTitle,
                                             platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    platform::UserInterface().MessageBox(app_texts::PasswordChanged, package_texts::AppTitle,
                                         platform::MB_OK | platform::MB_ICONWARNING);
    QString fresh = TPasswordDlg::Execute(); // records the new hash when it is accepted
    if (fresh.isEmpty()) {
        return false;
    }
    WipeText(password);
    password = fresh;
    return true;
}
