// PackageCipher.h -- the cipher set-up that every package shares.
#pragma once

#include "package/TCryptComponent.h"

#include <string>

// AES-256-CBC, the key the SHA-256 digest of the password, the program's fixed IV.
void SetUpPackageCipher(TCryptComponent& crypt, const std::string& password);
