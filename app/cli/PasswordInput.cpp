// PasswordInput.cpp -- line reading from a descriptor and the terminal's echo switched off for a while.
#include "app/cli/PasswordInput.h"

#include "platform/Files.h"
#include "platform/ShownText.h"
#include "platform/Stream.h"

#include <cerrno>
#include <csignal>
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A password file that is really something else (a large binary file) must not fill memory.
constexpr size_t MaxLine = 64 * 1024;

enum class TLineResult {
    Line,
    Nothing, // end of input before any byte
    Failed,
    TooLong,
};

// Reads byte by byte so that nothing after the line is taken from a shared standard input.
TLineResult ReadLine(int fd, std::string& line, int& error)
{
    line.clear();
    line.reserve(256); // fewer reallocations leave fewer stray copies of the password behind
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return TLineResult::Failed;
        }
        if (n == 0) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() >= MaxLine) {
            return TLineResult::TooLong;
        }
        line.push_back(c);
    }
    if (!any) {
        return TLineResult::Nothing;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return TLineResult::Line;
}

bool LineToPassword(TLineResult result, int error, const std::string& from, std::string& password, std::string& message)
{
    switch (result) {
    case TLineResult::Line:
        return true;
    case TLineResult::Nothing:
        message = "fant ikke noe passord i " + from;
        break;
    case TLineResult::Failed:
        message = "kan ikke lese " + from + ": " + platform::ErrnoText(error);
        break;
    case TLineResult::TooLong:
        message = "første linje i " + from + " er for lang til å være et passord";
        break;
    }
    WipePassword(password);
    return false;
}

// The terminal's settings while echo is off, for the signal handler that puts them back when
// the user breaks off with Ctrl+C; otherwise the shell would be left without echo.
termios SavedTerminal;
volatile sig_atomic_t EchoIsOff = 0;
constexpr int RestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreTerminalAndStop(int signal)
{
    if (EchoIsOff) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class TNoEcho
{
public:
    TNoEcho()
    {
        if (tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) {
            return;
        }
        for (size_t i = 0; i < std::size(RestoredSignals); ++i) {
            struct sigaction action = {};
            action.sa_handler = RestoreTerminalAndStop;
            sigemptyset(&action.sa_mask);
            sigaction(RestoredSignals[i], &action, &FOldActions[i]);
        }
        termios quiet = SavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL; // the Enter still moves to the next line
        EchoIsOff = 1;
        FActive = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!FActive) {
            Restore();
        }
    }
    ~TNoEcho()
    {
        if (FActive) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &SavedTerminal);
            Restore();
        }
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

    bool Active() const { return FActive; }

private:
    void Restore()
    {
        EchoIsOff = 0;
        for (size_t i = 0; i < std::size(RestoredSignals); ++i) {
            sigaction(RestoredSignals[i], &FOldActions[i], nullptr);
        }
    }

    bool FActive = false;
    struct sigaction FOldActions[std::size(RestoredSignals)] = {};
};

} // namespace

void WipePassword(std::string& password)
{
    OPENSSL_cleanse(password.data(), password.size());
    password.clear();
}

bool ReadPassword(const std::string& passwordFile, const char* prompt, std::string& password, std::string& error)
{
    int readError = 0;
    if (!passwordFile.empty()) {
        try {
            platform::TFileStream file(passwordFile, platform::fmOpenRead);
            const TLineResult result = ReadLine(file.Handle(), password, readError);
            return LineToPassword(result, readError, "\"" + platform::ShownName(passwordFile) + "\"", password, error);
        } catch (const platform::EFOpenError& e) {
            error = "kan ikke åpne \"" + platform::ShownName(passwordFile) + "\": " + platform::ErrnoText(e.Error());
            return false;
        }
    }
    if (isatty(STDIN_FILENO)) {
        TNoEcho noEcho;
        if (!noEcho.Active()) {
            error = "kan ikke slå av ekko i terminalen: " + platform::ErrnoText(errno);
            return false;
        }
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        const TLineResult result = ReadLine(STDIN_FILENO, password, readError);
        return LineToPassword(result, readError, "terminalen", password, error);
    }
    const TLineResult result = ReadLine(STDIN_FILENO, password, readError);
    return LineToPassword(result, readError, "standard inn", password, error);
}
