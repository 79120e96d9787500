// PackageMessages.cpp -- how a package operation shows its messages.
#include "package/PackageMessages.h"

#include "package/PackageTexts.h"
#include "platform/UserInterface.h"

void ShowPackageMessage(const std::string& text)
{
    platform::UserInterface().MessageBox(text, package_texts::AppTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
}
