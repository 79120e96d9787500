// Subprocess.h -- another program run without a shell and waited for at most a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct TSubprocess
{
    // The program (an absolute path) and its arguments; no shell sees them.
    std::vector<std::string> Argv;
    // "NAME=value" entries that replace or join this process's own environment.
    std::vector<std::string> Environment;
    // Standard output is kept (up to about OutputLimit bytes) instead of going to /dev/null.
    bool CaptureOutput = false;
    size_t OutputLimit = 65536;
    // A program still running then is killed, with everything it started.
    std::chrono::milliseconds Timeout{10000};
};

struct TSubprocessResult
{
    bool Started = false;  // the process was made (a program that cannot be executed exits 127)
    bool TimedOut = false; // killed at the deadline
    int ExitStatus = -1;   // the exit status when it exited by itself, -1 otherwise
    std::string Output;    // what it printed, when captured; empty when it timed out

    bool Succeeded() const { return ExitStatus == 0; }
};

// Runs the program in a process group of its own, standard input and error on /dev/null, no
// descriptor of ours but those open in it, and waits for it until the timeout; a program still
// running then is killed and reaped. Usable from a program with threads.
TSubprocessResult RunSubprocess(const TSubprocess& request);

// The absolute path of `name` in a colon-separated search path (relative entries are skipped),
// or empty when no executable plain file of that name is there.
std::string FindProgram(const std::string& name, const std::string& searchPath);

} // namespace platform
