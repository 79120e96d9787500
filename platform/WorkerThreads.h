// WorkerThreads.h -- how many worker threads a run may start.
#pragma once

namespace platform {

// The cores the process may run on (its CPU set), at least 1.
unsigned UsableCores();

// The cores the process may run on, between 1 and `most`, and no more than LARKOT_THREADS when that is set to
// a whole number of at least 1 (anything else in it is ignored).
unsigned WorkerThreads(unsigned most);

} // namespace platform
