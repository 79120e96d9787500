// DesktopFiles.cpp -- safe saving of the desktop's files and running of its update tools.
#include "app/shell/DesktopFiles.h"

#include "platform/AtomicFile.h"
#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace shell {

bool SaveFile(const std::string& path, const std::string& content, unsigned mode, bool forceMode)
{
    const std::string target = platform::ReplacementTarget(path);
    if (!platform::ForceDirectories(platform::ExtractFileDir(target), 0700)) {
        return false;
    }
    return platform::ReplaceFileContent(target, content, mode, !forceMode);
}

std::optional<std::string> LoadFile(const std::string& path)
{
    std::string content;
    if (platform::ReadFileContent(path, content) != platform::TReadResult::Read) {
        return std::nullopt;
    }
    return content;
}

bool RemoveFile(const std::string& path) { return platform::DeleteFile(path) || !platform::PathExists(path); }

std::string FindProgram(const std::string& name, const std::string& searchPath)
{
    size_t start = 0;
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string folder = searchPath.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder.front() != '/') {
            continue; // a relative entry would depend on the current folder
        }
        const std::string candidate = platform::IncludeTrailingPathDelimiter(folder) + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

bool RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    if (argv.empty() || argv[0].empty() || argv[0].front() != '/') {
        return false;
    }
    // Everything the child needs is prepared before fork: a threaded parent allows the child
    // only async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        signal(SIGPIPE, SIG_DFL);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        close_range(3, ~0U, 0);
        execv(args[0], args.data());
        _exit(127);
    }
    close(devNull);
    if (pid < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0 && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace shell
