// LoginHash.cpp -- the hash of the login, noted once it is accepted.
#include "app/LoginHash.h"

namespace {

std::optional<std::string>& LoginHash()
{
    static std::optional<std::string> hash;
    return hash;
}

} // namespace

void RecordLoginHash(const std::string& hash) { LoginHash() = hash; }

void ForgetLoginHash() { LoginHash().reset(); }

const std::optional<std::string>& RecordedLoginHash() { return LoginHash(); }
