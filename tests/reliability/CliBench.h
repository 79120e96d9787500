// CliBench.h -- a copy of larkot-cli beside its own larkot.ini, a source file and a private TMPDIR,
// for the tests that run the real program against failing systems.
#pragma once

#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace reliability {

inline constexpr const char* CliPassword = "pw-2023-24";

class TCliBench
{
public:
    TCliBench();
    virtual ~TCliBench() = default;
    TCliBench(const TCliBench&) = delete;
    TCliBench& operator=(const TCliBench&) = delete;

    // Runs prefix (a wrapper such as strace or setpriv, may be empty), then the program with args,
    // with the password, TMPDIR and a UTF-8 locale in its environment.
    testing_support::TCommandResult RunWith(const std::vector<std::string>& prefix,
                                            const std::vector<std::string>& args) const;

    // Anything in the private temporary folder but the empty name reservations.
    int PlaintextLeft() const;
    void ClearTmp() const;
    // Lets another user run the program, read its files and use the temporary folder.
    void OpenTo(unsigned uid, unsigned gid) const;

    testing_support::TTempDir FDir;
    std::string Cli;
    std::string Source;
    std::string Tmp;
};

// Whether this process can make other processes run as another user (setpriv, as root).
bool CanDropPrivileges();

} // namespace reliability
