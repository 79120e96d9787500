// RecordingUserInterface.cpp -- the tests' scripted, recording user interface.
#include "support/RecordingUserInterface.h"

namespace platform {

// Stands in for a user: questions take scripted answers in order and then fall back to a default,
// while calls are recorded for the test to inspect.
int TRecordingUserInterface::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    Shown.push_back({text, caption, flags});
    if (!Answers.empty()) {
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    // The low four bits select the buttons; icon bits are masked off.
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
