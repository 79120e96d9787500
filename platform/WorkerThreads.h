// WorkerThreads.h -- how many worker threads a run may start.
#pragma once

namespace platform {

// The machine's cores, between 1 and `most`, and no more than LARKOT_THREADS when that is set to
// a whole number of at least 1 (anything else in it is ignored).
unsigned WorkerThreads(unsigned most);

} // namespace platform
