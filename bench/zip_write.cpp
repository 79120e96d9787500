// zip_write.cpp -- times TZip at PackLevel 6 against raw zlib deflate and Info-ZIP zip on one set of files.
//
// bench_zip_write OUTDIR FILE... : each contender runs in its own child process, so that its peak
// resident memory is its own; the best of three runs counts. The files are read once before the
// first run so that every contender finds them in the page cache.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "zip/writer/TZip.h"

namespace {

struct TResult
{
    double Seconds = 0;
    long PeakKiB = 0;
    uint64_t OutBytes = 0;
};

uint64_t FileBytes(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return 0;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// Runs `work` in a child; answers wall time and the child's peak resident memory.
TResult RunInChild(const std::function<int()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(work());
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TResult result;
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.PeakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a contender failed (status %d)\n", status);
        std::exit(2);
    }
    return result;
}

// The contenders take turns, three rounds, so that a slow spell of the machine hits all of them;
// each one's best round counts.
std::vector<TResult> BestOfRounds(const std::vector<std::function<int()>>& contenders,
                                  const std::vector<std::string>& outputs)
{
    std::vector<TResult> best(contenders.size());
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            std::remove(outputs[i].c_str());
            const TResult r = RunInChild(contenders[i]);
            if (round == 0 || r.Seconds < best[i].Seconds) {
                best[i].Seconds = r.Seconds;
            }
            best[i].PeakKiB = std::max(best[i].PeakKiB, r.PeakKiB);
            best[i].OutBytes = FileBytes(outputs[i]);
        }
    }
    return best;
}

// The practical limit: the same bytes read from the same files, deflated as the writer deflates
// them (raw, level 6, 64 KiB buffers, one stream reset per file), with their CRC, and the output
// written to one file in full buffers.
int RawDeflate(const std::vector<std::string>& files, const std::string& output)
{
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) {
        return 1;
    }
    std::vector<unsigned char> in(65535), buf(65535);
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return 1;
    }
    for (const std::string& file : files) {
        const int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0 || deflateReset(&z) != Z_OK) {
            return 1;
        }
        uLong crc = crc32(0, nullptr, 0);
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        int flush = Z_NO_FLUSH;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
                const ssize_t n = read(fd, in.data(), in.size());
                if (n <= 0) {
                    flush = Z_FINISH;
                } else {
                    crc = crc32(crc, in.data(), static_cast<uInt>(n));
                    z.next_in = in.data();
                    z.avail_in = static_cast<uInt>(n);
                }
            }
            rc = deflate(&z, flush);
            if (rc < 0) {
                return 1;
            }
            if (z.avail_out == 0 || rc == Z_STREAM_END) {
                const size_t have = buf.size() - z.avail_out;
                if (have > 0 && write(out, buf.data(), have) != static_cast<ssize_t>(have)) {
                    return 1;
                }
                z.next_out = buf.data();
                z.avail_out = static_cast<uInt>(buf.size());
            }
        }
        close(fd);
        if (crc == 1) { // keeps the CRC from being optimised away
            std::fputc(' ', stderr);
        }
    }
    deflateEnd(&z);
    return close(out) == 0 ? 0 : 1;
}

int LarkotZip(const std::vector<std::string>& files, const std::string& output)
{
    TZip zip;
    zip.SetZipName(output);
    zip.SetFilesList(files);
    return zip.Zip() == static_cast<int>(files.size()) ? 0 : 1;
}

int InfoZip(const std::vector<std::string>& files, const std::string& output)
{
    std::vector<std::string> args = {"zip", "-6", "-q", "-j", output};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp("zip", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void WarmUp(const std::vector<std::string>& files)
{
    std::vector<char> buf(1 << 20);
    for (const std::string& file : files) {
        const int fd = open(file.c_str(), O_RDONLY);
        while (fd >= 0 && read(fd, buf.data(), buf.size()) > 0) {
        }
        if (fd >= 0) {
            close(fd);
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTDIR FILE...\n", argv[0]);
        return 1;
    }
    const std::string outDir = argv[1];
    std::vector<std::string> files(argv + 2, argv + argc);
    uint64_t inBytes = 0;
    for (const std::string& f : files) {
        inBytes += FileBytes(f);
    }
    WarmUp(files);

    const std::string rawOut = outDir + "/raw-deflate.bin";
    const std::string zipOut = outDir + "/larkot.zip";
    const std::string infoOut = outDir + "/info-zip.zip";
    const std::vector<TResult> results =
        BestOfRounds({[&] { return RawDeflate(files, rawOut); }, [&] { return LarkotZip(files, zipOut); },
                      [&] { return InfoZip(files, infoOut); }},
                     {rawOut, zipOut, infoOut});
    const TResult& raw = results[0];
    const TResult& larkot = results[1];
    const TResult& info = results[2];

    std::printf("%zu files, %.1f MiB, %ld cores\n", files.size(), static_cast<double>(inBytes) / (1 << 20),
                sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%-22s %9s %10s %12s %9s\n", "contender", "seconds", "MiB/s", "output", "peak MiB");
    const auto row = [&](const char* name, const TResult& r) {
        std::printf("%-22s %9.3f %10.1f %12llu %9.1f\n", name, r.Seconds,
                    static_cast<double>(inBytes) / (1 << 20) / r.Seconds, static_cast<unsigned long long>(r.OutBytes),
                    static_cast<double>(r.PeakKiB) / 1024);
    };
    row("raw zlib deflate -6", raw);
    row("TZip PackLevel 6", larkot);
    row("zip -6 -q -j", info);
    std::printf("TZip / raw deflate: %.3f (goal <= 1.05)\n", larkot.Seconds / raw.Seconds);
    std::printf("TZip / zip -6:      %.3f (goal < 1)\n", larkot.Seconds / info.Seconds);
    std::printf("TZip peak memory:   %.1f MiB (goal < 32)\n", static_cast<double>(larkot.PeakKiB) / 1024);
    std::remove(rawOut.c_str());
    std::remove(zipOut.c_str());
    std::remove(infoOut.c_str());
    return 0;
}
