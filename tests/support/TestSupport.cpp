// TestSupport.cpp -- helpers shared by the test programs.
#include "support/TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testing_support {

// Gives the test programs temporary folders, file and hash helpers, and a way to run other
// programs and capture what they do. A TTempDir makes its folder on construction and removes it on
// destruction; its base is either TMPDIR or a folder found by PrivateTempBase, which accepts
// places that pass OwnersOnlyChain. Run starts a child, exchanges data with it through pipes and
// passes a crash to ReportCrash, while RunAsUser runs a function under another user id. The
// remaining helpers find fixtures, read tables and look for work files left behind.
TTempDir::TTempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/larkot-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy; the finished
    // name is then read back from it.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    FPath = buf.data();
}

TTempDir::TTempDir(const std::string& base)
{
    // PrivateTempBase answers "" when it finds no place; without this check the folder would be
    // attempted directly under the root.
    if (base.empty()) {
        throw std::runtime_error("no folder to make a temporary folder in");
    }
    std::error_code error;
    // True only when a folder was created, so an existing base keeps its mode. If creation fails,
    // mkdtemp below fails too and throws.
    if (std::filesystem::create_directories(base, error)) {
        chmod(base.c_str(), 0755); // whatever the umask: nobody else may write here
    }
    std::string tmpl = base + "/larkot-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        throw std::runtime_error("mkdtemp failed in " + base);
    }
    FPath = buf.data();
}

namespace {

// The association's rule for a program's path, for `user`: every folder from the root down to
// `path` (links resolved) belongs to the user or to root and only its owner may write it. With
// `reachable`, `user` may also pass through each of them.
bool OwnersOnlyChain(const std::string& path, uid_t user, bool reachable)
{
    std::error_code error;
    // Resolving links first means the folders checked are the real ones; a path that does not
    // exist fails here.
    const fs::path real = fs::canonical(path, error);
    if (error) {
        return false;
    }
    // Goes upwards, for /a/b through /a/b, /a and /. The parent of the root is the root itself, so
    // the test at the end of the body is what stops the loop.
    for (fs::path at = real;; at = at.parent_path()) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        // A sticky bit does not help: /tmp with mode 1777 is refused for its write bit for others.
        if ((st.st_uid != user && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return false;
        }
        // Group membership is not considered: a root-owned folder with mode 0711 passes, one with
        // 0750 does not.
        if (reachable && st.st_uid != user && (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (at == at.root_path()) {
            return true;
        }
    }
}

// The runtime folder a login gives `user` (/run/user/<uid>), made as pam_systemd makes it when
// missing: only root can, and only where /run/user itself passes the rule.
std::string LoginRuntimeFolder(uid_t user)
{
    if (geteuid() != 0 || !OwnersOnlyChain("/run/user", 0, true)) {
        return "";
    }
    const std::string folder = "/run/user/" + std::to_string(user);
    // Ownership is handed over only for a folder just made here. If mkdir fails because the name
    // exists, the check below decides whether what is there will do.
    if (mkdir(folder.c_str(), 0700) == 0) {
        if (chown(folder.c_str(), user, user) != 0) {
            return "";
        }
    }
    struct stat st;
    // lstat does not follow a link, so a link under this name is refused, as is a folder with any
    // permission for group or others.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != user || (st.st_mode & 077) != 0) {
        return "";
    }
    return folder;
}

// Keeps "" as the sign for no folder, instead of turning it into "/larkot-tests".
std::string TestBaseIn(const std::string& folder) { return folder.empty() ? "" : folder + "/larkot-tests"; }

} // namespace

// Tries the build folder, then the session's runtime folder, then the one a login would give. The
// answer is worked out at the first call and kept for the process, so later changes to the
// environment or the user id do not alter it.
std::string PrivateTempBase()
{
    static const std::string base = [] {
        const uid_t user = geteuid();
        if (OwnersOnlyChain(BinaryDir(), user, false)) {
            return BinaryDir() + "/private-tmp";
        }
        const char* runtime = std::getenv("LARKOT_TEST_RUNTIME_DIR"); // the session's, kept by tests/sealed
        if (!runtime || !*runtime) {
            runtime = std::getenv("XDG_RUNTIME_DIR");
        }
        struct stat st;
        // A runtime folder must be absolute, be a real folder rather than a link, and belong to
        // this user with no permissions for others, besides passing the chain rule.
        if (runtime && *runtime == '/' && lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user &&
            (st.st_mode & 077) == 0 && OwnersOnlyChain(runtime, user, false)) {
            return TestBaseIn(runtime);
        }
        return TestBaseIn(LoginRuntimeFolder(user));
    }();
    return base;
}

// For another user the chain must also be passable, since that user has to reach the folder. The
// environment's runtime folder is not tried, as it is accepted for the current user only.
std::string PrivateTempBaseFor(unsigned user)
{
    if (user == geteuid()) {
        return PrivateTempBase();
    }
    if (OwnersOnlyChain(BinaryDir(), user, true)) {
        return BinaryDir() + "/private-tmp";
    }
    return TestBaseIn(LoginRuntimeFolder(user));
}

// Reads the variables in the same order as PrivateTempBase, so the message names the folder that
// was considered there.
std::string NoPrivateTempBase()
{
    const char* runtime = std::getenv("LARKOT_TEST_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        runtime = std::getenv("XDG_RUNTIME_DIR");
    }
    return "no folder that only this user can change: the build folder " + BinaryDir() +
           " lies in or below a folder others may write, and " +
           (runtime && *runtime ? std::string("$XDG_RUNTIME_DIR (") + runtime + ") is not this user's own"
                                : std::string("$XDG_RUNTIME_DIR is unset"));
}

// Uses the error_code forms throughout, because an exception leaving a destructor would end the
// test program. Each folder gets its permissions back before the iterator steps into it.
TTempDir::~TTempDir()
{
    std::error_code ec;
    // Give write permission back so read-only test files and folders can go.
    for (auto it = fs::recursive_directory_iterator(FPath, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows links, so without this test a link could alter a file
        // outside the temporary folder.
        if (!it->is_symlink()) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FPath, ec);
}

// The name may hold folders, as in "a/b.txt"; the missing ones are made first. Answers the full
// path.
std::string TTempDir::Write(const std::string& name, const std::string& content) const
{
    const std::string path = FPath + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, content);
    return path;
}

std::string TTempDir::Mkdir(const std::string& name) const
{
    const std::string path = FPath + "/" + name;
    fs::create_directories(path);
    return path;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream ss;
    // For an empty file this sets the stream's fail bit, but str() still gives "", which is the
    // right content.
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Lowercase, two digits per byte, first the high half: the bytes 0x0A 0xFF give "0aff".
std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Sets len to 32 for SHA-256, so the answer has 64 hex digits; the buffer is sized for the
    // longest digest.
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    return HexOf(std::string(reinterpret_cast<char*>(digest), len));
}

std::string Sha256File(const std::string& path) { return Sha256Hex(ReadFile(path)); }

// The same size and seed give the same bytes, so a failing test can be repeated. A longer result
// starts with the shorter one of the same seed.
std::string RandomBytes(size_t size, uint64_t seed)
{
    std::string out(size, '\0');
    // The shifts and xors below can never leave a state of zero; the added 1 makes seed 0 start
    // from 1.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 24);
    }
    return out;
}

