// RecordingUserInterface.h -- the tests' user interface: answers questions from a script and keeps
// what was shown, opened and pumped.
#pragma once

#include "platform/UserInterface.h"

#include <deque>
#include <string>
#include <vector>

namespace platform {

class TRecordingUserInterface : public TUserInterface
{
public:
    struct TShown
    {
        std::string Text;
        std::string Caption;
        int Flags = 0;
    };

    TRecordingUserInterface() = default;
    explicit TRecordingUserInterface(std::vector<int> answers) : Answers(answers.begin(), answers.end()) {}

    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    bool PumpMessages() override;
    bool OpenDocument(const std::string& target) override;

    std::deque<int> Answers; // taken one per question; when empty: IDOK for OK boxes, DefaultAnswer else
    int DefaultAnswer = IDNO;
    std::vector<TShown> Shown;
    std::vector<std::string> Opened;
    int Pumps = 0;
    bool QuitOnPump = false;
    bool OpenSucceeds = true; // what OpenDocument answers
};

} // namespace platform
