// UserInterface.cpp -- the installed interface, and the silent default.
#include "platform/UserInterface.h"

namespace platform {

namespace {

// Holds the pointer to the interface in use, which starts at a silent one that declines what it
// can. Current returns the pointer by reference, so TScopedUserInterface can swap it and
// UserInterface sees the change.
class TSilentUserInterface : public TUserInterface
{
public:
    int MessageBox(const std::string&, const std::string&, int flags) override
    {
        // The low four bits select the buttons; icon and default-button flags are masked off.
        // MB_YESNO with MB_ICONWARNING is 0x34, leaving 4, so the answer is IDNO.
        return (flags & 0x0F) == MB_OK ? IDOK : ((flags & 0x0F) == MB_OKCANCEL ? IDCANCEL : IDNO);
    }
    bool PumpMessages() override { return false; }
    bool OpenDocument(const std::string&) override { return false; }
};

TUserInterface*& Current()
{
    static TSilentUserInterface silent;
    static TUserInterface* current = &silent;
    return current;
}

} // namespace

TUserInterface& UserInterface() { return *Current(); }

TScopedUserInterface::TScopedUserInterface(TUserInterface& ui) : TScopedOverride(Current(), &ui) {}

} // namespace platform
