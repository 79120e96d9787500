// TConsoleUserInterface.h -- the desktop door for larkot-cli: messages on standard error, questions
// answered by a flag, a progress bar on the terminal and Ctrl+C as a clean stop.
#pragma once

#include "platform/UserInterface.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

// Thrown out of the message pump after Ctrl+C (or any other terminating signal), so that the operation unwinds and
// deletes its temporary archive, which holds the package's plaintext.
class EInterrupted : public std::runtime_error
{
public:
    explicit EInterrupted(int signal) : std::runtime_error("Avbrutt."), FSignal(signal) {}
    int Signal() const { return FSignal; } // the exit code is 128 + it

private:
    int FSignal;
};

class TConsoleUserInterface : public platform::TUserInterface
{
public:
    // answerYes: Yes (OK) to every question the operations ask, else No (Cancel).
    // progress: whether a progress bar may be drawn on standard error (a terminal).
    TConsoleUserInterface(bool answerYes, bool progress);
    ~TConsoleUserInterface() override;
    TConsoleUserInterface(const TConsoleUserInterface&) = delete;
    TConsoleUserInterface& operator=(const TConsoleUserInterface&) = delete;

    // A message for the terminal, as platform::ShownMessage shows it: the "\n\r" pairs of the
    // messages become line ends; control, bidi and invisible characters and stray bytes become
    // escapes (\x1b, \u009b, \u202e), so that text from a package or the file system never drives
    // the terminal.
    static std::string TerminalText(const std::string& text);
    // One name on one line, as platform::ShownName shows it: line ends are escaped too.
    static std::string PrintableName(const std::string& name);

    // Writes the text and a line end on standard error; a question gets its answer after it.
    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    // Redraws the progress bar now and then; raises EInterrupted once a stop was requested.
    bool PumpMessages() override;
    bool OpenDocument(const std::string& target) override; // there is no desktop: nothing opens

    // From here until EndOperation a stop request (any of platform::TerminatingSignals) ends the
    // work at the next pump (a second one ends the program at once), and after about a second the bar shows the bytes
    // the process has read against expectedBytes.
    void BeginOperation(const std::string& label, uint64_t expectedBytes);
    void EndOperation();

private:
    void DrawBar();
    void ClearBar();

    bool FAnswerYes;
    bool FProgress;
    bool FInOperation = false;
    bool FBarShown = false;
    std::string FLabel;
    uint64_t FExpected = 0;
    uint64_t FReadAtStart = 0;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLastDraw;
};
