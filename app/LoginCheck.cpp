// LoginCheck.cpp -- the hash of the login, compared with the one in effect before each operation.
#include "app/LoginCheck.h"

#include "app/AppSettings.h"
#include "app/LoginHash.h"
#include "app/SecretText.h"
#include "app/TPasswordDlg.h"
#include "package/PackageTexts.h"
#include "platform/UserInterface.h"

#include <optional>

namespace {

constexpr const char* PasswordChanged =
    "Krypteringspassordet er byttet siden du logget p\xC3\xA5. Logg p\xC3\xA5 med det nye passordet, s\xC3\xA5 "
    "fortsetter du.";

} // namespace

bool ConfirmLoginStillInEffect(QString& password)
{
    const std::optional<std::string>& recorded = RecordedLoginHash();
    if (!recorded || HashInEffect() == *recorded) {
        return true;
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
