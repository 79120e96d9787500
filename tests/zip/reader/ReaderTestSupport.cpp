// ReaderTestSupport.cpp -- helpers of the reader and extractor tests.
#include "zip/reader/ReaderTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <zlib.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace reader_test {

// Supplies the reader tests with archives to read and with independent facts to compare. Archives
// come either from Python's zipfile or from headers laid out byte by byte here. A test can then
// find a header with FindBytes or CentralHeader and overwrite it through PatchBytes, with U16Le
// and U32Le giving the field bytes. SnapshotTree turns a folder into a map that compares with ==,
// and Zipinfo and ZipinfoDate share one date form, so dates compare as strings.
void MakePyZip(const std::string& path, const std::string& body)
{
    // body is inserted as it stands, so its top-level lines must start in column 0. An exception
    // in it ends Python with a nonzero exit code, which the check below reports. path travels as
    // argv[1] and needs no quoting.
    const std::string script = "import zipfile, os, sys, time\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n" +
                               body + "\nz.close()\n";
    const TCommandResult r = Run({"python3", "-c", script, path});
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
}

// Grows the local part and the central directory side by side, then joins them. An entry's offset
// is the size of out before its local header is added, so central must be extended first. With a
// stored entry "a.txt" of 3 bytes first, the second entry's offset is 30 + 5 + 3 = 38.
void WriteTestZip(const std::string& path, const std::vector<TTestEntry>& entries)
{
    std::string out;
    std::string central;
    for (const TTestEntry& e : entries) {
        std::string data = e.Data;
        if (e.Deflate) {
            z_stream zs = {};
            // Negative window bits give raw deflate data; a zlib header and trailer have no place
            // in a ZIP entry.
            deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // With deflateBound bytes of room a single Z_FINISH call completes the stream; the
            // buffer is cut to total_out afterwards.
            data.resize(deflateBound(&zs, e.Data.size()));
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.Data.data()));
            zs.avail_in = static_cast<uInt>(e.Data.size());
            zs.next_out = reinterpret_cast<Bytef*>(data.data());
            zs.avail_out = static_cast<uInt>(data.size());
            deflate(&zs, Z_FINISH);
            data.resize(zs.total_out);
            deflateEnd(&zs);
        }
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size())));
        // These 26 bytes are the same in both headers. With the signature they make the 30-byte
        // local header, and with the further central fields the 46-byte central one.
        const std::string common = U16Le(20) + U16Le(0) + U16Le(e.Deflate ? 8 : 0) + U32Le(e.DosDateTime) + U32Le(crc) +
                                   U32Le(static_cast<uint32_t>(data.size())) +
                                   U32Le(static_cast<uint32_t>(e.Data.size())) +
                                   U16Le(static_cast<uint16_t>(e.Name.size())) + U16Le(0);
        central += "PK\x01\x02" + U16Le(20) + common + U16Le(0) + U16Le(0) + U16Le(0) + U32Le(e.ExternalAttributes) +
                   U32Le(static_cast<uint32_t>(out.size())) + e.Name;
        out += "PK\x03\x04" + common + e.Name + data;
    }
    // Capped because a plain cast would turn 65536 entries into 0.
    const auto count = static_cast<uint16_t>(std::min<size_t>(entries.size(), 0xFFFF));
    const std::string end = "PK\x05\x06" + U16Le(0) + U16Le(0) + U16Le(count) + U16Le(count) +
                            U32Le(static_cast<uint32_t>(central.size())) + U32Le(static_cast<uint32_t>(out.size())) +
                            U16Le(0);
    WriteFile(path, out + central + end);
}

// Opening for both reading and writing keeps the existing content; output mode alone would empty
// the file. Bytes are overwritten, not inserted.
void PatchBytes(const std::string& path, uint64_t offset, const std::string& bytes)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f) << path;
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TruncateFile(const std::string& path, uint64_t size) { fs::resize_file(path, size); }

uint64_t FindBytes(const std::string& path, const std::string& needle, uint64_t from)
{
    const std::string data = ReadFile(path);
    const size_t at = data.find(needle, static_cast<size_t>(from));
    return at == std::string::npos ? UINT64_MAX : at;
}

