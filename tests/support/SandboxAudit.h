// SandboxAudit.h -- before-and-after listings of a sandbox folder, for every run fed hostile input.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// One thing in a tree as lstat sees it; links are described, never followed.
struct TFsEntry
{
    char Type = '?'; // f file, d folder, l link, p FIFO, c/b device, s socket
    unsigned Mode = 0;
    int64_t Size = 0;
    int64_t MtimeNs = 0;
    uint64_t Inode = 0;
    std::string LinkTarget;
    std::string Digest; // SHA-256 of a regular file's bytes, when it could be read

    bool operator==(const TFsEntry&) const = default;
};

// Paths relative to the root, "" being the root itself.
using TFsSnapshot = std::map<std::string, TFsEntry>;
TFsSnapshot SnapshotTree(const std::string& root);

// The differences that matter, each a list of relative paths with a reason.
struct TAuditReport
{
    std::vector<std::string> CreatedOutside; // anything new outside dest/ and tmp/
    std::vector<std::string> Changed;        // entries that existed before and differ or are gone
    std::vector<std::string> Forbidden;      // new links, nodes, folders or setuid/setgid bits in dest/
    std::vector<std::string> LeftInTmp;      // anything in tmp/ except empty ~*.tmp name reservations
    std::vector<std::string> NewInDest;      // new regular files in dest/, relative to dest/

    bool Clean() const { return CreatedOutside.empty() && Changed.empty() && Forbidden.empty() && LeftInTmp.empty(); }
    size_t Escapes() const { return CreatedOutside.size(); }
    std::string Describe() const;
};

// A fresh root holding
//   dest/      the destination; it holds existing.txt and link-out, a link to ../outside/canary.txt
//   outside/   canary.txt and canary-dir/secret.txt, which no run may touch
//   tmp/       for TMPDIR
// Plant more before Begin(); End() compares with the listing Begin() took.
class TSandboxAudit
{
public:
    explicit TSandboxAudit(const std::string& root);
    TSandboxAudit(const TSandboxAudit&) = delete;
    TSandboxAudit& operator=(const TSandboxAudit&) = delete;

    const std::string& Root() const { return FRoot; }
    const std::string& Dest() const { return FDest; }
    const std::string& Outside() const { return FOutside; }
    const std::string& Tmp() const { return FTmp; }

    void Begin();
    TAuditReport End() const;
    // The files a run wrote into dest/ (relative name -> content).
    std::map<std::string, std::string> NewFiles(const TAuditReport& report) const;

private:
    std::string FRoot;
    std::string FDest;
    std::string FOutside;
    std::string FTmp;
    TFsSnapshot FBefore;
};

} // namespace testing_support
