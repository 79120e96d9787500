// Secret.cpp -- wiping with OPENSSL_cleanse, which the compiler may not leave out.
#include "package/Secret.h"

#include <openssl/crypto.h>

void WipeSecret(std::string& secret)
{
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}