// Steps from signature to signature, each search starting one byte past the last hit. Signatures
// are known by their bytes alone, so names and data must not contain them, and k must be below the
// number of entries.
uint64_t CentralHeader(const std::string& path, int k)
{
    uint64_t at = 0;
    for (int i = 0; i <= k; ++i) {
        at = FindBytes(path, "PK\x01\x02", i == 0 ? 0 : at + 1);
    }
    return at;
}

// Shifting makes the result independent of the host's byte order: 0x50210000 gives 00 00 21 50.
std::string U32Le(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return s;
}

std::string U16Le(uint16_t v) { return U32Le(v).substr(0, 2); }

// A missing root gives an empty map, not an exception. lstat is used so that a link is recorded as
// a link and not as its target.
std::map<std::string, std::string> SnapshotTree(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string rel = fs::relative(p, root).string();
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            continue;
        }
        const std::string mode = " mode " + std::to_string(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode)) {
            out[rel] = "link " + fs::read_symlink(p).string();
        } else if (S_ISDIR(st.st_mode)) {
            out[rel + "/"] = "dir" + mode;
        } else {
            out[rel] = Sha256File(p.string()) + mode;
        }
    }
    return out;
}

namespace {

std::string AfterColon(const std::string& line)
{
    const size_t colon = line.find(':');
    std::string v = colon == std::string::npos ? "" : line.substr(colon + 1);
    const size_t first = v.find_first_not_of(' ');
    return first == std::string::npos ? "" : v.substr(first);
}

} // namespace

// Walks the text as a small state machine: a "Central directory entry #" line opens an entry, the
// next fitting indented line is its name, and later lines fill fields by their labels. The tool's
// exit code is not looked at, so callers must check the number of entries.
std::vector<TZipinfoEntry> Zipinfo(const std::string& archive)
{
    std::vector<TZipinfoEntry> entries;
    const TCommandResult r = Run({"zipinfo", "-v", archive});
    std::istringstream in(r.Output);
    std::string line;
    bool wantName = false;
    while (std::getline(in, line)) {
        if (line.rfind("Central directory entry #", 0) == 0) {
            entries.emplace_back();
            wantName = true;
            continue;
        }
        if (entries.empty()) {
            continue;
        }
        TZipinfoEntry& e = entries.back();
        if (wantName) {
            // After the row of dashes and a blank line, possibly a note about bytes before the entry.
            if (line.size() > 2 && line.rfind("  ", 0) == 0 && line.find("There are an extra") == std::string::npos) {
                e.Name = line.substr(2);
                wantName = false;
            }
            continue;
        }
        // The size labels are matched with their two leading spaces, because "compressed size:"
        // alone also occurs inside "uncompressed size:".
        if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
            e.DosDateTime = AfterColon(line);
        } else if (line.find("32-bit CRC value (hex):") != std::string::npos) {
            e.Crc = static_cast<uint32_t>(std::stoul(AfterColon(line), nullptr, 16));
        } else if (line.find("  compressed size:") == 0) {
            e.CompressedSize = std::stoull(AfterColon(line));
        } else if (line.find("  uncompressed size:") == 0) {
            e.UncompressedSize = std::stoull(AfterColon(line));
        } else if (line.find("Unix file attributes (") != std::string::npos) {
            const size_t open = line.find('(');
            // stoul stops at the blank after the digits. "(100644 octal)" gives 0x81A4, which
            // becomes 0x81A40000; the MS-DOS line fills the low half, in either order.
            e.ExternalAttributes |= static_cast<uint32_t>(std::stoul(line.substr(open + 1), nullptr, 8)) << 16;
        } else if (line.find("MS-DOS file attributes (") != std::string::npos) {
            const size_t open = line.find('(');
            e.ExternalAttributes |= static_cast<uint32_t>(std::stoul(line.substr(open + 1), nullptr, 16));
        }
    }
    return entries;
}

std::string ZipinfoDate(int64_t unixTime)
{
    const time_t t = static_cast<time_t>(unixTime);
    struct tm tmv;
    localtime_r(&t, &tmv);
    // zipinfo's own form, whatever the locale: English month names, the day without padding
    // ("2021 Mar 4 05:06:08").
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    snprintf(buf, sizeof buf, "%d %s %d %02d:%02d:%02d", tmv.tm_year + 1900, Months[tmv.tm_mon], tmv.tm_mday,
             tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

} // namespace reader_test
