// extract.cpp -- times CheckArchive and UnZip against raw zlib inflate of the same entries and against unzip.
//
// bench_extract ARCHIVE WORKDIR : each contender runs in its own child process, so that its peak resident
// memory is its own; the best of three runs counts. The archive is read once before the first run so that
// every contender finds it in the page cache. WORKDIR receives one empty folder per extraction run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "zip/reader/TUnZip.h"
#include "zip/writer/TZip.h"

namespace {

// Times the zip reader's check and extraction against a bare zlib loop and the unzip program. The
// parent first collects the entry positions and stops if an entry is not deflated, then reads the
// archive once to warm the cache. Measure runs each contender in forked children, which inherit
// the entry list, so the raw loop is not charged for reading the directory. Row prints each result
// against the raw loop of its own group. The exit code reflects whether the check and the
// extraction succeeded; the goals for the ratios are only printed.
struct TResult
{
    double Seconds = 0;
    long PeakKiB = 0;
    bool Ok = false;
};

// Runs `work` in a child; its exit code 0 means success.
TResult Measure(const std::function<int()>& work)
{
    TResult best;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            // _exit skips the flushing of stdio, so text the parent had buffered before the fork
            // is not printed a second time by the child.
            _exit(work());
        }
        int status = 0;
        struct rusage usage = {};
        // Reports the usage of this one child. The children's total from getrusage would mix in
        // the peaks of contenders that ran earlier.
        wait4(pid, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // The fastest round counts for time, but the highest peak counts for memory, and one
        // failed round marks the whole result as failed.
        if (round == 0 || seconds < best.Seconds) {
            best.Seconds = seconds;
        }
        best.PeakKiB = std::max(best.PeakKiB, usage.ru_maxrss);
        best.Ok = ok && (round == 0 || best.Ok);
    }
    return best;
}

// Replaces the calling process, so it must run inside a child of Measure. Output is sent to
// /dev/null to keep the contender's messages out of the table.
int Exec(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // execvp takes pointers to non-const char. They point into the strings of argv, which live
        // until the new program takes over.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp(args[0], args.data());
    // Reached only when execvp fails, for instance because the program is not installed; the
    // nonzero code then shows up as a failed run.
    return 127;
}

struct TEntrySpan
{
    // Position of the compressed data itself, behind the local header, name and extra field.
    uint64_t Offset;
    uint64_t Compressed;
    uint64_t Uncompressed;
    uint32_t Crc;
    int Method;
    std::string Name;
};

// The entries' places, read once with the reader's directory; the raw contenders then work like a minimal
// reader that trusts it.
std::vector<TEntrySpan> Entries(const std::string& archive)
{
    TUnZip zip;
    zip.SetZipName(archive);
    zip.ReadZip();
    std::vector<TEntrySpan> out;
    // 30 bytes is the fixed part of a zip local header; the name and the extra field follow it
    // with variable length.
    std::vector<uint8_t> header(30);
    const int fd = open(archive.c_str(), O_RDONLY);
    for (int i = 0; i < zip.Count(); ++i) {
        out.push_back(
            {0, zip.CompressedSize(i), zip.UnCompressedSize(i), zip.Crc(i), zip.CompressMethod(i), zip.Filename(i)});
    }
    // Local header offsets are not published by index; find them by walking the local headers in order.
    uint64_t at = 0;
    for (TEntrySpan& e : out) {
        if (pread(fd, header.data(), 30, static_cast<off_t>(at)) != 30) {
            break;
        }
        // Two-byte little-endian lengths: the bytes 0x05 0x01 give 5 + 256 = 261.
        const uint64_t nameLen = header[26] | (header[27] << 8);
        const uint64_t extraLen = header[28] | (header[29] << 8);
        e.Offset = at + 30 + nameLen + extraLen;
        // The next header is expected right behind this entry's data, so the walk needs entries
        // stored in directory order without gaps. With a 5-byte name, no extra field and 100
        // compressed bytes, the first entry's data starts at 35 and the next header at 135.
        at = e.Offset + e.Compressed;
    }
    close(fd);
    return out;
}

// Raw inflate of every entry from memory chunks of 32 KiB; writes each to `dir` when given.
int RawInflate(const std::string& archive, const std::vector<TEntrySpan>& entries, const std::string& dir)
{
    const int fd = open(archive.c_str(), O_RDONLY);
    std::vector<uint8_t> in(32768), out(32768);
    for (const TEntrySpan& e : entries) {
        int outFd = -1;
        if (!dir.empty()) {
            outFd = open((dir + "/" + e.Name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        }
        z_stream zs = {};
        // Negative window bits select raw deflate data, which is how zip stores it, without the
        // zlib header and trailer.
        inflateInit2(&zs, -MAX_WBITS);
        uLong crc = crc32(0, Z_NULL, 0);
        uint64_t left = e.Compressed;
        uint64_t pos = e.Offset;
        int r = Z_OK;
        while (r != Z_STREAM_END) {
            // Refills only once inflate has used up the chunk, since unread input is still held in
            // the buffer. Reading is capped by left, so it never runs into the next entry's
            // header.
            if (zs.avail_in == 0 && left > 0) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, in.size()));
                if (pread(fd, in.data(), n, static_cast<off_t>(pos)) != static_cast<ssize_t>(n)) {
                    return 2;
                }
                pos += n;
                left -= n;
                zs.next_in = in.data();
                zs.avail_in = static_cast<uInt>(n);
            }
            // The whole output buffer is offered again on each call, because the previous piece
            // has already been checksummed and written.
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            r = inflate(&zs, Z_NO_FLUSH);
            // This also catches Z_BUF_ERROR, which inflate returns when the input has run out
            // before the end of the stream; the loop would otherwise not end on a cut-off entry.
            if (r < 0) {
                return 3;
            }
            const size_t got = out.size() - zs.avail_out;
            crc = crc32(crc, out.data(), static_cast<uInt>(got));
            if (outFd >= 0 && write(outFd, out.data(), got) != static_cast<ssize_t>(got)) {
                return 4;
            }
        }
        inflateEnd(&zs);
        if (outFd >= 0) {
            close(outFd);
        }
        if (crc != e.Crc) {
            return 5;
        }
    }
    close(fd);
    return 0;
}

