// TConsoleUserInterface.cpp -- message boxes as lines on standard error, the progress bar and the stop request.
#include "app/cli/TConsoleUserInterface.h"

#include "platform/Process.h"
#include "platform/ShownText.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr auto BarDelay = std::chrono::seconds(1);
constexpr auto BarInterval = std::chrono::milliseconds(100);
constexpr int BarWidth = 30;
volatile sig_atomic_t StopRequested = 0; // the signal
// The actions the stop signals had before the operation, in the order of TerminatingSignals.
std::vector<struct sigaction> OldActions;

void RequestStop(int signal)
{
    StopRequested = signal;
    platform::SetStopSignal(signal);
}

// Bytes the process has read through system calls, from /proc/self/io; 0 when it cannot be read.
// The operations read each file of the work a known number of times, so this measures their
// progress without reaching into the engine.
// Opened when the program loads: once the process is not dumpable (DisableCoreDumps), its /proc
// files belong to root and could no longer be opened by the user.
const int SelfIo = open("/proc/self/io", O_RDONLY | O_CLOEXEC);

uint64_t BytesRead()
{
    if (SelfIo < 0) {
        return 0;
    }
    char text[512];
    const ssize_t n = pread(SelfIo, text, sizeof text - 1, 0);
    if (n <= 0) {
        return 0;
    }
    text[n] = '\0';
    unsigned long long value = 0;
    return std::sscanf(text, "rchar: %llu", &value) == 1 ? value : 0;
}

} // namespace

TConsoleUserInterface::TConsoleUserInterface(bool answerYes, bool progress) : FAnswerYes(answerYes), FProgress(progress)
{
}

TConsoleUserInterface::~TConsoleUserInterface() { EndOperation(); }

std::string TConsoleUserInterface::TerminalText(const std::string& text) { return platform::ShownMessage(text); }

std::string TConsoleUserInterface::PrintableName(const std::string& name) { return platform::ShownName(name); }

int TConsoleUserInterface::MessageBox(const std::string& text, const std::string&, int flags)
{
    ClearBar();
    int answer = platform::IDOK;
    const char* shownAnswer = nullptr;
    switch (flags & 0x0F) {
    case platform::MB_OK:
        break;
    case platform::MB_OKCANCEL:
        answer = FAnswerYes ? platform::IDOK : platform::IDCANCEL;
        shownAnswer = FAnswerYes ? "[ok]" : "[avbryt]";
        break;
    default: // Yes/No, Yes/No/Cancel
        answer = FAnswerYes ? platform::IDYES : platform::IDNO;
        shownAnswer = FAnswerYes ? "[ja]" : "[nei]";
        break;
    }
    std::string line = TerminalText(text);
    if (shownAnswer) {
        line = line + " " + shownAnswer;
    }
    line.push_back('\n');
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return answer;
}

bool TConsoleUserInterface::PumpMessages()
{
    if (StopRequested) {
        const int signal = StopRequested;
        StopRequested = 0;
        ClearBar();
        throw EInterrupted(signal);
    }
    if (FInOperation && FProgress) {
        const auto now = std::chrono::steady_clock::now();
        if (now - FStart >= BarDelay && now - FLastDraw >= BarInterval) {
            FLastDraw = now;
            DrawBar();
        }
    }
    return false;
}

bool TConsoleUserInterface::OpenDocument(const std::string&) { return false; }

void TConsoleUserInterface::BeginOperation(const std::string& label, uint64_t expectedBytes)
{
    EndOperation();
    FLabel = label;
    FExpected = std::max<uint64_t>(expectedBytes, 1);
    FReadAtStart = FProgress ? BytesRead() : 0;
    FStart = std::chrono::steady_clock::now();
    FLastDraw = FStart;
    StopRequested = 0;
    platform::ClearStopSignal();
    // Every way the process can be told to end (a closed terminal, a closed pipe, a file size
    // limit, kill with any catchable signal) stops the work the way Ctrl+C does, so that the
    // plaintext goes. A signal that was ignored when the program started (nohup) stays ignored.
    const std::vector<int>& signals = platform::TerminatingSignals();
    OldActions.assign(signals.size(), {});
    for (size_t i = 0; i < signals.size(); ++i) {
        sigaction(signals[i], nullptr, &OldActions[i]);
        if (OldActions[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action = {};
        action.sa_handler = RequestStop;
        // A second Ctrl+C ends the program at once. A closed pipe stays a stop request however
        // often it is written to: the clean-up must not die on its own messages.
        action.sa_flags = signals[i] == SIGPIPE ? 0 : SA_RESETHAND;
        sigfillset(&action.sa_mask);
        sigaction(signals[i], &action, nullptr);
    }
    FInOperation = true;
}

void TConsoleUserInterface::EndOperation()
{
    if (!FInOperation) {
        return;
    }
    ClearBar(); // while a closed pipe is still only a stop request
    const std::vector<int>& signals = platform::TerminatingSignals();
    for (size_t i = 0; i < signals.size() && i < OldActions.size(); ++i) {
        sigaction(signals[i], &OldActions[i], nullptr);
    }
    FInOperation = false;
}

void TConsoleUserInterface::DrawBar()
{
    const uint64_t read = BytesRead();
    const uint64_t done = read > FReadAtStart ? read - FReadAtStart : 0;
    // The estimate of the bytes to read is rough: hold at 99 % until the work says it is done.
    const int percent = static_cast<int>(std::min<uint64_t>(99, done * 100 / FExpected));
    const int filled = percent * BarWidth / 100;
    std::string bar = "\r" + FLabel + " [";
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(BarWidth - filled), ' ');
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d %%", percent);
    bar += tail;
    bar += "\033[K";
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
    FBarShown = true;
}

void TConsoleUserInterface::ClearBar()
{
    if (FBarShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        FBarShown = false;
    }
}
