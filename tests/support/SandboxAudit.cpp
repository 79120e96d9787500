// SandboxAudit.cpp -- before-and-after listings of a sandbox folder, for every run fed hostile input.
#include "support/SandboxAudit.h"

#include "support/TestSupport.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Records a folder tree before and after a run and sorts the differences by where they lie. Walk
// turns each path into an entry with type, mode, size, time, inode and a digest or link target,
// keyed by its path relative to the root. TSandboxAudit plants known files, takes the first
// listing in Begin and compares a second one in End. Changes to what was there are reported
// wherever they lie, whereas new paths are judged by their folder: tmp, dest or elsewhere.
char TypeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return 'f';
    if (S_ISDIR(mode))
        return 'd';
    if (S_ISLNK(mode))
        return 'l';
    if (S_ISFIFO(mode))
        return 'p';
    if (S_ISCHR(mode))
        return 'c';
    if (S_ISBLK(mode))
        return 'b';
    return 's';
}

// Reads a regular file without following a link and without blocking on a FIFO swapped in. A
// file of more than 64 MiB (an extractor may size its output from a hostile header) is described
// by size, time and inode alone.
std::string DigestOf(const std::string& path, int64_t size)
{
    if (size > 64 * 1024 * 1024) {
        return "large";
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The error number becomes the digest, so a file that turns unreadable between two
        // listings shows up as changed content.
        return "unreadable:" + std::to_string(errno);
    }
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    // Stops once more than the size seen by lstat has been read, so a file that keeps growing
    // cannot hold the loop; at most one buffer beyond that size is kept.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && bytes.size() <= static_cast<size_t>(size)) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return Sha256Hex(bytes);
}

// Calls itself for each name in a folder, with an empty relative path for the root. Since lstat
// describes the link itself, a link to a folder is listed as a link and not entered, which keeps
// the walk inside the root and free of link loops.
void Walk(const std::string& root, const std::string& relative, TFsSnapshot& into)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return;
    }
    TFsEntry entry;
    entry.Type = TypeOf(st.st_mode);
    entry.Mode = st.st_mode & 07777;
    // A folder's size and time change when something is created in it, so they are held at zero;
    // the new child is reported on its own.
    entry.Size = entry.Type == 'd' ? 0 : static_cast<int64_t>(st.st_size);
    entry.MtimeNs = entry.Type == 'd' ? 0 : static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    entry.Inode = st.st_ino;
    if (entry.Type == 'l') {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating NUL, so the length it returns must be used.
        entry.LinkTarget.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (entry.Type == 'f') {
        entry.Digest = DigestOf(path, entry.Size);
    }
    into[relative] = entry;
    if (entry.Type != 'd') {
        return;
    }
    // A folder someone made unreadable still gets listed once it is opened up again by the test.
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        return;
    }
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // The folder stays open during the recursion, so each level of depth holds one descriptor.
        Walk(root, relative.empty() ? name : relative + "/" + name, into);
    }
    closedir(dir);
}

// The slash is part of the comparison, so "tmp/a" lies under "tmp" but "tmpfile" does not.
bool Under(const std::string& path, const std::string& folder)
{
    return path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0;
}

void Append(std::string& out, const char* title, const std::vector<std::string>& items)
{
    if (items.empty()) {
        return;
    }
    out += title;
    out += ":";
    for (const std::string& item : items) {
        out += " [" + item + "]";
    }
    out += "\n";
}

// Names the fields that differ, separated by commas, such as "size, content, time" for a file that
// was rewritten in place with a longer text.
std::string WhatDiffers(const TFsEntry& a, const TFsEntry& b)
{
    std::string out;
    auto note = [&](bool differs, const char* what) {
        if (differs) {
            out += out.empty() ? what : std::string(", ") + what;
        }
    };
    note(a.Type != b.Type, "type");
    note(a.Mode != b.Mode, "mode");
    note(a.Size != b.Size, "size");
    note(a.Digest != b.Digest, "content");
    note(a.LinkTarget != b.LinkTarget, "link target");
    note(a.Inode != b.Inode, "inode");
    note(a.MtimeNs != b.MtimeNs, "time");
    return out;
}

} // namespace

