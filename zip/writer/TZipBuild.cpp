// TZipBuild.cpp -- Zip: the operation's frame around a builder that writes the new archive, which
// then becomes the writer's directory.
#include "zip/writer/TZip.h"

#include <optional>

#include "platform/FileStatus.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/ShownText.h"
#include "zip/builder/TArchiveBuilder.h"
#include "zip/directory/TArchiveDirectory.h"
#include "zip/reader/TOperationFrame.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/ScopeExit.h"
#include "zip/records/TEndCentral.h"
#include "zip/records/TSortedZip.h"
#include "zip/records/ZipExceptions.h"

namespace {

// Runs one Zip call: the file list is expanded, a builder writes the new archive, and the entries
// it wrote become this object's directory. The builder reaches back only through the hooks, which
// create entries, check for cancelling and report progress. Source files are deleted last, and
// only if asked for, once the archive has been written and adopted.
std::string TrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

int TZip::Zip()
{
    TOperationFrame frame(*this);
    return BuildArchive();
}

int TZip::BuildArchive()
{
    if (TrimBlanks(Options().ZipName).empty() && !ArchiveStreamOpen()) {
        return 0;
    }
    ClearCancelRequest();
    const TZipSortMode oldSortMode = Options().SortMode;
    FRenamed.clear();
    FMissed.clear();
    TArchiveBuilder builder(FZipOptions, static_cast<uint32_t>(Options().BufferedStreamSize), BuildHooks());
    int written = 0;
    {
        TOperationFrame frame(*this, omZip);
        frame.KeepArchiveOpen();
        Sort(ByNone);
        TScopeExit restore([&] {
            FRenamed = builder.TakeRenamed();
            for (TMissedFile& missed : builder.TakeMissed()) {
                FMissed.push_back(std::move(missed));
            }
            Sort(oldSortMode);
            Options().FilesList.clear();
        });
        if (!Options().FilesList.empty()) {
            int numFiles = 0;
            uint64_t totalBytes = 0;
            ExpandFilesList(numFiles, totalBytes);
        }
        // Only the new-archive road is built: an existing file is refused by the builder's
        // exclusive create, never overwritten or deleted.
        written = builder.BuildArchive(Options().ZipName, Options().FilesList, Count());
        AdoptWrittenDirectory(builder);
    }
    CloseArchive();
    if (FZipOptions.Dispose) {
        DisposeSources(builder);
    }
    return written;
}

TBuildHooks TZip::BuildHooks()
{
    TBuildHooks hooks;
    hooks.CreateEntry = [this] { return CreateEntryRecord(); };
    hooks.CheckCancel = [this] { CheckCancelAndPause(); };
    hooks.ChangedWhileRead = [this](const std::string& path) { SizeWarning(path); };
    hooks.Progress = [this](const std::string& name, uint64_t bytes) {
        if (OnProgress) {
            OnProgress(name, bytes);
        }
    };
    if (OnSettled) {
        hooks.Settled = OnSettled;
    }
    if (OnDataWritten) {
        hooks.DataWritten = OnDataWritten;
    }
    return hooks;
}

// Whatever fails here leaves no archive behind either.
void TZip::AdoptWrittenDirectory(TArchiveBuilder& builder)
{
    try {
        const std::optional<platform::TFileStatus> status = platform::FileStatus(builder.ArchiveName());
        AnySelectedAnywhere();
        Directory().Adopt(builder.TakeEntries(), builder.EndRecord(),
                          status ? ClampDosDateTime(platform::DosDateTimeFromUnix(status->LastWrite))
                                 : ClampDosDateTime(0xFFFFFFFF));
    } catch (...) {
        // The archive is already written at this point, so it has to be discarded here before the
        // original exception goes on to the caller.
        builder.DiscardArchive();
        throw;
    }
}

void TZip::DisposeSources(const TArchiveBuilder& builder)
{
    // Goes by the sources the builder reports as written, not by FilesList, which is already empty
    // by now.
    for (const std::string& source : builder.WrittenSources()) {
        platform::DeleteFile(source);
    }
}

void TZip::SizeWarning(const std::string& path)
{
    HandleMessage(ztFileSizeChanged, ZipText(ztFileSizeChanged), platform::ShownName(path), 0);
}
