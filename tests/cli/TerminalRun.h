// TerminalRun.h -- runs a program on a pseudo-terminal and types one line at its password prompt.
#pragma once

#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace cli_test {

// Standard input is a terminal for the program, so it prompts ("Passord: ") without echo; the
// line is typed once the prompt appears; a second line (after a "\n" in `typed`) answers the
// prompt that asks for the password again. Output answers everything the terminal showed.
inline testing_support::TCommandResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& typed,
                                                     const std::vector<std::string>& extraEnv = {})
{
    std::vector<std::string> command = {
        "python3", "-c",
        "import os, pty, signal, sys\n"
        "signal.alarm(20)\n"
        "pid, fd = pty.fork()\n"
        "if pid == 0:\n"
        "    os.environ.pop('LARKOT_PASSWORD', None)\n"
        "    os.execv(sys.argv[1], sys.argv[1:-1])\n"
        "out = b''\n"
        "for line, prompt in zip(sys.argv[-1].split('\\n'), [b'Passord: ', b'passordet: ']):\n"
        "    while prompt not in out:\n"
        "        out += os.read(fd, 1024)\n"
        "    os.write(fd, line.encode() + b'\\n')\n"
        "while True:\n"
        "    try:\n"
        "        chunk = os.read(fd, 1024)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not chunk:\n"
        "        break\n"
        "    out += chunk\n"
        "_, status = os.waitpid(pid, 0)\n"
        "sys.stdout.write(out.decode())\n"
        "sys.exit(os.waitstatus_to_exitcode(status))\n"};
    command.insert(command.end(), argv.begin(), argv.end());
    command.push_back(typed);
    return testing_support::Run(command, "", extraEnv);
}

} // namespace cli_test
