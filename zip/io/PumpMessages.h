// PumpMessages.h -- keeps the desktop alive between units of engine work.
#pragma once

// Dispatches the pending window messages of the calling thread; true when a quit request was seen
// (it stays queued for the program's own loop).
bool PumpMessages();
