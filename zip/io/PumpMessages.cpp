// PumpMessages.cpp -- the engine's message pump, through the platform's user-interface door.
#include "zip/io/PumpMessages.h"

#include "platform/UserInterface.h"

bool PumpMessages() { return platform::UserInterface().PumpMessages(); }
