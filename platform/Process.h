// Process.h -- process-wide protections and the stop request that a signal leaves.
#pragma once

#include <vector>

namespace platform {

// No core file and no ptrace by other processes of the user: a crash never writes the password,
// the key or plaintext to disk. Both programs call it first thing.
void DisableCoreDumps();

// Every signal whose default action ends the process and that a handler may catch without the
// program going wrong: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. Left out are the
// faults a handler cannot recover from (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP)
// and SIGKILL, which nobody catches. An operation that must clean up after itself turns each of
// these into a stop request.
const std::vector<int>& TerminatingSignals();

// The stop signal (any of TerminatingSignals) that has come in, 0 when none. A loop that retries a system
// call after EINTR gives up once it is set, so the signal ends the operation instead of being
// swallowed.
int StopSignal();
void SetStopSignal(int signal); // async-signal-safe, for a handler
void ClearStopSignal();

} // namespace platform
