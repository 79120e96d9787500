// SubprocessTest.cpp -- programs run without a shell: exit status, output, environment, timeout.
#include "platform/Subprocess.h"

#include "support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::RunSubprocess;
using platform::TSubprocess;
using platform::TSubprocessResult;
using namespace std::chrono_literals;

// Whether the process has ended (a zombie whose parent has not reaped it yet counts).
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
}

TSubprocess Request(std::vector<std::string> argv, std::chrono::milliseconds timeout = 10s)
{
    TSubprocess request;
    request.Argv = std::move(argv);
    request.Timeout = timeout;
    return request;
}

TEST(Subprocess, ExitStatusOfTheProgram)
{
    const struct
    {
        std::vector<std::string> Argv;
        bool Started;
        int ExitStatus;
    } rows[] = {
        {{"/bin/true"}, true, 0},
        {{"/bin/false"}, true, 1},
        {{"/bin/sh", "-c", "exit 7", ""}, true, 7},
        {{"/bin/sh", "-c", "kill -9 $$"}, true, -1}, // killed by a signal: no exit status
        {{"/nonexistent/program-here"}, true, 127},  // exec fails in the child
        {{"true"}, false, -1},                       // a relative name is never looked up
        {{}, false, -1},
    };
    for (const auto& row : rows) {
        const TSubprocessResult result = RunSubprocess(Request(row.Argv));
        const std::string name = row.Argv.empty() ? "(none)" : row.Argv[0];
        EXPECT_EQ(result.Started, row.Started) << name;
        EXPECT_EQ(result.ExitStatus, row.ExitStatus) << name;
        EXPECT_FALSE(result.TimedOut) << name;
        EXPECT_EQ(result.Succeeded(), row.ExitStatus == 0) << name;
    }
}

TEST(Subprocess, ArgumentsReachTheProgramUnquotedAndOutputIsKeptWhenAsked)
{
    TSubprocess request = Request(
        {"/bin/sh", "-c", "printf '%s|' \"$@\"; echo \"$LARKOT_PROBE\" >&2", "sh", "two words", "$HOME", "; rm -rf /"});
    request.CaptureOutput = true;
    TSubprocessResult result = RunSubprocess(request);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Output, "two words|$HOME|; rm -rf /|"); // standard error is not in it

    request.CaptureOutput = false;
    result = RunSubprocess(request);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Output, "");
}

TEST(Subprocess, EnvironmentEntriesReplaceAndJoinTheOwn)
{
    ASSERT_EQ(setenv("LARKOT_KEPT", "kept", 1), 0);
    ASSERT_EQ(setenv("LARKOT_REPLACED", "old", 1), 0);
    TSubprocess request = Request({"/bin/sh", "-c", "echo \"$LARKOT_KEPT/$LARKOT_REPLACED/$LARKOT_NEW\""});
    request.Environment = {"LARKOT_REPLACED=new", "LARKOT_NEW=joined"};
    request.CaptureOutput = true;
    EXPECT_EQ(RunSubprocess(request).Output, "kept/new/joined\n");
    unsetenv("LARKOT_KEPT");
    unsetenv("LARKOT_REPLACED");
}

TEST(Subprocess, NoDescriptorOfOursReachesTheChild)
{
    TSubprocess request = Request({"/bin/sh", "-c", "ls /proc/self/fd | wc -l"});
    request.CaptureOutput = true;
    const int extra = dup(STDOUT_FILENO); // not close-on-exec
    ASSERT_GE(extra, 0);
    const TSubprocessResult result = RunSubprocess(request);
    close(extra);
    // 0, 1, 2 and the one ls reads the listing through.
    EXPECT_EQ(std::atoi(result.Output.c_str()), 4) << result.Output;
}

// A program that outlives the timeout is killed with what it started, and reaped: no zombie,
// no grandchild left holding the output open.
TEST(Subprocess, TimeoutKillsTheProgramAndWhatItStarted)
{
    testing_support::TTempDir dir;
    const std::string marker = dir / "grandchild-pid";
    for (const bool capture : {false, true}) {
        TSubprocess request =
            Request({"/bin/sh", "-c", "sleep 30 & echo $! > \"$1\"; echo early; wait", "sh", marker}, 300ms);
        request.CaptureOutput = capture;
        const auto start = std::chrono::steady_clock::now();
        const TSubprocessResult result = RunSubprocess(request);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(result.Started);
        EXPECT_TRUE(result.TimedOut);
        EXPECT_EQ(result.ExitStatus, -1);
        EXPECT_FALSE(result.Succeeded());
        EXPECT_EQ(result.Output, ""); // what came before the kill is not an answer
        EXPECT_LT(took, 10s);
        const pid_t grandchild = std::atoi(testing_support::ReadFile(marker).c_str());
        ASSERT_GT(grandchild, 0);
        // The sleep was in the program's process group; give the kernel a moment to finish it.
        bool gone = Ended(grandchild);
        for (int i = 0; i < 200 && !gone; ++i) {
            usleep(10000);
            gone = Ended(grandchild);
        }
        EXPECT_TRUE(gone) << "capture " << capture;
    }
}

TEST(Subprocess, OutputStopsBeingReadPastTheLimit)
{
    TSubprocess request = Request({"/bin/sh", "-c", "head -c 1000000 /dev/zero"});
    request.CaptureOutput = true;
    request.OutputLimit = 8192;
    const TSubprocessResult result = RunSubprocess(request);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_GT(result.Output.size(), 8192u);
    EXPECT_LT(result.Output.size(), 8192u + 65536u);
}

TEST(FindProgram, ExecutablePlainFilesOnAbsoluteEntriesOnly)
{
    testing_support::TTempDir dir;
    const std::string first = dir.Mkdir("first");
    const std::string second = dir.Mkdir("second");
    testing_support::WriteFile(first + "/tool", "#!/bin/sh\n"); // not executable
    testing_support::WriteFile(second + "/tool", "#!/bin/sh\n");
    ASSERT_EQ(chmod((second + "/tool").c_str(), 0755), 0);
    dir.Mkdir("first/folder-tool");
    ASSERT_EQ(chmod((first + "/folder-tool").c_str(), 0755), 0);
    EXPECT_EQ(platform::FindProgram("tool", "relative:" + first + ":" + second), second + "/tool");
    EXPECT_EQ(platform::FindProgram("folder-tool", first + "::" + second), "");
    EXPECT_EQ(platform::FindProgram("tool", "relative"), "");
    EXPECT_EQ(platform::FindProgram("sh", "/usr/bin:/bin").empty(), false);
}

} // namespace
