// TestSupport.h -- temporary folders, files, digests and peer programs for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system temporary folder, removed with everything in it.
class TTempDir
{
public:
    TTempDir();
    // In `base` (made when missing) instead of $TMPDIR.
    explicit TTempDir(const std::string& base);
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return FPath; } // ends without '/'
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }
    // Writes a file (creating its folders) and answers its path.
    std::string Write(const std::string& name, const std::string& content) const;
    std::string Mkdir(const std::string& name) const;

private:
    std::string FPath;
};

// A folder for temporary folders that no other user can write, nor any folder above it (unlike
// /tmp, whose sticky bit still lets anyone take a name that goes away), as the association asks of
// the program it names: under the build folder when that folder passes, else in the user's own
// $XDG_RUNTIME_DIR, else (as root) in /run/user/<uid>, made as a login makes it. Empty when there
// is none; the tests that need one then skip with NoPrivateTempBase().
std::string PrivateTempBase();
// The same for another user, who must also be able to reach it: under the build folder when that
// user passes through every folder above it, else in /run/user/<uid> (root only).
std::string PrivateTempBaseFor(unsigned user);
std::string NoPrivateTempBase();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
std::string Sha256Hex(const std::string& data);
std::string Sha256File(const std::string& path);
std::string HexOf(const std::string& bytes);
// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t size, uint64_t seed);

struct TCommandResult
{
    int ExitCode = -1;  // 128 + N for a death by signal N
    int Signal = 0;     // the signal that ended the program, 0 when it exited
    std::string Output; // standard output
    std::string Error;  // standard error
};
// A signal that means the program crashed (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS), as opposed to one it was stopped with.
bool CrashSignal(int signal);
// Told of every crash Run sees: a test program fails the running test with the program's name,
// the signal and its standard error.
void ReportCrash(const std::string& program, int signal, const std::string& error);
// Runs argv (no shell), optionally feeding `input` on standard input. A program that crashes
// (CrashSignal) fails the test that runs it, whatever the test then checks.
TCommandResult Run(const std::vector<std::string>& argv, const std::string& input = "",
                   const std::vector<std::string>& extraEnv = {});
// Runs body in a child process as uid/gid `user` (when that is not this process's own uid; only
// root can switch) and answers its exit code, or -1 when the child could not switch or died.
// Root reads and writes through permission bits, so access tests drop to an ordinary user.
int RunAsUser(unsigned user, const std::function<int()>& body);
// The user such a test runs as: nobody when this process is root, else this process's own.
unsigned UnprivilegedUser();
// Whether a program is on PATH.
bool HaveProgram(const std::string& name);
// Whether the folder holds a file being extracted: under a work name beginning with ".larkot", or
// without a name yet.
bool HasWorkFile(const std::string& folder);
// A file without a name (O_TMPFILE) in the folder, held open by any process that can be seen.
bool HasNamelessFile(const std::string& folder);

// The folder of real archives with manifests (CMake cache variable LARKOT_FIXTURES_DIR, or the
// environment variable of that name), which the repository does not hold.
std::string FixturesDir();
std::string FixturePath(const std::string& relative); // relative to FixturesDir()
bool HaveFixtures();
// The one line a test that needs the fixtures gives when they are missing.
std::string MissingFixturesNote();
// The name of the one placeholder case a fixture-driven test list holds when they are missing.
inline constexpr const char* MissingFixturesCase = "fixtures_missing";

// Skips the running test, naming the variable, when the fixtures folder is missing.
#define LARKOT_SKIP_WITHOUT_FIXTURES()                                                                                 \
    do {                                                                                                               \
        if (!testing_support::HaveFixtures()) {                                                                        \
            GTEST_SKIP() << testing_support::MissingFixturesNote();                                                    \
        }                                                                                                              \
    } while (false)
// The build folder (for the built programs).
std::string BinaryDir();

// Reads a tab-separated file into rows of fields; lines starting with '#' are skipped.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path);

} // namespace testing_support