// The test programs fail the running test (CrashReport.cpp); elsewhere the crash is told on
// standard error.
__attribute__((weak)) void ReportCrash(const std::string& program, int signal, const std::string& error)
{
    std::fprintf(stderr, "%s died by signal %d (%s)\n%s", program.c_str(), signal, strsignal(signal), error.c_str());
}

// Signals normally used to stop a program, such as SIGTERM and SIGKILL, do not count, so a test
// may end a child that way without a crash being reported.
bool CrashSignal(int signal)
{
    for (const int crash : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        if (signal == crash) {
            return true;
        }
    }
    return false;
}

// Forks, runs argv through PATH and gathers both output streams until they close, then reaps the
// child. An extraEnv item "A=b=c" sets A to "b=c", "A=" sets it empty and plain "A" removes it.
TCommandResult Run(const std::vector<std::string>& argv, const std::string& input,
                   const std::vector<std::string>& extraEnv)
{
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec drops the original descriptors in the started program, while the dup2 copies
    // on 0, 1 and 2 stay. Otherwise the child would hold the write end of its own input and never
    // see its end.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (const std::string& kv : extraEnv) {
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) {
                unsetenv(kv.c_str());
            } else {
                setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
            }
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp failed; 127 is the shell's code for a command not found. _exit
        // skips the exit handlers and buffers copied from the parent.
        _exit(127);
    }
    // The parent must let go of the child's ends, or its reads would never report end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A child may exit without reading its input. With the signal ignored, the write fails with an
    // error instead of killing the test program; the setting outlasts this call.
    signal(SIGPIPE, SIG_IGN);
    TCommandResult result;
    size_t written = 0;
    // With nothing to send, the child sees end of input at once.
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    // Ends when both streams are closed, not when the child exits, so a background process that
    // inherited them keeps this waiting. Polling both lets output arrive on either in any order.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) {
            fds[n] = {outPipe[0], POLLIN, 0};
            outIdx = n++;
        }
        if (errOpen) {
            fds[n] = {errPipe[0], POLLIN, 0};
            errIdx = n++;
        }
        if (inPipe[1] >= 0) {
            fds[n] = {inPipe[1], POLLOUT, 0};
            inIdx = n++;
        }
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Any event counts, including an error once the child has closed its input; the write then
        // fails and the pipe is closed.
        if (inIdx >= 0 && fds[inIdx].revents) {
            const ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
            if (w > 0) {
                written += static_cast<size_t>(w);
            }
            if (w <= 0 || written == input.size()) {
                close(inPipe[1]);
                inPipe[1] = -1;
            }
        }
        if (outIdx >= 0 && fds[outIdx].revents) {
            const ssize_t r = read(outPipe[0], buf, sizeof buf);
            if (r > 0) {
                result.Output.append(buf, static_cast<size_t>(r));
            } else {
                outOpen = false;
            }
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            const ssize_t r = read(errPipe[0], buf, sizeof buf);
            if (r > 0) {
                result.Error.append(buf, static_cast<size_t>(r));
            } else {
                errOpen = false;
            }
        }
    }
    // Still open when the child closed both outputs before taking all its input.
    if (inPipe[1] >= 0) {
        close(inPipe[1]);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Follows the shell: death by signal 11 gives 139. Signal tells this from a program that
    // itself exits with 139.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (WIFSIGNALED(status)) {
        result.Signal = WTERMSIG(status);
        if (CrashSignal(result.Signal)) {
            ReportCrash(argv.front(), result.Signal, result.Error);
        }
    }
    return result;
}

