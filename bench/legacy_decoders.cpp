// legacy_decoders.cpp -- throughput of ExpandShrunk, ExpandReduced and ExpandImploded on fixture archives.
// Usage: bench_legacy_decoders ARCHIVE... ; prints one line per archive:
//   <archive> <methods> <uncompressed bytes> <seconds per pass> <MB/s>
// Every legacy entry of the archive is decoded from memory into a null sink with one run, as CheckArchive
// does, and the CRC is checked, so a wrong decoder cannot look fast.
#include "tests/zip/reader/LegacyTestArchive.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace legacy_test;

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE...\n", argv[0]);
        return 2;
    }
    for (int a = 1; a < argc; ++a) {
        std::ifstream file(argv[a], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<TArchiveEntry> entries;
        try {
            entries = ReadArchive(bytes);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[a], error.what());
            return 1;
        }
        std::set<std::string> methods;
        uint64_t total = 0;
        for (const TArchiveEntry& e : entries) {
            if (e.Method >= 1 && e.Method <= 6) {
                total += e.UncompressedSize;
                methods.insert(e.Method == 1 ? "shrink" : e.Method == 6 ? "implode" : "reduce");
            }
        }
        TExtractRun run;
        int passes = 0;
        int bad = 0;
        const auto start = std::chrono::steady_clock::now();
        double seconds = 0;
        do {
            for (const TArchiveEntry& e : entries) {
                if (e.Method < 1 || e.Method > 6) {
                    continue;
                }
                TStringSource source(e.Data);
                TNullSink sink;
                run.StartEntry(EntryOf(e), source, sink);
                ExpandLegacy(run);
                bad += run.Crc() != e.Crc;
            }
            ++passes;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (seconds < 1.0 || passes < 3);
        std::string list;
        for (const std::string& m : methods) {
            list += (list.empty() ? "" : "+") + m;
        }
        const double perPass = seconds / passes;
        std::printf("%s %s %llu %.6f %.1f%s\n", argv[a], list.c_str(), static_cast<unsigned long long>(total), perPass,
                    total / perPass / 1e6, bad ? " (CRC errors!)" : "");
    }
    return 0;
}
