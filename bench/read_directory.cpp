// read_directory.cpp -- times ReadZip of a large archive against `unzip -Z1` listing it.
//
// bench_read_directory ARCHIVE : both run in child processes, best of five; unzip's output goes
// to /dev/null, ours ends when Count() is known.
#include "zip/reader/TUnZip.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each contender is timed from fork to the end of its child process, so both sides pay the same
// process overhead and start from the parent's state. The work function's result becomes the
// child's exit status, and anything but 0 ends the benchmark. The parent then reads the archive
// once more, untimed, to learn the entry count for the report.
double BestOf(const std::function<int()>& work)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(work());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
        best = seconds < best ? seconds : best;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_read_directory ARCHIVE\n");
        return 2;
    }
    const std::string archive = argv[1];
    int entries = 0;
    const double ours = BestOf([&] {
        TUnZip zip;
        zip.SetZipName(archive);
        zip.ReadZip();
        // An archive without entries counts as a failed run.
        return zip.Count() > 0 ? 0 : 1;
    });
    {
        // What the child read vanished with its memory, so the count has to be found again here.
        TUnZip zip;
        zip.SetZipName(archive);
        zip.ReadZip();
        entries = zip.Count();
    }
    const double theirs = BestOf([&] {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execlp("unzip", "unzip", "-Z1", archive.c_str(), static_cast<char*>(nullptr));
        // Reached only when unzip could not be started; 127 makes BestOf stop.
        return 127;
    });
    std::printf("ReadZip of %d entries: %.3f s; unzip -Z1: %.3f s; ratio %.2f\n", entries, ours, theirs, ours / theirs);
    return 0;
}
