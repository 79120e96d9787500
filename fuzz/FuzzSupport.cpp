// FuzzSupport.cpp -- what the fuzz targets share: scratch folder, file helpers, silent desktop, sandbox check.
#include "fuzz/FuzzSupport.h"

#include "platform/UserInterface.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz_support {

namespace {

std::string MakeScratchFolder()
{
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) {
        const char* tmp = std::getenv("TMPDIR");
        base = (tmp && *tmp) ? tmp : "/tmp";
    }
    std::string pattern = base + "/larkot-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        Violation("cannot create a scratch folder under " + base);
    }
    return pattern;
}

void RemoveScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

class TSilentDesktop : public platform::TUserInterface
{
public:
    int MessageBox(const std::string&, const std::string&, int flags) override
    {
        return (flags & 0x0F) == platform::MB_OK ? platform::IDOK : platform::IDNO;
    }
    bool PumpMessages() override { return false; }
    bool OpenDocument(const std::string&) override { return true; }
};

} // namespace

const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        std::string made = MakeScratchFolder();
        std::atexit(RemoveScratch);
        return made;
    }();
    return folder;
}

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        Violation("cannot write " + path);
    }
    size_t done = 0;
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
    static platform::TScopedUserInterface use(desktop);
}

testing_support::TSandboxAudit& Sandbox()
{
    static testing_support::TSandboxAudit* sandbox = [] {
        const std::string root = ScratchFolder() + "/sandbox";
        mkdir(root.c_str(), 0700);
        auto* made = new testing_support::TSandboxAudit(root); // lives as long as the process
        made->Begin();
        return made;
    }();
    return *sandbox;
}

void CheckSandboxAndReset()
{
    testing_support::TSandboxAudit& sandbox = Sandbox();
    const testing_support::TAuditReport report = sandbox.End();
    if (!report.Clean()) {
        Violation("sandbox: " + report.Describe());
    }
    std::error_code ec;
    for (const std::string& name : report.NewInDest) {
        std::filesystem::remove(sandbox.Dest() + "/" + name, ec);
    }
    for (const auto& item : std::filesystem::directory_iterator(sandbox.Tmp(), ec)) {
        std::filesystem::remove_all(item.path(), ec);
    }
}

} // namespace fuzz_support
