// Process.cpp -- core dumps off, and the stop request left by a signal handler.
#include "platform/Process.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

namespace {

// Holds one process-wide stop request and the list of signals meant to raise it. SetStopSignal
// stores the number, a later signal replacing an earlier one, and it stays readable through
// StopSignal until ClearStopSignal.
volatile sig_atomic_t PendingStop = 0;

} // namespace

void DisableCoreDumps()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Soft and hard limit are both zero, so an unprivileged process cannot raise it again.
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

const std::vector<int>& TerminatingSignals()
{
    static const std::vector<int> signals = [] {
        std::vector<int> list = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU,  SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
        // glibc determines SIGRTMIN and SIGRTMAX at run time, hence a loop.
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
            list.push_back(signal);
        }
        return list;
    }();
    return signals;
}

int StopSignal() { return PendingStop; }

void SetStopSignal(int signal) { PendingStop = signal; }

void ClearStopSignal() { PendingStop = 0; }

} // namespace platform
