// FuzzSupport.cpp -- what the fuzz targets share: scratch folder, file helpers, silent desktop, sandbox check.
#include "fuzz/FuzzSupport.h"

#include "platform/UserInterface.h"
#include "zip/extract/LegacyDecoders.h"
#include "zip/records/ZipExceptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz_support {

namespace {

// Gives the fuzz targets one set of process-wide helpers. The scratch folder is made on first use
// and the sandbox is built inside it; both sit in function-local statics that later inputs reuse.
// An extracting target sets up the silent desktop and the sandbox, runs its input, then calls the
// check, which clears away what the run created. A failed write or a broken rule ends in
// Violation(), while RunLegacyDecoder() feeds a decoder from memory and needs no files.
std::string MakeScratchFolder()
{
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        base = (tmp && *tmp) ? tmp : "/tmp";
    }
    std::string pattern = base + "/larkot-fuzz-XXXXXX";
    // mkdtemp() replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) {
        Violation("cannot create a scratch folder under " + base);
    }
    return pattern;
}

// Made on first use and removed with everything in it when the process ends.
class TScratch
{
public:
    TScratch() : FPath(MakeScratchFolder()) {}
    ~TScratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    // A copy's destructor would delete the folder while the other object still names it.
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

class TSilentDesktop : public platform::TUserInterface
{
public:
    int MessageBox(const std::string&, const std::string&, int flags) override
    {
        // Only the low four bits of flags count; bits above them do not change the answer.
        return (flags & 0x0F) == platform::MB_OK ? platform::IDOK : platform::IDNO;
    }
    bool PumpMessages() override { return false; }
    bool OpenDocument(const std::string&) override { return true; }
};

} // namespace

const std::string& ScratchFolder()
{
    static const TScratch scratch;
    return scratch.Path();
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Violation("cannot write " + path);
    }
    size_t done = 0;
    // write() may take fewer bytes than asked, so each pass goes on from done. With size 0 data is
    // never touched and the file ends up empty.
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            Violation("cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void EmptyFolder(const std::string& folder)
{
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        // A run may leave a folder it made unreadable; open it up before removing it.
        chmod(item.path().c_str(), 0700);
        std::filesystem::remove_all(item.path(), ec);
    }
}

void Violation(const std::string& what)
{
    std::fprintf(stderr, "\n*** invariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void UseSilentDesktop()
{
    static TSilentDesktop desktop;
    // Declared after desktop, so it is destroyed before the object it refers to.
    static platform::TScopedUserInterface use(desktop);
}

testing_support::TSandboxAudit& Sandbox()
{
    // ScratchFolder() completes its own static before this one, so at exit the sandbox object is
    // destroyed before the folder is removed.
    static testing_support::TSandboxAudit sandbox([] {
        const std::string root = ScratchFolder() + "/sandbox";
        mkdir(root.c_str(), 0700);
        return root;
    }());
    // The static makes Begin() run once per process, not once per input.
    static const bool begun = (sandbox.Begin(), true);
    (void)begun;
    return sandbox;
}

void CheckSandboxAndReset()
{
    testing_support::TSandboxAudit& sandbox = Sandbox();
    const testing_support::TAuditReport report = sandbox.End();
    if (!report.Clean()) {
        Violation("sandbox: " + report.Describe());
    }
    // Begin() is not called again, so whatever stayed here would be measured against the first
    // listing on the next input.
    std::error_code ec;
    for (const std::string& name : report.NewInDest) {
        std::filesystem::remove(sandbox.Dest() + "/" + name, ec);
    }
    for (const auto& item : std::filesystem::directory_iterator(sandbox.Tmp(), ec)) {
        std::filesystem::remove_all(item.path(), ec);
    }
}

void RunLegacyDecoder(uint16_t method, const uint8_t* data, size_t size)
{
    if (size < 4) {
        return;
    }
    TExtractEntry entry;
    entry.compression_method = method;
    if (method == 2) {
        // Gives methods 2 to 5: a first byte of 7 has 7 & 3 = 3, hence method 5.
        entry.compression_method = static_cast<uint16_t>(2 + (data[0] & 3));
    }
    if (method == 6) {
        entry.general_purpose_bit_flag = data[0] & 6;
    }
    // Bytes 10 27 00 (hex) declare 0x2710 = 10000 bytes.
    entry.uncompressed_size = data[1] | (data[2] << 8) | (static_cast<uint64_t>(data[3]) << 16);
    entry.compressed_size = size - 4;
    TBytesSource source(data + 4, size - 4);
    TNullSink sink;
    static TExtractRun run; // the buffers are made once, as one extraction run makes them
    run.SetMessageHandler([](int, const std::string&, const std::string&, int) { return platform::IDOK; });
    run.StartEntry(entry, source, sink);
    try {
        // Switches on the argument, not on entry.compression_method, so case 2 covers all four
        // Reduce methods.
        switch (method) {
        case 1:
            ExpandShrunk(run);
            break;
        case 2:
            ExpandReduced(run);
            break;
        default:
            ExpandImploded(run);
            break;
        }
    } catch (const EBiggerThanUncompressed&) {
        // the guard did its work: nothing past the declared size was handed on
    } catch (const EFatalUnzipError&) {
    }
    // Reached after a caught exception too, so a decoder that gave up is held to the same limit.
    if (run.Written() > entry.uncompressed_size) {
        Violation("decoder wrote " + std::to_string(run.Written()) + " bytes, declared " +
                  std::to_string(entry.uncompressed_size));
    }
}

size_t TBytesSource::Read(uint8_t* into, size_t count)
{
    // FPosition never passes FSize, so the subtraction cannot wrap; at the end n is 0.
    const size_t n = std::min(count, FSize - FPosition);
    std::memcpy(into, FData + FPosition, n);
    FPosition += n;
    return n;
}

} // namespace fuzz_support
