// RawZip.cpp -- the Python script that lays archives out, and the package's openssl pass.
#include "support/RawZip.h"

#include "support/TestSupport.h"

namespace testing_support {

namespace {

// The Python script does the ZIP work and the C++ around it only carries data across. WriteRawZip
// turns the archive description into JSON, with every byte string passed through Hex, and feeds it
// to the script on standard input; the script compresses each entry, applies the wanted damage,
// appends the central directory and writes the file named by its first argument. Sizes are taken
// after a cut, so the headers agree with the shortened data, while the CRC comes from the full
// content. EncryptAsPackage is a separate later step that turns a finished archive into a package.
// Both hand back the failing tool's error text.
const char Script[] = R"(
import bz2, json, lzma, struct, subprocess, sys, zlib
layout = json.loads(sys.stdin.read())
h = bytes.fromhex

def pieces(data, n):
    step = max(1, -(-len(data) // n))
    return [data[i:i + step] for i in range(0, len(data), step)] or [b'']

def compress(e, data):
    m = e['method']
    if m == 0:
        return data, 0
    if m == 8:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return c.compress(data) + c.flush(), 0
    if m == 12:
        return b''.join(bz2.compress(p) for p in pieces(data, e['pieces'])), 0
    if m == 14:
        f = {'id': lzma.FILTER_LZMA1}
        props = lzma._encode_filter_properties(f)
        c = lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[lzma._decode_filter_properties(lzma.FILTER_LZMA1, props)])
        return struct.pack('<BBH', 9, 4, len(props)) + props + c.compress(data) + c.flush(), 2
    if m == 93:
        return b''.join(subprocess.run(['zstd', '-q', '-c', '-3'], input=p, stdout=subprocess.PIPE, check=True).stdout
                        for p in pieces(data, e['pieces'])), 0
    if m == 95:
        return b''.join(lzma.compress(p, format=lzma.FORMAT_XZ) for p in pieces(data, e['pieces'])), 0
    return data, 0

out = bytearray(h(layout['stub']))
base = 0 if layout['from_stub'] else len(out)
central = bytearray()
for e in layout['entries']:
    name, data, comment = h(e['name']), h(e['data']), h(e['comment'])
    comp, flag = compress(e, data)
    if e['cut']:
        comp = comp[:len(comp) - e['cut']]
    if e['flip'] and comp:
        comp = bytearray(comp)
        comp[len(comp) // 2] ^= 0x55
        comp = bytes(comp)
    flags = e['flags'] | flag
    crc = (zlib.crc32(data) + (1 if e['bad_crc'] else 0)) & 0xFFFFFFFF
    dos = e['dos']
    offset = len(out) - base
    out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, e['method'], dos & 0xFFFF, dos >> 16, crc,
                       len(comp), len(data), len(name), 0) + name + comp
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, (e['host'] << 8) | e['version'], 20, flags,
                           e['method'], dos & 0xFFFF, dos >> 16, crc, len(comp), len(data), len(name), 0,
                           len(comment), 0, 0, e['external'], offset) + name + comment
start = len(out) - base
out += central
comment = h(layout['comment'])
n = len(layout['entries'])
out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, n, n, len(central), start, len(comment)) + comment
open(sys.argv[1], 'wb').write(out)
)";

// Two lowercase digits per byte, so names and data with quotes, NUL or invalid UTF-8 pass through
// JSON without escaping; the script's bytes.fromhex undoes it.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a plain char above 0x7F could be negative and index outside digits; 0xE5
    // gives 14 and 5, "e5".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

std::string WriteRawZip(const std::string& path, const TRawArchive& archive)
{
    std::string json = "{\"stub\":\"" + Hex(archive.Stub) +
                       "\",\"from_stub\":" + (archive.OffsetsFromStub ? "true" : "false") + ",\"comment\":\"" +
                       Hex(archive.Comment) + "\",\"entries\":[";
    for (size_t i = 0; i < archive.Entries.size(); ++i) {
        const TRawEntry& e = archive.Entries[i];
        // The keys must match those the script looks up, since a missing one ends it with a
        // KeyError. Flags are spelled true and false because Python's json turns those words into
        // booleans.
        json += std::string(i ? "," : "") + "{\"name\":\"" + Hex(e.Name) + "\",\"data\":\"" + Hex(e.Data) +
                "\",\"comment\":\"" + Hex(e.Comment) + "\",\"method\":" + std::to_string(e.Method) +
                ",\"pieces\":" + std::to_string(e.Pieces) + ",\"flags\":" + std::to_string(e.Flags) +
                ",\"host\":" + std::to_string(e.Host) + ",\"version\":" + std::to_string(e.Version) +
                ",\"external\":" + std::to_string(e.External) + ",\"dos\":" + std::to_string(e.DosDateTime) +
                ",\"bad_crc\":" + (e.BadCrc ? "true" : "false") + ",\"cut\":" + std::to_string(e.CutCompressed) +
                ",\"flip\":" + (e.FlipMiddle ? "true" : "false") + "}";
    }
    json += "]}";
    // The JSON goes through standard input, as entry data could exceed the length allowed for an
    // argument. After -c and the script, path becomes sys.argv[1].
    const TCommandResult r = Run({"python3", "-c", Script, path}, json);
    // The prefix keeps a failure distinct from success even when nothing was printed, as when
    // python3 is not found.
    return r.ExitCode == 0 ? std::string() : "python3: " + r.Error;
}

std::string EncryptAsPackage(const std::string& archive, const std::string& password, const std::string& package)
{
    // The three values after the command text become $0, $1 and $2, so spaces and quotes in them
    // need no escaping. printf %s adds no newline, which would change the hash; the 64 hex digits
    // kept by cut are the 32 bytes of the key. od separates its bytes with blanks, which tr
    // removes because -iv takes one unbroken hex string. openssl runs last, so its exit code is
    // the shell's.
    const TCommandResult r = Run({"sh", "-c",
                                  "openssl enc -aes-256-cbc -K $(printf %s \"$0\" | sha256sum | cut -c1-64) "
                                  "-iv $(printf 6058204716603859 | od -An -tx1 | tr -d ' \\n') -in \"$1\" -out \"$2\"",
                                  password, archive, package});
    return r.ExitCode == 0 ? std::string() : "openssl: " + r.Error;
}

} // namespace testing_support
