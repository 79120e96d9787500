// Subprocess.cpp -- fork, execve, a pipe for the output, waitpid against a deadline.
#include "platform/Subprocess.h"

#include "platform/FileStatus.h"
#include "platform/PathParts.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

using TClock = std::chrono::steady_clock;

// This process's environment with the request's entries in place of those of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& own)
{
    std::vector<std::string> environment = own;
    for (char** at = environ; *at; ++at) {
        const std::string_view entry(*at);
        const std::string_view name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(own.begin(), own.end(), [&](const std::string& mine) {
            return std::string_view(mine).substr(0, mine.find('=')) == name;
        });
        if (!replaced) {
            environment.emplace_back(entry);
        }
    }
    return environment;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

void Kill(pid_t pid)
{
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

// Reads the child's output until it closes it, the limit is passed or the deadline comes; false
// at the deadline.
bool ReadOutput(int from, size_t limit, TClock::time_point deadline, std::string& output)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd poller{from, POLLIN, 0};
        const int ready = poll(&poller, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready < 0; // an error ends the reading; nothing ready means the time is up
        }
        char buffer[4096];
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || output.size() > limit) {
            return true;
        }
        output.append(buffer, static_cast<size_t>(got));
    }
}

enum class TEnd { Ended, Lost, Killed };

// Waits for the child until the deadline, then kills it; `status` is valid when it Ended.
TEnd Reap(pid_t pid, TClock::time_point deadline, int& status)
{
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return TEnd::Ended;
        }
        if (done < 0 && errno != EINTR) {
            return TEnd::Lost; // someone else has reaped it: how it ended is unknown
        }
        if (TClock::now() >= deadline) {
            Kill(pid);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return TEnd::Killed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TSubprocessResult RunSubprocess(const TSubprocess& request)
{
    TSubprocessResult result;
    if (request.Argv.empty() || request.Argv[0].empty() || request.Argv[0].front() != '/') {
        return result;
    }
    // Everything the child needs is prepared before fork: a threaded parent allows the child
    // only async-signal-safe calls.
    std::vector<std::string> argv = request.Argv;
    std::vector<std::string> environment = ChildEnvironment(request.Environment);
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> envp = Pointers(environment);
    int output[2] = {-1, -1};
    if (request.CaptureOutput && pipe2(output, O_CLOEXEC) != 0) {
        return result;
    }
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = devNull < 0 ? -1 : fork();
    if (pid == 0) {
        setpgid(0, 0);
        signal(SIGPIPE, SIG_DFL);
        dup2(devNull, STDIN_FILENO);
        dup2(output[1] >= 0 ? output[1] : devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        close_range(3, ~0U, 0);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    for (const int fd : {devNull, output[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (pid < 0) {
        if (output[0] >= 0) {
            close(output[0]);
        }
        return result;
    }
    result.Started = true;
    const auto deadline = TClock::now() + request.Timeout;
    bool inTime = true;
    if (output[0] >= 0) {
        inTime = ReadOutput(output[0], request.OutputLimit, deadline, result.Output);
        close(output[0]);
        if (!inTime) {
            Kill(pid);
        }
    }
    int status = 0;
    const TEnd end = Reap(pid, deadline, status);
    result.TimedOut = !inTime || end == TEnd::Killed;
    if (result.TimedOut) {
        result.Output.clear();
    } else if (end == TEnd::Ended && WIFEXITED(status)) {
        result.ExitStatus = WEXITSTATUS(status);
    }
    return result;
}

std::string FindProgram(const std::string& name, const std::string& searchPath)
{
    for (const std::string& folder : AbsoluteEntries(searchPath)) {
        const std::string candidate = IncludeTrailingPathDelimiter(folder) + name;
        if (PathKind(candidate) == TPathKind::Regular && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

} // namespace platform
