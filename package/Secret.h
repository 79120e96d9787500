// Secret.h -- passwords and keys in memory: overwritten where they are stored before they go.
#pragma once

#include <string>

// Overwrites the bytes of `secret` in a way the compiler may not leave out, and empties it.
void WipeSecret(std::string& secret);
