// PasswordInput.h -- reads a password from the terminal without echo, from a file or from standard input.
#pragma once

#include <string>

// Takes the password from the first line of `passwordFile` when that is not empty; otherwise
// from the terminal on standard input (the prompt goes to standard error and nothing typed is
// echoed); otherwise one line of standard input. Never from the command line, where every user
// of the machine could read it. The line ending ("\n" or "\r\n") is not part of the password;
// nothing else is trimmed, so an empty line is an empty password. False, with `error` set, when
// no line could be read at all.
bool ReadPassword(const std::string& passwordFile, const char* prompt, std::string& password, std::string& error);
