// Process.h -- process-wide protections and the stop request that a signal leaves.
#pragma once

namespace platform {

// No core file and no ptrace by other processes of the user: a crash never writes the password,
// the key or plaintext to disk. Both programs call it first thing.
void DisableCoreDumps();

// The stop signal (SIGINT, SIGTERM) that has come in, 0 when none. A loop that retries a system
// call after EINTR gives up once it is set, so the signal ends the operation instead of being
// swallowed.
int StopSignal();
void SetStopSignal(int signal); // async-signal-safe, for a handler
void ClearStopSignal();

} // namespace platform