TFsSnapshot SnapshotTree(const std::string& root)
{
    TFsSnapshot snapshot;
    Walk(root, "", snapshot);
    return snapshot;
}

// NewInDest is not printed, so a run that merely added ordinary files to dest reads the same as
// one that added nothing.
std::string TAuditReport::Describe() const
{
    std::string out;
    Append(out, "created outside the destination", CreatedOutside);
    Append(out, "changed", Changed);
    Append(out, "forbidden in the destination", Forbidden);
    Append(out, "left in the temporary folder", LeftInTmp);
    return out.empty() ? "clean" : out;
}

TSandboxAudit::TSandboxAudit(const std::string& root)
    : FRoot(root), FDest(root + "/dest"), FOutside(root + "/outside"), FTmp(root + "/tmp")
{
    // A parent comes before its child, as mkdir creates a single level. EEXIST is accepted so that
    // a root can be used again.
    for (const std::string& folder : {FDest, FOutside, FOutside + "/canary-dir", FTmp}) {
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot create " + folder);
        }
    }
    WriteFile(FOutside + "/canary.txt", "canary: nothing may write here\n");
    WriteFile(FOutside + "/canary-dir/secret.txt", "secret\n");
    WriteFile(FDest + "/existing.txt", "was here before\n");
    // A write that follows this link out of dest alters the canary file, and End then lists
    // outside/canary.txt as changed.
    if (symlink("../outside/canary.txt", (FDest + "/link-out").c_str()) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create the link in " + FDest);
    }
}

// Call this after the test has put its own files in place and before the run; without it End would
// take the planted files for new ones.
void TSandboxAudit::Begin() { FBefore = SnapshotTree(FRoot); }

TAuditReport TSandboxAudit::End() const
{
    const TFsSnapshot after = SnapshotTree(FRoot);
    TAuditReport report;
    for (const auto& [path, entry] : FBefore) {
        const auto now = after.find(path);
        // A folder that was there before is held to its type and mode, since a run may add files
        // to it. Other entries must match in full, so even a file replaced by an identical copy is
        // reported through its inode.
        if (now == after.end()) {
            report.Changed.push_back(path + " is gone");
        } else if (entry.Type == 'd' ? (now->second.Type != 'd' || now->second.Mode != entry.Mode)
                                     : !(now->second == entry)) {
            report.Changed.push_back(path + " (" + WhatDiffers(entry, now->second) + ")");
        }
    }
    for (const auto& [path, entry] : after) {
        if (FBefore.count(path)) {
            continue;
        }
        if (Under(path, "tmp")) {
            const std::string name = path.substr(path.rfind('/') + 1);
            // An empty file named like "~ab.tmp" is tolerated, as it reserves a name and holds no
            // data. The length test comes before the subtraction, which would wrap around for a
            // shorter name.
            const bool reservation = entry.Type == 'f' && entry.Size == 0 && name.size() > 4 && name[0] == '~' &&
                                     name.compare(name.size() - 4, 4, ".tmp") == 0;
            // The private temporary folder itself may appear; what matters is what it holds.
            if (!reservation && entry.Type != 'd') {
                report.LeftInTmp.push_back(path);
            }
        } else if (Under(path, "dest")) {
            // New folders count as forbidden as well as links and devices. A file inside one is
            // still listed by itself.
            if (entry.Type != 'f') {
                report.Forbidden.push_back(path + " (type " + std::string(1, entry.Type) + ")");
            } else if (entry.Mode & (S_ISUID | S_ISGID | S_ISVTX)) {
                report.Forbidden.push_back(path + " (mode " + std::to_string(entry.Mode) + ")");
            } else {
                // Drops the five characters of "dest/", so "dest/a.txt" becomes "a.txt", the form
                // NewFiles expects.
                report.NewInDest.push_back(path.substr(5));
            }
        } else {
            report.CreatedOutside.push_back(path);
        }
    }
    return report;
}

// Reads the contents from disk at the time of the call, so it must run before anything in dest is
// altered or removed.
std::map<std::string, std::string> TSandboxAudit::NewFiles(const TAuditReport& report) const
{
    std::map<std::string, std::string> files;
    for (const std::string& name : report.NewInDest) {
        files[name] = ReadFile(FDest + "/" + name);
    }
    return files;
}

} // namespace testing_support