// For the current user the body runs in this process and its result comes back whole. Otherwise it
// runs in a fork: changes to memory are lost and only the low eight bits of the result return. 125
// is reserved for a failed change of user, so a body in the child should not answer it; that and a
// death by signal give -1.
int RunAsUser(unsigned user, const std::function<int()>& body)
{
    if (user == geteuid()) {
        return body();
    }
    // Empties the buffers before they are copied, so the child cannot print pending text a second
    // time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The user id goes last, because giving up root also gives up the right to change groups.
        // Setting the saved ids too leaves no way back.
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) {
            _exit(125);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 125) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// When not root this is the current user, so RunAsUser with it runs the body in this process.
unsigned UnprivilegedUser() { return geteuid() == 0 ? 65534 : geteuid(); }

bool HaveProgram(const std::string& name)
{
    // The name is passed as $0 rather than pasted into the command, so the shell does not
    // interpret its characters.
    return Run({"sh", "-c", "command -v \"$0\" >/dev/null 2>&1", name}).ExitCode == 0;
}

std::string FixturesDir()
{
    const char* env = std::getenv("LARKOT_FIXTURES_DIR");
    // The variable wins over the folder built in through the macro of the same name; an empty
    // variable counts as unset.
    return env && *env ? env : LARKOT_FIXTURES_DIR;
}

std::string FixturePath(const std::string& relative) { return FixturesDir() + "/" + relative; }

bool HaveFixtures()
{
    struct stat st;
    return stat(FixturesDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MissingFixturesNote()
{
    return "no fixtures folder at " + FixturesDir() + ": set LARKOT_FIXTURES_DIR to run this test";
}

std::string BinaryDir() { return LARKOT_BINARY_DIR; }

// Splits at each tab and keeps empty fields: "a", two tabs and "b" give three fields, and a
// trailing tab gives an empty last one. Blank lines and those starting with # are left out, so row
// numbers can differ from line numbers.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // Done before the test for an empty line, so a blank line with a Windows ending is skipped
        // too.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        size_t pos = 0;
        while (true) {
            const size_t tab = line.find('\t', pos);
            fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
            if (tab == std::string::npos) {
                break;
            }
            pos = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace testing_support

namespace testing_support {

// Looks at names directly in the folder, not below it, then for files without a name. A folder
// that cannot be listed yields no named entries.
bool HasWorkFile(const std::string& folder)
{
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (item.path().filename().string().rfind(".larkot", 0) == 0) {
            return true;
        }
    }
    return HasNamelessFile(folder);
}

bool HasNamelessFile(const std::string& folder)
{
    // An O_TMPFILE file shows in /proc as "<folder>/#<inode> (deleted)" among its owner's
    // descriptors. Only this process and its descendants are looked at (the programs the tests start).
    std::error_code error;
    // The kernel shows resolved paths, so links in folder must be resolved before comparing.
    const std::string canonical = std::filesystem::weakly_canonical(folder, error).string();
    const std::string prefix = canonical + "/#";
    std::vector<std::string> pids = {std::to_string(getpid())};
    // By index, since pids grows inside the loop and push_back may invalidate iterators; this way
    // children of children are reached as well.
    for (size_t i = 0; i < pids.size(); ++i) {
        const std::filesystem::path process = std::filesystem::path("/proc") / pids[i];
        std::error_code inner;
        // A process that has ended meanwhile gives an error instead of an exception and is passed
        // over.
        for (const auto& fd : std::filesystem::directory_iterator(process / "fd", inner)) {
            std::error_code link;
            const std::string target = std::filesystem::read_symlink(fd.path(), link).string();
            if (!link && target.rfind(prefix, 0) == 0 && target.ends_with(" (deleted)")) {
                return true;
            }
        }
        // The kernel lists children under the thread that started them, so every thread is read,
        // not just the main one.
        for (const auto& task : std::filesystem::directory_iterator(process / "task", inner)) {
            std::ifstream children(task.path() / "children");
            for (std::string pid; children >> pid;) {
                pids.push_back(pid);
            }
        }
    }
    return false;
}

} // namespace testing_support
