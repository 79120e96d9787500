// UserInterface.cpp -- the installed interface, the silent default and the test recorder.
#include "platform/UserInterface.h"

namespace platform {

namespace {

class TSilentUserInterface : public TUserInterface
{
public:
    int MessageBox(const std::string&, const std::string&, int flags) override
    {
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

int TRecordingUserInterface::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    Shown.push_back({text, caption, flags});
    if (!Answers.empty()) {
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    const int buttons = flags & 0x0F;
    return buttons == MB_OK ? IDOK : DefaultAnswer;
}

bool TRecordingUserInterface::PumpMessages()
{
    ++Pumps;
    return QuitOnPump;
}

bool TRecordingUserInterface::OpenDocument(const std::string& target)
{
    Opened.push_back(target);
    return OpenSucceeds;
}

} // namespace platform
