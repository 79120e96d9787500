// WriterTestSupport.cpp -- writing test archives with TZip and checking them with the peer tools.
#include "WriterTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/Text.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace writer_test {

namespace {

// Python decodes names without the UTF-8 flag as CP437; its bytes are the stored ones.
constexpr const char* DumpScript = R"(
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        utf8 = i.flag_bits & 0x800
        raw = i.filename.encode('utf-8' if utf8 else 'cp437')
        name = raw.decode('utf-8' if utf8 else 'cp850')
        data = b'' if name.endswith('/') or sys.argv[2] == '0' else z.read(i)
        print('\t'.join(str(v) for v in [raw.hex(), name, i.flag_bits, i.compress_type, i.compress_size,
              i.file_size, i.CRC, i.external_attr, i.create_system * 256 + i.create_version,
              i.extract_version, hashlib.sha256(data).hexdigest()]))
)";

// On Linux the tools name a file from a CP850 entry name in their own way: unzip turns it into
// Latin-1 bytes, 7zz keeps the CP850 bytes. Both keep UTF-8 names as they are.
enum class TNaming {
    Latin1,
    Cp850,
};

// Undoes the naming of the tool that extracted the file. A name that is valid UTF-8 already, plain
// ASCII included, is returned as it is, and naming matters only for the rest.
std::string ToUtf8Name(const std::string& name, TNaming naming)
{
    if (platform::IsValidUtf8(name)) {
        return name;
    }
    if (naming == TNaming::Cp850) {
        return platform::CodePageToUtf8(name, platform::TCodePage::Oem);
    }
    std::string out;
    // Latin-1 byte values are the Unicode code points themselves, so each byte is appended as one:
    // 0xF8 becomes ø, in UTF-8 C3 B8. The loop variable is unsigned because a plain char may be
    // negative above 0x7F.
    for (const unsigned char c : name) {
        platform::AppendUtf8(out, c);
    }
    return out;
}

// Keys are paths relative to root, folders with a slash at the end and an empty digest. Each
// folder found becomes a key, even one a tool made only to hold a file, so an archive with
// "sub/c.txt" needs an entry "sub/" as well to compare equal in ExpectPeersAccept.
std::map<std::string, std::string> DigestsOfTree(const std::string& root, TNaming naming)
{
    std::map<std::string, std::string> digests;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = ToUtf8Name(fs::relative(e.path(), root).string(), naming);
        digests[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : Sha256File(e.path().string());
    }
    return digests;
}

// Clears whatever the caller gave as digest for a folder, so it agrees with the empty one used by
// DigestsOfTree and for the Python dump.
std::map<std::string, std::string> FolderEntriesAsEmpty(const std::map<std::string, std::string>& expected)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, digest] : expected) {
        out[name] = name.ends_with('/') ? "" : digest;
    }
    return out;
}

} // namespace

// Gives the entries in the order of the central directory. Without digests the script does not
// read the data at all, and Sha256 stays empty.
std::vector<TEntryDump> DumpEntries(const std::string& archive, bool withDigests)
{
    const TCommandResult r = Run({"python3", "-c", DumpScript, archive, withDigests ? "1" : "0"});
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
    // failed run the lines that did arrive are still parsed.
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    std::vector<TEntryDump> entries;
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, '\t');) {
            f.push_back(v);
        }
        // Guards the fixed indexes 0 to 10 below, which follow the order of the print call in
        // DumpScript; a column added there must be added here too. A name with a tab or line break
        // in it would also end up here.
        if (f.size() != 11) {
            ADD_FAILURE() << "odd dump line: " << line;
            continue;
        }
        TEntryDump d;
        d.RawNameHex = f[0];
        d.Name = f[1];
        d.Flags = std::stoul(f[2]);
        d.Method = std::stoul(f[3]);
        d.CompressedSize = std::stoull(f[4]);
        d.Size = std::stoull(f[5]);
        d.Crc = static_cast<uint32_t>(std::stoul(f[6]));
        d.ExternalAttr = static_cast<uint32_t>(std::stoul(f[7]));
        d.MadeBy = std::stoul(f[8]);
        d.Needed = std::stoul(f[9]);
        // Without digests the script still prints a hash, that of empty data, so the column is
        // dropped here.
        d.Sha256 = withDigests ? f[10] : std::string();
        entries.push_back(d);
    }
    return entries;
}

// configure runs after the archive name and list are set and can therefore override both. An empty
// function is skipped, and the result is that of Zip().
int ZipFiles(const std::string& archive, const std::vector<std::string>& files,
             const std::function<void(TZip&)>& configure)
{
    TZip zip;
    zip.SetZipName(archive);
    zip.SetFilesList(files);
    if (configure) {
        configure(zip);
    }
    return zip.Zip();
}

// First lets three tools test the archive, then compares names and contents as Python, unzip and
// 7zz see them. The checks do not stop at a failure, so one run shows all the tools that disagree.
// The keys of expected are UTF-8 names, with a slash at the end for folders.
void ExpectPeersAccept(const std::string& archive, const std::map<std::string, std::string>& expected)
{
    const TCommandResult unzipTest = Run({"unzip", "-tq", archive});
    EXPECT_EQ(unzipTest.ExitCode, 0) << "unzip -tq: " << unzipTest.Output << unzipTest.Error;
    const TCommandResult sevenTest = Run({"7zz", "t", archive});
    EXPECT_EQ(sevenTest.ExitCode, 0) << "7zz t: " << sevenTest.Output << sevenTest.Error;
    const TCommandResult pythonTest = Run({"python3", "-m", "zipfile", "-t", archive});
    EXPECT_EQ(pythonTest.ExitCode, 0) << "python3 -m zipfile -t: " << pythonTest.Output << pythonTest.Error;

    std::map<std::string, std::string> fromPython;
    for (const TEntryDump& d : DumpEntries(archive)) {
        fromPython[d.Name] = d.Name.ends_with('/') ? "" : d.Sha256;
    }
    const auto wanted = FolderEntriesAsEmpty(expected);
    EXPECT_EQ(fromPython, wanted) << "Python's zipfile";

    // Each tool extracts into its own subfolder, so files from one cannot hide what the other left
    // out.
    TTempDir out;
    const TCommandResult unzipX = Run({"unzip", "-q", archive, "-d", out / "unzip"});
    EXPECT_EQ(unzipX.ExitCode, 0) << unzipX.Error;
    EXPECT_EQ(DigestsOfTree(out / "unzip", TNaming::Latin1), wanted) << "unzip";
    const TCommandResult sevenX = Run({"7zz", "x", "-y", "-o" + (out / "7zz"), archive});
    EXPECT_EQ(sevenX.ExitCode, 0) << sevenX.Output << sevenX.Error;
    EXPECT_EQ(DigestsOfTree(out / "7zz", TNaming::Cp850), wanted) << "7zz";
}

} // namespace writer_test