// Raised inside the forked children, each on its own copy, so the parent's value stays 0. It is
// the process id in the folder name that tells the runs apart.
long FolderCounter = 0;

std::string FreshFolder(const std::string& work)
{
    const std::string dir = work + "/x" + std::to_string(getpid()) + "-" + std::to_string(++FolderCounter);
    mkdir(dir.c_str(), 0777);
    return dir;
}

void Row(const char* name, const TResult& r, const TResult& base)
{
    // The ratio is printed as 0 when the base took no measurable time, which avoids a division by
    // zero.
    std::printf("  %-34s %8.3f s  %7.1f MiB peak  %5.2f x  %s\n", name, r.Seconds, r.PeakKiB / 1024.0,
                base.Seconds > 0 ? r.Seconds / base.Seconds : 0.0, r.Ok ? "" : "FAILED");
}

} // namespace

int main(int argc, char* argv[])
{
    // bench_extract --make ARCHIVE FILES... writes the benchmark archive with the engine's own writer.
    if (argc >= 4 && std::string(argv[1]) == "--make") {
        TZip zip;
        zip.SetZipName(argv[2]);
        zip.SetFilesList(std::vector<std::string>(argv + 3, argv + argc));
        // Succeeds only if the writer's count equals the number of files named: with argc 5 the
        // files are argv[3] and argv[4], so 2 is expected.
        return zip.Zip() == argc - 3 ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE WORKDIR\n", argv[0]);
        return 2;
    }
    const std::string archive = argv[1];
    const std::string work = argv[2];
    const std::vector<TEntrySpan> entries = Entries(archive);
    for (const TEntrySpan& e : entries) {
        // Method 8 is deflate, the only one RawInflate can decode. Without this check a stored
        // entry would be fed to inflate as if it were compressed.
        if (e.Method != 8) {
            std::fprintf(stderr, "%s is not deflated; the raw contender only inflates\n", e.Name.c_str());
            return 2;
        }
    }
    RawInflate(archive, entries, ""); // warm the page cache
    uint64_t total = 0;
    for (const TEntrySpan& e : entries) {
        total += e.Uncompressed;
    }
    std::printf("archive %s: %zu entries, %.1f MiB uncompressed\n", archive.c_str(), entries.size(),
                static_cast<double>(total) / (1 << 20));

    std::printf("test (nothing written), ratio to raw inflate in memory:\n");
    const TResult rawTest = Measure([&] { return RawInflate(archive, entries, ""); });
    const TResult check = Measure([&] {
        TUnZip zip;
        zip.SetZipName(archive);
        return zip.CheckArchive() ? 0 : 1;
    });
    const TResult unzipTest = Measure([&] { return Exec({"unzip", "-tq", archive}); });
    Row("raw zlib inflate + crc32", rawTest, rawTest);
    Row("CheckArchive", check, rawTest);
    Row("unzip -tq", unzipTest, rawTest);

    std::printf("extract into an empty folder, ratio to raw inflate + write:\n");
    // The folder is made inside the timed child, as it is for the other two contenders of this
    // group, so its cost falls on all three alike.
    const TResult rawWrite = Measure([&] { return RawInflate(archive, entries, FreshFolder(work)); });
    const TResult unzipOne = Measure([&] {
        TUnZip zip;
        zip.SetZipName(archive);
        zip.SetDestDir(FreshFolder(work));
        zip.SetDoAll(true);
        // The count must match the full entry list, so an extraction that left entries out shows
        // as failed instead of fast.
        return zip.UnZip() == static_cast<int>(entries.size()) ? 0 : 1;
    });
    const TResult unzipPeer = Measure([&] { return Exec({"unzip", "-q", "-d", FreshFolder(work), archive}); });
    Row("raw inflate + write", rawWrite, rawWrite);
    Row("UnZip", unzipOne, rawWrite);
    Row("unzip -q -d", unzipPeer, rawWrite);

    std::printf("ratios: CheckArchive/raw %.2f (goal <= 1.1), CheckArchive/unzip -tq %.2f (goal < 1)\n",
                check.Seconds / rawTest.Seconds, check.Seconds / unzipTest.Seconds);
    std::printf("        UnZip/raw+write %.2f (goal <= 1.2), UnZip/unzip -d %.2f (goal < 1)\n",
                unzipOne.Seconds / rawWrite.Seconds, unzipOne.Seconds / unzipPeer.Seconds);
    std::printf("        peak memory CheckArchive %.1f MiB, UnZip %.1f MiB (goal < 32)\n", check.PeakKiB / 1024.0,
                unzipOne.PeakKiB / 1024.0);
    // Only the two contenders from the reader decide the exit code. A missing unzip program shows
    // as FAILED in the table but does not fail the run.
    return check.Ok && unzipOne.Ok ? 0 : 1;
}
