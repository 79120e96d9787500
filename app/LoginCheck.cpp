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
    if (!recorded || HashInEffect() == *recorded) {
        return true;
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
