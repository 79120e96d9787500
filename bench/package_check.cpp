// package_check.cpp -- the cost of reading a package back before it is called done: the encryption
// as `larkot-cli encrypt` runs it (the archive written in the private temporary folder, the
// package encrypted behind the writer, each entry's data checked as the package holds it, the rest
// and the directory once it is complete), with the check or without it.
//
// usage: bench_package_check [--no-check] PACKAGE FILE...
//   (prints the seconds of the whole encryption and of the wait for the check at the end;
//    the password is LARKOT_PASSWORD's, the threads LARKOT_THREADS's as for larkot-cli)
#include "package/PackageCipher.h"
#include "package/TCryptComponent.h"
#include "package/TDecryptedStream.h"
#include "package/TPackageCheck.h"
#include "package/TTempArchive.h"
#include "package/TTrailingEncryption.h"
#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/WorkerThreads.h"
#include "zip/writer/TZip.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const bool withCheck = !(argc > 1 && std::strcmp(argv[1], "--no-check") == 0);
    if (!withCheck) {
        ++first;
    }
    if (argc - first < 2) {
        std::fputs("usage: bench_package_check [--no-check] PACKAGE FILE...\n", stderr);
        return 2;
    }
    const char* password = std::getenv("LARKOT_PASSWORD");
    const std::string packagePath = platform::ExpandFileName(argv[first]);
    const std::vector<std::string> files(argv + first + 1, argv + argc);
    const auto start = std::chrono::steady_clock::now();

    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        return 1;
    }
    SetUpPackageCipher(*crypt, password ? password : "");
    const platform::TDirectoryHandle folder(platform::ExtractFileDir(packagePath));
    const std::string name = platform::ExtractFileName(packagePath);
    uint64_t sourceBytes = 0;
    for (const std::string& file : files) {
        sourceBytes += platform::RegularFileSize(file);
    }
    TTempArchive archive("zip", sourceBytes + sourceBytes / 64 + 1024 * (files.size() + 1));
    std::unique_ptr<TTrailingEncryption> trailing = crypt->StartEncryption(archive.Path(), folder, name);
    if (!trailing) {
        std::fputs("no encrypting thread\n", stderr);
        return 1;
    }
    TPackageCheck check;
    if (withCheck) {
        std::vector<std::unique_ptr<TDecryptedStream>> streams;
        for (unsigned i = 0, n = platform::WorkerThreads(4); n > 1 && i < n; ++i) {
            streams.push_back(crypt->OpenWritten(trailing->OutputHandle(), name));
        }
        check.Start(std::move(streams), [encryption = trailing.get()] { return encryption->Taken(); });
    }
    TZip zip;
    zip.SetZipName(archive.Path());
    zip.SetPrivateArchive(true);
    zip.SetRenameDuplicates(true);
    zip.SetFilesList(files);
    zip.OnSettled = [&trailing](uint64_t bytes) { trailing->Settle(bytes); };
    if (withCheck) {
        zip.OnDataWritten = [&check](const TWrittenData& data) { check.Add(data); };
    }
    zip.Zip();
    const uint64_t archiveBytes = platform::RegularFileSize(archive.Path());
    double checkWait = 0;
    if (withCheck) {
        crypt->OnSealed = [&](int workFile) -> std::string {
            const auto at = std::chrono::steady_clock::now();
            const std::shared_ptr<TDecryptedStream> stream = crypt->OpenWritten(workFile, name);
            std::string failure = check.Finish(stream, archiveBytes, nullptr);
            checkWait = Since(at);
            return failure;
        };
    }
    const int result = crypt->FinishEncryption(*trailing);
    trailing.reset();
    archive.Delete();
    if (result != 1) {
        std::fprintf(stderr, "%s\n", crypt->LastErrorText().c_str());
        return 1;
    }
    std::printf("%.3f s in all, %.3f s waiting for the check at the end\n", Since(start), checkWait);
    return 0;
}
