// stream_io.cpp -- times TLFNFileStream against plain read(2)/write(2) loops over the same big file.
//
// bench_stream_io FILE [OUTDIR] [ROUNDS]
// Reads FILE, and writes as many bytes into OUTDIR (default: FILE's folder), in the chunk sizes the
// engine uses: 32768-byte reads and writes of the extractor and the stored copy, 65535-byte reads
// and writes of the deflating writer, all through the 8192-byte stream buffer. Each pair runs
// ROUNDS times (default 5), alternating, and the fastest run of each counts.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"
#include "platform/PathParts.h"
#include "zip/io/TLFNFileStream.h"

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& why)
{
    std::fprintf(stderr, "bench_stream_io: %s\n", why.c_str());
    std::exit(1);
}

double Seconds(const std::function<uint64_t()>& run, uint64_t& bytes)
{
    const auto start = TClock::now();
    bytes = run();
    return std::chrono::duration<double>(TClock::now() - start).count();
}

uint64_t PlainRead(const std::string& file, std::vector<char>& buf, size_t chunk)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Die("cannot open " + file);
    }
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        total += static_cast<uint64_t>(n);
    }
    close(fd);
    return total;
}

uint64_t StreamRead(const std::string& file, std::vector<char>& buf, size_t chunk, unsigned mode)
{
    TLFNFileStream stream(file, mode, false, DefaultBufferedStreamSize);
    uint64_t total = 0;
    while (const size_t n = stream.Read(buf.data(), chunk)) {
        total += n;
    }
    return total;
}

// Writes size bytes of data, over and over, in pieces of chunk bytes through put(bytes, count).
template <class TPut> uint64_t WriteChunks(const std::vector<char>& data, size_t chunk, uint64_t size, TPut put)
{
    uint64_t total = 0;
    size_t at = 0;
    while (total < size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, size - total));
        if (at + n > data.size()) {
            at = 0;
        }
        put(data.data() + at, n);
        at += n;
        total += n;
    }
    return total;
}

uint64_t PlainWrite(const std::string& file, const std::vector<char>& data, size_t chunk, uint64_t size)
{
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        Die("cannot create " + file);
    }
    const uint64_t total = WriteChunks(data, chunk, size, [fd](const char* p, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t w = write(fd, p + done, n - done);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                Die("write failed: " + platform::ErrnoText(errno));
            }
            done += static_cast<size_t>(w);
        }
    });
    close(fd);
    return total;
}

uint64_t StreamWrite(const std::string& file, const std::vector<char>& data, size_t chunk, uint64_t size)
{
    TLFNFileStream stream(file, platform::fmCreate, false, DefaultBufferedStreamSize);
    return WriteChunks(data, chunk, size, [&stream](const char* p, size_t n) {
        if (stream.Write(p, n) != n) {
            Die("stream write came back short");
        }
    });
}

struct TPair
{
    const char* name;
    std::function<uint64_t()> plain;
    std::function<uint64_t()> stream;
    std::function<void()> after; // runs after each timed run (removes a written file)
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        Die("usage: bench_stream_io FILE [OUTDIR] [ROUNDS]");
    }
    const std::string file = argv[1];
    const std::string outDir = argc > 2 ? std::string(argv[2]) : platform::ExtractFileDir(file);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const int64_t size = platform::FileSize(file);
    if (size <= 0) {
        Die("no such file, or empty: " + file);
    }
    const std::string outFile = platform::IncludeTrailingPathDelimiter(outDir) + "bench-stream-io.out";

    // The written bytes: the first MiB of the input, over and over.
    std::vector<char> data(std::min<int64_t>(size, 1 << 20));
    {
        TLFNFileStream in(file, platform::fmOpenRead);
        data.resize(in.Read(data.data(), data.size()));
    }
    // Between timed runs: the written file goes, and the disk settles, so that no run pays for the
    // write-back of the one before.
    const auto removeOut = [&] {
        platform::DeleteFile(outFile);
        sync();
    };
    const auto usize = static_cast<uint64_t>(size);
    const unsigned archiveMode = platform::fmOpenRead | platform::fmShareDenyWrite;
    const unsigned sourceMode = platform::fmOpenRead | platform::fmShareDenyNone;

    // One read buffer per chunk size, shared by both sides, so that neither gains from where its
    // memory happens to lie.
    std::vector<char> read32(32768);
    std::vector<char> read64(65535);
    const auto keep = [] {};
    std::vector<TPair> pairs;
    pairs.push_back({"read 32768 (archive data)", [&] { return PlainRead(file, read32, 32768); },
                     [&] { return StreamRead(file, read32, 32768, archiveMode); }, keep});
    pairs.push_back({"read 65535 (source file)", [&] { return PlainRead(file, read64, 65535); },
                     [&] { return StreamRead(file, read64, 65535, sourceMode); }, keep});
    pairs.push_back({"write 32768 (extracted file)", [&] { return PlainWrite(outFile, data, 32768, usize); },
                     [&] { return StreamWrite(outFile, data, 32768, usize); }, removeOut});
    pairs.push_back({"write 65535 (deflated archive)", [&] { return PlainWrite(outFile, data, 65535, usize); },
                     [&] { return StreamWrite(outFile, data, 65535, usize); }, removeOut});

    // Into the page cache, so that the first timed read is not the disk's.
    PlainRead(file, read64, read64.size());
    std::printf("%lld bytes, buffer %u, %d rounds, best of each\n", static_cast<long long>(size),
                DefaultBufferedStreamSize, rounds);
    std::printf("%-32s %12s %12s %8s\n", "workload", "plain MB/s", "stream MB/s", "ratio");
    double worst = 0;
    for (const TPair& pair : pairs) {
        double bestPlain = 1e30;
        double bestStream = 1e30;
        for (int round = 0; round < rounds; ++round) {
            uint64_t plainBytes = 0;
            uint64_t streamBytes = 0;
            // Which one goes first alternates, so that neither always pays for the other's clean-up.
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn + round) % 2 == 0) {
                    bestPlain = std::min(bestPlain, Seconds(pair.plain, plainBytes));
                } else {
                    bestStream = std::min(bestStream, Seconds(pair.stream, streamBytes));
                }
                pair.after();
            }
            if (plainBytes != usize || streamBytes != usize) {
                Die(std::string(pair.name) + ": moved " + std::to_string(plainBytes) + " and " +
                    std::to_string(streamBytes) + " bytes");
            }
        }
        const double ratio = bestStream / bestPlain;
        worst = std::max(worst, ratio);
        std::printf("%-32s %12.0f %12.0f %7.3fx\n", pair.name, static_cast<double>(size) / bestPlain / 1e6,
                    static_cast<double>(size) / bestStream / 1e6, ratio);
    }
    std::printf("worst ratio (stream time / plain time): %.3fx, goal <= 1.100x\n", worst);
    return 0;
}
