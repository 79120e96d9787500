// PackageMessages.h -- how a package operation shows its messages.
#pragma once

#include <string>

// Shows a package message: an information box with one OK button, under the program's title.
void ShowPackageMessage(const std::string& text);
